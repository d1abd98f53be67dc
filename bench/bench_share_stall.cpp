// links: orkiv_core_internal
/**
 * @file bench_share_stall.cpp  Event-loop stall of the core thread while a
 * photo link of 20 files of 10 MiB is made, during an established call
 * (bench/stall_harness.h)
 *
 * Two commands do on the core thread what "share.create" does before its
 * announcement (measure 20 files through the file system) and what each
 * upload step does before its PUT (read one 10 MiB file whole, checking it
 * still has its size); a link of 20 files runs the second 20 times, each
 * time from its own timer turn. Counters as in bench_calllog_stall; the
 * "Idle" row is the floor of the same call.
 */
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include "share/share_int.h"
#include "stall_harness.h"


namespace {

constexpr size_t kSize = SHARE_FILE_MAX;

std::string dir;

void remove_folder()
{
	for (int i = 0; i < SHARE_FILES_MAX; i++)
		unlink((dir + "/p" + std::to_string(i) + ".jpg").c_str());
	rmdir(dir.c_str());
}

const std::string &folder()
{
	if (dir.empty()) {
		char tmpl[] = "/tmp/bench_share_XXXXXX";
		dir = mkdtemp(tmpl);
		atexit(remove_folder);
		std::string block(kSize, '\0');
		for (size_t i = 0; i < kSize; i++)
			block[i] = (char)(i * 2654435761u >> 13);
		for (int i = 0; i < SHARE_FILES_MAX; i++) {
			const std::string p = dir + "/p" + std::to_string(i) + ".jpg";
			int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
			if (fd < 0 || write(fd, block.data(), kSize) != (ssize_t)kSize)
				abort();
			close(fd);
		}
	}
	return dir;
}

/* Core thread: the file checks of a create of 20 files */
int cmd_measure(const struct odict *params, struct odict **resultp,
		const char **codep)
{
	(void)params; (void)resultp; (void)codep;

	for (int i = 0; i < SHARE_FILES_MAX; i++) {
		const std::string p = folder() + "/p" + std::to_string(i) + ".jpg";
		size_t size = 0;
		int err = share_file_size(p.c_str(), &size);

		if (err || size != kSize)
			return err ? err : EINVAL;
	}
	return 0;
}

/* Core thread: one upload step's read of its file */
int cmd_read(const struct odict *params, struct odict **resultp,
	     const char **codep)
{
	static int next;
	const std::string p = folder() + "/p" + std::to_string(next++ % SHARE_FILES_MAX) + ".jpg";
	uint8_t *bytes = NULL;
	int err;
	(void)params; (void)resultp; (void)codep;

	err = share_file_read(p.c_str(), kSize, &bytes);
	mem_deref(bytes);
	return err;
}

const struct cmd_row rows[] = {
	{"bench.share_measure", cmd_measure},
	{"bench.share_read", cmd_read},
};
struct CommandTable tbl;

StallHarness &harness()
{
	(void)folder();
	return StallHarness::get(nullptr, &tbl, rows, 2);
}

void BM_StallIdleCall(benchmark::State &state)
{
	harness().measure(state, "{\"cmd\":\"log.level\",\"level\":\"warn\"}");
}

void BM_StallShareCreate20Files(benchmark::State &state)
{
	harness().measure(state, "{\"cmd\":\"bench.share_measure\"}");
}

void BM_StallShareUploadRead10MiB(benchmark::State &state)
{
	harness().measure(state, "{\"cmd\":\"bench.share_read\"}");
}

}  // namespace

BENCHMARK(BM_StallIdleCall)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StallShareCreate20Files)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StallShareUploadRead10MiB)->Iterations(40)->Unit(benchmark::kMillisecond);
