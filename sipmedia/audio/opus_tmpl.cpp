/**
 * @file opus_tmpl.cpp  Opus encoders and decoders copied from initialised
 *                      templates
 */
#include <mutex>
#include <thread>
#include <stdlib.h>
#include <string.h>
#include <opus.h>

#include "audio/opus_tmpl.h"

namespace {

enum tmpl_kind { T_ENC, T_DEC, T_DRED_DEC };
enum { TMPL_MAX = 12 };

struct tmpl {
	tmpl_kind kind;
	opus_int32 srate;
	int ch;
	int app;
	void *state;
	size_t size;
};

std::mutex mtx;            /* the table; held while a template is built */
tmpl table[TMPL_MAX];
size_t count;
/* never destroyed by the exit of a process that did not close the module:
 * a joinable thread object would end it */
std::thread *warmer;
std::mutex warm_mtx;       /* the warming thread's start and join */

bool valid(opus_int32 srate, int ch)
{
	switch (srate) {
	case 8000: case 12000: case 16000: case 24000: case 48000:
		return ch == 1 || ch == 2;
	default:
		return false;
	}
}


/* mtx held: the template for a key, built when missing (NULL when the
 * library refuses the key, memory is short or the table is full) */
const tmpl *find(tmpl_kind kind, opus_int32 srate, int ch, int app,
		 int *err)
{
	for (size_t i = 0; i < count; i++) {
		const tmpl &t = table[i];
		if (t.kind == kind && t.srate == srate && t.ch == ch &&
		    t.app == app)
			return &t;
	}
	if (count == TMPL_MAX)
		return NULL;

	tmpl t = {kind, srate, ch, app, NULL, 0};
	switch (kind) {
	case T_ENC:
		t.state = opus_encoder_create(srate, ch, app, err);
		t.size = (size_t)opus_encoder_get_size(ch);
		break;
	case T_DEC:
		t.state = opus_decoder_create(srate, ch, err);
		t.size = (size_t)opus_decoder_get_size(ch);
		break;
	case T_DRED_DEC:
#ifdef ORKIV_HAVE_DRED
		t.state = opus_dred_decoder_create(err);
		t.size = (size_t)opus_dred_decoder_get_size();
#endif
		break;
	}
	if (!t.state || !t.size) {
		free(t.state);
		return NULL;
	}
	table[count] = t;
	return &table[count++];
}


/* a copy of the key's template; *full when the table has no room for it
 * (the caller then creates the state itself) */
void *copy(tmpl_kind kind, opus_int32 srate, int ch, int app, int *err,
	   bool *full)
{
	int e = OPUS_OK;
	void *p = NULL;
	{
		std::lock_guard<std::mutex> lk(mtx);
		const tmpl *t = find(kind, srate, ch, app, &e);
		*full = !t && e == OPUS_OK && count == TMPL_MAX;
		if (t) {
			p = malloc(t->size);
			if (p)
				memcpy(p, t->state, t->size);
			else
				e = OPUS_ALLOC_FAIL;
		}
	}
	if (err)
		*err = p ? OPUS_OK : (e != OPUS_OK ? e : OPUS_ALLOC_FAIL);
	return p;
}

}  // namespace


OpusEncoder *opus_tmpl_encoder(opus_int32 srate, int ch, int application,
			       int *err)
{
	bool full = false;
	void *p = NULL;

	/* an invalid format: the library says what is wrong */
	if (valid(srate, ch))
		p = copy(T_ENC, srate, ch, application, err, &full);
	if (!valid(srate, ch) || full)
		return opus_encoder_create(srate, ch, application, err);
	return (OpusEncoder *)p;
}


OpusDecoder *opus_tmpl_decoder(opus_int32 srate, int ch, int *err)
{
	bool full = false;
	void *p = NULL;

	if (valid(srate, ch))
		p = copy(T_DEC, srate, ch, 0, err, &full);
	if (!valid(srate, ch) || full)
		return opus_decoder_create(srate, ch, err);
	return (OpusDecoder *)p;
}


#ifdef ORKIV_HAVE_DRED
OpusDREDDecoder *opus_tmpl_dred_decoder(int *err)
{
	bool full = false;
	void *p = copy(T_DRED_DEC, 0, 0, 0, err, &full);

	return full ? opus_dred_decoder_create(err) : (OpusDREDDecoder *)p;
}
#endif


void opus_tmpl_warm(opus_int32 srate, int ch, int application)
{
	std::lock_guard<std::mutex> wl(warm_mtx);

	if (!valid(srate, ch) || warmer)
		return;
	try {
		warmer = new std::thread([srate, ch, application]() {
			int e;
			std::lock_guard<std::mutex> lk(mtx);
			(void)find(T_ENC, srate, ch, application, &e);
			(void)find(T_DEC, srate, ch, 0, &e);
#ifdef ORKIV_HAVE_DRED
			(void)find(T_DRED_DEC, 0, 0, 0, &e);
#endif
		});
	}
	catch (...) {
		/* the first call builds them */
	}
}


void opus_tmpl_close(void)
{
	{
		std::lock_guard<std::mutex> wl(warm_mtx);
		if (warmer) {
			warmer->join();
			delete warmer;
			warmer = NULL;
		}
	}

	std::lock_guard<std::mutex> lk(mtx);
	for (size_t i = 0; i < count; i++)
		free(table[i].state);
	count = 0;
}
