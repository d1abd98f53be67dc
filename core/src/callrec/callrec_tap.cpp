/**
 * @file callrec_tap.cpp  Tap consumer 0: one recorder per audio stream;
 *                        RTP, RTCP and frames become queued items
 *
 * The tap's callbacks run on the media threads (frames, sent RTP) and the
 * core thread (received RTP, RTCP, alloc and the state's end). Each only
 * copies its data into one item and pushes it.
 */
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <re.h>

#include "audio/audio.h"
#include "sip/call.h"
#include "callrec/callrec.h"
#include "callrec/callrec_int.h"

/** Per-stream state of the tap (a mem object owned by the audio object) */
struct stream_state {
	struct recorder *rec;      /* the tap's reference */
};

static struct list recs;      /* live recorders (core thread) */


static void put16(uint8_t *p, uint16_t v)
{
	p[0] = (uint8_t)v;
	p[1] = (uint8_t)(v >> 8);
}


/* the recorder's memory goes here, on whichever thread drops it last;
   its file was closed by its close item on the writer thread */
static void recorder_destructor(void *arg)
{
	struct recorder *rec = (struct recorder *)arg;

	callrec_file_close(&rec->file);
	callrec_opus_free(rec);
	free(rec->close_item);   /* never queued: freed without its ref */
}


static void state_destructor(void *arg)
{
	struct stream_state *st = (struct stream_state *)arg;

	list_unlink(&st->rec->le);
	callrec_push_close(st->rec);
}


static int tap_alloc(void **statep, struct audio *a, void *arg)
{
	struct stream_state *st;
	struct recorder *rec;
	struct tm tm;
	time_t now = time(NULL);
	int err = 0;

	(void)a;
	(void)arg;

	if (!statep)
		return EINVAL;
	*statep = NULL;
	if (!callrec_enabled())
		return 0;

	rec = (struct recorder *)aref_alloc(sizeof(*rec), recorder_destructor);
	if (!rec)
		return ENOMEM;

	(void)gmtime_r(&now, &tm);
	if (re_snprintf(rec->path, sizeof(rec->path),
			"%s/%04d%02d%02d-%02d%02d%02d-%08x.orrec",
			callrec_dir(), tm.tm_year + 1900, tm.tm_mon + 1,
			tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
			rand_u32()) < 0) {
		err = ENAMETOOLONG;
		goto out;
	}

	/* the close item carries the tap's reference: it takes one like
	   any item, which is given back at once */
	rec->close_item = callrec_item_new(rec, CR_ITEM_CLOSE, 0, 0, 0);
	if (rec->close_item)
		aref_deref(rec);
	rec->file.buf = (uint8_t *)malloc(CR_BUF_RESERVE);
	if (!rec->close_item || !rec->file.buf) {
		err = ENOMEM;
		goto out;
	}
	rec->file.size = CR_BUF_RESERVE;
	rec->last_write = callrec_now_us();

	st = (struct stream_state *)mem_zalloc(sizeof(*st), state_destructor);
	if (!st) {
		err = ENOMEM;
		goto out;
	}

	callrec_live_add(rec->path);
	list_append(&recs, &rec->le, rec);
	st->rec = rec;
	*statep = st;

 out:
	if (err)
		aref_deref(rec);
	return err;
}


static void queue_copy(struct recorder *rec, uint8_t kind, uint8_t sub,
		       const uint8_t *h, size_t hn, const uint8_t *p,
		       size_t pn)
{
	struct callrec_item *it;

	it = callrec_item_new(rec, kind, sub, callrec_now_us(), hn + pn);
	if (!it)
		return;

	memcpy(it->data, h, hn);
	if (pn)
		memcpy(it->data + hn, p, pn);
	callrec_push(it);
}


static void tap_rx_rtp(void *state, const struct rtp_header *hdr,
		       const uint8_t *payload, size_t len)
{
	struct stream_state *st = (struct stream_state *)state;
	uint8_t h[12];

	if (!st || !hdr)
		return;

	h[0] = hdr->pt;
	h[1] = hdr->m ? 1 : 0;
	put16(h + 2, hdr->seq);
	callrec_put32(h + 4, hdr->ts);
	callrec_put32(h + 8, hdr->ssrc);
	queue_copy(st->rec, CR_RTP_RX, 0, h, sizeof(h), payload,
		   payload ? len : 0);
}


static void tap_tx_rtp(void *state, uint8_t pt, uint32_t ts, bool marker,
		       const uint8_t *payload, size_t len)
{
	struct stream_state *st = (struct stream_state *)state;
	uint8_t h[8];

	if (!st)
		return;

	h[0] = pt;
	h[1] = marker ? 1 : 0;
	h[2] = h[3] = 0;
	callrec_put32(h + 4, ts);
	queue_copy(st->rec, CR_RTP_TX, 0, h, sizeof(h), payload,
		   payload ? len : 0);
}


static int print_blocks(struct re_printf *pf, const struct rtcp_rr *rrv,
			unsigned n)
{
	int err = re_hprintf(pf, ",\"reports\":[");

	for (unsigned i = 0; i < n && !err; i++) {
		const struct rtcp_rr *rr = &rrv[i];

		err = re_hprintf(pf, "%s{\"ssrc\":%u,\"fraction\":%u,"
				 "\"lost\":%d,\"last_seq\":%u,\"jitter\":%u,"
				 "\"lsr\":%u,\"dlsr\":%u}", i ? "," : "",
				 rr->ssrc, (unsigned)rr->fraction,
				 (int)rr->lost, rr->last_seq, rr->jitter,
				 rr->lsr, rr->dlsr);
	}

	return err | re_hprintf(pf, "]");
}


/* The RTCP record's JSON object; all numbers are integers */
static int rtcp_json(struct re_printf *pf, void *arg)
{
	const struct rtcp_msg *msg = (const struct rtcp_msg *)arg;
	unsigned n = msg->hdr.count;
	int err;

	err = re_hprintf(pf, "{\"pt\":%u", (unsigned)msg->hdr.pt);
	if (msg->hdr.pt == RTCP_SR) {
		err |= re_hprintf(pf, ",\"ssrc\":%u,\"ntp_sec\":%u,"
				  "\"ntp_frac\":%u,\"rtp_ts\":%u,"
				  "\"packets\":%u,\"octets\":%u",
				  msg->r.sr.ssrc, msg->r.sr.ntp_sec,
				  msg->r.sr.ntp_frac, msg->r.sr.rtp_ts,
				  msg->r.sr.psent, msg->r.sr.osent);
		if (n && msg->r.sr.rrv)
			err |= print_blocks(pf, msg->r.sr.rrv, n);
	}
	else if (msg->hdr.pt == RTCP_RR) {
		err |= re_hprintf(pf, ",\"ssrc\":%u", msg->r.rr.ssrc);
		if (n && msg->r.rr.rrv)
			err |= print_blocks(pf, msg->r.rr.rrv, n);
	}

	return err | re_hprintf(pf, "}");
}


static void tap_rtcp(void *state, const struct rtcp_msg *msg)
{
	struct stream_state *st = (struct stream_state *)state;
	char *json = NULL;

	if (!st || !msg)
		return;
	if (re_sdprintf(&json, "%H", rtcp_json, (void *)msg))
		return;

	queue_copy(st->rec, CR_RTCP, 0, (const uint8_t *)json, strlen(json),
		   NULL, 0);
	mem_deref(json);
}


static int16_t float_s16(float v)
{
	float s = v * 32768.0f;

	if (!(s > -32768.0f))   /* NaN too */
		return s != s ? 0 : -32768;
	if (s >= 32767.0f)
		return 32767;
	return (int16_t)s;      /* truncates toward zero */
}


static void frame(struct stream_state *st, uint8_t sub,
		  const struct auframe *af)
{
	struct callrec_item *it;
	uint64_t now = callrec_now_us();
	uint8_t info[16];
	float level = (float)af->level;

	if (!st || !af || !af->sampc)
		return;

	callrec_put32(info, af->srate);
	info[4] = af->ch;
	info[5] = callrec_fmt_code(af->fmt);
	info[6] = info[7] = 0;
	callrec_put32(info + 8, (uint32_t)af->sampc);
	memcpy(info + 12, &level, 4);
	queue_copy(st->rec, CR_FRAME_INFO, sub, info, sizeof(info), NULL, 0);

	if (af->fmt != AUFMT_S16LE && af->fmt != AUFMT_FLOAT)
		return;

	it = callrec_item_new(st->rec, CR_ITEM_AUDIO, sub, now,
			      af->sampc * sizeof(int16_t));
	if (!it)
		return;
	it->srate = af->srate;
	it->ch = af->ch;
	if (af->fmt == AUFMT_S16LE) {
		memcpy(it->data, af->sampv, it->len);
	}
	else {
		const float *f = (const float *)af->sampv;
		int16_t *d = (int16_t *)it->data;

		for (size_t i = 0; i < af->sampc; i++)
			d[i] = float_s16(f[i]);
	}
	callrec_push(it);
}


static void tap_played(void *state, const struct auframe *af)
{
	frame((struct stream_state *)state, 0, af);
}


static void tap_captured(void *state, struct auframe *af, bool after)
{
	frame((struct stream_state *)state, after ? 2 : 1, af);
}


const struct AudioTapHook callrec_tap = {
	tap_alloc, tap_rx_rtp, tap_tx_rtp, tap_rtcp, tap_played,
	tap_captured, NULL
};


/** The recorder of a call's audio stream, or NULL (core thread) */
struct recorder *callrec_stream_recorder(const struct call *call)
{
	struct stream_state *st;

	st = (struct stream_state *)tap_consumer_state(call_audio(call), 0);
	return st ? st->rec : NULL;
}


struct list *callrec_recorders(void)
{
	return &recs;
}


void callrec_recorders_init(void)
{
	list_init(&recs);
}
