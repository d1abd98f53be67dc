/**
 * @file endtone.cpp  End-of-call tone, keypad tones and call-waiting beep
 */
#include <string.h>

#include <initializer_list>

#include <re.h>

#include "audio/audio.h"
#include "audio/endtone.h"

/* A finished tone's player is let go this long after its last samples were
 * handed to the device, which then still has them to play */
enum { WAIT_REPEAT = 120, RELEASE_MS = 500 };

/* First-in first-out lists of call ids: a full list drops its oldest */
struct idlist {
	char id[ENDTONE_LIST_MAX][ENDTONE_ID_MAX];
	unsigned n;
};

static struct {
	struct idlist eligible;
	struct idlist suppressed;
	struct play *end, *key, *wait;
	struct tmr release;
	endtone_policy_h *policyh;
	void *arg;
} et;


static int find(const struct idlist *l, const char *id)
{
	for (unsigned i = 0; i < l->n; i++)
		if (!strcmp(l->id[i], id))
			return (int)i;
	return -1;
}


static void add(struct idlist *l, const char *id)
{
	if (!str_isset(id) || find(l, id) >= 0)
		return;

	if (l->n == ENDTONE_LIST_MAX) {
		memmove(l->id[0], l->id[1],
			(ENDTONE_LIST_MAX - 1) * ENDTONE_ID_MAX);
		l->n--;
	}
	str_ncpy(l->id[l->n++], id, ENDTONE_ID_MAX);
}


/* true when it was there */
static bool take(struct idlist *l, const char *id)
{
	int i = str_isset(id) ? find(l, id) : -1;

	if (i < 0)
		return false;

	memmove(l->id[i], l->id[i + 1],
		(l->n - (unsigned)i - 1) * ENDTONE_ID_MAX);
	l->n--;
	return true;
}


/* A player that has played its tone goes on playing silence, waking every
 * frame and holding the sound device open, until it is released */
static void release_finished(void *arg)
{
	(void)arg;

	for (struct play **pp : {&et.end, &et.key, &et.wait}) {
		if (*pp && play_finished(*pp))
			*pp = (struct play *)mem_deref(*pp);
	}
}


static void tone_finished(struct play *p, void *arg)
{
	(void)p;
	(void)arg;

	tmr_start(&et.release, RELEASE_MS, release_finished, NULL);
}


static int play_once(struct play **pp, const int16_t *v, size_t n,
		     unsigned repeat)
{
	const struct audio_conf *cfg = audio_config();

	*pp = (struct play *)mem_deref(*pp);
	return play_tone(pp, v, n, TONE_SRATE, 1, repeat, cfg->play_mod,
			 cfg->play_dev, tone_finished, NULL);
}


void endtone_set_policy(endtone_policy_h *h, void *arg)
{
	et.policyh = h;
	et.arg = arg;
}


/**
 * A call reached "established": its end may sound
 */
void endtone_call_established(const char *call)
{
	add(&et.eligible, call);
}


/**
 * A call this program ends itself (transfer, redirect, conference, test):
 * its end stays silent
 */
void endtone_suppress(const char *call)
{
	add(&et.suppressed, call);
}


/**
 * The program's own ending of a call did not happen (a transfer that
 * failed): its end sounds again like any other
 */
void endtone_unsuppress(const char *call)
{
	(void)take(&et.suppressed, call);
}


/**
 * Decide and play the end-of-call tone
 *
 * @param call Call id
 *
 * @return true when the tone plays
 */
bool endtone_call_ended(const char *call)
{
	int16_t v[ENDTONE_SAMPC];

	const bool eligible = take(&et.eligible, call);
	const bool suppressed = take(&et.suppressed, call);

	if (!eligible || suppressed)
		return false;
	if (et.policyh && !et.policyh(call, et.arg))
		return false;

	tone_end_build(v);
	int err = play_once(&et.end, v, ENDTONE_SAMPC, 1);
	if (err) {
		au_warning("endtone: %m\n", err);
		return false;
	}

	au_info("endtone: %s ended\n", call);
	return true;
}


/**
 * Play a keypad tone of 120 ms
 *
 * @param key   One of "123456789*0#"
 * @param level "loud", "medium" or soft
 *
 * @return 0, EINVAL or the player's error
 */
int endtone_key_tone(const char *key, const char *level)
{
	int16_t v[KEYTONE_SAMPC];

	int err = tone_key_build(v, key, level);
	if (err)
		return err;

	return play_once(&et.key, v, KEYTONE_SAMPC, 1);
}


/**
 * Start or stop the call-waiting beep (two beeps every 5 s, 10 minutes at
 * most)
 */
int endtone_wait_tone(bool on)
{
	const bool running = et.wait && !play_finished(et.wait);

	if (!on) {
		if (running)
			au_info("endtone: call waiting beep off\n");
		et.wait = (struct play *)mem_deref(et.wait);
		return 0;
	}

	if (running)
		return 0;

	au_info("endtone: call waiting beep on\n");

	int16_t *v = (int16_t *)mem_alloc(WAITTONE_SAMPC * 2, NULL);
	if (!v)
		return ENOMEM;
	tone_wait_build(v);
	int err = play_once(&et.wait, v, WAITTONE_SAMPC, WAIT_REPEAT);
	mem_deref(v);
	if (err)
		au_warning("endtone: wait tone: %m\n", err);
	return err;
}


void endtone_close(void)
{
	tmr_cancel(&et.release);
	et.end = (struct play *)mem_deref(et.end);
	et.key = (struct play *)mem_deref(et.key);
	et.wait = (struct play *)mem_deref(et.wait);
	memset(&et.eligible, 0, sizeof(et.eligible));
	memset(&et.suppressed, 0, sizeof(et.suppressed));
}
