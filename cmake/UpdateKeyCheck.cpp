/**
 * @file UpdateKeyCheck.cpp  The configure step's check of the update signing
 * key: the same test the updater runs on the key before it trusts it.
 *
 * Usage: update_key_check BASE64   (exit 0: usable; 1: refused, one line on
 * standard output saying why)
 */
#include "updater/UpdateKey.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char **argv)
{
	if (argc != 2) {
		std::printf("usage: update_key_check BASE64\n");
		return 1;
	}
	const std::string text = argv[1];
	if (text.size() != 44) {
		std::printf("is %zu characters, not the 44 of 32 bytes in base64\n", text.size());
		return 1;
	}
	unsigned char raw[33] = {};
	const int n = EVP_DecodeBlock(raw, reinterpret_cast<const unsigned char *>(text.data()), int(text.size()));
	/* 44 characters with one '=' decode to 33 bytes, the last one padding;
	 * the text must be the canonical encoding of those 32 bytes. */
	unsigned char back[45] = {};
	if (n != 33 || text[43] != '=' || text[42] == '=' ||
	    EVP_EncodeBlock(back, raw, 32) != 44 || std::memcmp(back, text.data(), 44) != 0) {
		std::printf("is not 32 bytes in canonical base64\n");
		return 1;
	}
	if (!updateKeyUsable(raw, 32)) {
		std::printf("is not a usable Ed25519 public key (not a point of the "
			    "curve, or of small order: a fixed signature would pass)\n");
		return 1;
	}
	std::printf("usable\n");
	return 0;
}
