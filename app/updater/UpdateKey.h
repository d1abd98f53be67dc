/**
 * @file UpdateKey.h  Whether an update-signature public key can be trusted
 *
 * Plain C++ over OpenSSL, without Qt: the build runs the same check on the
 * key it is configured with, before any program carries it.
 */
#pragma once

#include <cstddef>

/**
 * @param key  The raw Ed25519 public key
 * @param len  Its length [bytes]; anything but 32 is refused
 * @return true when @p key is a canonical Ed25519 point of the large prime
 *         order (no small-order part)
 */
bool updateKeyUsable(const unsigned char *key, size_t len);
