/**
 * @file g711.h  G.711 sample conversion (any thread)
 */
#pragma once

#include <stdint.h>

uint8_t g711_ulaw_enc(int16_t pcm);
int16_t g711_ulaw_dec(uint8_t u);
uint8_t g711_alaw_enc(int16_t pcm);
int16_t g711_alaw_dec(uint8_t a);
