/**
 * @file wav_fuzz.cpp  Fuzz target: a WAV file into the players
 *
 * The bytes are a sound file as the provider or the user hands it over (a
 * voicemail message or greeting, a ring tone, an imported greeting). The
 * file goes through the whole-file reader and the file player, the piece
 * reader of greeting imports, and the resampler of the file source. The
 * player runs on an in-process driver that asks for a few periods at once
 * on the fuzzer's thread: a player or a driver that loops on an empty
 * period shows up as a time-out.
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <vector>

#include <re.h>

#include "audio/audrv.h"
#include "audio/alog.h"
#include "audio/resamp.h"
#include "audio/tones.h"
#include "audio/wav.h"

enum { PERIODS = 4, IMPORT_PIECE = 8192, IMPORT_MAX = 96000 * 240 };

static char path[64];
static struct auplay *drv;
static unsigned periods_played;


static void quiet(int level, const char *text)
{
	(void)level;
	(void)text;
}


/* The driver: PERIODS periods are asked for at once */
static int fuzz_play_alloc(struct auplay_st **stp, const struct auplay *ap,
			   struct auplay_prm *prm, const char *device,
			   auplay_write_h *wh, auplay_error_h *errh,
			   void *arg)
{
	(void)errh;
	const size_t sampc = audrv_period_sampc(prm);
	struct auframe af;
	(void)ap;
	(void)device;

	/* the registry never hands a driver a stream without a period */
	if (!sampc)
		abort();

	std::vector<int16_t> buf(sampc);
	for (unsigned i = 0; i < PERIODS; i++) {
		auframe_init(&af, AUFMT_S16LE, buf.data(), sampc, prm->srate,
			     prm->ch);
		wh(&af, arg);
		++periods_played;
	}

	*stp = (struct auplay_st *)mem_zalloc(1, NULL);
	return *stp ? 0 : ENOMEM;
}


extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
	(void)argc;
	(void)argv;

	if (libre_init())
		abort();
	audio_set_log_handler(quiet);
	if (auplay_register(&drv, "fuzzplay", fuzz_play_alloc, NULL))
		abort();

	(void)re_snprintf(path, sizeof(path), "/dev/shm/orkiv-wav-fuzz-%d.wav",
			  (int)getpid());
	if (access("/dev/shm", W_OK))
		(void)re_snprintf(path, sizeof(path),
				  "/tmp/orkiv-wav-fuzz-%d.wav", (int)getpid());
	return 0;
}


/* What a greeting import does with the file: mono 16-bit pieces */
static void import(void)
{
	struct wav_reader *r = NULL;
	struct wav_info info;
	uint8_t piece[IMPORT_PIECE];
	size_t got, total = 0;

	if (wav_reader_open(&r, path, &info))
		return;

	if (info.format == WAV_FORMAT_PCM && info.bits == 16 &&
	    info.ch >= 1 && info.ch <= 2 && info.srate >= 8000 &&
	    info.srate <= 96000) {
		const size_t frame = (size_t)info.ch * 2;
		int64_t sum = 0;

		while (total < IMPORT_MAX * frame &&
		       (got = wav_reader_read(r, piece, sizeof(piece))) > 0) {
			for (size_t i = 0; i + frame <= got; i += frame) {
				int16_t l, rr;
				memcpy(&l, piece + i, 2);
				rr = l;
				if (info.ch == 2)
					memcpy(&rr, piece + i + 2, 2);
				sum += (l + rr) / 2;
			}
			total += got;
		}
		(void)sum;
	}

	mem_deref(r);
}


extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	FILE *f = fopen(path, "wb");
	int16_t *v = NULL;
	size_t n = 0;
	uint32_t srate = 0;
	uint8_t ch = 0;

	if (!f)
		abort();
	if (fwrite(data, 1, size, f) != size)
		abort();
	(void)fclose(f);

	/* the whole-file reader, then what the file player makes of it */
	if (0 == wav_read(path, &v, &n, &srate, &ch)) {
		struct play *p = NULL;

		if (!play_tone(&p, v, n, srate, ch, 0, "fuzzplay", "", NULL,
			       NULL) &&
		    (!play_format_ok(srate, ch) || n < ch))
			abort();
		p = (struct play *)mem_deref(p);

		if (!play_tone(&p, v, n, srate, ch, 1, "fuzzplay", "", NULL,
			       NULL) && !p)
			abort();
		p = (struct play *)mem_deref(p);

		/* the file source converts to its own rate */
		struct resamp rs;
		memset(&rs, 0, sizeof(rs));
		if (n < 4 * 48000 * 8 && play_format_ok(srate, ch) &&
		    !resamp_setup(&rs, srate, ch, 48000, 1)) {
			size_t out = resamp_max_out(&rs, n);
			std::vector<int16_t> o(out ? out : 1);
			(void)resamp_process(&rs, o.data(), &out, v, n);
			if (out > o.size())
				abort();
		}
		mem_deref(v);
	}

	{
		struct play *p = NULL;

		(void)play_file(&p, path, 0, "fuzzplay", "", NULL, NULL);
		mem_deref(p);
	}

	import();
	return 0;
}
