/**
 * @file call_gate.h  Who may start a call: origin, Call-ID and call limit
 *                    checks of a new INVITE, and the unanswered-call limit
 *
 * Core thread only.
 */
#pragma once

#include <re.h>

struct ua;
struct call;

bool call_gate_id_safe(const struct pl *pl);
bool ua_req_check_origin(const struct ua *ua, const struct sip_msg *msg);
bool ua_req_check_server(const struct ua *ua, const struct sip_msg *msg);
bool ua_req_allowed(const struct ua *ua, const struct sip_msg *msg);
bool uag_req_known(const struct sip_msg *msg);
void call_gate_refuse_stranger(const struct sip_msg *msg);
uint64_t call_gate_refused(void);
bool call_gate_new_invite(const struct sip_msg *msg);
void call_gate_ring_start(struct call *call);
