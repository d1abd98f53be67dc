/* The call recorder in process: queue overflow, Opus stage, retention with
 * live recordings, the close on the writer thread, file integrity (read
 * back with the test reader and a private key made here), Call-ID parsing
 * and a bad key */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <re.h>
#include "baresip.h"
#include "audio/audio.h"
#include "callrec/callrec.h"
#include "callrec/callrec_int.h"
#include "runtime/json.h"
#include "core_fixture.h"
#include "proc_threads.h"

namespace {

std::mutex log_mtx;
std::string log_text;

void capture_log(uint32_t level, const char *msg)
{
	(void)level;
	std::lock_guard<std::mutex> lk(log_mtx);
	log_text += msg;
}

std::string bin_dir()
{
	char buf[PATH_MAX];
	ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
	std::string s(buf, n > 0 ? (size_t)n : 0);
	return s.substr(0, s.rfind('/'));
}

/* A recipient key pair: PEM private key file and base64 public key */
struct KeyPair {
	std::string pem;
	std::string pub_b64;

	explicit KeyPair(const std::string &path) : pem(path)
	{
		EVP_PKEY *k = EVP_PKEY_Q_keygen(NULL, NULL, "X25519");
		uint8_t pub[32];
		size_t n = sizeof(pub);
		char b64[64];
		FILE *f = fopen(path.c_str(), "w");

		PEM_write_PrivateKey(f, k, NULL, NULL, 0, NULL, NULL);
		fclose(f);
		EVP_PKEY_get_raw_public_key(k, pub, &n);
		EVP_EncodeBlock((unsigned char *)b64, pub, 32);
		pub_b64 = b64;
		EVP_PKEY_free(k);
	}
};

/* What the reader printed, one decoded JSON line each */
struct Reading {
	int status = -1;
	std::vector<std::string> lines;

	std::vector<std::string> with(const std::string &s) const
	{
		std::vector<std::string> v;
		for (auto &l : lines)
			if (l.find(s) != std::string::npos)
				v.push_back(l);
		return v;
	}
	size_t kind(int k) const
	{
		return with("{\"kind\":" + std::to_string(k) + ",").size();
	}
};

Reading read_file(const KeyPair &kp, const std::string &path,
		  const std::string &opts = "")
{
	Reading r;
	std::string cmd = bin_dir() + "/orkiv-callrec-read " + opts + " " +
		kp.pem + " " + path;
	FILE *p = popen(cmd.c_str(), "r");
	char buf[70000];

	while (p && fgets(buf, sizeof(buf), p)) {
		std::string l(buf);
		if (!l.empty() && l.back() == '\n')
			l.pop_back();
		r.lines.push_back(l);
	}
	int st = p ? pclose(p) : -1;
	r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
	return r;
}

std::vector<std::string> recordings(const std::string &dir)
{
	std::vector<std::string> v;
	DIR *d = opendir(dir.c_str());
	for (struct dirent *de; d && (de = readdir(d));) {
		std::string n = de->d_name;
		if (n.size() > 6 && n.substr(n.size() - 6) == ".orrec")
			v.push_back(dir + "/" + n);
	}
	if (d)
		closedir(d);
	return v;
}

std::vector<uint8_t> load(const std::string &path)
{
	std::ifstream f(path, std::ios::binary);
	return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void save(const std::string &path, const std::vector<uint8_t> &d)
{
	std::ofstream f(path, std::ios::binary);
	f.write((const char *)d.data(), (std::streamsize)d.size());
}

/* offsets of the chunks of a file */
std::vector<size_t> chunks(const std::vector<uint8_t> &d)
{
	std::vector<size_t> v;
	for (size_t off = 48; off + 4 <= d.size();) {
		uint32_t l = d[off] | d[off + 1] << 8 | d[off + 2] << 16 |
			(uint32_t)d[off + 3] << 24;
		v.push_back(off);
		off += 4 + l;
	}
	return v;
}

class Callrec : public ::testing::Test {
protected:
	TempDir tmp;
	KeyPair kp{tmp.file("key.pem")};
	std::string dir = tmp.path() + "/data/callrec";
	struct log logh = {};

	void SetUp() override
	{
		logh.h = capture_log;
		log_register_handler(&logh);
		log_text.clear();
		ASSERT_EQ(0, callrec_start((tmp.path() + "/data").c_str(),
					   kp.pub_b64.c_str()));
		ASSERT_TRUE(callrec_enabled());
	}

	void TearDown() override
	{
		callrec_close();
		log_unregister_handler(&logh);
	}

	void *stream()
	{
		void *st = NULL;
		EXPECT_EQ(0, callrec_tap.alloc(&st, NULL, NULL));
		EXPECT_TRUE(st != NULL);
		return st;
	}

	static void rtp(void *st, uint16_t seq, size_t len = 160)
	{
		struct rtp_header h = {};
		std::vector<uint8_t> pl(len, (uint8_t)seq);
		h.pt = 111;
		h.seq = seq;
		h.ts = seq * 960u;
		h.ssrc = 0x1234;
		callrec_tap.rx_rtp(st, &h, pl.data(), pl.size());
	}

	static void pcm(void *st, unsigned sub, uint32_t srate, uint8_t ch,
			unsigned frames, enum aufmt fmt = AUFMT_S16LE)
	{
		size_t n = srate / 50 * ch;
		std::vector<int16_t> s(n);
		std::vector<float> fl(n);
		struct auframe af;

		for (size_t i = 0; i < n; i++) {
			s[i] = (int16_t)(8000 * ((i / ch) % 48 < 24 ? 1 : -1));
			fl[i] = s[i] / 32768.0f;
		}
		for (unsigned k = 0; k < frames; k++) {
			auframe_init(&af, fmt, fmt == AUFMT_FLOAT ?
				     (void *)fl.data() : (void *)s.data(),
				     n, srate, ch);
			af.level = -20;
			if (sub == 0)
				callrec_tap.played(st, &af);
			else
				callrec_tap.captured(st, &af, sub == 2);
		}
	}

	/* ends every stream given, lets the writer finish; the files */
	std::vector<std::string> finish(std::vector<void *> sts)
	{
		for (void *st : sts)
			mem_deref(st);
		EXPECT_TRUE(callrec_wait_idle(5000));
		return recordings(dir);
	}
};

}


TEST_F(Callrec, FolderIsForTheOwnerOnly)
{
	struct stat st;

	ASSERT_EQ(0, stat(dir.c_str(), &st));
	EXPECT_EQ(0700u, st.st_mode & 0777);
	EXPECT_NE(std::string::npos,
		  log_text.find("callrec: recording calls in " + dir +
				" (24 h, 1024 MB)"));
}


TEST_F(Callrec, OverflowIsCountedInADropsRecord)
{
	void *st = stream();

	callrec_hold_writer(true);
	for (unsigned i = 0; i < 4100; i++)
		rtp(st, (uint16_t)i, 20);
	callrec_hold_writer(false);
	auto files = finish({st});

	ASSERT_EQ(1u, files.size());
	Reading r = read_file(kp, files[0]);
	ASSERT_EQ(0, r.status);
	EXPECT_EQ(4000u, r.kind(3));
	auto drops = r.with("{\"kind\":9,");
	ASSERT_EQ(1u, drops.size());
	EXPECT_NE(std::string::npos, drops[0].find("\"count\":100}"));
	EXPECT_EQ(1u, r.with("\"end\":true").size());
}


TEST_F(Callrec, OpusStageEncodesOnlyWhatOpusTakes)
{
	void *st = stream();

	pcm(st, 0, 48000, 2, 10);          /* stereo 48 kHz: encoded */
	pcm(st, 1, 48000, 3, 10);          /* three channels: not */
	pcm(st, 1, 48000, 3, 5);
	pcm(st, 2, 96000, 1, 10);          /* 96 kHz: not */
	auto files = finish({st});

	ASSERT_EQ(1u, files.size());
	Reading r = read_file(kp, files[0]);
	ASSERT_EQ(0, r.status);
	auto opus = r.with("{\"kind\":2,");
	ASSERT_EQ(10u, opus.size());
	for (auto &l : opus) {
		EXPECT_NE(std::string::npos, l.find("\"sub\":0,")) << l;
		EXPECT_NE(std::string::npos,
			  l.find("\"rate\":48000,\"ch\":2,")) << l;
	}
	/* every frame still has its information record */
	EXPECT_EQ(35u, r.kind(6));

	size_t once = 0, pos = 0;
	while ((pos = log_text.find("callrec: no Opus for 48000 Hz 3 ch",
				    pos)) != std::string::npos) {
		once++;
		pos++;
	}
	EXPECT_EQ(1u, once);
	EXPECT_NE(std::string::npos,
		  log_text.find("callrec: no Opus for 96000 Hz 1 ch"));
}


TEST_F(Callrec, FloatFramesAreScaledAndCodedAsFloat)
{
	void *st = stream();

	pcm(st, 2, 16000, 1, 3, AUFMT_FLOAT);
	auto files = finish({st});

	ASSERT_EQ(1u, files.size());
	Reading r = read_file(kp, files[0], "--wav " + tmp.path());
	ASSERT_EQ(0, r.status);
	auto info = r.with("{\"kind\":6,");
	ASSERT_EQ(3u, info.size());
	EXPECT_NE(std::string::npos, info[0].find(
			  "\"rate\":16000,\"ch\":1,\"fmt\":4,\"samples\":320,"
			  "\"level\":-20.00"));
	EXPECT_EQ(3u, r.kind(2));
	/* decoded: the square wave of +-8000 comes back loud */
	auto wav = load(tmp.file("sub2.wav"));
	ASSERT_GT(wav.size(), 44u + 2 * 640);
	int peak = 0;
	for (size_t i = 44 + 640; i + 1 < wav.size(); i += 2)
		peak = std::max(peak, std::abs((int)(int16_t)(wav[i] |
							      wav[i + 1] << 8)));
	EXPECT_GT(peak, 4000);
	EXPECT_LT(peak, 12000);
}


TEST_F(Callrec, StreamWithoutMediaLeavesNoFile)
{
	void *st = stream();
	struct rtcp_msg msg = {};

	msg.hdr.pt = RTCP_RR;
	callrec_tap.rtcp(st, &msg);   /* opens the file, but is no media */
	EXPECT_TRUE(callrec_wait_idle(5000));
	EXPECT_EQ(1u, recordings(dir).size());

	EXPECT_TRUE(finish({st}).empty());
}


TEST_F(Callrec, CloseRunsOnTheWriterThread)
{
	void *st = stream();

	rtp(st, 1);
	ASSERT_TRUE(callrec_wait_idle(5000));
	auto files = recordings(dir);
	ASSERT_EQ(1u, files.size());
	off_t before = (off_t)load(files[0]).size();

	/* with the writer held, ending the stream writes nothing yet */
	callrec_hold_writer(true);
	mem_deref(st);
	EXPECT_EQ(before, (off_t)load(files[0]).size());
	callrec_hold_writer(false);
	ASSERT_TRUE(callrec_wait_idle(5000));

	Reading r = read_file(kp, files[0]);
	EXPECT_EQ(0, r.status);
	EXPECT_EQ(1u, r.with("\"end\":true").size());
}


TEST_F(Callrec, RetentionSparesLiveRecordings)
{
	void *live = stream();
	struct utimbuf old = {time(NULL) - 7200, time(NULL) - 7200};

	rtp(live, 1);
	ASSERT_TRUE(callrec_wait_idle(5000));
	auto files = recordings(dir);
	ASSERT_EQ(1u, files.size());
	std::string live_path = files[0];

	/* a finished recording and the live one, both two hours old */
	write_text(dir + "/20200101-000000-00000001.orrec", "x");
	write_text(dir + "/keep.txt", "not a recording");
	ASSERT_EQ(0, utime((dir + "/20200101-000000-00000001.orrec").c_str(),
			   &old));
	ASSERT_EQ(0, utime(live_path.c_str(), &old));
	callrec_limits_set(1, 1073741824ull);

	/* a new recording starts: the retention runs */
	void *next = stream();
	rtp(next, 1);
	ASSERT_TRUE(callrec_wait_idle(5000));

	files = recordings(dir);
	EXPECT_EQ(2u, files.size());
	EXPECT_EQ(0, access(live_path.c_str(), F_OK));
	EXPECT_NE(0, access((dir + "/20200101-000000-00000001.orrec").c_str(),
			    F_OK));
	EXPECT_EQ(0, access((dir + "/keep.txt").c_str(), F_OK));

	finish({live, next});
	for (auto &f : recordings(dir))
		EXPECT_EQ(0, read_file(kp, f).status) << f;
}


TEST_F(Callrec, IntegrityOfChunks)
{
	void *st = stream();

	/* about 5 chunks of 32 KiB */
	for (unsigned i = 0; i < 160; i++)
		rtp(st, (uint16_t)i, 1000);
	auto files = finish({st});
	ASSERT_EQ(1u, files.size());

	auto d = load(files[0]);
	auto at = chunks(d);
	ASSERT_GE(at.size(), 4u);
	Reading good = read_file(kp, files[0]);
	ASSERT_EQ(0, good.status);
	EXPECT_EQ(160u, good.kind(3));

	/* one changed header byte: every chunk fails (the reader's own
	   checks of magic and key id left aside) */
	for (size_t byte : {6u, 12u, 40u}) {
		auto c = d;
		c[byte] ^= 1;
		save(tmp.file("hdr.orrec"), c);
		Reading r = read_file(kp, tmp.file("hdr.orrec"), "--all --lax");
		EXPECT_EQ(2, r.status) << byte;
		EXPECT_EQ(at.size(), r.with("\"ok\":false").size()) << byte;
		EXPECT_EQ(0u, r.with("\"ok\":true").size()) << byte;
		/* in its normal mode the reader refuses bytes 6-15 at once */
		EXPECT_EQ(byte < 16 ? 1 : 2,
			  read_file(kp, tmp.file("hdr.orrec")).status) << byte;
	}

	/* dropped chunk 1: it and every later chunk fail */
	{
		std::vector<uint8_t> c(d.begin(), d.begin() + at[1]);
		c.insert(c.end(), d.begin() + at[2], d.end());
		save(tmp.file("drop.orrec"), c);
		Reading r = read_file(kp, tmp.file("drop.orrec"), "--all");
		EXPECT_EQ(2, r.status);
		EXPECT_EQ(1u, r.with("\"ok\":true").size());
		EXPECT_EQ(at.size() - 2, r.with("\"ok\":false").size());
	}

	/* swapped chunks 1 and 2: reading stops at chunk 1 */
	{
		std::vector<uint8_t> c(d.begin(), d.begin() + at[1]);
		c.insert(c.end(), d.begin() + at[2], d.begin() + at[3]);
		c.insert(c.end(), d.begin() + at[1], d.begin() + at[2]);
		c.insert(c.end(), d.begin() + at[3], d.end());
		save(tmp.file("swap.orrec"), c);
		Reading r = read_file(kp, tmp.file("swap.orrec"));
		EXPECT_EQ(2, r.status);
		EXPECT_EQ(1u, r.with("\"ok\":true").size());
		EXPECT_EQ(1u, r.with("\"chunk\":1,\"ok\":false").size());
		r = read_file(kp, tmp.file("swap.orrec"), "--all");
		EXPECT_EQ(1u, r.with("\"chunk\":2,\"ok\":false").size());
	}

	/* cut inside the last chunk: every complete chunk, no end record */
	{
		std::vector<uint8_t> c(d.begin(), d.begin() + at.back() + 20);
		save(tmp.file("cut.orrec"), c);
		Reading r = read_file(kp, tmp.file("cut.orrec"));
		EXPECT_EQ(0, r.status);
		EXPECT_EQ(at.size() - 1, r.with("\"ok\":true").size());
		EXPECT_EQ(0u, r.kind(255));
		EXPECT_EQ(1u, r.with("\"end\":false,\"truncated\":true")
			  .size());
	}
}


TEST_F(Callrec, TwoFilesShareTheKeyIdNotTheFileKey)
{
	void *a = stream();
	void *b = stream();

	rtp(a, 1);
	rtp(b, 1);
	auto files = finish({a, b});
	ASSERT_EQ(2u, files.size());

	auto x = load(files[0]), y = load(files[1]);
	ASSERT_GE(x.size(), 48u);
	ASSERT_GE(y.size(), 48u);
	EXPECT_EQ(0, memcmp(x.data(), "ORREC1\0\0", 8));
	EXPECT_TRUE(std::equal(x.begin() + 8, x.begin() + 16, y.begin() + 8));
	EXPECT_FALSE(std::equal(x.begin() + 16, x.begin() + 48,
				y.begin() + 16));
	uint8_t key[32], id[8];
	ASSERT_EQ(0, callrec_key_decode(key, kp.pub_b64.c_str()));
	callrec_key_id(id, key);
	EXPECT_EQ(0, memcmp(id, x.data() + 8, 8));
	EXPECT_EQ(0, read_file(kp, files[0]).status);
	EXPECT_EQ(0, read_file(kp, files[1]).status);
}


TEST(CallrecFormat, KeyMustDecodeTo32Bytes)
{
	uint8_t key[32];
	static const struct {
		const char *b64;
		int err;
	} cases[] = {
		{"0fiVtI5W0VTRe1JvFG08Z1lxSIZzYjWgtbPRceFErzc=", 0},
		/* 31 bytes */
		{"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg==", EINVAL},
		/* 33 bytes */
		{"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8g", EINVAL},
		{"", EINVAL},
		{"not base64 at all!", EINVAL},
	};

	for (auto &c : cases)
		EXPECT_EQ(c.err, callrec_key_decode(key, c.b64)) << c.b64;
}


TEST(CallrecFormat, BadKeyTurnsTheRecorderOff)
{
	TempDir tmp;
	struct log logh = {};

	logh.h = capture_log;
	log_register_handler(&logh);
	log_text.clear();
	EXPECT_EQ(0, callrec_start(tmp.path().c_str(),
				   "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg=="));
	EXPECT_FALSE(callrec_enabled());
	EXPECT_NE(std::string::npos,
		  log_text.find("callrec: bad public key, recorder off\n"));
	void *st = NULL;
	EXPECT_EQ(0, callrec_tap.alloc(&st, NULL, NULL));
	EXPECT_EQ(nullptr, st);
	callrec_close();
	log_unregister_handler(&logh);
}


TEST(CallrecFormat, CallIdFromAnySpellingOfTheHeader)
{
	static const struct {
		const char *msg;
		const char *id;
	} cases[] = {
		{"INVITE sip:b@x SIP/2.0\r\nCall-ID: abc@h\r\n\r\n", "abc@h"},
		{"SIP/2.0 200 OK\r\nVia: x\r\ncall-id:abc\r\n\r\n", "abc"},
		{"BYE sip:b@x SIP/2.0\r\ni: 12ab  \r\nTo: t\r\n\r\n", "12ab"},
		{"BYE sip:b@x SIP/2.0\r\nCALL-ID \t:\t x1\r\n\r\n", "x1"},
		{"BYE sip:b@x SIP/2.0\nCall-Id: lf-only\n\n", "lf-only"},
		{"BYE sip:b@x SIP/2.0\r\nCall-Info: <x>\r\nI: k\r\n\r\n", "k"},
		/* in the body, not a header */
		{"MESSAGE sip:b@x SIP/2.0\r\nTo: t\r\n\r\nCall-ID: no\r\n",
		 NULL},
		{"OPTIONS sip:b@x SIP/2.0\r\nCall-ID:   \r\n\r\n", NULL},
		{"OPTIONS sip:b@x SIP/2.0\r\nFrom: f\r\n", NULL},
		/* the request line itself is never a header */
		{"i: x\r\nTo: t\r\n\r\n", NULL},
	};

	for (auto &c : cases) {
		struct pl id;
		bool found = callrec_call_id(&id, c.msg, strlen(c.msg));

		EXPECT_EQ(c.id != NULL, found) << c.msg;
		if (c.id && found) {
			EXPECT_EQ(0, pl_strcmp(&id, c.id)) << c.msg;
		}
	}
}


namespace {

/* The writer thread's sleeps so far (voluntary context switches: each is
 * one wait that ended in a wake-up), or -1 when it is not found; asleep
 * tells whether it is waiting now (state S) */
long writer_sleeps(bool *asleep = nullptr)
{
	if (asleep)
		*asleep = false;
	for (const ProcThread &t : proc_threads()) {
		if (t.name != "callrec")
			continue;
		if (asleep)
			*asleep = t.asleep;
		return t.sleeps;
	}
	return -1;
}

}


/* Without a recorded call the writer sleeps through; during a call it
 * takes the items in batches: a second of a call (about 400 items) wakes
 * it a few times, not once per item */
TEST_F(Callrec, WriterSleepsWithoutCallsAndWakesInBatches)
{
	ASSERT_TRUE(callrec_wait_idle(5000));
	/* the thread names itself, then waits: on a busy machine that first
	 * wait can come well after its name */
	long s0 = -1;
	bool asleep = false;
	for (int i = 0; i < 500 && (s0 < 0 || !asleep); i++) {
		usleep(10 * 1000);
		s0 = writer_sleeps(&asleep);
	}
	ASSERT_GE(s0, 0);
	ASSERT_TRUE(asleep) << "the writer never went to sleep";
	usleep(1200 * 1000);
	EXPECT_EQ(s0, writer_sleeps()) << "woke with nothing to do";

	void *st = stream();
	long s1 = writer_sleeps();
	for (unsigned i = 0; i < 50; i++) {
		/* one 20 ms cycle: a packet each way, captured and played */
		rtp(st, (uint16_t)i);
		pcm(st, 0, 48000, 1, 1);
		pcm(st, 1, 48000, 1, 1);
		pcm(st, 2, 48000, 1, 1);
		usleep(20 * 1000);
	}
	long woke = writer_sleeps() - s1;
	auto files = finish({st});
	EXPECT_LE(woke, 8) << "350 items woke the writer " << woke << " times";
	ASSERT_EQ(1u, files.size());
	Reading r = read_file(kp, files[0]);
	ASSERT_EQ(0, r.status);
	EXPECT_EQ(50u, r.kind(3));
	EXPECT_EQ(150u, r.kind(2)) << "every 20 ms of the three sub-streams";
}
