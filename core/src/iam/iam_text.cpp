/**
 * @file iam_text.cpp  Texts of the sign-in: percent-encoding, base64url,
 * the e-mail in a token, parameters of the redirect
 */
#include <string.h>
#include "runtime/json.h"
#include "text.h"
#include "iam.h"


enum {
	EMAIL_MAX = 127,
	IAM_HASH = 16,
	IAM_MAXDEPTH = 8,
};


/**
 * Percent-encode a text: letters, digits, "-", ".", "_" and "~" stay
 *
 * @param pf    Print function
 * @param text  Text (const char *)
 *
 * @return 0 if success, otherwise errorcode
 */
int iam_pct_encode(struct re_printf *pf, const char *text)
{
	int err = 0;

	for (; text && *text && !err; text++) {
		const unsigned char c = (unsigned char)*text;

		if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
		    (c >= '0' && c <= '9') || c == '-' || c == '.' ||
		    c == '_' || c == '~')
			err = re_hprintf(pf, "%c", c);
		else
			err = re_hprintf(pf, "%%%02X", c);
	}

	return err;
}


/**
 * Encode bytes in base64url without "=" padding
 *
 * @param out   Buffer for the text
 * @param size  Its size
 * @param in    Bytes
 * @param len   Their count
 */
void iam_b64url_encode(char *out, size_t size, const uint8_t *in, size_t len)
{
	static const char tab[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
		"abcdefghijklmnopqrstuvwxyz0123456789-_";
	size_t i, n = 0;
	uint32_t v;

	for (i = 0; i + 2 < len && n + 4 < size; i += 3) {
		v = (uint32_t)in[i] << 16 | (uint32_t)in[i+1] << 8 | in[i+2];
		out[n++] = tab[v >> 18 & 63];
		out[n++] = tab[v >> 12 & 63];
		out[n++] = tab[v >> 6 & 63];
		out[n++] = tab[v & 63];
	}
	if (len - i == 1 && n + 2 < size) {
		v = (uint32_t)in[i] << 16;
		out[n++] = tab[v >> 18 & 63];
		out[n++] = tab[v >> 12 & 63];
	}
	else if (len - i == 2 && n + 3 < size) {
		v = (uint32_t)in[i] << 16 | (uint32_t)in[i+1] << 8;
		out[n++] = tab[v >> 18 & 63];
		out[n++] = tab[v >> 12 & 63];
		out[n++] = tab[v >> 6 & 63];
	}

	out[n] = '\0';
}


/**
 * Decode base64url ("-" and "_"), with or without "=" padding
 *
 * @param in   Text
 * @param len  Its length
 * @param out  Buffer for the bytes
 *
 * @return 0 if success, EBADMSG for a character outside the alphabet
 */
int iam_base64url_decode(const char *in, size_t len, struct mbuf *out)
{
	uint32_t acc = 0;
	unsigned bits = 0;
	size_t i;
	int err = 0;

	while (len && in[len - 1] == '=')
		--len;

	for (i = 0; i < len && !err; i++) {
		const char c = in[i];
		uint32_t v;

		if (c >= 'A' && c <= 'Z')
			v = (uint32_t)(c - 'A');
		else if (c >= 'a' && c <= 'z')
			v = (uint32_t)(c - 'a' + 26);
		else if (c >= '0' && c <= '9')
			v = (uint32_t)(c - '0' + 52);
		else if (c == '-')
			v = 62;
		else if (c == '_')
			v = 63;
		else
			return EBADMSG;

		acc = (acc << 6) | v;
		bits += 6;
		if (bits >= 8) {
			bits -= 8;
			err = mbuf_write_u8(out, (uint8_t)(acc >> bits));
		}
	}

	/* one character alone cannot carry a byte */
	if (!err && len % 4 == 1)
		err = EBADMSG;

	return err;
}


/**
 * The "email" member of a JSON Web Token's payload
 *
 * @param token  Access token
 * @param email  Buffer for the address
 * @param size   Its size
 *
 * @return 0 when found, ENOENT when the token is no JWT or has none
 */
int iam_jwt_email(const char *token, char *email, size_t size)
{
	const char *d1, *d2;
	struct odict *o = NULL;
	struct mbuf *mb;
	const char *s;
	int err;

	if (!token || !email || !size)
		return EINVAL;

	d1 = strchr(token, '.');
	d2 = d1 ? strchr(d1 + 1, '.') : NULL;
	if (!d1 || !d2 || strchr(d2 + 1, '.'))
		return ENOENT;

	mb = mbuf_alloc(d2 - d1);
	if (!mb)
		return ENOMEM;

	err = iam_base64url_decode(d1 + 1, (size_t)(d2 - d1 - 1), mb);
	if (!err)
		err = json_decode_object(&o, (const char *)mb->buf, mb->end,
					 IAM_HASH, IAM_MAXDEPTH);
	mem_deref(mb);
	if (err)
		return ENOENT;

	s = odict_string(o, "email");
	if (s && strlen(s) < size && strlen(s) <= EMAIL_MAX)
		str_ncpy(email, s, size);
	else
		err = ENOENT;

	mem_deref(o);
	return err;
}


/**
 * Find a query parameter by name at the start of the text or after "?"
 * or "&"; the value ends at "&", "#" or the end; "+" is a blank and
 * "%XX" a byte
 *
 * @param query  Query text
 * @param name   Parameter name
 * @param buf    Buffer for the decoded value
 * @param size   Its size
 *
 * @return 0 when found, ENOENT when absent, EOVERFLOW when too long
 */
int iam_query_param(const char *query, const char *name, char *buf,
		    size_t size)
{
	const size_t nl = name ? strlen(name) : 0;
	const char *p;

	if (!query || !nl || !buf || !size)
		return EINVAL;

	for (p = query; *p; p++) {
		size_t n = 0;

		if (p != query && p[-1] != '?' && p[-1] != '&')
			continue;
		if (strncmp(p, name, nl) || p[nl] != '=')
			continue;

		for (p += nl + 1; *p && *p != '&' && *p != '#'; p++) {
			char c = *p;

			if (c == '+') {
				c = ' ';
			}
			else if (c == '%' && p[1] && p[2]) {
				int hi = hex_digit(p[1]), lo = hex_digit(p[2]);

				if (hi < 0 || lo < 0)
					return EBADMSG;
				c = (char)(hi << 4 | lo);
				p += 2;
			}

			if (n + 1 >= size)
				return EOVERFLOW;
			buf[n++] = c;
		}

		buf[n] = '\0';
		return 0;
	}

	return ENOENT;
}
