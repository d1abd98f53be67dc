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
