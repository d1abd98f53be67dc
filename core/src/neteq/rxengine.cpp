/**
 * @file rxengine.cpp  Receive engine over the jitter-buffer glue
 */
#include <string.h>

#include <new>

#include <re.h>

#include "baresip.h"
#include "audio/audio.h"
#include "audio/aucodec.h"
#include "audio/hooks.h"

#include "nq.h"
#include "rxengine.h"


/* written on the core thread before the hook is installed; engines are
 * made on the core thread too */
static struct NqConfig cfg;

/* One engine: the buffer and the format its decoder plays in */
struct rxeng {
	struct nq *nq;
	uint32_t srate;
	uint8_t ch;
};


static void engine_free(void *engine)
{
	struct rxeng *e = (struct rxeng *)engine;

	if (!e)
		return;
	nq_free(e->nq);
	delete e;
}


static int engine_alloc(void **enginep, const struct aucodec *ac, uint8_t pt,
			void *arg)
{
	int err;
	(void)arg;

	if (!enginep || !ac)
		return EINVAL;

	auto *e = new (std::nothrow) rxeng{};
	if (!e)
		return ENOMEM;

	err = nq_alloc(&e->nq, &cfg);
	if (err)
		goto out;

	err = nq_register(e->nq, pt, ac->name,
			  ac->srate ? ac->srate : ac->crate,
			  ac->ch ? ac->ch : ac->pch);
	if (err) {
		warning("rxengine: NetEQ has no decoder for %s\n", ac->name);
		goto out;
	}

	err = nq_format(e->nq, pt, &e->srate, &e->ch);
	if (err)
		goto out;

	info("rxengine: NetEQ for %s, payload type %u\n", ac->name, pt);

 out:
	if (err)
		engine_free(e);
	else
		*enginep = e;

	return err;
}


static int engine_put(void *engine, const struct rtp_header *hdr,
		      const uint8_t *payload, size_t len)
{
	if (!engine || !hdr)
		return EINVAL;

	return nq_put(((struct rxeng *)engine)->nq, hdr->pt, hdr->seq,
		      hdr->ts, hdr->ssrc, hdr->m, payload, len);
}


static bool silent(const int16_t *sampv, size_t n)
{
	for (size_t i = 0; i < n; i++) {
		if (sampv[i])
			return false;
	}

	return true;
}


/* Until its first packet is decoded the buffer plays silence at its own
 * rate; silence is given in the decoder's format, so the player (opened in
 * that format) takes it as it is */
static int engine_get(void *engine, int16_t *sampv, size_t *sampc,
		      uint32_t *srate, uint8_t *ch)
{
	struct rxeng *e = (struct rxeng *)engine;
	const size_t cap = sampc ? *sampc : 0;
	int err;

	if (!e)
		return EINVAL;

	err = nq_get(e->nq, sampv, sampc, srate, ch);
	if (err || (*srate == e->srate && *ch == e->ch) ||
	    !silent(sampv, *sampc))
		return err;

	const size_t n = (size_t)e->srate * e->ch / 100;   /* 10 ms */
	if (n > cap)
		return ENOMEM;
	memset(sampv, 0, n * sizeof(*sampv));
	*sampc = n;
	*srate = e->srate;
	*ch = e->ch;

	return 0;
}


static void engine_flush(void *engine)
{
	if (engine)
		nq_flush(((struct rxeng *)engine)->nq);
}


static unsigned engine_delay_ms(void *engine)
{
	const int d = engine ? nq_delay_ms(((struct rxeng *)engine)->nq) : 0;

	return d > 0 ? (unsigned)d : 0;
}


static int engine_format(void *engine, uint32_t *srate, uint8_t *ch)
{
	const struct rxeng *e = (const struct rxeng *)engine;

	if (!e || !srate || !ch)
		return EINVAL;

	*srate = e->srate;
	*ch = e->ch;

	return 0;
}


static const struct RecvEngineHook hook = {
	engine_alloc, engine_free, engine_put, engine_get, engine_flush,
	engine_delay_ms, NULL, engine_format,
};


/**
 * Put calls made from now on through the jitter buffer
 *
 * @param min_ms      Minimum delay [ms], 0 = none
 * @param max_ms      Maximum delay [ms], 0 = none
 * @param start_ms    Start delay [ms], 0 = the buffer's default
 * @param complexity  Opus decoder complexity, negative = Opus's default
 */
void rxengine_enable(int min_ms, int max_ms, int start_ms, int complexity)
{
	cfg.min_delay_ms = min_ms;
	cfg.max_delay_ms = max_ms;
	cfg.start_delay_ms = start_ms;
	cfg.opus_complexity = complexity;
	cfg.dred = 0;      /* the far end's deep redundancy is not decoded */

	aurecv_set_engine_hook(&hook);
}


/**
 * Decoders set from now on use the receiver's own path
 */
void rxengine_disable(void)
{
	aurecv_set_engine_hook(NULL);
}


static int take_stats(void *engine, void *arg)
{
	return nq_stats(((struct rxeng *)engine)->nq, (struct NqStats *)arg);
}


/**
 * Read the statistics of a receiver's engine under the receiver's buffer
 * mutex (reading restarts the buffer's interval)
 *
 * @param rx  Receiver
 * @param st  Returned statistics
 *
 * @return 0, EINVAL or ENOENT when the receiver has no engine
 */
int rxengine_read_stats(struct aurecv *rx, struct NqStats *st)
{
	if (!rx || !st)
		return EINVAL;

	return aurecv_engine_call(rx, take_stats, st);
}


/**
 * Add the jitter buffer's statistics of a call to "call.stats"
 *
 * @param a   Audio object of the call
 * @param od  Statistics dictionary
 *
 * @return 0, or ENOENT when the call has no engine or no statistics
 */
int rxengine_stats(struct audio *a, struct odict *od)
{
	struct NqStats st;
	int err;

	if (!a || !od)
		return ENOENT;

	if (rxengine_read_stats(audio_rx(a), &st))
		return ENOENT;

	err  = odict_entry_add(od, "jb", ODICT_STRING, "neteq");
	err |= odict_entry_add(od, "jb_delay_ms", ODICT_INT,
			       (int64_t)st.current_buffer_ms);
	err |= odict_entry_add(od, "jb_target_ms", ODICT_INT,
			       (int64_t)st.preferred_buffer_ms);
	err |= odict_entry_add(od, "expand_pct", ODICT_DOUBLE, st.expand_pct);
	err |= odict_entry_add(od, "accelerate_pct", ODICT_DOUBLE,
			       st.accelerate_pct);
	err |= odict_entry_add(od, "preemptive_pct", ODICT_DOUBLE,
			       st.preemptive_pct);
	err |= odict_entry_add(od, "fec_pct", ODICT_DOUBLE, st.fec_pct);
	err |= odict_entry_add(od, "interruptions", ODICT_INT,
			       (int64_t)st.interruptions);

	return err ? ENOENT : 0;
}
