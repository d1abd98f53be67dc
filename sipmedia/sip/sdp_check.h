/**
 * @file sdp_check.h  Checks of a peer's SDP that libre's decoder lets pass
 *
 * Any thread (no state).
 */
#pragma once

#include <re.h>

int sdp_check_addresses(const struct mbuf *mb);
