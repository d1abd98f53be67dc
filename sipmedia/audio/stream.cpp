/**
 * @file stream.cpp  One RTP/RTCP media stream
 */
#include <atomic>
#include <mutex>
#include <new>
#include <string.h>
#include <sys/time.h>

#include <re.h>

#include "audio/stream.h"
#include "audio/authread.h"
#include "audio/alog.h"

enum {
	RTCP_INTERVAL_MS = 1000,
	REBASE_MAX_AHEAD = 50,
	LOST_MAX = 50,
	RTCP_MISSED_MAX = 5,       /* reports a silent peer may miss before
				      it counts as gone (RFC 3550 6.3.5) */
	RTCP_MIN_MS = 5000,        /* the usual least report interval,
				      taken before a peer shows its own  */
	RTCP_SAME_COMPOUND_MS = 100,
};

struct stream {
	struct rtp_sock *rtp;
	struct tmr tmr_rtcp;
	bool mux;                  /* one socket: RTCP leaves the RTP port  */
	char cname[64];

	std::mutex mtx;            /* raddr, tx counters, rx gap */
	struct sa raddr_rtp;
	struct sa raddr_rtcp;
	bool have_raddr;
	bool mux_agreed;           /* both ends put RTCP on the RTP port    */

	stream_rtp_h *rtph;
	stream_rtcp_h *rtcph;
	stream_timeout_h *timeouth;
	void *arg;
	uint32_t rtp_timeout_ms;

	/* the watch on the peer (core thread): it is watched on what it
	 * sends, RTP or RTCP, once it has shown that it sends, at the pace
	 * of its reports; a peer that sends nothing to watch is only
	 * reported quiet */
	bool rtp_due;              /* the agreed direction brings RTP     */
	uint64_t watch_ms;         /* silence counts from here at least  */
	uint64_t sign_ms;          /* last RTP or RTCP of the peer, 0 none */
	bool left;                 /* its RTCP BYE came after its last sign */
	bool quiet_told;           /* reported quiet: waits for a verdict */
	bool gone_told;            /* reported gone: the watch is over    */
	bool rtcp_seen;            /* it has sent RTCP                    */
	uint64_t rtcp_ms;          /* its last RTCP but a BYE, 0 none     */
	uint64_t report_ms;        /* its last SR or RR                   */
	uint32_t report_gap_ms;    /* mean interval of its reports        */
	uint32_t reports;          /* SR or RR taken                      */

	bool rx_enabled;
	bool stopped;              /* the call ended: nothing is taken    */
	unsigned drop_rx;

	uint32_t tx_srate, rx_srate;

	/* transmit (counted on the TX thread, read under mtx) */
	uint32_t tx_packets;
	uint64_t tx_bytes;
	uint32_t tx_last_ts;
	bool tx_sent_since_report;

	/* reception (core thread) */
	struct sa rx_src;          /* source taken before the agreed one */
	bool rx_latched;
	bool rx_agreed_seen;       /* the agreed address has sent        */
	uint32_t rx_foreign;       /* dropped: from another address      */
	bool rx_have_src;
	uint32_t rx_ssrc;
	uint16_t rx_max_seq;
	uint32_t rx_cycles;
	uint32_t rx_base_seq;
	uint32_t rx_packets;
	uint64_t rx_bytes;
	uint32_t rx_expected_prior, rx_received_prior;
	double rx_jitter;          /* [timestamp units] */
	int64_t rx_transit;
	bool rx_transit_valid;
	uint64_t rx_last_ms;       /* last RTP taken                      */
	uint32_t rx_gap_max;

	/* timestamp re-basing of a restarting peer */
	bool ref_valid;
	uint32_t ts_offset;
	uint32_t ref_ext_ts;
	uint16_t ref_seq;
	uint32_t ref_step;

	/* what the peer reports about us, and its last SR */
	int32_t tx_lost;
	uint32_t tx_jitter;
	uint32_t rtt_us;
	uint32_t last_sr_mid;      /* middle 32 bits of the peer's NTP */
	uint64_t last_sr_arrival_us;
	uint32_t rtcp_sent, rtcp_received;
};


static uint64_t ntp_now(void)
{
	struct timeval tv;

	(void)gettimeofday(&tv, NULL);
	uint64_t sec = (uint64_t)tv.tv_sec + 2208988800ULL;
	uint64_t frac = ((uint64_t)tv.tv_usec << 32) / 1000000;
	return sec << 32 | frac;
}


static void destructor(void *arg)
{
	struct stream *s = (struct stream *)arg;

	tmr_cancel(&s->tmr_rtcp);
	mem_deref(s->rtp);
	s->~stream();
}


static void put_u32(struct mbuf *mb, uint32_t v)
{
	(void)mbuf_write_u32(mb, htonl(v));
}


static void put_hdr(struct mbuf *mb, unsigned count, unsigned pt,
		    size_t words)
{
	(void)mbuf_write_u8(mb, (uint8_t)(0x80 | (count & 0x1f)));
	(void)mbuf_write_u8(mb, (uint8_t)pt);
	(void)mbuf_write_u16(mb, htons((uint16_t)words));
}


/* One report block about the source we receive (RFC 3550, 6.4.1) */
static void put_report_block(struct stream *s, struct mbuf *mb)
{
	const uint32_t ext_max = s->rx_cycles + s->rx_max_seq;
	const uint32_t expected = ext_max - s->rx_base_seq + 1;
	int32_t lost = (int32_t)(expected - s->rx_packets);
	const uint32_t exp_int = expected - s->rx_expected_prior;
	const uint32_t rec_int = s->rx_packets - s->rx_received_prior;
	const int32_t lost_int = (int32_t)(exp_int - rec_int);
	uint8_t fraction = 0;

	s->rx_expected_prior = expected;
	s->rx_received_prior = s->rx_packets;

	if (exp_int && lost_int > 0)
		fraction = (uint8_t)(((uint32_t)lost_int << 8) / exp_int);
	if (lost > 0x7fffff)
		lost = 0x7fffff;
	else if (lost < -0x800000)
		lost = -0x800000;

	uint32_t dlsr = 0;
	if (s->last_sr_arrival_us) {
		uint64_t d = aumono_us() - s->last_sr_arrival_us;
		dlsr = (uint32_t)((d << 16) / 1000000);
	}

	put_u32(mb, s->rx_ssrc);
	put_u32(mb, (uint32_t)fraction << 24 | ((uint32_t)lost & 0xffffff));
	put_u32(mb, ext_max);
	put_u32(mb, (uint32_t)s->rx_jitter);
	put_u32(mb, s->last_sr_mid);
	put_u32(mb, dlsr);
}


/**
 * Send a report (SR when we sent RTP since the last one, else RR) with
 * our CNAME (core thread)
 */
int stream_rtcp_send_now(struct stream *s)
{
	struct mbuf *mb;
	struct sa dst;
	bool sender;
	uint32_t packets, ts;
	uint64_t bytes;
	int err;

	if (!s)
		return EINVAL;

	{
		std::lock_guard<std::mutex> lk(s->mtx);
		if (!s->have_raddr)
			return ENOTCONN;
		dst = s->mux_agreed ? s->raddr_rtp : s->raddr_rtcp;
		sender = s->tx_sent_since_report;
		s->tx_sent_since_report = false;
		packets = s->tx_packets;
		bytes = s->tx_bytes;
		ts = s->tx_last_ts;
	}

	mb = mbuf_alloc(256);
	if (!mb)
		return ENOMEM;

	const uint32_t ssrc = rtp_sess_ssrc(s->rtp);
	const unsigned rc = s->rx_have_src ? 1 : 0;

	if (sender) {
		uint64_t ntp = ntp_now();
		put_hdr(mb, rc, RTCP_SR, 6 + 6 * rc);
		put_u32(mb, ssrc);
		put_u32(mb, (uint32_t)(ntp >> 32));
		put_u32(mb, (uint32_t)ntp);
		put_u32(mb, ts);
		put_u32(mb, packets);
		put_u32(mb, (uint32_t)bytes);
	}
	else {
		put_hdr(mb, rc, RTCP_RR, 1 + 6 * rc);
		put_u32(mb, ssrc);
	}
	if (rc)
		put_report_block(s, mb);

	/* SDES with the CNAME, padded to 32 bits */
	const size_t cl = strlen(s->cname);
	const size_t chunk = 4 + 2 + cl + 1;
	const size_t padded = (chunk + 3) & ~(size_t)3;
	put_hdr(mb, 1, RTCP_SDES, padded / 4);
	put_u32(mb, ssrc);
	(void)mbuf_write_u8(mb, RTCP_SDES_CNAME);
	(void)mbuf_write_u8(mb, (uint8_t)cl);
	(void)mbuf_write_mem(mb, (const uint8_t *)s->cname, cl);
	for (size_t i = 4 + 2 + cl; i < padded; i++)
		(void)mbuf_write_u8(mb, 0);

	mb->pos = 0;
	struct udp_sock *us = (struct udp_sock *)(s->mux ? rtp_sock(s->rtp) :
						  rtcp_sock(s->rtp));
	err = us ? udp_send(us, &dst, mb) : ENOTCONN;
	if (!err)
		s->rtcp_sent++;

	mem_deref(mb);
	return err;
}


/* A sign of life of the peer: RTP, or RTCP other than its BYE */
static void peer_sign(struct stream *s, uint64_t now)
{
	s->sign_ms = now;
	s->left = false;
}


/* Whether the peer is watched on what it sends: while RTP is due, once
 * it has sent anything (its RTCP BYE ends that); on hold, either way, only
 * once its RTCP came since the hold began: a holder may send nothing at
 * all until it resumes, and the RTP still on its way when it held tells
 * nothing of what it sends while it holds */
static bool peer_watched(const struct stream *s)
{
	if (!s->sign_ms || s->left)
		return false;

	return s->rtp_due || (s->rtcp_ms && s->rtcp_ms >= s->watch_ms);
}


/* How long a watched peer may be silent [ms]: the RTP time-out, and for
 * one that sends RTCP no less than the reports it may miss at its pace
 * (RFC 3550 6.3.5); until two reports show the pace, the usual least
 * interval stands for it */
static uint64_t silence_limit(const struct stream *s)
{
	uint64_t gap = s->reports > 1 ? s->report_gap_ms :
		s->rtcp_seen ? (uint32_t)RTCP_MIN_MS : 0;
	uint64_t limit = gap * RTCP_MISSED_MAX;

	return limit > s->rtp_timeout_ms ? limit : s->rtp_timeout_ms;
}


/* Core thread, every report interval: a watched peer silent beyond its
 * limit is gone; one with nothing to watch is reported quiet once the RTP
 * time-out passed (its owner asks the far end, and says what it heard) */
static void peer_check(struct stream *s)
{
	if (!s->rtp_timeout_ms || !s->timeouth || s->gone_told)
		return;

	const uint64_t now = aumono_ms();
	const uint64_t from = s->sign_ms > s->watch_ms ? s->sign_ms :
		s->watch_ms;

	if (peer_watched(s)) {
		const uint64_t limit = silence_limit(s);

		if (now - from <= limit)
			return;
		au_warning("stream: no RTP nor RTCP for %llu ms\n",
			   (unsigned long long)(now - from));
		s->gone_told = true;
		s->timeouth(STREAM_PEER_GONE, s->arg);
		return;
	}

	if (s->quiet_told || now - from <= s->rtp_timeout_ms)
		return;
	au_info("stream: nothing from the peer for %llu ms%s\n",
		(unsigned long long)(now - from),
		s->left ? " since its RTCP BYE" : "");
	s->quiet_told = true;
	s->timeouth(STREAM_PEER_QUIET, s->arg);
}


static void rtcp_timer(void *arg)
{
	struct stream *s = (struct stream *)arg;

	tmr_start(&s->tmr_rtcp, RTCP_INTERVAL_MS, rtcp_timer, s);

	(void)stream_rtcp_send_now(s);
	peer_check(s);
}


static void new_source(struct stream *s, const struct rtp_header *hdr)
{
	s->rx_have_src = true;
	s->rx_ssrc = hdr->ssrc;
	s->rx_max_seq = hdr->seq;
	s->rx_base_seq = hdr->seq;
	s->rx_cycles = 0;
	s->rx_packets = 0;
	s->rx_bytes = 0;
	s->rx_expected_prior = s->rx_received_prior = 0;
	s->rx_jitter = 0;
	s->rx_transit_valid = false;
	s->ref_valid = false;
	s->ts_offset = 0;
	s->ref_step = 0;
}


/* timestamps of a peer that restarts them are re-based onto one line */
static uint32_t rebase_ts(struct stream *s, const struct rtp_header *hdr)
{
	uint32_t ext = hdr->ts + s->ts_offset;

	if (!s->ref_valid) {
		s->ref_valid = true;
		s->ref_ext_ts = ext;
		s->ref_seq = hdr->seq;
		return ext;
	}

	const uint16_t dseq = (uint16_t)(hdr->seq - s->ref_seq);
	if (dseq < 1 || dseq > REBASE_MAX_AHEAD)
		return ext;

	if (hdr->m && (int32_t)(ext - s->ref_ext_ts) < 0 && s->ref_step) {
		const uint32_t expected = s->ref_ext_ts + s->ref_step * dseq;
		au_debug("rtprecv: %s: timestamps restart %d units back\n",
			 s->cname, (int)(expected - ext));
		s->ts_offset += expected - ext;
		ext = expected;
	}
	else if (dseq == 1 && !hdr->m && (int32_t)(ext - s->ref_ext_ts) >= 1) {
		s->ref_step = ext - s->ref_ext_ts;
	}

	s->ref_ext_ts = ext;
	s->ref_seq = hdr->seq;
	return ext;
}


/* Only the agreed peer may feed the stream. Behind a NAT the peer sends
 * from another address than its SDP names: the first source is taken
 * while nothing has come from the agreed one (symmetric RTP). */
static bool rx_source_ok(struct stream *s, const struct sa *src, bool rtcp)
{
	struct sa agreed;
	bool have;

	{
		std::lock_guard<std::mutex> lk(s->mtx);
		agreed = rtcp && !s->mux_agreed ? s->raddr_rtcp :
			s->raddr_rtp;
		have = s->have_raddr;
	}

	/* RTCP may come from either of the peer's ports: some peers keep
	   their RTCP on the RTP port without saying so, and a peer that did
	   not agree to rtcp-mux sends from its RTCP port */
	if (have && rtcp && !sa_cmp(src, &agreed, SA_ALL)) {
		std::lock_guard<std::mutex> lk(s->mtx);
		if (sa_cmp(src, &s->raddr_rtcp, SA_ALL) ||
		    sa_cmp(src, &s->raddr_rtp, SA_ALL))
			agreed = *src;
	}

	if (have && sa_cmp(src, &agreed, SA_ALL)) {
		s->rx_agreed_seen = true;
		return true;
	}

	if (s->rx_latched) {
		/* RTCP of a latched source comes from its address */
		if (sa_cmp(src, &s->rx_src, rtcp ? SA_ADDR : SA_ALL))
			return !s->rx_agreed_seen;
	}
	else if (!rtcp && !s->rx_agreed_seen) {
		s->rx_src = *src;
		s->rx_latched = true;
		if (have)
			au_info("stream: media from %J, not %J: taken as the"
				" peer behind a NAT\n", src, &agreed);
		return true;
	}

	if (!s->rx_foreign++)
		au_warning("stream: %s from %J dropped: not the peer\n",
			   rtcp ? "RTCP" : "RTP", src);
	return false;
}


static void rtprecv_rtp_handler(const struct sa *src,
				const struct rtp_header *hdr,
			struct mbuf *mb, void *arg)
{
	struct stream *s = (struct stream *)arg;
	bool restart = false;
	unsigned lost = 0;

	if (!s->rx_enabled || s->stopped)
		return;
	if (!rx_source_ok(s, src, false))
		return;
	if (hdr->pt >= 72 && hdr->pt <= 76)
		return;
	if (s->drop_rx) {
		s->drop_rx--;
		return;
	}

	const uint64_t now = aumono_ms();
	{
		std::lock_guard<std::mutex> lk(s->mtx);
		if (s->rx_last_ms && now - s->rx_last_ms > s->rx_gap_max)
			s->rx_gap_max = (uint32_t)(now - s->rx_last_ms);
	}
	s->rx_last_ms = now;
	peer_sign(s, now);

	if (!s->rx_have_src || hdr->ssrc != s->rx_ssrc) {
		if (s->rx_have_src) {
			au_info("stream: SSRC changed %x -> %x\n",
				s->rx_ssrc, hdr->ssrc);
			restart = true;
		}
		new_source(s, hdr);
	}
	else {
		const uint16_t delta = (uint16_t)(hdr->seq - s->rx_max_seq);
		if (delta > 0 && delta < 0x8000) {
			if (hdr->seq < s->rx_max_seq)
				s->rx_cycles += 0x10000;
			s->rx_max_seq = hdr->seq;
			if (delta > 1 && delta - 1 <= LOST_MAX)
				lost = delta - 1;
		}
		else if (delta == 0) {
			return;   /* duplicate */
		}
	}

	s->rx_packets++;
	s->rx_bytes += mbuf_get_left(mb);

	struct rtp_header h = *hdr;
	h.ts = rebase_ts(s, hdr);

	/* interarrival jitter in timestamp units */
	if (s->rx_srate) {
		const int64_t arrival = (int64_t)(aumono_us() *
						  s->rx_srate / 1000000);
		const int64_t transit = arrival - (int64_t)h.ts;
		if (s->rx_transit_valid) {
			int64_t d = transit - s->rx_transit;
			if (d < 0)
				d = -d;
			s->rx_jitter += ((double)d - s->rx_jitter) / 16.0;
		}
		s->rx_transit = transit;
		s->rx_transit_valid = true;
	}

	if (s->rtph)
		s->rtph(&h, mb, lost, restart, s->arg);
}


/* What the peer's RTCP tells the watch: each report is a sign of life
 * and shows its pace; a BYE (RFC 3550 6.6) says it left the session, so
 * its silence after that tells nothing */
static void peer_report(struct stream *s, const struct rtcp_msg *msg)
{
	const uint64_t now = aumono_ms();

	if (msg->hdr.pt == RTCP_BYE) {
		if (!s->left)
			au_info("stream: the peer left the RTP session "
				"(RTCP BYE)\n");
		s->left = true;
		return;
	}

	peer_sign(s, now);
	s->rtcp_seen = true;
	s->rtcp_ms = now;
	if (msg->hdr.pt != RTCP_SR && msg->hdr.pt != RTCP_RR)
		return;

	/* one compound packet is one report */
	if (s->reports && now - s->report_ms < RTCP_SAME_COMPOUND_MS)
		return;
	if (s->reports) {
		const uint64_t gap = now - s->report_ms;
		s->report_gap_ms = s->reports > 1 ?
			(uint32_t)((s->report_gap_ms * 3 + gap) / 4) :
			(uint32_t)gap;
	}
	s->report_ms = now;
	s->reports++;
}


static void rtcp_handler(const struct sa *src, struct rtcp_msg *msg,
			 void *arg)
{
	struct stream *s = (struct stream *)arg;
	const struct rtcp_rr *rrv = NULL;
	unsigned rrc = 0;

	if (s->stopped || !rx_source_ok(s, src, true))
		return;
	s->rtcp_received++;
	peer_report(s, msg);

	if (msg->hdr.pt == RTCP_SR) {
		s->last_sr_mid = msg->r.sr.ntp_sec << 16 |
			msg->r.sr.ntp_frac >> 16;
		s->last_sr_arrival_us = aumono_us();
		rrv = msg->r.sr.rrv;
		rrc = msg->hdr.count;
	}
	else if (msg->hdr.pt == RTCP_RR) {
		rrv = msg->r.rr.rrv;
		rrc = msg->hdr.count;
	}

	const uint32_t ssrc = rtp_sess_ssrc(s->rtp);
	for (unsigned i = 0; rrv && i < rrc; i++) {
		if (rrv[i].ssrc != ssrc)
			continue;
		std::lock_guard<std::mutex> lk(s->mtx);
		s->tx_lost = rrv[i].lost;
		s->tx_jitter = rrv[i].jitter;
		if (rrv[i].lsr) {
			const uint64_t ntp = ntp_now();
			const uint32_t mid = (uint32_t)(ntp >> 16);
			const uint32_t rtt = mid - rrv[i].lsr - rrv[i].dlsr;
			if ((int32_t)rtt >= 0)
				s->rtt_us = (uint32_t)(((uint64_t)rtt *
							1000000) >> 16);
		}
	}

	if (s->rtcph)
		s->rtcph(msg, s->arg);
}


/**
 * Open a stream on a local address (core thread)
 *
 * @param sp       Stream
 * @param laddr    Local address (port ignored)
 * @param port_min Lowest RTP port, 0 for any
 * @param port_max Highest RTP port
 * @param rtcp_mux RTCP on the RTP port
 * @param rtph     RTP handler
 * @param rtcph    RTCP handler, or NULL
 * @param arg      Handler argument
 *
 * @return 0 or errno
 */
int stream_alloc(struct stream **sp, const struct sa *laddr,
		 uint16_t port_min, uint16_t port_max, bool rtcp_mux,
		 stream_rtp_h *rtph, stream_rtcp_h *rtcph, void *arg)
{
	struct stream *s;
	void *mem;
	int err;

	if (!sp || !laddr)
		return EINVAL;

	mem = mem_zalloc(sizeof(struct stream), destructor);
	if (!mem)
		return ENOMEM;
	s = new (mem) stream();

	s->mux = rtcp_mux;
	s->mux_agreed = rtcp_mux;
	s->rtph = rtph;
	s->rtcph = rtcph;
	s->arg = arg;
	s->rx_enabled = true;
	s->rtp_due = true;
	tmr_init(&s->tmr_rtcp);
	str_ncpy(s->cname, "orkiv", sizeof(s->cname));

	if (!port_min) {
		port_min = 1024;
		port_max = 65534;
	}

	err = rtp_listen(&s->rtp, IPPROTO_UDP, laddr, port_min, port_max,
			 true, rtprecv_rtp_handler, rtcp_handler, s);
	if (err) {
		au_warning("stream: rtp listen: %m\n", err);
		goto out;
	}
	rtcp_enable_mux(s->rtp, rtcp_mux);

 out:
	if (err)
		mem_deref(s);
	else
		*sp = s;
	return err;
}


/**
 * Set the peer's addresses and start RTCP (core thread)
 */
int stream_set_raddr(struct stream *s, const struct sa *rtp,
		     const struct sa *rtcp)
{
	if (!s || !rtp || !sa_isset(rtp, SA_ALL))
		return EINVAL;

	{
		std::lock_guard<std::mutex> lk(s->mtx);
		if (s->have_raddr && !sa_cmp(&s->raddr_rtp, rtp, SA_ALL)) {
			/* a new agreed peer: take a NAT source anew */
			s->rx_latched = false;
			s->rx_agreed_seen = false;
		}
		s->raddr_rtp = *rtp;
		if (rtcp && sa_isset(rtcp, SA_ALL))
			s->raddr_rtcp = *rtcp;
		else {
			s->raddr_rtcp = *rtp;
			sa_set_port(&s->raddr_rtcp, sa_port(rtp) + 1);
		}
		s->have_raddr = true;
	}

	if (!tmr_isrunning(&s->tmr_rtcp) && !s->stopped)
		tmr_start(&s->tmr_rtcp, RTCP_INTERVAL_MS, rtcp_timer, s);
	return 0;
}


const struct sa *stream_local(const struct stream *s)
{
	return s ? rtp_local(s->rtp) : NULL;
}


const struct sa *stream_local_rtcp(const struct stream *s)
{
	static struct sa none;
	if (!s)
		return NULL;
	if (s->mux)
		return rtp_local(s->rtp);
	struct udp_sock *us = (struct udp_sock *)rtcp_sock(s->rtp);
	if (!us || udp_local_get(us, &none))
		return NULL;
	return &none;
}


struct udp_sock *stream_udp(const struct stream *s, bool rtcp)
{
	if (!s)
		return NULL;
	if (!rtcp)
		return (struct udp_sock *)rtp_sock(s->rtp);
	return s->mux ? NULL : (struct udp_sock *)rtcp_sock(s->rtp);
}


bool stream_rtcp_mux(const struct stream *s)
{
	return s ? s->mux : false;
}


/**
 * Settle where our RTCP goes once the SDP exchange is done (core thread):
 * to the peer's RTP port only when both ends agreed on rtcp-mux, else to
 * its RTCP port (RTP port + 1, or its a=rtcp). A stream made with one
 * socket still sends from its RTP port, where the media encryption sits.
 */
void stream_set_rtcp_mux_agreed(struct stream *s, bool agreed)
{
	if (!s)
		return;
	std::lock_guard<std::mutex> lk(s->mtx);
	s->mux_agreed = agreed;
}


bool stream_rtcp_mux_agreed(struct stream *s)
{
	if (!s)
		return false;
	std::lock_guard<std::mutex> lk(s->mtx);
	return s->mux_agreed;
}


void stream_set_srate(struct stream *s, uint32_t tx_srate, uint32_t rx_srate)
{
	if (!s)
		return;
	s->tx_srate = tx_srate;
	s->rx_srate = rx_srate;
}


/**
 * The call ended (core thread): no more reports go out and nothing that
 * arrives is taken; the sockets stay open until the stream is freed
 */
void stream_stop(struct stream *s)
{
	if (!s)
		return;
	s->stopped = true;
	tmr_cancel(&s->tmr_rtcp);
}


void stream_enable_rx(struct stream *s, bool enable)
{
	if (s)
		s->rx_enabled = enable;
}


/**
 * Watch the peer (core thread): a peer that has shown it sends and falls
 * silent in RTP and RTCP beyond the time-out (and beyond the reports it
 * may miss at its pace) is reported gone; a peer with nothing to watch is
 * reported quiet once the time-out passed, and again each time-out after
 * stream_peer_alive() until it sends
 *
 * @param s          Stream
 * @param timeout_s  RTP time-out [s], 0 for no watch
 * @param th         Handler of the verdicts
 */
void stream_set_rtp_timeout(struct stream *s, uint32_t timeout_s,
			    stream_timeout_h *th)
{
	if (!s)
		return;
	s->rtp_timeout_ms = timeout_s * 1000;
	s->timeouth = th;
	s->watch_ms = aumono_ms();
	s->quiet_told = false;
	s->gone_told = false;
}


/**
 * Say whether the agreed direction brings RTP (core thread). The watch
 * counts anew from now: on a hold a peer is watched only on what it sends
 * from now on, and after a resume its RTP has the whole time-out to come
 *
 * @param s    Stream
 * @param due  True while RTP should come in
 */
void stream_set_rtp_due(struct stream *s, bool due)
{
	if (!s)
		return;
	s->rtp_due = due;
	s->watch_ms = aumono_ms();
	s->quiet_told = false;
	s->gone_told = false;

	/* nor is a pause of the direction an arrival gap of the RTP */
	if (s->rx_last_ms)
		s->rx_last_ms = s->watch_ms;
}


/**
 * A quiet peer answered its owner (core thread): the watch counts anew
 * from now, and the peer is reported quiet again after another time-out
 * of silence
 *
 * @param s  Stream
 */
void stream_peer_alive(struct stream *s)
{
	if (!s)
		return;
	s->watch_ms = aumono_ms();
	s->quiet_told = false;
	s->gone_told = false;
}


void stream_set_cname(struct stream *s, const char *cname)
{
	if (s && cname)
		str_ncpy(s->cname, cname, sizeof(s->cname));
}


/**
 * Send one RTP packet (the transmit cycle: one sending thread at a time,
 * the audio object serialises its senders)
 *
 * @param mb Buffer with RTP_HEADER_SIZE bytes free before the payload
 */
int stream_send(struct stream *s, bool marker, uint8_t pt, uint32_t ts,
		struct mbuf *mb)
{
	struct sa dst;
	int err;

	if (!s || !mb)
		return EINVAL;

	{
		std::lock_guard<std::mutex> lk(s->mtx);
		if (!s->have_raddr)
			return ENOTCONN;
		dst = s->raddr_rtp;
	}

	const size_t len = mbuf_get_left(mb);
	err = rtp_send(s->rtp, &dst, false, marker, pt, ts, mb);
	if (err)
		return err;

	std::lock_guard<std::mutex> lk(s->mtx);
	s->tx_packets++;
	s->tx_bytes += len;
	s->tx_last_ts = ts;
	s->tx_sent_since_report = true;
	return 0;
}


void stream_stats_get(struct stream *s, struct stream_stats *st)
{
	if (!st)
		return;
	memset(st, 0, sizeof(*st));
	if (!s)
		return;

	std::lock_guard<std::mutex> lk(s->mtx);
	st->tx_packets = s->tx_packets;
	st->tx_bytes = s->tx_bytes;
	st->rx_packets = s->rx_packets;
	st->rx_bytes = s->rx_bytes;
	if (s->rx_have_src) {
		const uint32_t expected = s->rx_cycles + s->rx_max_seq -
			s->rx_base_seq + 1;
		st->rx_lost = (int32_t)(expected - s->rx_packets);
	}
	if (s->rx_srate)
		st->rx_jitter_us = (uint32_t)(s->rx_jitter * 1000000 /
					      s->rx_srate);
	st->tx_lost = s->tx_lost;
	if (s->tx_srate)
		st->tx_jitter_us = (uint32_t)((uint64_t)s->tx_jitter *
					      1000000 / s->tx_srate);
	st->rtt_us = s->rtt_us;
	st->rtcp_sent = s->rtcp_sent;
	st->rtcp_received = s->rtcp_received;
}


/**
 * The largest gap between two RTP arrivals since the last call [ms]
 */
uint32_t rtprecv_take_gap_ms(struct stream *s)
{
	if (!s)
		return 0;

	std::lock_guard<std::mutex> lk(s->mtx);
	uint32_t g = s->rx_gap_max;
	s->rx_gap_max = 0;
	return g;
}


uint32_t stream_take_rx_gap_ms(struct stream *s)
{
	return rtprecv_take_gap_ms(s);
}


uint32_t stream_rx_ssrc(const struct stream *s)
{
	return s && s->rx_have_src ? s->rx_ssrc : 0;
}


uint32_t stream_tx_ssrc(const struct stream *s)
{
	return s ? rtp_sess_ssrc(s->rtp) : 0;
}


/** Packets dropped because they came from another address than the peer's */
uint32_t stream_rx_foreign(const struct stream *s)
{
	return s ? s->rx_foreign : 0;
}


void stream_drop_rx(struct stream *s, unsigned n)
{
	if (s)
		s->drop_rx = n;
}
