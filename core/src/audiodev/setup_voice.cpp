/**
 * @file setup_voice.cpp  The voice test of the audio setup assistant: wait
 *                        for the user to speak, record what was said, play
 *                        it back on the chosen output
 *
 * The capture thread appends samples and measures 20 ms blocks under the
 * module mutex; a 50 ms tick on the core thread copies the new blocks and
 * runs the phases. A microphone that delivers nothing, or stops, ends the
 * test with "no_audio" on the wall clock: no new block for 2 s, or 16 s
 * in all.
 */
#include <string.h>
#include <mutex>
#include <new>
#include <string>
#include <vector>
#include "baresip.h"
#include "audio/audio.h"
#include "core_int.h"
#include "setup_int.h"


enum {
	TICK_MS = 50,
	BUFFER_S = 16,           /* longest capture [s] */
	BLOCKS_MAX = 1000,
	BLOCKS_END = 999,        /* the recording ends here at the latest */
	LISTEN_MS = 3000,        /* no voice by then: record without it */
	QUIET_BLOCKS = 35,       /* 0.7 s of quiet ends a spoken recording */
	SPOKEN_MIN = 50,         /* shortest spoken recording [blocks] */
	SPOKEN_MAX = 400,
	UNHEARD_LEN = 200,       /* recording without voice [blocks] */
	PRE_ROLL = 34,           /* blocks kept before the detected voice */
	STALL_MS = 2000,         /* no new block for this long: no audio */
	TOTAL_MS = 16000,        /* the whole capture at the most */
	PEAKS = 120,
	ERRTEXT_MAX = 63,
};

#define QUIET_FLOOR_DB  -55.0
#define QUIET_ABOVE_DB  10.0

/** The test's phases */
enum VoicePhase {
	VOICE_IDLE = 0,      /* nothing runs */
	VOICE_LISTENING,     /* capturing, waiting for speech */
	VOICE_RECORDING,     /* keeping what is said (or not said) */
	VOICE_PLAYING,       /* playing the recording back */
	VOICE_DONE,          /* the playback ended */
};

struct Block {
	size_t offset;       /* first sample */
	double level;        /* [dB] */
	int peak;
};

/* Shared with the capture thread; guarded by mtx */
struct Capture {
	std::vector<int16_t> samples;
	size_t room = 0;                /* samples the buffer may hold */
	uint32_t rate = 0;
	std::vector<Block> blocks;
	std::string error;
};

static std::mutex mtx;
static Capture cap;

/* Core thread only */
static struct {
	enum VoicePhase phase;
	bool heard;
	uint64_t start_ms;
	uint64_t growth_ms;          /* last time new blocks came */
	std::vector<Block> *blocks;  /* the core thread's copy */
	size_t next;                 /* next block to analyse */
	double lowest;
	unsigned quiet;
	size_t rec_start;
	size_t rec_end;
	bool ended;
	struct ausrc_st *src;
	struct tmr tmr;
	std::vector<int16_t> *rec;   /* the recording */
	uint32_t rec_rate;
	double peaks[PEAKS];
	struct play *play;
	char play_drv[64];
	char play_dev[256];
} vt;

static const char *const phase_names[] = {
	"idle", "listening", "recording", "playing", "done",
};


/* capture thread */
static void read_handler(struct auframe *af, void *arg)
{
	const int16_t *v = (const int16_t *)af->sampv;
	const unsigned ch = af->ch ? af->ch : 1;
	(void)arg;

	if (af->fmt != AUFMT_S16LE || !v || !af->sampc)
		return;

	std::lock_guard<std::mutex> lk(mtx);

	if (!cap.room) {
		cap.rate = af->srate ? af->srate : (uint32_t)SETUP_RATE;
		cap.room = (size_t)cap.rate * BUFFER_S;
		try {
			cap.samples.reserve(cap.room);
			cap.blocks.reserve(BLOCKS_MAX);
		}
		catch (const std::bad_alloc &) {
			cap.error = "no memory";
			return;
		}
	}

	for (size_t i = 0; i + ch <= af->sampc &&
		     cap.samples.size() < cap.room; i += ch)
		cap.samples.push_back(v[i]);

	size_t blen = cap.rate / 50;
	if (blen > SETUP_BLOCK_MAX)
		blen = SETUP_BLOCK_MAX;
	if (!blen)
		return;

	while (cap.blocks.size() < BLOCKS_MAX &&
	       (cap.blocks.size() + 1) * blen <= cap.samples.size()) {
		const size_t off = cap.blocks.size() * blen;
		const int16_t *b = &cap.samples[off];

		cap.blocks.push_back({off, setup_block_level(b, blen),
				      setup_block_peak(b, blen)});
	}
}


/* capture thread */
static void error_handler(int err, const char *str, void *arg)
{
	(void)err;
	(void)arg;

	std::lock_guard<std::mutex> lk(mtx);
	cap.error = str_isset(str) ? str : "device_error";
	if (cap.error.size() > ERRTEXT_MAX)
		cap.error.resize(ERRTEXT_MAX);
}


static void capture_stop(void)
{
	/* joins the capture thread: no callback runs after this */
	vt.src = (struct ausrc_st *)mem_deref(vt.src);
	tmr_cancel(&vt.tmr);

	std::lock_guard<std::mutex> lk(mtx);
	cap.samples.clear();
	cap.samples.shrink_to_fit();
	cap.blocks.clear();
	cap.room = 0;
	cap.rate = 0;
	cap.error.clear();
}


static int fractions_add(struct odict *ev, const char *key,
			 const double *v, size_t n)
{
	struct odict *arr = NULL;
	int err;

	err = odict_alloc(&arr, 16);
	for (size_t i = 0; i < n && !err; i++) {
		char idx[16];

		(void)re_snprintf(idx, sizeof(idx), "%zu", i);
		err = odict_entry_add(arr, idx, ODICT_DOUBLE, v[i]);
	}
	if (!err)
		err = odict_entry_add(ev, key, ODICT_ARRAY, arr);

	mem_deref(arr);
	return err;
}


static void emit_error(const char *text)
{
	struct odict *ev = NULL;
	int err;

	vt.phase = VOICE_IDLE;
	if (core_event_new(&ev, "audio.voice_test"))
		return;
	err  = odict_entry_add(ev, "phase", ODICT_STRING, "error");
	err |= odict_entry_add(ev, "error", ODICT_STRING, text);
	if (err)
		ev = (struct odict *)mem_deref(ev);
	core_event_emit(ev);
}


static void emit_phase(const std::vector<double> *levels)
{
	struct odict *ev = NULL;
	int err;

	if (core_event_new(&ev, "audio.voice_test"))
		return;

	err = odict_entry_add(ev, "phase", ODICT_STRING,
			      phase_names[vt.phase]);
	if (levels)
		err |= fractions_add(ev, "levels", levels->data(),
				     levels->size());
	if (vt.phase == VOICE_RECORDING || vt.phase == VOICE_PLAYING)
		err |= odict_entry_add(ev, "heard", ODICT_BOOL, vt.heard);
	if (vt.phase == VOICE_PLAYING) {
		err |= fractions_add(ev, "peaks", vt.peaks, PEAKS);
		err |= odict_entry_add(ev, "duration_ms", ODICT_INT,
			(int64_t)(vt.rec->size() * 1000 / vt.rec_rate));
	}
	if (err)
		ev = (struct odict *)mem_deref(ev);

	core_event_emit(ev);
}


static void play_finished(struct play *play, void *arg)
{
	(void)arg;

	if (play != vt.play)
		return;

	vt.play = (struct play *)mem_deref(vt.play);
	vt.phase = VOICE_DONE;
	emit_phase(NULL);
}


/* Plays the kept recording once on the stored output */
static int playback(void)
{
	int err;

	vt.play = (struct play *)mem_deref(vt.play);

	err = play_tone(&vt.play, vt.rec->data(), vt.rec->size(), vt.rec_rate,
			1, 1, vt.play_drv, vt.play_dev, play_finished, NULL);
	if (err) {
		warning("audio: voice test playback on %s,%s: %m\n",
			vt.play_drv, vt.play_dev, err);
		return err;
	}

	vt.phase = VOICE_PLAYING;
	emit_phase(NULL);

	return 0;
}


/* The recording from the start block to the end block, its peaks, then
   the playback */
static void recording_end(size_t count)
{
	size_t from, to, n;

	{
		std::lock_guard<std::mutex> lk(mtx);
		const size_t total = cap.samples.size();

		from = vt.rec_start < cap.blocks.size() ?
			cap.blocks[vt.rec_start].offset : total;
		to = vt.rec_end < count && vt.rec_end < cap.blocks.size() ?
			cap.blocks[vt.rec_end].offset : total;
		if (to < from)
			to = from;
		vt.rec_rate = cap.rate ? cap.rate : (uint32_t)SETUP_RATE;
		try {
			vt.rec->assign(cap.samples.begin() + from,
				       cap.samples.begin() + to);
		}
		catch (const std::bad_alloc &) {
			vt.rec->clear();
		}
	}

	capture_stop();

	n = vt.rec->size();
	for (size_t k = 0; k < PEAKS; k++) {
		const size_t a = k * n / PEAKS, b = (k + 1) * n / PEAKS;
		const int pk = setup_block_peak(vt.rec->data() + a, b - a);

		vt.peaks[k] = setup_round(pk / 32768.0, 2);
	}

	if (!n) {
		emit_error("no_audio");
		return;
	}

	if (playback()) {
		vt.phase = VOICE_IDLE;
		emit_error("device_error");
	}
}


/* One new block b in the listening or recording phase */
static void analyse(size_t b, const std::vector<Block> &bl)
{
	const double level = bl[b].level;

	if (level < vt.lowest)
		vt.lowest = level;

	if (vt.phase == VOICE_LISTENING) {
		double w[VOICE_WINDOW];

		if (b < VOICE_WINDOW - 1)
			return;
		for (size_t i = 0; i < VOICE_WINDOW; i++)
			w[i] = bl[b - (VOICE_WINDOW - 1) + i].level;
		if (!voice_detect(w, VOICE_WINDOW))
			return;

		vt.rec_start = b < PRE_ROLL + 1 ? 0 : b - PRE_ROLL;
		vt.phase = VOICE_RECORDING;
		vt.heard = true;
		vt.quiet = 0;
		return;
	}

	if (vt.phase != VOICE_RECORDING || vt.ended)
		return;

	if (vt.heard) {
		const double floor = vt.lowest + QUIET_ABOVE_DB;
		const double limit = floor > QUIET_FLOOR_DB ? floor :
			QUIET_FLOOR_DB;

		vt.quiet = level <= limit ? vt.quiet + 1 : 0;
		if ((vt.quiet >= QUIET_BLOCKS &&
		     b - vt.rec_start >= SPOKEN_MIN) ||
		    b - vt.rec_start >= SPOKEN_MAX) {
			vt.rec_end = b + 1;
			vt.ended = true;
		}
	}
	else if (b - vt.rec_start >= UNHEARD_LEN) {
		vt.rec_end = b + 1;
		vt.ended = true;
	}
}


static void tick(void *arg)
{
	std::vector<double> levels;
	std::string error;
	const uint64_t now = tmr_jiffies();
	size_t count, room_left;
	(void)arg;

	{
		std::lock_guard<std::mutex> lk(mtx);

		error = cap.error;
		for (size_t i = vt.blocks->size(); i < cap.blocks.size(); i++)
			vt.blocks->push_back(cap.blocks[i]);
		room_left = cap.room ? cap.room - cap.samples.size() : 1;
	}
	count = vt.blocks->size();

	if (!error.empty()) {
		capture_stop();
		emit_error(error.c_str());
		return;
	}

	for (size_t b = vt.next; b < count; b++) {
		levels.push_back(setup_round((*vt.blocks)[b].peak / 32768.0, 2));
		analyse(b, *vt.blocks);
	}
	if (count > vt.next)
		vt.growth_ms = now;
	vt.next = count;

	if (vt.phase == VOICE_LISTENING && now - vt.start_ms >= LISTEN_MS) {
		vt.phase = VOICE_RECORDING;
		vt.heard = false;
		vt.rec_start = count;
	}

	emit_phase(&levels);

	/* the buffer is full before the block limit: end where it is */
	if (!vt.ended && vt.phase == VOICE_RECORDING &&
	    (count >= BLOCKS_END || !room_left)) {
		vt.rec_end = count;
		vt.ended = true;
	}

	if (vt.ended) {
		recording_end(count);
		return;
	}

	/* a microphone that delivers nothing or stops */
	if (now - vt.growth_ms >= STALL_MS || now - vt.start_ms >= TOTAL_MS) {
		warning("audio: voice test: no audio from the microphone\n");
		capture_stop();
		emit_error("no_audio");
		return;
	}

	tmr_start(&vt.tmr, TICK_MS, tick, NULL);
}


/* Stops capture and playback; the recording stays */
static void stop_all(void)
{
	capture_stop();
	vt.play = (struct play *)mem_deref(vt.play);
	vt.phase = VOICE_IDLE;
}


int setup_cmd_voice_test(const struct odict *params, struct odict **resultp,
			 const char **codep)
{
	const struct audio_conf *cfg = audio_config();
	const char *drv = odict_string(params, "driver");
	const char *dev = odict_string(params, "device");
	const char *pdrv = odict_string(params, "player_driver");
	const char *pdev = odict_string(params, "player");
	struct ausrc_prm prm;
	uint32_t ptime;
	int err;
	(void)resultp;

	if (!setup_ptime(params, &ptime)) {
		*codep = "invalid";
		return EINVAL;
	}

	stop_all();
	vt.rec->clear();
	str_ncpy(vt.play_drv, pdrv ? pdrv : cfg->play_mod,
		 sizeof(vt.play_drv));
	str_ncpy(vt.play_dev, pdev ? pdev : cfg->play_dev,
		 sizeof(vt.play_dev));

	vt.phase = VOICE_LISTENING;
	vt.heard = false;
	vt.blocks->clear();
	vt.next = 0;
	vt.lowest = 0;
	vt.quiet = 0;
	vt.rec_start = vt.rec_end = 0;
	vt.ended = false;
	vt.start_ms = vt.growth_ms = tmr_jiffies();

	memset(&prm, 0, sizeof(prm));
	prm.srate = SETUP_RATE;
	prm.ch = 1;
	prm.ptime = ptime;
	prm.fmt = AUFMT_S16LE;

	if (!drv)
		drv = cfg->src_mod;
	if (!dev)
		dev = cfg->src_dev;

	err = ausrc_alloc(&vt.src, drv, &prm, dev, read_handler,
			  error_handler, NULL);
	if (err) {
		warning("audio: voice test microphone %s,%s: %m\n", drv, dev,
			err);
		vt.src = (struct ausrc_st *)mem_deref(vt.src);
		vt.phase = VOICE_IDLE;
		*codep = "device_error";
		return err;
	}

	emit_phase(NULL);
	tmr_start(&vt.tmr, TICK_MS, tick, NULL);

	return 0;
}


int setup_cmd_voice_replay(const struct odict *params,
			   struct odict **resultp, const char **codep)
{
	int err;
	(void)params;
	(void)resultp;

	if (vt.phase == VOICE_LISTENING || vt.phase == VOICE_RECORDING ||
	    vt.rec->empty()) {
		*codep = "no_recording";
		return ENOENT;
	}

	err = playback();
	if (err) {
		vt.phase = VOICE_IDLE;
		*codep = "device_error";
	}

	return err;
}


int setup_cmd_voice_stop(const struct odict *params, struct odict **resultp,
			 const char **codep)
{
	(void)params;
	(void)resultp;
	(void)codep;

	stop_all();
	return 0;
}


int setup_voice_init(void)
{
	vt.blocks = new (std::nothrow) std::vector<Block>();
	vt.rec = new (std::nothrow) std::vector<int16_t>();
	if (!vt.blocks || !vt.rec) {
		setup_voice_close();
		return ENOMEM;
	}

	vt.phase = VOICE_IDLE;
	tmr_init(&vt.tmr);

	return 0;
}


void setup_voice_close(void)
{
	if (vt.blocks)
		stop_all();
	delete vt.blocks;
	delete vt.rec;
	vt.blocks = NULL;
	vt.rec = NULL;
}
