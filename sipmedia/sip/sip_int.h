/**
 * @file sip_int.h  Internal interfaces of the SIP user agent layer
 *
 * Core thread only.
 */

#pragma once

/* The password (or stored HA1 text) stays inside the layer: the REGISTER
 * clients and the other requests that answer challenges read it here. */
const char *account_auth_pass_int(const struct account *acc);

void sipua_log(int level, const char *fmt, ...);

/* The methods we take as requests (the Allow header) */
#define SIPUA_ALLOW "INVITE, ACK, BYE, CANCEL, INFO, OPTIONS, NOTIFY, REFER"
#define SIPUA_SUPPORTED "replaces"

/* A message arrived: its UDP socket takes large datagrams from now on
 * (call_udp.cpp); call_udp_probe() sends one to our own UDP transport so
 * that happens before the first peer's message; call_udp_close() forgets
 * the sockets */
void call_udp_seen(const struct sip_msg *msg);
void call_cancel_reason(const struct sip_msg *msg);
bool call_udp_is_probe(const struct sip_msg *msg);
void call_udp_probe(struct sip *sip);
void call_udp_close(void);

/* A request over UDP that we gave up on is silenced: libre's transaction
 * would retransmit it to its server until its own end (call_udp.cpp) */
void call_udp_branch(char *buf, size_t sz, const struct mbuf *mb);
void call_udp_silence(const struct sa *dst, const char *branch);
