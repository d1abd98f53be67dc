/**
 * @file rxengine.cpp  Receive engine over the jitter-buffer glue
 */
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


static int engine_alloc(void **enginep, const struct aucodec *ac, uint8_t pt,
			void *arg)
{
	struct nq *nq = NULL;
	int err;
	(void)arg;

	if (!enginep || !ac)
		return EINVAL;

	err = nq_alloc(&nq, &cfg);
	if (err)
		return err;

	err = nq_register(nq, pt, ac->name, ac->srate ? ac->srate : ac->crate,
			  ac->ch ? ac->ch : ac->pch);
	if (err) {
		warning("rxengine: NetEQ has no decoder for %s\n", ac->name);
		nq_free(nq);
		return err;
	}

	info("rxengine: NetEQ for %s, payload type %u\n", ac->name, pt);
	*enginep = nq;
	return 0;
}


static void engine_free(void *engine)
{
	nq_free((struct nq *)engine);
}


static int engine_put(void *engine, const struct rtp_header *hdr,
		      const uint8_t *payload, size_t len)
{
	if (!hdr)
		return EINVAL;

	return nq_put((struct nq *)engine, hdr->pt, hdr->seq, hdr->ts,
		      hdr->ssrc, hdr->m, payload, len);
}


static int engine_get(void *engine, int16_t *sampv, size_t *sampc,
		      uint32_t *srate, uint8_t *ch)
{
	return nq_get((struct nq *)engine, sampv, sampc, srate, ch);
}


static void engine_flush(void *engine)
{
	nq_flush((struct nq *)engine);
}


static unsigned engine_delay_ms(void *engine)
{
	const int d = nq_delay_ms((const struct nq *)engine);

	return d > 0 ? (unsigned)d : 0;
}


/* The engine serves one payload type: the format its decoder plays in */
static int engine_format(void *engine, uint32_t *srate, uint8_t *ch)
{
	struct nq *nq = (struct nq *)engine;

	for (unsigned pt = 0; pt < 128; pt++) {
		if (!nq_format(nq, (uint8_t)pt, srate, ch))
			return 0;
	}

	return ENOENT;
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
	return nq_stats((struct nq *)engine, (struct NqStats *)arg);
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

	/* reading restarts the buffer's interval: under its owner's lock */
	if (aurecv_engine_call(audio_rx(a), take_stats, &st))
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
