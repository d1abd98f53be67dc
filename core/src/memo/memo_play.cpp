/**
 * @file memo_play.cpp  Voice clips: playback on the call audio player
 *
 * One clip plays at a time, once, as mono 16 kHz; "memo.playback" tells
 * "playing", "stopped" (replaced, deleted or "memo.stop") and "done".
 * Core thread only.
 */
#include <errno.h>
#include <new>
#include "audio/audio.h"
#include "core_int.h"
#include "runtime/store.h"
#include "memo/memo_int.h"


// Plays one voice clip at a time and reports its start and end as events. A play request decodes
// the whole clip, stops the current one, then records the new handle and name here; a stop or the
// finish callback clears both. A non-null handle is what marks a clip as playing.
static struct {
	struct play *play;
	char clip[MEMO_ID_MAX + 1];
} pb;


static void emit_state(const char *clip, const char *state)
{
	struct odict *ev = NULL;
	int err;

	if (core_event_new(&ev, "memo.playback"))
		return;
	// The codes are ORed, so err only tells whether an add failed; the event is then dropped and
	// playback goes on.
	err  = odict_entry_add(ev, "clip", ODICT_STRING, clip);
	err |= odict_entry_add(ev, "state", ODICT_STRING, state);
	if (err)
		mem_deref(ev);
	else
		core_event_emit(ev);
}


const char *memo_playing(void)
{
	// Points into the static state, so the text changes with the next play or stop.
	return pb.play ? pb.clip : NULL;
}


/** Stop the clip that plays, with "stopped" */
void memo_play_stop(void)
{
	char clip[MEMO_ID_MAX + 1];

	if (!pb.play)
		return;

	// The name is copied because the state is cleared before the event goes out.
	str_ncpy(clip, pb.clip, sizeof(clip));
	pb.play = (struct play *)mem_deref(pb.play);
	pb.clip[0] = '\0';
	emit_state(clip, "stopped");
}


static void finish_handler(struct play *play, void *arg)
{
	char clip[MEMO_ID_MAX + 1];
	(void)arg;

	// A finish from a player that is no longer current must not end its successor.
	if (play != pb.play)
		return;

	str_ncpy(clip, pb.clip, sizeof(clip));
	pb.play = (struct play *)mem_deref(pb.play);
	pb.clip[0] = '\0';
	emit_state(clip, "done");
}


int cmd_memo_play(const struct odict *params, struct odict **resultp,
		  const char **codep)
{
	const char *id = odict_string(params, "clip");
	const struct audio_conf *cfg = audio_config();
	char path[STORE_PATH_MAX + 1];
	std::vector<int16_t> samples;
	struct odict *res = NULL;
	struct play *play = NULL;
	int err;

	if (memo_clip_path(id, path, sizeof(path))) {
		*codep = "not_found";
		return ENOENT;
	}

	err = memo_read_clip(path, odict_string(params, "voices"), samples);
	if (!err && samples.empty())
		err = EBADMSG;
	if (err) {
		warning("memo: %s: %m\n", path, err);
		*codep = "bad_file";
		return err;
	}

	err = odict_alloc(&res, 4);
	// For example, 24000 samples at 16 kHz give 1500 ms.
	if (!err)
		err = odict_entry_add(res, "duration_ms", ODICT_INT,
			(int64_t)(samples.size() * 1000 / MEMO_RATE));
	if (err) {
		mem_deref(res);
		return err;
	}

	// Stopping this late lets a missing or unreadable clip leave the current one playing; a device
	// error below does not.
	memo_play_stop();

	err = play_tone(&play, samples.data(), samples.size(), MEMO_RATE, 1,
			1, cfg ? cfg->play_mod : NULL,
			cfg ? cfg->play_dev : NULL, finish_handler, NULL);
	if (err) {
		mem_deref(res);
		*codep = "device_error";
		return err;
	}

	pb.play = play;
	str_ncpy(pb.clip, id, sizeof(pb.clip));
	emit_state(pb.clip, "playing");
	*resultp = res;

	return 0;
}


int cmd_memo_stop(const struct odict *params, struct odict **resultp,
		  const char **codep)
{
	(void)params;
	(void)resultp;
	(void)codep;

	memo_play_stop();
	return 0;
}
