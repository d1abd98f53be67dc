/**
 * @file sip_dialog_test.cpp  Dialog identifiers: preset Call-ID and CSeq
 */
#include <re.h>
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include "sip/sipdlg.h"

namespace {

// Returns a message the caller must release, or NULL when the text does not parse.
struct sip_msg *decode(const char *text)
{
	struct mbuf *mb = mbuf_alloc(512);
	struct sip_msg *msg = NULL;
	(void)mbuf_write_str(mb, text);
	// Writing left the position at the end; decoding reads from the position, so it goes back to
	// the start.
	mb->pos = 0;
	int err = sip_msg_decode(&msg, mb);
	// The message is used after this release, so it must keep the buffer alive itself.
	mem_deref(mb);
	return err ? NULL : msg;
}

}

/* A dialog's identifiers can be preset before the first request, and the
 * remote tag is taken once from the response that establishes it. */
TEST(SipDialog, PresetAndUpdate)
{
	struct sipdlg *dlg = NULL;
	ASSERT_EQ(EINVAL, sipdlg_alloc(&dlg, "", NULL, "sip:a@b"));
	ASSERT_EQ(0, sipdlg_alloc(&dlg, "sip:bob@b", "Alice", "sip:a@b"));
	EXPECT_EQ(16u, strlen(sipdlg_callid(dlg)));
	EXPECT_EQ(EINVAL, sipdlg_set_callid(dlg, ""));
	ASSERT_EQ(0, sipdlg_set_callid(dlg, "0123456789abcdef"));
	sipdlg_set_lseq(dlg, 41);
	// The counter is raised before it is returned: 41 gives 42.
	EXPECT_EQ(42u, sipdlg_next_lseq(dlg));

	struct mbuf *mb = mbuf_alloc(256);
	ASSERT_EQ(0, sipdlg_encode(mb, dlg, 42, "INVITE"));
	// The buffer is not a terminated string, so its length comes from end.
	std::string h((char *)mb->buf, mb->end);
	// Position 0 means To comes first, and it has no tag before a response arrives.
	EXPECT_EQ(0u, h.find("To: <sip:bob@b>\r\nFrom: \"Alice\" <sip:a@b>;tag="));
	EXPECT_NE(std::string::npos,
		  h.find("Call-ID: 0123456789abcdef\r\nCSeq: 42 INVITE\r\n"));

	struct sip_msg *msg = decode(
		"SIP/2.0 180 Ringing\r\n"
		"Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK1\r\n"
		"From: <sip:a@b>;tag=1\r\nTo: <sip:bob@b>;tag=rt9\r\n"
		"Call-ID: 0123456789abcdef\r\nCSeq: 42 INVITE\r\n"
		"Content-Length: 0\r\n\r\n");
	ASSERT_NE(nullptr, msg);
	ASSERT_EQ(0, sipdlg_update(dlg, msg));
	EXPECT_STREQ("rt9", sipdlg_rtag(dlg));
	// Resets position and end, so the next text holds the BYE headers alone.
	mbuf_rewind(mb);
	ASSERT_EQ(0, sipdlg_encode(mb, dlg, 43, "BYE"));
	h.assign((char *)mb->buf, mb->end);
	EXPECT_EQ(0u, h.find("To: <sip:bob@b>;tag=rt9\r\n"));

	mem_deref(msg);
	mem_deref(mb);
	mem_deref(dlg);
}
