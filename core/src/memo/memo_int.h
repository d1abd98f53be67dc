/**
 * @file memo_int.h  Voice clips: internals shared by the module's files
 *
 * Ogg framing (ogg.cpp), the per-stream capture state and its tap members
 * (memo_tap.cpp), the index and commands (memo.cpp, memo_cmd.cpp).
 */
#pragma once

#include <stdio.h>
#include <re.h>
#include "baresip.h"
#include <string>
#include <vector>
#include "memo/memo.h"
#include "calllog/calllog.h"

/* --- Ogg pages (any thread) --- */

enum {
	OGG_HEADER = 27,        /* fixed page header [bytes] */
	OGG_LACING_MAX = 255,   /* lacing values per page */
	OGG_BOS = 2,            /* header type of the first page */
	OGG_EOS = 4,            /* header type of the last page */
};

void     memo_ogg_crc_init(void);
uint32_t memo_ogg_crc(uint32_t crc, const uint8_t *p, size_t n);

/** A page being filled: lacing values and packet data */
struct memo_page {
	uint8_t lacing[OGG_LACING_MAX];
	size_t lacec;
	std::vector<uint8_t> data;
	size_t packets;
};

/** Lacing values a packet of len bytes needs */
static inline size_t memo_lacing_count(size_t len)
{
	return len / 255 + 1;
}

bool memo_page_fits(const struct memo_page *pg, size_t len);
void memo_page_add(struct memo_page *pg, const uint8_t *p, size_t len);
size_t memo_page_header(uint8_t *hdr, const struct memo_page *pg,
		       uint8_t type, uint64_t granule, uint32_t serial,
		       uint32_t seq);
int  memo_page_write(FILE *f, struct memo_page *pg, uint8_t type,
		    uint64_t granule, uint32_t serial, uint32_t *seq);
/** The audio pages of a stream: one page per 50 packets, closed earlier
    when the segment table would overflow, the last one end of stream */
struct memo_ogg_writer {
	FILE *f;
	uint32_t serial;
	uint32_t seq;
	uint64_t granule;       /* of the last packet added */
	struct memo_page pg;
	int err;
};

enum { OGG_PAGE_PACKETS = 50 };

int  memo_ogg_packet(struct memo_ogg_writer *w, const uint8_t *p, size_t len,
		       uint64_t granule, bool last);
int  memo_ogg_packets(const uint8_t *buf, size_t len,
		 std::vector<std::string> &packets);

/* --- capture state of one call's audio (memo_tap.cpp) --- */

struct memo_stream;
struct audio;
struct auframe;

int  memo_tap_alloc(void **statep, struct audio *a, void *arg);
void memo_tap_played(void *state, const struct auframe *af);
void memo_tap_captured(void *state, struct auframe *af, bool after);
int  memo_stream_start(struct memo_stream *ms);
void memo_stream_stop(struct memo_stream *ms);
void memo_stream_take(struct memo_stream *ms, std::vector<int16_t> &near,
		      uint32_t *near_rate, std::vector<int16_t> &far,
		      uint32_t *far_rate);
size_t memo_resample(const std::vector<int16_t> &in, uint32_t rate,
		     int16_t *out);

/* --- call history links: calllog_clip() and calllog_unclip() --- */

/* --- the module (memo.cpp) --- */

bool memo_active(void);
const char *memo_dir(void);
const struct odict *memo_index(void);
int  memo_index_rebuild(const char *skip_clip, struct odict *add_clip,
			const char *skip_number, struct odict *add_note);

/* --- capture (memo_capture.cpp) --- */

int  cmd_memo_capture(const struct odict *params, struct odict **resultp,
		      const char **codep);
void memo_call_event(enum bevent_ev ev, struct bevent *event, void *arg);
void memo_captures_drop(void);

/* --- playback (memo_play.cpp) --- */

int  cmd_memo_play(const struct odict *params, struct odict **resultp,
		   const char **codep);
int  cmd_memo_stop(const struct odict *params, struct odict **resultp,
		   const char **codep);
const char *memo_playing(void);
void memo_play_stop(void);
