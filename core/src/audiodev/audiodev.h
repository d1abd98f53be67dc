/**
 * @file audiodev.h  Audio devices: selection of the source, player and
 *                   alert device, the device watcher and the audio setup
 *                   assistant's core
 *
 * Core thread only.
 */
#pragma once

#include <re.h>

struct MixerList;
struct MixerEndpoint;

enum {
	AUDIO_DRIVER_MAX = 15,    /* longest driver name in a command */
	AUDIO_DEVICE_MAX = 127,   /* longest device name in a command */
};

/* Selection: "audio.devices", "audio.select" (module registry) */
int  audio_select_init(void);
void audio_select_close(void);

/**
 * Whether the microphone in use is a headset-type endpoint or sits on the
 * Bluetooth bus (reads the endpoint list)
 *
 * @return false as well when the list cannot be read or nothing matches
 */
bool audio_input_is_headset(void);

/**
 * The capture endpoint in use: the configured source device when the
 * configured source driver is the list's driver, else the list's default
 *
 * @param ml  Endpoint list
 *
 * @return The endpoint (owned by the list), or NULL
 */
const struct MixerEndpoint *
audio_select_mic_endpoint(const struct MixerList *ml);

/* Device watcher: "audio.known", "audio.device_decide", "audio.mic",
   "audio.device" events (module registry) */
int  devwatch_init(void);
void devwatch_close(void);

/** The next tick of the watcher scans even when its turn has not come */
void devwatch_rescan(void);

/* Audio setup assistant: seven commands, three events (module registry) */
int  audiosetup_init(void);
void audiosetup_close(void);

struct play;

/**
 * Play the built-in ring: 3 s of two tones (784 and 987.8 Hz), 3 s of
 * silence, at 48 kHz mono
 *
 * @param playp   Player; release it to stop
 * @param repeat  Rings to play, 0 = endless
 * @param drv     Player driver
 * @param dev     Player device
 * @param fh      Finish handler, or NULL
 * @param arg     Handler argument
 *
 * @return 0 or the player's errno
 */
int audio_ring_builtin(struct play **playp, unsigned repeat, const char *drv,
		       const char *dev, void (*fh)(struct play *, void *),
		       void *arg);
