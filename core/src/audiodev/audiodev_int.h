/**
 * @file audiodev_int.h  Internals shared by the audio device files
 *
 * Core thread only.
 */
#pragma once

#include <re.h>
#include "runtime/cmd.h"

/* select.cpp: "selected" {source, player, alert} from the configuration */
int audio_selected_add(struct odict *o);
/* A device list was answered stale: the complete one goes out as the event
   "audio.devices" once the sound server answers (setup.cpp) */
void audiosetup_lists_stale(void);
/* select.cpp: append an object to a JSON array (keys "0", "1", ...) */
int audiodev_item_add(struct odict *arr, struct odict *o);

/* devwatch_known.cpp: the user's decisions ("audio-devices.json") */
void devwatch_known_load(void);
void devwatch_known_close(void);
const char *devwatch_decision(const char *key);
void devwatch_known_seen(const char *key, const char *description);
cmd_h devwatch_cmd_known;
cmd_h devwatch_cmd_decide;

/* devwatch.cpp: a device with this key is in the current list */
bool devwatch_present(const char *key);
/* devwatch.cpp: the system's endpoint list of the last scan, or NULL */
struct MixerList *devwatch_last_list(void);
