/**
 * @file memo.cpp  Voice clips: the module, its index of clips and notes
 *                 ("memo/index.json") and the commands on it
 *
 * Capture lives in memo_capture.cpp, playback in memo_play.cpp.
 */
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include "baresip.h"
#include "audio/audio.h"
#include "runtime/cmd.h"
#include "core_int.h"
#include "runtime/json.h"
#include "runtime/store.h"
#include "memo/memo_int.h"


// Keeps the index of clips and notes in memory, mirrors it to the store and answers the commands
// that list, delete and annotate. Changes do not edit the index in place: memo_index_rebuild
// builds a new one from the old, swaps it in, saves it and announces it, so pointers into the
// index last only until the next rebuild. memo_init prepares the folder and the index before it
// registers commands, audio tap and event handler, and memo_close takes these down again.
#define INDEX_FILE "memo/index.json"

static struct {
	bool active;
	char dir[STORE_PATH_MAX + 1];
	struct odict *index;
	struct CommandTable tbl;
} memo;

static const struct AudioTapHook tap = {
	memo_tap_alloc, NULL, NULL, NULL, memo_tap_played,
	memo_tap_captured, NULL
};


bool memo_active(void)
{
	return memo.active;
}


const char *memo_dir(void)
{
	return memo.dir;
}


// The caller gets a borrowed pointer, which memo_index_rebuild and memo_close release; it must not
// be kept across either.
const struct odict *memo_index(void)
{
	return memo.index;
}


/* A plain file name inside the memo folder */
static bool file_ok(const char *file)
{
	// The name comes from the stored index and is joined to the memo folder, so a slash or a dot
	// name could lead outside it.
	return str_isset(file) && !strchr(file, '/') &&
		strcmp(file, ".") && strcmp(file, "..");
}


static const struct odict *entry_array(const struct odict *o,
				       const char *name)
{
	const struct odict_entry *e = odict_lookup(o, name);

	// The type is tested before the union member is read; a missing entry and one of another type
	// both give NULL.
	return e && e->type == ODICT_ARRAY ? e->u.odict : NULL;
}


// Searches linearly and returns an object still owned by memo.index, valid until the next rebuild.
static const struct odict *find_clip(const char *id)
{
	const struct odict *clips = entry_array(memo.index, "clips");

	if (!clips || !str_isset(id))
		return NULL;

	for (struct le *le = clips->lst.head; le; le = le->next) {
		const struct odict_entry *e =
			(const struct odict_entry *)le->data;
		if (e->type == ODICT_OBJECT &&
		    !str_cmp(odict_string(e->u.odict, "id"), id))
			return e->u.odict;
	}

	return NULL;
}


/**
 * Full path of a clip's file
 *
 * @param id    Clip id
 * @param buf   Buffer for the path
 * @param size  Buffer size [bytes]
 *
 * @return 0 if success, ENOENT when inactive or no clip has that id
 */
int memo_clip_path(const char *id, char *buf, size_t size)
{
	const struct odict *c;
	const char *file;

	if (!memo.active || !buf || !size)
		return ENOENT;

	c = find_clip(id);
	file = c ? odict_string(c, "file") : NULL;
	if (!file_ok(file))
		return ENOENT;

	// re_snprintf returns a negative value when the path does not fit, so a truncated path is not
	// reported as success.
	return re_snprintf(buf, size, "%s/%s", memo.dir, file) < 0 ?
		ENAMETOOLONG : 0;
}


// The key is the current element count, so an array gets "0", "1", "2" in order. This works
// because arrays are only built up from empty: after removing "0" from three elements in place,
// the count of 2 would produce the key "2" a second time.
static int append(struct odict *arr, struct odict *o)
{
	char key[16];

	re_snprintf(key, sizeof(key), "%u", (unsigned)odict_count(arr, false));
	return odict_entry_add(arr, key, ODICT_OBJECT, o);
}


/* Copy the elements of array name whose member field is not skip */
static int copy_except(struct odict *dst, const char *name,
		       const char *field, const char *skip)
{
	const struct odict *src = entry_array(memo.index, name);
	int err = 0;

	for (struct le *le = src ? src->lst.head : NULL; le && !err;
	     le = le->next) {
		const struct odict_entry *e =
			(const struct odict_entry *)le->data;
		if (e->type != ODICT_OBJECT)
			continue;
		// With skip NULL everything is copied; an object lacking the field is kept too.
		if (skip && !str_cmp(odict_string(e->u.odict, field), skip))
			continue;
		// Adds a reference to the same object, not a deep copy, so old and new index share their
		// elements for a while.
		err = append(dst, e->u.odict);
	}

	return err;
}


/* The index made of the current clips except skip_clip plus add_clip,
   and the notes except those of skip_number plus add_note */
static int index_build(struct odict **idxp, const char *skip_clip,
		       struct odict *add_clip, const char *skip_number,
		       struct odict *add_note)
{
	struct odict *idx = NULL, *clips = NULL, *notes = NULL;
	int err;

	err  = odict_alloc(&idx, 4);
	err |= odict_alloc(&clips, 16);
	err |= odict_alloc(&notes, 16);
	if (err)
		goto out;

	// Skipping and adding in one pass is what makes a replacement: the old element is left out and
	// the new one goes to the end.
	err = copy_except(clips, "clips", "id", skip_clip);
	if (!err && add_clip)
		err = append(clips, add_clip);
	if (!err)
		err = copy_except(notes, "notes", "number", skip_number);
	if (!err && add_note)
		err = append(notes, add_note);
	if (!err)
		err = odict_entry_add(idx, "clips", ODICT_ARRAY, clips);
	if (!err)
		err = odict_entry_add(idx, "notes", ODICT_ARRAY, notes);

 out:
	// The finished index holds its own references to both arrays, so the local ones are dropped on
	// success and failure alike.
	mem_deref(clips);
	mem_deref(notes);
	if (err)
		mem_deref(idx);
	else
		*idxp = idx;

	return err;
}


/**
 * Rebuild the index (see index_build), save it and emit "memo.changed"
 *
 * @return 0 if success, ENOMEM
 */
int memo_index_rebuild(const char *skip_clip, struct odict *add_clip,
		       const char *skip_number, struct odict *add_note)
{
	struct odict *idx = NULL, *ev = NULL;
	int err;

	err = index_build(&idx, skip_clip, add_clip, skip_number, add_note);
	if (err)
		return err;

	// The old index is released only after the new one is complete. A failed build therefore
	// leaves the current index in force, and the ids passed in may point into the old one.
	mem_deref(memo.index);
	memo.index = idx;

	(void)store_save(INDEX_FILE, memo.index);
	if (!core_event_new(&ev, "memo.changed"))
		core_event_emit(ev);

	return 0;
}


static int index_load(void)
{
	struct odict *o = NULL;

	memo.index = (struct odict *)mem_deref(memo.index);
	if (!store_load(INDEX_FILE, &o) && entry_array(o, "clips")) {
		memo.index = o;
		return 0;
	}
	// A file that loaded but has no clips array still left an object in o.
	mem_deref(o);

	/* missing or without clips: start empty (written on first change) */
	return index_build(&memo.index, NULL, NULL, NULL, NULL);
}


static int cmd_list(const struct odict *params, struct odict **resultp,
		    const char **codep)
{
	(void)params;
	(void)codep;

	return json_copy(resultp, memo.index);
}


static int cmd_delete(const struct odict *params, struct odict **resultp,
		      const char **codep)
{
	const char *id = odict_string(params, "clip");
	const struct odict *c = find_clip(id);
	char path[STORE_PATH_MAX + 1];
	char idc[MEMO_ID_MAX + 1];
	(void)resultp;

	if (!c) {
		*codep = "not_found";
		return ENOENT;
	}
	str_ncpy(idc, id, sizeof(idc));

	// Playback of this clip ends before its file is removed.
	if (!str_cmp(memo_playing(), idc))
		memo_play_stop();

	// A file that is already gone is no reason to warn. Other failures are logged, and the index
	// entry is dropped all the same.
	if (!memo_clip_path(idc, path, sizeof(path)) && remove(path) &&
	    errno != ENOENT)
		warning("memo: %s: %m\n", path, errno);

	(void)memo_index_rebuild(idc, NULL, NULL, NULL);
	calllog_unclip(idc);

	return store_answered(INDEX_FILE, codep);
}


static int cmd_note(const struct odict *params, struct odict **resultp,
		    const char **codep)
{
	const struct odict_entry *num = odict_lookup(params, "number");
	const struct odict_entry *txt = odict_lookup(params, "text");
	struct odict *note = NULL;
	size_t nlen;
	int err;
	(void)resultp;

	nlen = num && num->type == ODICT_STRING ? str_len(num->u.str) : 0;
	// The number needs 1 to 64 characters; the text may be absent, null or a string of up to 2000.
	if (!nlen || nlen > MEMO_NOTE_NUMBER_MAX ||
	    (txt && txt->type != ODICT_STRING && txt->type != ODICT_NULL) ||
	    (txt && txt->type == ODICT_STRING &&
	     str_len(txt->u.str) > MEMO_NOTE_TEXT_MAX)) {
		*codep = "invalid";
		return EINVAL;
	}

	// Without text, note stays NULL and the rebuild below merely removes the number's existing
	// note.
	if (txt && txt->type == ODICT_STRING && str_isset(txt->u.str)) {
		err  = odict_alloc(&note, 4);
		if (err)
			return err;
		err |= odict_entry_add(note, "number", ODICT_STRING,
				       num->u.str);
		err |= odict_entry_add(note, "text", ODICT_STRING,
				       txt->u.str);
		err |= odict_entry_add(note, "at", ODICT_INT,
				       (int64_t)time(NULL));
		if (err) {
			mem_deref(note);
			return err;
		}
	}

	// Leaving out the old notes of this number while adding the new one keeps one note per number.
	err = memo_index_rebuild(NULL, NULL, num->u.str, note);
	mem_deref(note);

	return err ? err : store_answered(INDEX_FILE, codep);
}


static const struct cmd_row rows[] = {
	{"memo.capture", cmd_memo_capture},
	{"memo.list",    cmd_list},
	{"memo.delete",  cmd_delete},
	{"memo.note",    cmd_note},
	{"memo.play",    cmd_memo_play},
	{"memo.stop",    cmd_memo_stop},
};


int memo_init(void)
{
	const char *data = core_data_dir();
	int err;

	// Without a data folder the module stays inactive, yet start-up goes on as a success.
	if (!str_isset(data))
		return 0;

	if (re_snprintf(memo.dir, sizeof(memo.dir), "%s/memo", data) < 0)
		return 0;
	if (mkdir(memo.dir, 0700) && errno != EEXIST) {
		warning("memo: %s: %m\n", memo.dir, errno);
		return 0;
	}

	memo_ogg_crc_init();
	err = index_load();
	if (err)
		return err;

	cmd_register(&memo.tbl, rows, ARRAY_SIZE(rows));
	// Slot 1 is also the one cmd_memo_capture asks for the stream state.
	tap_set_consumer(1, &tap);
	// Must be set before the registration below, because memo_close returns at once while inactive
	// and would then undo nothing.
	memo.active = true;

	err = bevent_register(memo_call_event, NULL);
	if (err)
		memo_close();

	return err;
}


void memo_close(void)
{
	if (!memo.active)
		return;

	// From here on memo_clip_path answers ENOENT, and a second close does nothing.
	memo.active = false;
	// Goes before the captures are dropped, so that a closing call can no longer turn one into a
	// clip.
	bevent_unregister(memo_call_event);
	memo_play_stop();
	tap_set_consumer(1, NULL);
	memo_captures_drop();
	cmd_unregister(&memo.tbl);
	memo.index = (struct odict *)mem_deref(memo.index);
}
