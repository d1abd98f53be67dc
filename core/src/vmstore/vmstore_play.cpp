/**
 * @file vmstore_play.cpp  Visual voicemail: recording downloads and the
 * player (pause, resume, seek, progress every 250 ms)
 *
 * One player for the module. The loaded audio stays in memory from load
 * until stop or end; the media library's tone player plays its own copy
 * of the part from the current position. Positions are milliseconds,
 * computed in 64 bits (a 48 kHz message passes 32 bits of bytes at 89 s).
 *
 * States: idle (nothing loaded) -> playing -> paused -> playing ... ->
 * idle through "stopped" (stop, a new load, delete, a recording, close) or
 * "done" (the end, a seek or resume at the end).
 *
 * Core thread only.
 */
#include <errno.h>
#include <math.h>
#include <string.h>
#include "baresip.h"
#include "audio/audio.h"
#include "audio/wav.h"
#include "core_int.h"
#include "vmstore_int.h"


static struct {
	struct play *player;      /* while it runs */
	int16_t *audio;           /* interleaved samples; "loaded" */
	size_t sampc;             /* whole frames only */
	uint32_t rate;
	uint8_t ch;
	char id[VM_ID_MAX + 1];   /* kept after the playback ends */
	uint64_t started_at;      /* [ms] monotonic; 0 while not running */
	uint64_t position_ms;     /* at the last start, pause or seek */
	uint32_t duration_ms;
	bool paused;
	struct tmr tmr;
} pb;


static uint64_t now_ms(void)
{
	return tmr_jiffies();
}


/* The current position [ms] */
static uint64_t position(void)
{
	uint64_t pos = pb.position_ms;

	if (pb.player && pb.started_at)
		pos += now_ms() - pb.started_at;

	return pos < pb.duration_ms ? pos : pb.duration_ms;
}


static void emit(const char *state)
{
	struct odict *ev = NULL;
	int err;

	if (core_event_new(&ev, "voicemail.playback"))
		return;

	err  = odict_entry_add(ev, "id", ODICT_STRING, pb.id);
	err |= odict_entry_add(ev, "state", ODICT_STRING, state);
	err |= odict_entry_add(ev, "position_ms", ODICT_INT,
			       (int64_t)position());
	err |= odict_entry_add(ev, "duration_ms", ODICT_INT,
			       (int64_t)pb.duration_ms);
	if (err)
		mem_deref(ev);
	else
		core_event_emit(ev);
}


static void release_player(void)
{
	tmr_cancel(&pb.tmr);
	/* a released player never calls its finish handler */
	pb.player = (struct play *)mem_deref(pb.player);
	pb.started_at = 0;
}


static void drop_audio(void)
{
	pb.audio = (int16_t *)mem_deref(pb.audio);
	pb.sampc = 0;
	pb.position_ms = 0;
	pb.paused = false;
}


/* The audio ended (by itself, or a seek or resume at its end) */
static void end_path(void)
{
	release_player();
	pb.position_ms = pb.duration_ms;
	emit("done");
	drop_audio();
}


static void play_tick(void *arg)
{
	(void)arg;

	if (!pb.player)
		return;

	emit("playing");
	tmr_start(&pb.tmr, VM_PLAY_TICK, play_tick, NULL);
}


static void play_done(struct play *play, void *arg)
{
	(void)arg;

	if (play == pb.player)
		end_path();
}


/* Play the loaded audio from a position [ms] */
static int play_from(uint64_t pos)
{
	const struct audio_conf *cfg = audio_config();
	uint64_t off;
	int err;

	release_player();
	pb.paused = false;
	pb.position_ms = pos;

	off = pos * pb.rate / 1000 * pb.ch;
	if (!pb.audio || pos >= pb.duration_ms || off >= pb.sampc) {
		end_path();
		return 0;
	}

	err = play_tone(&pb.player, pb.audio + off, pb.sampc - (size_t)off,
			pb.rate, pb.ch, 1, cfg ? cfg->play_mod : NULL,
			cfg ? cfg->play_dev : NULL, play_done, NULL);
	if (err) {
		pb.player = NULL;
		return err;
	}

	pb.started_at = now_ms();
	if (!pb.started_at)
		pb.started_at = 1;
	tmr_start(&pb.tmr, VM_PLAY_TICK, play_tick, NULL);

	return 0;
}


void vmstore_play_reset(void)
{
	tmr_init(&pb.tmr);
}


/**
 * Stop the playback
 *
 * @param emit_event  Emit "stopped" when something was loaded
 */
void vmstore_stop_playback(bool emit_event)
{
	const bool loaded = pb.player || pb.audio;

	pb.position_ms = position();
	release_player();

	if (loaded && emit_event)
		emit("stopped");

	drop_audio();
}


/** The id of the loaded audio, NULL when nothing is loaded */
const char *vmstore_loaded_id(void)
{
	return pb.audio ? pb.id : NULL;
}


/**
 * Load a WAV file and play it from the start; what played before gets
 * "stopped"
 *
 * @param id    Message id, greeting slot or "draft"
 * @param path  16-bit PCM WAV file
 *
 * @return 0 if success, the reader's errno, ENOTSUP (not 16-bit PCM, or a
 *         rate or channel count the player does not take), or the player's
 *         errno
 */
int vmstore_play_file(const char *id, const char *path)
{
	int16_t *v = NULL;
	size_t n = 0;
	uint32_t rate = 0;
	uint8_t ch = 0;
	int err;

	vmstore_stop_playback(true);
	str_ncpy(pb.id, id, sizeof(pb.id));
	pb.duration_ms = 0;

	err = wav_read(path, &v, &n, &rate, &ch);
	if (!err && (!rate || !ch))
		err = VM_NOT_PCM16;
	/* a rate or channel count the player does not take is refused here,
	   before any driver sees it (a rate of a few hertz would leave the
	   sound server's stream without a period) */
	if (!err && !play_format_ok(rate, ch)) {
		warning("voicemail: %s: %u Hz, %u channels cannot be played "
			"(%u to %u Hz, 1 or %u channels)\n", id, rate,
			(unsigned)ch, (unsigned)PLAY_SRATE_MIN,
			(unsigned)PLAY_SRATE_MAX, (unsigned)PLAY_CH_MAX);
		err = VM_NOT_PCM16;
	}
	if (err) {
		mem_deref(v);
		goto out;
	}

	pb.audio = v;
	pb.sampc = n - n % ch;
	pb.rate = rate;
	pb.ch = ch;
	{
		const uint64_t ms = (uint64_t)(pb.sampc / ch) * 1000 / rate;

		pb.duration_ms = ms > UINT32_MAX ? UINT32_MAX : (uint32_t)ms;
	}

	err = play_from(0);
	if (!err && pb.player)
		emit("playing");

 out:
	if (err) {
		release_player();
		drop_audio();
	}
	return err;
}


static bool file_error(int err)
{
	return err == EFBIG || err == ENOSPC || err == EDQUOT ||
		err == EROFS || err == EIO || err == EACCES || err == EPERM;
}


/**
 * Stream a started download into its file: "greeting.wav" for the
 * greeting ops, "message.wav" otherwise. A download of the same file
 * still out is aborted: the newer one is what the user asked for.
 */
void vmstore_audio_download(struct vm_request *r)
{
	const bool greeting = r->op[0] == 'g';
	char path[VM_PATH_MAX];

	vmstore_request_abort_others(r);

	r->file_err = vmstore_file_path(path, sizeof(path),
					greeting ? "greeting.wav"
						 : "message.wav");
	if (!r->file_err)
		r->file_err = httpc_req_set_file(r->http, path);
	if (!r->file_err)
		r->file_err = httpc_req_set_file_max(r->http,
						     VM_DOWNLOAD_MAX);
}


/**
 * Reply handler of both audio downloads: the file was written by the
 * REST client; play it
 */
void vmstore_audio_reply(int err, const struct httpc_resp *resp, void *arg)
{
	struct vm_request *r = (struct vm_request *)arg;
	char path[VM_PATH_MAX];
	const char *code = NULL;

	if (err && file_error(err)) {
		code = "no_storage";
	}
	else if (vmstore_check_reply(r, err, resp, 200, 206)) {
		mem_deref(r);
		return;
	}
	else if (r->file_err ||
		 vmstore_file_path(path, sizeof(path), r->op[0] == 'g' ?
				   "greeting.wav" : "message.wav")) {
		code = "no_storage";
	}
	else if (vmstore_play_file(r->id, path)) {
		code = "device_error";
	}

	if (code)
		vmstore_emit_error(r, code, 0);
	mem_deref(r);
}


int cmd_voicemail_play(const struct odict *params, struct odict **resultp,
		       const char **codep)
{
	const char *id = odict_string(params, "message");
	char path[VM_URLPATH_MAX];
	struct vm_request *r;
	int err;
	(void)resultp;

	if (!vmstore_message_id_ok(id)) {
		*codep = "invalid";
		return EINVAL;
	}

	r = vmstore_request_new("play", params);
	if (!r)
		return ENOMEM;
	str_ncpy(r->id, id, sizeof(r->id));

	(void)re_snprintf(path, sizeof(path),
			  "/v1/voicemail/messages/%s/audio", id);
	err = vmstore_request_start(r, "GET", path, NULL, NULL, 0,
				    vmstore_audio_reply);
	if (err) {
		mem_deref(r);
		return vmstore_start_code(err, codep);
	}

	vmstore_audio_download(r);
	return 0;
}


int cmd_voicemail_stop(const struct odict *params, struct odict **resultp,
		       const char **codep)
{
	(void)params;
	(void)resultp;
	(void)codep;

	vmstore_stop_playback(true);
	return 0;
}


int cmd_voicemail_pause(const struct odict *params, struct odict **resultp,
			const char **codep)
{
	(void)params;
	(void)resultp;

	if (!pb.audio) {
		*codep = "not_playing";
		return ENOENT;
	}
	if (pb.paused)
		return 0;

	pb.position_ms = position();
	release_player();
	pb.paused = true;
	emit("paused");

	return 0;
}


int cmd_voicemail_resume(const struct odict *params, struct odict **resultp,
			 const char **codep)
{
	int err;
	(void)params;
	(void)resultp;

	if (!pb.audio) {
		*codep = "not_playing";
		return ENOENT;
	}
	if (!pb.paused)
		return 0;

	err = play_from(pb.position_ms);
	if (err) {
		*codep = "device_error";
		return err;
	}
	if (pb.player)
		emit("playing");

	return 0;
}


/* "position_ms" as a position within 0 ... duration [ms]; false when it
   is not a number */
static bool seek_value(const struct odict *params, uint64_t *posp)
{
	const struct odict_entry *e = odict_lookup(params, "position_ms");
	double v;

	if (e && e->type == ODICT_INT)
		v = (double)e->u.integer;
	else if (e && e->type == ODICT_DOUBLE && !isnan(e->u.dbl))
		v = e->u.dbl;
	else
		return false;

	if (v <= 0)
		*posp = 0;
	else if (v >= (double)pb.duration_ms)
		*posp = pb.duration_ms;
	else
		*posp = (uint64_t)v;

	return true;
}


int cmd_voicemail_seek(const struct odict *params, struct odict **resultp,
		       const char **codep)
{
	uint64_t pos;
	int err;
	(void)resultp;

	if (!seek_value(params, &pos)) {
		*codep = "invalid";
		return EINVAL;
	}
	if (!pb.audio) {
		*codep = "not_playing";
		return ENOENT;
	}

	if (pb.paused) {
		pb.position_ms = pos;
		emit("paused");
		return 0;
	}

	err = play_from(pos);
	if (err) {
		*codep = "device_error";
		return err;
	}
	if (pb.player)
		emit("playing");

	return 0;
}
