// links: orkiv_core_internal
/**
 * @file bench_sms_stall.cpp  Text messages on the core thread during an
 * established call (bench/stall_harness.h): a "msgs-init" of 2,000
 * messages, 100 live "msg" frames (one second of a busy mailbox) and the
 * form of a 10 MiB picture message
 *
 * Each command does on the core thread what the socket's receive handler
 * does with the frame text (JSON decoding and the frame dispatch into the
 * conversations) or what the picture-message job does before its POST
 * (reading five 2 MiB files into the form). The time of a row is the
 * command's round trip; the stall counters are the probe timer's lateness
 * meanwhile. The "Idle" row is the floor of the same call.
 */
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include "runtime/json.h"
#include "sms/sms_int.h"
#include "stall_harness.h"


namespace {

constexpr size_t kFile = 2 * 1024 * 1024;

std::string dir;
std::string init_text;
std::vector<std::string> msg_texts;
struct SmsBox box;

void remove_folder()
{
	for (int i = 0; i < SMS_FILES_MAX; i++)
		unlink((dir + "/p" + std::to_string(i) + ".jpg").c_str());
	rmdir(dir.c_str());
}

std::string message(int i, const char *dir_text)
{
	return "{\"msg_id\":\"m" + std::to_string(i) +
		"\",\"remote\":\"15145550199\",\"direction\":\"" + dir_text +
		"\",\"body\":\"Message number " + std::to_string(i) +
		", a line of ordinary length to read.\",\"status\":\"delivered\""
		",\"created\":" + std::to_string(1700000000 + i) + "}";
}

void prepare_data()
{
	if (!dir.empty())
		return;

	char tmpl[] = "/tmp/bench_sms_XXXXXX";
	dir = mkdtemp(tmpl);
	atexit(remove_folder);
	std::string block(kFile, '\0');
	for (size_t i = 0; i < kFile; i++)
		block[i] = (char)(i * 2654435761u >> 13);
	for (int i = 0; i < SMS_FILES_MAX; i++) {
		const std::string p = dir + "/p" + std::to_string(i) + ".jpg";
		int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		if (fd < 0 || write(fd, block.data(), kFile) != (ssize_t)kFile)
			abort();
		close(fd);
	}

	init_text = "{\"type\":\"msgs-init\",\"remote\":\"15145550199\","
		"\"has_more\":false,\"msgs\":[";
	for (int i = 0; i < SMS_MSGS_MAX; i++)
		init_text += (i ? "," : "") + message(i, i % 3 ? "in" : "out");
	init_text += "]}";

	for (int i = 0; i < 100; i++)
		msg_texts.push_back("{\"type\":\"msg\"," +
				    message(5000 + i, "in").substr(1));

	str_ncpy(box.did, "15145551234", sizeof(box.did));
}

/* What the socket's receive handler does with one text message */
void receive(const std::string &text)
{
	struct odict *o = NULL;

	if (!json_decode_object(&o, text.data(), text.size(), SMS_HASH,
				SMS_MAXDEPTH))
		sms_dispatch(&box, o);
	mem_deref(o);
}

int cmd_init(const struct odict *params, struct odict **resultp,
	     const char **codep)
{
	(void)params; (void)resultp; (void)codep;

	sms_convo_clear();
	receive(init_text);
	return sms_convos().size() == 1 &&
		sms_convos()[0]->msgs.size() == SMS_MSGS_MAX ? 0 : EPROTO;
}

int cmd_msgs(const struct odict *params, struct odict **resultp,
	     const char **codep)
{
	(void)params; (void)resultp; (void)codep;

	sms_convo_clear();
	receive(init_text);
	for (auto &t : msg_texts)
		receive(t);
	return 0;
}

int cmd_form(const struct odict *params, struct odict **resultp,
	     const char **codep)
{
	struct sms_file files[SMS_FILES_MAX];
	std::string paths[SMS_FILES_MAX];
	char name[] = "p.jpg";
	struct mbuf *mb = mbuf_alloc(65536);
	int err;
	(void)params; (void)resultp; (void)codep;

	for (int i = 0; i < SMS_FILES_MAX; i++) {
		paths[i] = dir + "/p" + std::to_string(i) + ".jpg";
		files[i] = {(char *)paths[i].c_str(), name, "image/jpeg", kFile};
	}
	err = sms_form_build(mb, "orkiv0123456789abcdef", "tk1",
			     "15145550199", "photos", "cid", files,
			     SMS_FILES_MAX);
	mem_deref(mb);
	return err;
}

const struct cmd_row rows[] = {
	{"bench.sms_init", cmd_init},
	{"bench.sms_msgs", cmd_msgs},
	{"bench.sms_form", cmd_form},
};
struct CommandTable tbl;

StallHarness &harness()
{
	prepare_data();
	return StallHarness::get(nullptr, &tbl, rows, ARRAY_SIZE(rows));
}

void BM_StallIdleCall(benchmark::State &state)
{
	harness().measure(state, "{\"cmd\":\"log.level\",\"level\":\"warn\"}");
}

void BM_StallSmsMsgsInit2000(benchmark::State &state)
{
	harness().measure(state, "{\"cmd\":\"bench.sms_init\"}");
}

/* The 100 frames' own cost is this row minus the "msgs-init" row */
void BM_StallSmsInitThen100Msg(benchmark::State &state)
{
	harness().measure(state, "{\"cmd\":\"bench.sms_msgs\"}");
}

void BM_StallSmsForm10MiB(benchmark::State &state)
{
	harness().measure(state, "{\"cmd\":\"bench.sms_form\"}");
}

}  // namespace

BENCHMARK(BM_StallIdleCall)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StallSmsMsgsInit2000)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StallSmsInitThen100Msg)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StallSmsForm10MiB)->Iterations(40)->Unit(benchmark::kMillisecond);
