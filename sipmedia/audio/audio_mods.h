/**
 * @file audio_mods.h  The media path's codecs and drivers as modules
 *
 * The module list of the configuration ("module opus", "module pulse", ...)
 * loads these through the library's table of linked-in modules.
 * Core thread only.
 */
#pragma once

#include <re.h>

extern const struct mod_export exports_g711;
extern const struct mod_export exports_opus;
extern const struct mod_export exports_null;
extern const struct mod_export exports_ausine;
extern const struct mod_export exports_aufile;
extern const struct mod_export exports_pulse;
extern const struct mod_export exports_mixminus;
