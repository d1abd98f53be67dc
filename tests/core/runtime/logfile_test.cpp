/**
 * @file logfile_test.cpp  Core log file: lines, redaction, rotation
 */
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include "runtime/logfile.h"
#include "core_fixture.h"


// Writes through the real log and SIP trace calls into a TempDir and reads the files back. Neither
// call returns a handle: the open file is state shared by the whole process. TearDown therefore
// closes both with NULL, even after a failed assertion, so the next test starts with no file open.
class LogFileTest : public ::testing::Test {
protected:
	void TearDown() override
	{
		(void)logfile_open(NULL, 0, 0);
		(void)sip_trace_file(NULL);
	}

	bool exists(const std::string &name)
	{
		return 0 == access(dir.file(name).c_str(), F_OK);
	}

	TempDir dir;
};


TEST_F(LogFileTest, LinesAreStampedAndRedacted)
{
	const std::string path = dir.file("core.log");

	// With no file open the line is dropped, not kept for the next open.
	logfile_write("info", "before open\n");
	ASSERT_EQ(0, logfile_open(path.c_str(), 0, 0));
	EXPECT_TRUE(logfile_active());

	// One message ends in CR LF and the next has no line end; both must end up with a single
	// newline in the file.
	logfile_write("warn", "reg: {\"password\":\"hunter2\"}\r\n");
	logfile_write("info", "Authorization: Digest response=\"x\"");
	ASSERT_EQ(0, logfile_open(NULL, 0, 0));
	logfile_write("info", "after close");

	const std::string text = read_text(path);
	EXPECT_EQ(std::string::npos, text.find("before open"));
	EXPECT_EQ(std::string::npos, text.find("after close"));
	EXPECT_EQ(std::string::npos, text.find("hunter2"));
	EXPECT_NE(std::string::npos,
		  text.find(" warn reg: {\"password\":\"<redacted>\"}\n"));
	EXPECT_NE(std::string::npos,
		  text.find(" info Authorization: <redacted>\n"));
	/* "%Y-%m-%dT%H:%M:%S" then the level */
	ASSERT_GT(text.size(), 20u);
	// The stamp fills positions 0 to 18, with the date in the first ten, so "T" is at 10 and the
	// blank at 19.
	EXPECT_EQ('T', text[10]);
	EXPECT_EQ(' ', text[19]);

	// A failed open leaves no log active.
	EXPECT_NE(0, logfile_open(dir.file("no/such/dir/x.log").c_str(), 0,
				  0));
	EXPECT_FALSE(logfile_active());
}


TEST_F(LogFileTest, RotationKeepsTheConfiguredFiles)
{
	const std::string path = dir.file("core.log");
	const std::string line(100, 'x');

	ASSERT_EQ(0, logfile_open(path.c_str(), 1024, 2));

	// A line takes 128 or 129 bytes with its stamp and level, so 60 lines make over 7 KB, enough
	// to rotate more often than the two kept files can show.
	for (int i = 0; i < 60; i++)
		logfile_write("info", (std::to_string(i) + " " + line).c_str());

	EXPECT_TRUE(exists("core.log"));
	EXPECT_TRUE(exists("core.log.1"));
	EXPECT_TRUE(exists("core.log.2"));
	EXPECT_FALSE(exists("core.log.3"));

	/* each rotated file passed the limit by less than one line */
	for (const char *name : {"core.log.1", "core.log.2"}) {
		const size_t n = read_text(dir.file(name)).size();
		EXPECT_GT(n, 1024u) << name;
		EXPECT_LT(n, 1024u + 140u) << name;
	}
	EXPECT_NE(std::string::npos, read_text(path).find(" 59 "));
}


TEST_F(LogFileTest, SipTraceFile)
{
	const std::string path = dir.file("sip-trace.log");

	EXPECT_FALSE(sip_trace_file_active());
	ASSERT_EQ(0, sip_trace_file(path.c_str()));
	EXPECT_TRUE(sip_trace_file_active());

	sip_trace_file_write(true, "UDP", "127.0.0.1:5060", "10.0.0.1:5060",
			     "REGISTER sip:x SIP/2.0\r\n"
			     "Authorization: Digest response=\"abc\"\r\n\r\n");
	ASSERT_EQ(0, sip_trace_file(NULL));

	const std::string text = read_text(path);
	// The line ends within the message stay CR LF, while the ones closing it shrink to a single
	// newline.
	EXPECT_NE(std::string::npos,
		  text.find(" tx UDP 127.0.0.1:5060 -> 10.0.0.1:5060 \n"
			    "REGISTER sip:x SIP/2.0\r\n"
			    "Authorization: <redacted>\n"));
}
