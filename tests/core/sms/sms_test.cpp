/**
 * @file sms_test.cpp  Text messages: number normalisation, client ids,
 * attachment types, the form's file names and the picture-message form
 */
#include <gtest/gtest.h>
#include <stdio.h>
#include <string>
#include "sms/sms_int.h"


// The return code is dropped, so the tests judge only the text left in the buffer. That needs
// sms_normalise to leave a terminated string even for NULL or input without digits.
static std::string norm(const char *in)
{
	char out[SMS_DID_MAX + 2];

	(void)sms_normalise(out, sizeof(out), in);
	return out;
}


TEST(SmsNumber, NormalisedDigits)
{
	// Only ten digits gain the leading 1: seven stay as they are, and 27 are cut to the first 23.
	const struct {
		const char *in;
		const char *want;
	} cases[] = {
		{"+1 (514) 555-1234", "15145551234"},
		{"5145551234", "15145551234"},          /* ten digits: a 1 */
		{"15145551234", "15145551234"},
		{"555-1234", "5551234"},
		{"no digits", ""},
		{"", ""},
		{"123456789012345678901234567", "12345678901234567890123"},
	};

	for (auto &c : cases)
		EXPECT_EQ(c.want, norm(c.in)) << c.in;
	EXPECT_EQ("", norm(NULL));
}


TEST(SmsClientId, VersionFourUuid)
{
	// 32 hex digits, four hyphens and the terminator.
	char a[37], b[37];

	ASSERT_EQ(0, sms_uuid(a));
	ASSERT_EQ(0, sms_uuid(b));
	EXPECT_STRNE(a, b);
	ASSERT_EQ(36u, strlen(a));
	for (int i : {8, 13, 18, 23})
		EXPECT_EQ('-', a[i]);
	// Index 14 opens the third group and holds the version. Index 19 opens the fourth, whose top
	// two bits are binary 10, hence 8, 9, a or b. The length check above matters, as strchr would
	// also find a terminator.
	EXPECT_EQ('4', a[14]);
	EXPECT_NE(nullptr, strchr("89ab", a[19]));
}


TEST(SmsAttachments, TypeByExtensionInAnyCase)
{
	EXPECT_STREQ("image/jpeg", sms_file_type("IMG_1.JPG"));
	EXPECT_STREQ("image/jpeg", sms_file_type("a.b.jpeg"));
	EXPECT_STREQ("image/tiff", sms_file_type("scan.Tif"));
	EXPECT_STREQ("text/vcard", sms_file_type("card.vcf"));
	// An unknown type gives NULL. Only the last extension counts, and a name without a dot has
	// none.
	EXPECT_EQ(nullptr, sms_file_type("report.docx"));
	EXPECT_EQ(nullptr, sms_file_type("jpg"));
	EXPECT_EQ(nullptr, sms_file_type("photo.jpg.exe"));
}


TEST(SmsForm, FileNameCutOnACharacterBoundaryAndEscaped)
{
	char out[SMS_FILENAME_MAX + 1];
	std::string name(125, 'a');

	/* "é" is two bytes: 125 + 2 = 127 fits, 126 + 2 does not */
	EXPECT_EQ(127, sms_form_name(out, sizeof(out), (name + "é").c_str()));
	EXPECT_EQ(name + "é", out);
	name += "a";
	EXPECT_EQ(126, sms_form_name(out, sizeof(out),
				     (name + "é.jpg").c_str()));
	EXPECT_EQ(name, out);

	/* a three-byte character cut after its first byte goes whole */
	name.assign(126, 'b');
	EXPECT_EQ(126, sms_form_name(out, sizeof(out),
				     (name + "€").c_str()));

	// The quote, backslash, CR and LF each become one underscore, so the length stays 8. Left
	// alone, they could end the quoted file name or the header line.
	EXPECT_EQ(8, sms_form_name(out, sizeof(out), "a\"b\\c\r\nd"));
	EXPECT_STREQ("a_b_c__d", out);
}


TEST(SmsForm, PartsInOrderAndFileSizeChecked)
{
	// mkstemp writes the final name into this array, so it can't be a string literal.
	char path[] = "/tmp/sms_form_XXXXXX";
	int fd = mkstemp(path);
	ASSERT_GE(fd, 0);
	ASSERT_EQ(3, write(fd, "JPG", 3));
	close(fd);

	char name[] = "p\"1.jpg";
	// The 3 is the size noted on acceptance; sms_form_build checks the file on disk against it.
	struct sms_file f = {path, name, "image/jpeg", 3};
	struct mbuf *mb = mbuf_alloc(1024);

	ASSERT_EQ(0, sms_form_build(mb, "orkivB", "tk1", "15145551234", "hé",
				    "cid-1", &f, 1));
	// The buffer has no terminator, so the length comes from mb->end.
	std::string form((const char *)mb->buf, mb->end);
	EXPECT_EQ("--orkivB\r\nContent-Disposition: form-data; name=\"ticket\""
		  "\r\n\r\ntk1\r\n"
		  "--orkivB\r\nContent-Disposition: form-data; name=\"dst\""
		  "\r\n\r\n15145551234\r\n"
		  "--orkivB\r\nContent-Disposition: form-data; name=\"body\""
		  "\r\n\r\nhé\r\n"
		  "--orkivB\r\nContent-Disposition: form-data; "
		  "name=\"client_uuid\"\r\n\r\ncid-1\r\n"
		  "--orkivB\r\nContent-Disposition: form-data; "
		  "name=\"media_file[]\"; filename=\"p_1.jpg\"\r\n"
		  "Content-Type: image/jpeg\r\n\r\nJPG\r\n--orkivB--\r\n", form);

	/* the file grew after it was accepted: refused */
	FILE *fp = fopen(path, "ab");
	ASSERT_TRUE(fp);
	fputs("more", fp);
	fclose(fp);
	// Rewinding sets position and end to 0, so the next form starts in an empty buffer.
	mbuf_rewind(mb);
	EXPECT_EQ(ENOENT, sms_form_build(mb, "orkivB", "tk1", "1", "", "c",
					 &f, 1));
	unlink(path);
	mbuf_rewind(mb);
	EXPECT_EQ(ENOENT, sms_form_build(mb, "orkivB", "tk1", "1", "", "c",
					 &f, 1));
	mem_deref(mb);
}
