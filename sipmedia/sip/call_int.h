/**
 * @file call_int.h  Internal interfaces of the call layer
 *
 * Core thread only.
 */
#pragma once

#include <re.h>

struct aucodec;

/** What an SDP exchange settled on */
struct call_media {
	const struct aucodec *ac;   /**< codec to send and receive        */
	int pt;                     /**< its payload type                 */
	int telev_pt;               /**< telephone-event, -1 when none    */
	char fmtp[128];             /**< the peer's fmtp of the codec     */
	struct sa raddr;            /**< peer's RTP address               */
	struct sa raddr_rtcp;       /**< peer's RTCP address              */
	enum sdp_dir rdir;          /**< direction the peer asked for     */
};

int call_sdp_alloc(struct sdp_session **sessp, struct sdp_media **mp,
		   const struct sa *laddr, const char *codecs);
int call_sdp_negotiated(const struct sdp_media *m, struct call_media *neg);
