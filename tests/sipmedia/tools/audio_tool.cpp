/**
 * @file audio_tool.cpp  Drives an audio driver from the command line for
 *                       the integration tests
 *
 *   orkiv-audio-tool list <driver>
 *   orkiv-audio-tool play <driver> <device> <hz> <ms>
 *   orkiv-audio-tool record <driver> <device> <ms> <out.raw>
 *
 * Lists print one device a line: "source|player<TAB>name<TAB>description
 * <TAB>default|-". Audio is 48 kHz mono 16-bit. The media library's log
 * lines go to stderr.
 */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <re.h>
#include "audio/audio.h"

namespace {

struct Sine {
	double hz;
	double phase = 0;
	int frames = 0;
};

void sine_write(struct auframe *af, void *arg)
{
	auto *s = static_cast<Sine *>(arg);
	auto *v = (int16_t *)af->sampv;
	s->frames++;
	for (size_t i = 0; i < af->sampc; i++) {
		v[i] = (int16_t)(12000 * sin(s->phase));
		s->phase += 2 * M_PI * s->hz / af->srate;
	}
}

struct Rec {
	std::mutex mtx;
	std::vector<int16_t> v;
};

void rec_read(struct auframe *af, void *arg)
{
	auto *r = static_cast<Rec *>(arg);
	auto *p = (const int16_t *)af->sampv;
	std::lock_guard<std::mutex> lk(r->mtx);
	r->v.insert(r->v.end(), p, p + af->sampc);
}

void print_list(const char *kind, struct list *devl)
{
	for (struct le *le = devl->head; le; le = le->next) {
		auto *d = (const struct mediadev *)le->data;
		printf("%s\t%s\t%s\t%s\n", kind, d->name, d->desc,
		       d->is_default ? "default" : "-");
	}
}

/* a device's failure, also an open that fails after the alloc returned */
std::atomic<int> dev_err{0};

void dev_error(int err, const char *str, void *arg)
{
	(void)arg;
	fprintf(stderr, "device error: %s\n", str ? str : "");
	dev_err = err ? err : EIO;
}

void log_stderr(int level, const char *text)
{
	(void)level;
	fputs(text, stderr);
}

int run(int argc, char **argv)
{
	audio_set_log_handler(log_stderr);
	if (argc >= 3 && !strcmp(argv[1], "list")) {
		struct list sl = LIST_INIT, pl = LIST_INIT;
		int err = ausrc_devices(argv[2], &sl);
		err |= auplay_devices(argv[2], &pl);
		print_list("source", &sl);
		print_list("player", &pl);
		list_flush(&sl);
		list_flush(&pl);
		return err;
	}
	if (argc >= 6 && !strcmp(argv[1], "play")) {
		Sine s{atof(argv[4])};
		struct auplay_prm prm = {48000, 1, 20, AUFMT_S16LE};
		struct auplay_st *st = nullptr;
		int err = auplay_alloc(&st, argv[2], &prm, argv[3],
				       sine_write, dev_error, &s);
		if (err)
			return err;
		std::this_thread::sleep_for(
			std::chrono::milliseconds(atoi(argv[5])));
		mem_deref(st);
		if (dev_err)
			return dev_err;
		printf("played %d frames\n", s.frames);
		fflush(stdout);
		return 0;
	}
	if (argc >= 6 && !strcmp(argv[1], "record")) {
		Rec r;
		struct ausrc_prm prm = {48000, 1, 20, AUFMT_S16LE};
		struct ausrc_st *st = nullptr;
		int err = ausrc_alloc(&st, argv[2], &prm, argv[3], rec_read,
				      dev_error, &r);
		if (err)
			return err;
		printf("recording\n");
		fflush(stdout);
		std::this_thread::sleep_for(
			std::chrono::milliseconds(atoi(argv[4])));
		mem_deref(st);
		if (dev_err)
			return dev_err;
		FILE *f = fopen(argv[5], "wb");
		if (!f)
			return errno;
		std::lock_guard<std::mutex> lk(r.mtx);
		fwrite(r.v.data(), 2, r.v.size(), f);
		fclose(f);
		return 0;
	}
	fprintf(stderr, "usage: list|play|record ...\n");
	return EINVAL;
}

}

int main(int argc, char **argv)
{
	if (libre_init())
		return 1;
	int err = audio_media_load_all(nullptr);
	if (!err)
		err = run(argc, argv);
	if (err)
		fprintf(stderr, "error: %s\n", strerror(err));
	audio_media_unload_all();
	libre_close();
	return err ? 1 : 0;
}
