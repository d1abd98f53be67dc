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
 * @param laddr   Local address (connection and RTP port)
 * @param codecs  The account's codec list, or NULL for all
 * @param proto   Transport profile of the m= line (NULL: RTP/AVP)
 *
 * @return 0 if success, otherwise errorcode
 */
int call_sdp_alloc(struct sdp_session **sessp, struct sdp_media **mp,
		   const struct sa *laddr, const char *codecs,
		   const char *proto)
{
	struct sdp_session *sess = NULL;
	struct sdp_media *m = NULL;
	int dyn = PT_DYN_FIRST;
	unsigned n = 0;
	int err;

	err = sdp_session_alloc(&sess, laddr);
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
	const struct sdp_format *fmt;
	const struct sa *raddr;

	memset(neg, 0, sizeof(*neg));

	if (!m || !sdp_media_rport(m))
		return ENOENT;

	fmt = sdp_media_rformat(m, NULL);
	while (fmt && !str_casecmp(fmt->name, "telephone-event"))
		fmt = NULL;
	if (!fmt) {
		/* the first remote format that matches a local one */
		const struct list *rl = sdp_media_format_lst(m, false);
		for (struct le *le = list_head(rl); le; le = le->next) {
			const struct sdp_format *f =
				(const struct sdp_format *)le->data;
			if (f->sup && str_casecmp(f->name, "telephone-event"))
			{
				fmt = f;
				break;
			}
		}
	}
	if (!fmt)
		return ENOENT;

	neg->ac = aucodec_find(fmt->name, fmt->srate, fmt->ch);
	if (!neg->ac)
		return ENOENT;

	neg->pt = fmt->pt;
	str_ncpy(neg->fmtp, fmt->params ? fmt->params : "",
		 sizeof(neg->fmtp));

	fmt = sdp_media_rformat(m, "telephone-event");
	neg->telev_pt = fmt ? fmt->pt : -1;

	raddr = sdp_media_raddr(m);
	if (raddr)
		neg->raddr = *raddr;
	sdp_media_raddr_rtcp(m, &neg->raddr_rtcp);
	neg->rdir = sdp_media_rdir(m);

	return 0;
}
