/**
 * @file contacts.h  Contact books: the personal book of this computer and
 * the provider's shared books in "contacts.json", the contact commands and
 * the number look-ups of do-not-disturb and the keys
 *
 * Core thread only.
 */
#pragma once

#include <re.h>

/* Module life cycle (module registry) */
int  contacts_init(void);
void contacts_close(void);
/* The book is read on a thread at init; this waits until it is loaded.
   Commands and contacts_match_number() wait by themselves; the other
   look-ups see the contacts loaded so far, and the changed handler is
   called when the load is done. */
void contacts_wait_loaded(void);

/** Follows the contacts: called after every change */
typedef void (contacts_changed_h)(void);
void contacts_set_changed_handler(contacts_changed_h *h);

/* Provisioning: each applied configuration ("contacts_seq" enables the
   sync; an empty object when provisioning stops), and a changed or
   forgotten device identity */
void contacts_apply_config(const struct odict *config);
void contacts_reset(void);

/**
 * A held contact
 *
 * @param id  Contact id
 *
 * @return the record (borrowed, valid until the next change), or NULL
 */
const struct odict *contacts_find(const char *id);

/**
 * Whether a phone of some contact matches a number (by its last 10
 * digits)
 *
 * @param number    Number as dialled or received
 * @param favoritep Set true when a matching contact is a favourite
 *                  (optional)
 *
 * @return true when a contact matches
 */
bool contacts_match_number(const char *number, bool *favoritep);

/**
 * An integer attribute of a contact number's overlays, looked up in the
 * device, then the profile, then the user scope
 *
 * @param contact_id  Contact id
 * @param phone_id    Phone id, or NULL for the whole contact
 * @param name        Attribute name ("bw", "sd")
 * @param valp        Returned value
 *
 * @return true when found
 */
bool contacts_overlay_int(const char *contact_id, const char *phone_id,
			  const char *name, int64_t *valp);

typedef void (contacts_overlay_h)(const char *contact_id,
				  const char *phone_id, void *arg);

/* Calls eh once per (contact, phone or NULL) pair that has an overlay in
   some scope and whose contact is held */
void contacts_each_overlay(contacts_overlay_h *eh, void *arg);

/* The server's placements array (borrowed), or NULL */
const struct odict *contacts_placements(void);
