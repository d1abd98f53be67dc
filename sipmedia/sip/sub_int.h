/**
 * @file sub_int.h  Internal interfaces of the subscription layer
 *
 * Core thread only.
 */
#pragma once

int  evsub_layer_init(struct sip *sip);
void evsub_layer_close(void);
struct sip *evsub_sip(void);
bool evsub_ua_alive(const struct ua *ua);
int  evsub_first_hop(const struct ua *ua, char **routep, struct uri *dst,
		     bool *dstp);
void evsub_ua_gone(const struct ua *ua);
void evsub_server_silent(struct ua *ua);
