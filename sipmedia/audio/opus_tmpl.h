/**
 * @file opus_tmpl.h  Opus encoders and decoders copied from initialised
 *                    templates
 *
 * Initialising an Opus 1.5 state builds its neural models (DRED, deep
 * loss concealment, speech enhancement) from the built-in weights, which
 * takes milliseconds; it would fall on the thread that starts a call's
 * media, between the answer and the first packet. An initialised state is
 * position independent, so a new one is the template's bytes copied into
 * fresh memory: the same state opus_*_create() makes, in microseconds.
 * States made here are released with opus_encoder_destroy() /
 * opus_decoder_destroy() / opus_dred_decoder_destroy() as usual.
 */
#pragma once

#include <opus.h>

/** A new encoder, as opus_encoder_create() makes it; any thread */
OpusEncoder *opus_tmpl_encoder(opus_int32 srate, int ch, int application,
			       int *err);
/** A new decoder, as opus_decoder_create() makes it; any thread */
OpusDecoder *opus_tmpl_decoder(opus_int32 srate, int ch, int *err);
#ifdef ORKIV_HAVE_DRED
/** A new DRED decoder, as opus_dred_decoder_create() makes it */
OpusDREDDecoder *opus_tmpl_dred_decoder(int *err);
#endif

/**
 * Build the templates a call will ask for on a helper thread, so that the
 * first call finds them ready (at most one warming at a time)
 */
void opus_tmpl_warm(opus_int32 srate, int ch, int application);
/** Wait for the warming thread and free every template */
void opus_tmpl_close(void);
