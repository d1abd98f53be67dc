/**
 * @file audrv.cpp  Audio source and player registries
 */
#include <re.h>

#include "audio/audrv.h"

struct ausrc {
	struct le le;
	char *name;
	ausrc_alloc_h *alloch;
	audev_list_h *listh;
};

struct auplay {
	struct le le;
	char *name;
	auplay_alloc_h *alloch;
	audev_list_h *listh;
};

static struct list ausrcl;
static struct list auplayl;


static void src_destructor(void *arg)
{
	struct ausrc *as = (struct ausrc *)arg;

	list_unlink(&as->le);
	mem_deref(as->name);
}


static void play_destructor(void *arg)
{
	struct auplay *ap = (struct auplay *)arg;

	list_unlink(&ap->le);
	mem_deref(ap->name);
}


/**
 * Register an audio source driver (core thread); mem_deref unregisters it
 *
 * @param asp    Registration handle
 * @param name   Driver name ("pulse", "aufile", ...)
 * @param alloch Allocation handler
 * @param listh  Device list handler, or NULL
 *
 * @return 0 or errno
 */
int ausrc_register(struct ausrc **asp, const char *name,
		   ausrc_alloc_h *alloch, audev_list_h *listh)
{
	struct ausrc *as;
	int err;

	if (!asp || !name || !alloch)
		return EINVAL;

	as = (struct ausrc *)mem_zalloc(sizeof(*as), src_destructor);
	if (!as)
		return ENOMEM;

	err = str_dup(&as->name, name);
	if (err) {
		mem_deref(as);
		return err;
	}
	as->alloch = alloch;
	as->listh = listh;
	list_append(&ausrcl, &as->le, as);

	*asp = as;
	return 0;
}


int auplay_register(struct auplay **app, const char *name,
		    auplay_alloc_h *alloch, audev_list_h *listh)
{
	struct auplay *ap;
	int err;

	if (!app || !name || !alloch)
		return EINVAL;

	ap = (struct auplay *)mem_zalloc(sizeof(*ap), play_destructor);
	if (!ap)
		return ENOMEM;

	err = str_dup(&ap->name, name);
	if (err) {
		mem_deref(ap);
		return err;
	}
	ap->alloch = alloch;
	ap->listh = listh;
	list_append(&auplayl, &ap->le, ap);

	*app = ap;
	return 0;
}


const struct ausrc *ausrc_find(const char *name)
{
	for (struct le *le = ausrcl.head; le; le = le->next) {
		const struct ausrc *as = (const struct ausrc *)le->data;
		if (!str_isset(name) || !str_casecmp(name, as->name))
			return as;
	}
	return NULL;
}


const struct auplay *auplay_find(const char *name)
{
	for (struct le *le = auplayl.head; le; le = le->next) {
		const struct auplay *ap = (const struct auplay *)le->data;
		if (!str_isset(name) || !str_casecmp(name, ap->name))
			return ap;
	}
	return NULL;
}


const struct list *ausrc_drivers(void)
{
	return &ausrcl;
}


const struct list *auplay_drivers(void)
{
	return &auplayl;
}


const char *ausrc_name(const struct ausrc *as)
{
	return as ? as->name : NULL;
}


const char *auplay_name(const struct auplay *ap)
{
	return ap ? ap->name : NULL;
}


/** The driver's device list handler, NULL when it has none */
audev_list_h *ausrc_list_handler(const struct ausrc *as)
{
	return as ? as->listh : NULL;
}


audev_list_h *auplay_list_handler(const struct auplay *ap)
{
	return ap ? ap->listh : NULL;
}


/**
 * Open an audio source (core thread)
 *
 * @return 0, ENOENT for an unknown driver, or the driver's errno
 */
/**
 * Samples (all channels) of one period of a stream: the whole frames of one
 * packet time (AUDRV_PTIME_DEFAULT when the packet time is 0)
 *
 * @return The count, 0 when a period holds no whole frame: such a stream
 *         cannot run (a driver would hand out empty periods for ever)
 */
size_t audrv_period_sampc(const struct ausrc_prm *prm)
{
	uint64_t ptime, frames;

	if (!prm || !prm->srate || !prm->ch)
		return 0;

	ptime = prm->ptime ? prm->ptime : AUDRV_PTIME_DEFAULT;
	frames = (uint64_t)prm->srate * ptime / 1000;

	return (size_t)frames * prm->ch;
}


int ausrc_alloc(struct ausrc_st **stp, const char *name,
		struct ausrc_prm *prm, const char *device,
		ausrc_read_h *rh, ausrc_error_h *errh, void *arg)
{
	const struct ausrc *as = ausrc_find(name);

	if (!stp || !prm || !rh)
		return EINVAL;
	if (!as)
		return ENOENT;
	if (!audrv_period_sampc(prm))
		return EINVAL;

	return as->alloch(stp, as, prm, device, rh, errh, arg);
}


int auplay_alloc(struct auplay_st **stp, const char *name,
		 struct auplay_prm *prm, const char *device,
		 auplay_write_h *wh, auplay_error_h *errh, void *arg)
{
	const struct auplay *ap = auplay_find(name);

	if (!stp || !prm || !wh)
		return EINVAL;
	if (!ap)
		return ENOENT;
	if (!audrv_period_sampc(prm))
		return EINVAL;

	return ap->alloch(stp, ap, prm, device, wh, errh, arg);
}


int ausrc_devices(const char *name, struct list *devl)
{
	const struct ausrc *as = ausrc_find(name);

	if (!devl)
		return EINVAL;
	if (!as)
		return ENOENT;

	return as->listh ? as->listh(devl) : 0;
}


int auplay_devices(const char *name, struct list *devl)
{
	const struct auplay *ap = auplay_find(name);

	if (!devl)
		return EINVAL;
	if (!ap)
		return ENOENT;

	return ap->listh ? ap->listh(devl) : 0;
}


static void dev_destructor(void *arg)
{
	struct mediadev *d = (struct mediadev *)arg;

	list_unlink(&d->le);
	mem_deref(d->name);
	mem_deref(d->desc);
}


/**
 * Append a device to a list (the list owns it; flush with list_flush)
 */
int mediadev_add(struct list *devl, const char *name, const char *desc,
		 bool is_default)
{
	struct mediadev *d;
	int err;

	if (!devl || !name)
		return EINVAL;

	d = (struct mediadev *)mem_zalloc(sizeof(*d), dev_destructor);
	if (!d)
		return ENOMEM;

	err  = str_dup(&d->name, name);
	err |= str_dup(&d->desc, desc ? desc : name);
	if (err) {
		mem_deref(d);
		return err;
	}
	d->is_default = is_default;
	list_append(devl, &d->le, d);
	return 0;
}


const struct mediadev *mediadev_default(const struct list *devl)
{
	if (!devl)
		return NULL;
	for (struct le *le = devl->head; le; le = le->next) {
		const struct mediadev *d = (const struct mediadev *)le->data;
		if (d->is_default)
			return d;
	}
	return NULL;
}
