/**
 * @file settings.h  Layered core settings: default, platform, provisioned,
 * user
 *
 * A setting is locked when its provisioned entry has "lock" true or "edit"
 * false; locked settings refuse user values. Core thread only.
 */
#pragma once

#include <re.h>


/** Called after every successful "settings.set" under provisioning */
typedef void (settings_upload_h)(void);

int  settings_init(void);
void settings_close(void);

const struct odict_entry *settings_get(const char *key);
const char *settings_get_str(const char *key);
const struct odict *settings_map(void);
int  settings_set_string(const char *key, const char *text);
int  settings_set(const struct odict *params, const char **codep);
void settings_set_provisioned(const struct odict *prov);
int  settings_pending(struct odict **arrp);
void settings_upload_result(const struct odict *accepted,
			    const struct odict *rejected);
void settings_set_upload_handler(settings_upload_h *uh);
void settings_changed(void);

/** Re-applies what depends on settings; called after every change */
typedef void (settings_changed_h)(void);

/** A part's watch on the settings; static in that part */
struct SettingsWatch {
	struct le le;
	settings_changed_h *h;
};

void settings_watch(struct SettingsWatch *w, settings_changed_h *h);
void settings_unwatch(struct SettingsWatch *w);

#define SETTINGS_FILE "settings-user.json"
