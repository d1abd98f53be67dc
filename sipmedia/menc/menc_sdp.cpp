/**
 * @file menc_sdp.cpp  Glue between the media-encryption attributes and
 *                     libre's SDP session objects
 */
#include <re.h>

#include "menc/menc.h"

static const char *const attr_names[] = {"crypto", "fingerprint", "setup"};


/**
 * Attribute handler (menc_attr_h) that adds the attribute to a local
 * libre m= section; arg is the struct sdp_media
 */
int menc_sdp_lattr(const char *name, const char *value, void *arg)
{
	struct sdp_media *m = (struct sdp_media *)arg;

	if (!m || !name || !value)
		return EINVAL;
	return sdp_media_set_lattr(m, false, name, "%s", value);
}


/**
 * Remove our earlier attributes from a local m= section before a new
 * offer or answer is made (re-INVITE)
 */
void menc_sdp_clear(struct sdp_media *m)
{
	if (!m)
		return;
	for (const char *n : attr_names)
		sdp_media_del_lattr(m, n);
}


struct collect {
	const char **v;
	size_t max;
	size_t n;
};


static bool crypto_handler(const char *name, const char *value, void *arg)
{
	struct collect *c = (struct collect *)arg;
	(void)name;

	if (c->n < c->max)
		c->v[c->n++] = value;
	return false;   /* keep going */
}


/**
 * Fill a menc_rsdp from the peer's decoded m= section. Its texts point
 * into the SDP objects and live as long as they do.
 *
 * @param r        Result
 * @param cryptov  Room for the a=crypto values
 * @param cryptomax Room [entries]; further lines are not looked at
 * @param sess     The session (for session-level a=fingerprint/a=setup)
 * @param m        The peer's m= section
 * @param proto    The transport profile of the peer's m= line
 *
 * @return 0 or EINVAL
 */
int menc_sdp_rsdp(struct menc_rsdp *r, const char **cryptov, size_t cryptomax,
		  const struct sdp_session *sess, const struct sdp_media *m,
		  const char *proto)
{
	struct collect c = {cryptov, cryptomax, 0};

	if (!r || !m || (!cryptov && cryptomax))
		return EINVAL;

	(void)sdp_media_rattr_apply(m, "crypto", crypto_handler, &c);
	r->proto = proto;
	r->cryptov = cryptov;
	r->cryptoc = c.n;
	r->fingerprint = sess ? sdp_media_session_rattr(m, sess,
							"fingerprint") :
		sdp_media_rattr(m, "fingerprint");
	r->setup = sess ? sdp_media_session_rattr(m, sess, "setup") :
		sdp_media_rattr(m, "setup");
	return 0;
}
