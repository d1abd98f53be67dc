/**
 * @file audio_mods.cpp  The media path's codecs and drivers as modules
 */
#include "audio/audio.h"
#include "audio/audio_mods.h"
#include "audio/mixminus.h"


static int opus_init(void)
{
	return opus_mod_init(audio_media_conf());
}


/* libre's close handlers return an error; ours cannot fail */
#define MOD_CLOSE(name, fn) \
	static int name(void) { fn(); return 0; }

MOD_CLOSE(g711_close, g711_mod_close)
MOD_CLOSE(opus_close, opus_mod_close)
MOD_CLOSE(null_close, audrv_null_close)
MOD_CLOSE(ausine_close, audrv_ausine_close)
MOD_CLOSE(aufile_close, audrv_aufile_close)
MOD_CLOSE(pulse_close, audrv_pulse_close)
MOD_CLOSE(mixminus_close, mixminus_disable)


const struct mod_export exports_g711 = {
	"g711", "audio codec", g711_mod_init, g711_close};
const struct mod_export exports_opus = {
	"opus", "audio codec", opus_init, opus_close};
const struct mod_export exports_null = {
	"null", "audio driver", audrv_null_init, null_close};
const struct mod_export exports_ausine = {
	"ausine", "audio driver", audrv_ausine_init, ausine_close};
const struct mod_export exports_aufile = {
	"aufile", "audio driver", audrv_aufile_init, aufile_close};
const struct mod_export exports_pulse = {
	"pulse", "audio driver", audrv_pulse_init, pulse_close};
const struct mod_export exports_mixminus = {
	"mixminus", "audio mixer", mixminus_enable, mixminus_close};


static const struct mod_export *const all[] = {
	&exports_g711, &exports_opus, &exports_null,
	&exports_ausine, &exports_aufile, &exports_pulse, &exports_mixminus,
};


/**
 * Start the media path with every codec and driver, without a module list:
 * for programs and tests that use the media path on its own.
 *
 * @param conf Configuration, or NULL for the defaults
 *
 * @return 0 if success, otherwise the first error
 */
int audio_media_load_all(const struct conf *conf)
{
	int err = audio_media_init(conf);

	for (size_t i = 0; i < ARRAY_SIZE(all) && !err; i++)
		err = all[i]->init();
	if (err)
		audio_media_unload_all();

	return err;
}


/**
 * Stop what audio_media_load_all() started
 */
void audio_media_unload_all(void)
{
	for (size_t i = ARRAY_SIZE(all); i > 0; i--)
		(void)all[i - 1]->close();
	audio_media_close();
}
