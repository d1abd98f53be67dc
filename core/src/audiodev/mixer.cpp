/**
 * @file mixer.cpp  The endpoint mixer: the list object and the choice
 *                  between the fake file and PulseAudio
 */
#include <stdlib.h>
#include <string.h>
#include <new>
#include "audio/audrv.h"
#include "mixer.h"

/* One listing on the device worker */
struct ListReq {
	mixer_list_h *h;
	void *arg;
	struct MixerList *ml;    /* made on the worker, handed over whole */
	int err;
};


static void ep_destructor(void *arg)
{
	struct MixerEndpoint *ep = (struct MixerEndpoint *)arg;

	list_unlink(&ep->le);
	mem_deref(ep->name);
	mem_deref(ep->description);
	mem_deref(ep->bus);
	mem_deref(ep->product);
	mem_deref(ep->container);
}


static void list_destructor(void *arg)
{
	struct MixerList *ml = (struct MixerList *)arg;

	list_flush(&ml->endpoints);
	mem_deref(ml->default_source);
	mem_deref(ml->default_sink);
}


int mixer_list_alloc(struct MixerList **listp, const char *kind,
		     const char *driver)
{
	struct MixerList *ml;

	if (!listp)
		return EINVAL;

	ml = (struct MixerList *)mem_zalloc(sizeof(*ml), list_destructor);
	if (!ml)
		return ENOMEM;

	str_ncpy(ml->kind, kind ? kind : "", sizeof(ml->kind));
	str_ncpy(ml->driver, driver ? driver : "", sizeof(ml->driver));
	*listp = ml;

	return 0;
}


/**
 * Replace a text field of an endpoint or list; an empty value gives NULL
 *
 * @param fieldp  The field
 * @param value   New text or NULL
 *
 * @return 0 or ENOMEM
 */
int mixer_endpoint_set(char **fieldp, const char *value)
{
	*fieldp = (char *)mem_deref(*fieldp);

	return str_isset(value) ? str_dup(fieldp, value) : 0;
}


/**
 * Append an endpoint; its description falls back to the name
 *
 * @param ml           List
 * @param epp          The new endpoint (owned by the list), or NULL
 * @param name         Endpoint name (not empty)
 * @param description  Friendly name or NULL
 * @param capture      A microphone
 *
 * @return 0, EINVAL for an empty name, ENOMEM
 */
int mixer_endpoint_add(struct MixerList *ml, struct MixerEndpoint **epp,
		       const char *name, const char *description,
		       bool capture)
{
	struct MixerEndpoint *ep;
	int err;

	if (!ml || !str_isset(name))
		return EINVAL;

	ep = (struct MixerEndpoint *)mem_zalloc(sizeof(*ep), ep_destructor);
	if (!ep)
		return ENOMEM;

	ep->capture = capture;
	err  = str_dup(&ep->name, name);
	err |= str_dup(&ep->description,
		       str_isset(description) ? description : name);
	if (err) {
		mem_deref(ep);
		return ENOMEM;
	}

	list_append(&ml->endpoints, &ep->le, ep);
	if (epp)
		*epp = ep;

	return 0;
}


bool mixer_headset_form(const char *form)
{
	static const char *const words[] = {"headset", "headphone",
					    "handset"};

	if (!form)
		return false;

	for (const char *w : words) {
		if (!str_casecmp(form, w))
			return true;
	}

	return false;
}


static const char *fake_path(void)
{
	const char *p = getenv("ORKIV_FAKE_MIXER");

	return str_isset(p) ? p : NULL;
}


bool mixer_is_fake(void)
{
	return fake_path() != NULL;
}


int mixer_list(struct MixerList **listp)
{
	const char *fake = fake_path();

	if (!listp)
		return EINVAL;

	return fake ? mixer_fake_list(listp, fake) : mixer_pulse_list(listp);
}


/* device worker */
static void list_work(void *arg)
{
	struct ListReq *r = (struct ListReq *)arg;

	r->err = mixer_list(&r->ml);
}


/* core thread */
static void list_done(int err, void *arg)
{
	struct ListReq *r = (struct ListReq *)arg;

	if (!err)
		err = r->err;
	if (err)
		r->ml = (struct MixerList *)mem_deref(r->ml);
	r->h(err, r->ml, r->arg);
	delete r;
}


int mixer_list_async(mixer_list_h *h, void *arg)
{
	struct ListReq *r;
	int err;

	if (!h)
		return EINVAL;

	r = new (std::nothrow) ListReq{h, arg, NULL, 0};
	if (!r)
		return ENOMEM;

	err = audrv_work(list_work, list_done, r);
	if (err)
		delete r;
	return err;
}


int mixer_unmute(const char *name)
{
	const char *fake = fake_path();

	if (!str_isset(name))
		return EINVAL;

	return fake ? mixer_fake_unmute(fake, name) : mixer_pulse_unmute(name);
}


enum MixerWatch mixer_watch(void)
{
	return fake_path() ? MIXER_WATCH_NONE : mixer_pulse_watch();
}


void mixer_watch_close(void)
{
	mixer_pulse_watch_close();
}
