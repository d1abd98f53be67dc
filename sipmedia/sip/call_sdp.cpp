/**
 * @file call_sdp.cpp  SDP of a call: the local audio formats, offer and
 *                     answer, and the codec the answer settles on
 */
#include <re.h>
#include <string.h>
#include "audio/audio.h"
#include "sip/call_int.h"


enum {
	PT_DYN_FIRST = 96,
	PT_TELEV = 101,
};


/* Does one entry of the account's codec list, "name[/rate[/channels]]",
 * name this codec? The account keeps "PCMU/8000/1"; a bare name matches
 * the codec at any rate and channel count. */
static bool codec_entry_match(const struct pl *entry,
			      const struct aucodec *ac)
{
	struct pl name = *entry, srate = PL_INIT, ch = PL_INIT;
	const char *slash = pl_strchr(entry, '/');

	if (slash) {
		name.l = (size_t)(slash - entry->p);
		srate.p = slash + 1;
		srate.l = (size_t)(entry->p + entry->l - srate.p);
		slash = pl_strchr(&srate, '/');
		if (slash) {
			ch.p = slash + 1;
			ch.l = (size_t)(srate.p + srate.l - ch.p);
			srate.l = (size_t)(slash - srate.p);
		}
	}

	if (pl_strcasecmp(&name, ac->name))
		return false;
	if (srate.p && pl_u32(&srate) != ac->srate)
		return false;

	return !ch.p || pl_u32(&ch) == ac->ch;
}


/* Is the codec in the account's list ("opus/48000/2,PCMU/8000/1"), or is
 * there none? */
static bool codec_wanted(const char *list, const struct aucodec *ac)
{
	struct pl pl, word;

	if (!str_isset(list))
		return true;

	pl_set_str(&pl, list);
	while (!re_regex(pl.p, pl.l, "[^, ]+", &word)) {
		if (codec_entry_match(&word, ac))
			return true;
		pl_advance(&pl, word.p + word.l - pl.p);
		if (pl.l && (*pl.p == ',' || *pl.p == ' '))
			pl_advance(&pl, 1);
	}

	return false;
}


/* Is the codec the first of the account's list? */
static bool codec_first(const char *list, const struct aucodec *ac)
{
	struct pl word;

	if (re_regex(list, strlen(list), "[^, ]+", &word))
		return false;

	return codec_entry_match(&word, ac);
}


/**
 * Build the SDP session of a call with one audio stream on the local RTP
 * port: every registered codec the account allows, then telephone-event
 *
 * @param sessp   Pointer to the new session
 * @param mp      Pointer to its audio stream
 * @param laddr   Local address (connection and RTP port)
 * @param lead    Disabled audio streams (port 0) before ours
 * @param codecs  The account's codec list, or NULL for all
 * @param proto   Transport profile of the m= line (NULL: RTP/AVP)
 *
 * @return 0 if success, otherwise errorcode
 */
int call_sdp_alloc(struct sdp_session **sessp, struct sdp_media **mp,
		   const struct sa *laddr, unsigned lead, const char *codecs,
		   const char *proto)
{
	struct sdp_session *sess = NULL;
	struct sdp_media *m = NULL;
	int dyn = PT_DYN_FIRST;
	unsigned n = 0;
	int err;

	err = sdp_session_alloc(&sess, laddr);
	for (unsigned i = 0; i < lead && !err; i++) {
		struct sdp_media *off = NULL;
		err = sdp_media_add(&off, sess, "audio", 0, "RTP/AVP");
		if (!err)
			sdp_media_set_disabled(off, true);
		/* it stands for the offer's line whatever its profile, so
		 * that our stream is matched with the usable line after it */
		if (!err)
			err = sdp_media_set_alt_protos(off, 6, "RTP/AVP",
						       "RTP/AVPF", "RTP/SAVP",
						       "RTP/SAVPF",
						       "UDP/TLS/RTP/SAVP",
						       "UDP/TLS/RTP/SAVPF");
	}
	if (!err)
		err = sdp_media_add(&m, sess, "audio", sa_port(laddr),
				    proto ? proto : "RTP/AVP");
	if (err)
		goto out;

	/* the account's order, else Opus first, then the registry's */
	for (int pass = 0; pass < 2 && !err; pass++) {
		for (struct le *le = list_head(aucodec_list()); le && !err;
		     le = le->next) {
			struct aucodec *ac = (struct aucodec *)le->data;
			bool first = str_isset(codecs)
				? codec_first(codecs, ac)
				: !str_casecmp(ac->name, "opus");
			char id[8];

			if (first != (pass == 0))
				continue;
			if (!codec_wanted(codecs, ac))
				continue;

			if (ac->pt) {
				str_ncpy(id, ac->pt, sizeof(id));
			}
			else {
				if (dyn == PT_TELEV)
					++dyn;
				(void)re_snprintf(id, sizeof(id), "%d", dyn++);
			}

			err = sdp_format_add(NULL, m, false, id, ac->name,
					     ac->srate, ac->ch, NULL, NULL, ac,
					     false, "%s",
					     ac->fmtp ? ac->fmtp : "");
			++n;
		}
	}

	if (!err && !n)
		err = ENOENT;
	if (!err)
		err = sdp_format_add(NULL, m, false, "101", "telephone-event",
				     8000, 1, NULL, NULL, NULL, false,
				     "0-15");

 out:
	if (err) {
		mem_deref(sess);
	}
	else {
		*sessp = sess;
		*mp = m;
	}

	return err;
}


static bool is_telev(const struct sdp_format *f)
{
	return f->name && !str_casecmp(f->name, "telephone-event");
}


/* Our format that matches a remote one: the payload number we receive
 * it with (the peer sends with ours, we send with its) */
static const struct sdp_format *local_of(const struct sdp_media *m,
					 const struct sdp_format *rf)
{
	const struct list *ll = sdp_media_format_lst(m, true);

	for (struct le *le = list_head(ll); le; le = le->next) {
		const struct sdp_format *lf =
			(const struct sdp_format *)le->data;
		if (lf->sup && sdp_format_cmp(lf, rf))
			return lf;
	}

	/* a static payload type without rtpmap is that static type: our
	   format of the same number */
	return rf->name ? NULL : sdp_media_lformat(m, rf->pt);
}


/* The first remote audio format, in the peer's order, that we can code */
static const struct sdp_format *first_codec(const struct sdp_media *m,
					    const struct sdp_format **lfp,
					    const struct aucodec **acp)
{
	const struct list *rl = sdp_media_format_lst(m, false);

	for (struct le *le = list_head(rl); le; le = le->next) {
		const struct sdp_format *rf =
			(const struct sdp_format *)le->data;
		const struct sdp_format *lf;
		const struct aucodec *ac;

		if (!rf->sup || is_telev(rf))
			continue;
		lf = local_of(m, rf);
		if (!lf || is_telev(lf))
			continue;
		ac = aucodec_find(lf->name, lf->srate, lf->ch);
		if (!ac)
			continue;

		*lfp = lf;
		*acp = ac;
		return rf;
	}

	return NULL;
}


/**
 * Narrow the answer to an offer to one audio codec (the first of the
 * offer we can code) and telephone-event, so the peer sends what we
 * decode
 *
 * @param m  Audio stream, after the offer was decoded
 */
void call_sdp_answer_one(struct sdp_media *m)
{
	const struct sdp_format *lf = NULL;
	const struct aucodec *ac = NULL;

	if (!m || !first_codec(m, &lf, &ac))
		return;

	const struct list *ll = sdp_media_format_lst(m, true);
	for (struct le *le = list_head(ll); le; le = le->next) {
		struct sdp_format *f = (struct sdp_format *)le->data;
		if (f != lf && !is_telev(f))
			f->sup = false;
	}
}


/**
 * How many audio streams of an offer, before its first usable one, are
 * disabled (port 0)? Our audio is answered in the first usable one.
 *
 * @param mb  SDP body (from its position)
 *
 * @return The count, 0 when the first audio stream is usable or none is
 */
unsigned call_sdp_unusable_lead(const struct mbuf *mb)
{
	struct pl pl, port;
	unsigned n = 0;

	if (!mb)
		return 0;

	pl.p = (const char *)mbuf_buf(mb);
	pl.l = mbuf_get_left(mb);
	while (!re_regex(pl.p, pl.l, "m=audio [0-9]+", &port)) {
		if (pl_u32(&port))
			return n;
		++n;
		pl_advance(&pl, port.p + port.l - pl.p);
	}

	return 0;
}


/**
 * The media the remote SDP settled on
 *
 * @param m    Audio stream of the session (after sdp_decode)
 * @param neg  Result
 *
 * @return 0, or ENOENT when no common codec
 */
int call_sdp_negotiated(const struct sdp_media *m, struct call_media *neg)
{
	const struct sdp_format *fmt, *lf = NULL;
	const struct sa *raddr;

	memset(neg, 0, sizeof(*neg));

	if (!m || !sdp_media_rport(m))
		return ENOENT;

	fmt = first_codec(m, &lf, &neg->ac);
	if (!fmt)
		return ENOENT;

	neg->pt = fmt->pt;
	neg->pt_rx = lf->pt;
	str_ncpy(neg->fmtp, fmt->params ? fmt->params : "",
		 sizeof(neg->fmtp));

	neg->telev_pt = neg->telev_pt_rx = -1;
	fmt = sdp_media_rformat(m, "telephone-event");
	lf = fmt ? local_of(m, fmt) : NULL;
	if (fmt && lf) {
		neg->telev_pt = fmt->pt;
		neg->telev_pt_rx = lf->pt;
		neg->telev_srate = fmt->srate;
	}

	raddr = sdp_media_raddr(m);
	if (raddr)
		neg->raddr = *raddr;
	sdp_media_raddr_rtcp(m, &neg->raddr_rtcp);
	neg->rdir = sdp_media_rdir(m);
	neg->dir = sdp_media_dir(m);

	return 0;
}
