/**
 * @file signing_key.h  An Ed25519 key pair made at test time, standing for
 * the provider's update-signing key
 */
#pragma once

#include <QByteArray>

#include <openssl/evp.h>

class SigningKey
{
public:
	SigningKey() : m_pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {}
	~SigningKey() { EVP_PKEY_free(m_pkey); }
	SigningKey(const SigningKey &) = delete;
	SigningKey &operator=(const SigningKey &) = delete;

	/** The raw 32-byte public key */
	QByteArray publicKey() const
	{
		unsigned char raw[32];
		size_t len = sizeof(raw);
		EVP_PKEY_get_raw_public_key(m_pkey, raw, &len);
		return QByteArray(reinterpret_cast<char *>(raw), int(len));
	}

	/** A pure Ed25519 signature (64 bytes) over @p msg */
	QByteArray sign(const QByteArray &msg) const
	{
		unsigned char sig[64];
		size_t len = sizeof(sig);
		EVP_MD_CTX *ctx = EVP_MD_CTX_new();
		EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, m_pkey);
		EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char *>(msg.constData()),
			       size_t(msg.size()));
		EVP_MD_CTX_free(ctx);
		return QByteArray(reinterpret_cast<char *>(sig), int(len));
	}

private:
	EVP_PKEY *m_pkey;
};
