/**
 * @file account_conf.cpp  Reading and checking an account's configuration
 *
 * Every text that ends up in a SIP header or the account line is checked
 * here, before anything is made: a command that fails leaves nothing
 * behind. The checks run in a fixed order, so a configuration with several
 * faults always gets the same error code.
 */
#include <ctype.h>
#include <string.h>
#include "sip/sip_ua.h"
#include "account.h"


/* A member that must be a text when present */
static int opt_text(const struct odict *o, const char *key, const char **sp)
{
	const struct odict_entry *e = odict_lookup(o, key);

	*sp = NULL;
	if (!e)
		return 0;
	if (e->type != ODICT_STRING)
		return EINVAL;

	*sp = e->u.str;
	return 0;
}


static int opt_bool(const struct odict *o, const char *key, bool *vp)
{
	const struct odict_entry *e = odict_lookup(o, key);

	if (!e)
		return 0;
	if (e->type != ODICT_BOOL)
		return EINVAL;

	*vp = e->u.boolean;
	return 0;
}


/* A whole number from 0 to max when present */
static int opt_uint(const struct odict *o, const char *key, uint64_t max,
		    uint64_t *vp)
{
	const struct odict_entry *e = odict_lookup(o, key);

	if (!e)
		return 0;

	if (e->type == ODICT_INT) {
		if (e->u.integer < 0 || (uint64_t)e->u.integer > max)
			return EINVAL;
		*vp = (uint64_t)e->u.integer;
		return 0;
	}

	if (e->type == ODICT_DOUBLE && e->u.dbl >= 0 &&
	    e->u.dbl <= (double)max && e->u.dbl == (double)(uint64_t)e->u.dbl) {
		*vp = (uint64_t)e->u.dbl;
		return 0;
	}

	return EINVAL;
}


/* CR or LF would start a new header line */
static bool has_any(const char *s, const char *set)
{
	return s && strpbrk(s, set) != NULL;
}


/**
 * Check a SIP URI text as it may appear between angle brackets
 *
 * @param s  Text
 *
 * @return true for a non-empty text of '!'..'~' without '<', '>', '"', '\'
 *         that decodes as a sip: or sips: URI
 */
bool account_uri_valid(const char *s)
{
	return sipua_uri_valid(s);
}


/** One optional '+', then 1 to 20 digits */
bool account_caller_id_valid(const char *s)
{
	size_t n = 0;

	if (!s)
		return false;
	if (*s == '+')
		++s;

	for (; *s; s++, n++) {
		if (!isdigit((unsigned char)*s))
			return false;
	}

	return n >= 1 && n <= 20;
}


static bool ten_digits(const char *s)
{
	size_t n = 0;

	for (; s && *s; s++, n++) {
		if (!isdigit((unsigned char)*s))
			return false;
	}

	return n == 10;
}


/**
 * Copy the caller ids that pass: objects whose number has exactly 10
 * digits, the first 4 of them, in input order
 *
 * @param arrp  Returned array (empty when none passed)
 * @param in    Input array, or NULL
 *
 * @return 0 if success, otherwise errorcode
 */
int account_caller_ids_copy(struct odict **arrp, const struct odict *in)
{
	struct odict *arr = NULL;
	struct le *le;
	unsigned n = 0;
	int err;

	if (!arrp)
		return EINVAL;

	err = odict_alloc(&arr, 4);
	if (err)
		return err;

	for (le = in ? in->lst.head : NULL;
	     le && n < ACCOUNT_CALLER_IDS_MAX; le = le->next) {
		const struct odict_entry *e =
			(const struct odict_entry *)le->data;
		const struct odict *c;
		const struct odict_entry *x;
		struct odict *row = NULL;
		char key[8];
		bool flag;

		if (e->type != ODICT_OBJECT)
			continue;
		c = e->u.odict;
		if (!ten_digits(odict_string(c, "number")))
			continue;

		err = odict_alloc(&row, 8);
		if (err)
			break;

		err = odict_entry_add(row, "number", ODICT_STRING,
				      odict_string(c, "number"));
		flag = false;
		(void)odict_get_boolean(c, &flag, "main");
		err |= odict_entry_add(row, "main", ODICT_BOOL, flag);
		flag = false;
		(void)odict_get_boolean(c, &flag, "e911");
		err |= odict_entry_add(row, "e911", ODICT_BOOL, flag);
		x = odict_lookup(c, "address");
		if (x && x->type == ODICT_STRING)
			err |= odict_entry_add(row, "address", ODICT_STRING,
					       x->u.str);
		x = odict_lookup(c, "label");
		if (x && x->type == ODICT_STRING)
			err |= odict_entry_add(row, "label", ODICT_STRING,
					       x->u.str);

		(void)re_snprintf(key, sizeof(key), "%u", n);
		if (!err)
			err = odict_entry_add(arr, key, ODICT_OBJECT, row);
		mem_deref(row);
		if (err)
			break;
		++n;
	}

	if (err)
		mem_deref(arr);
	else
		*arrp = arr;

	return err;
}


/* The codecs the media library offers: name, rate, channels */
static const struct {
	const char *name;
	uint32_t srate;
	uint8_t ch;
} known_codecs[] = {
	{"opus", 48000, 2},
	{"PCMU", 8000, 1},
	{"PCMA", 8000, 1},
};


static bool codec_name_valid(const char *s)
{
	if (!str_isset(s))
		return false;

	for (; *s; s++) {
		if (!isalnum((unsigned char)*s) && !strchr("/._-", *s))
			return false;
	}

	return true;
}


/* The codec list text: "name/rate/ch" per name, joined by ',' */
static int codec_list(char *buf, size_t size, const struct odict *arr)
{
	struct le *le;
	size_t len = 0;

	buf[0] = '\0';

	for (le = arr->lst.head; le; le = le->next) {
		const struct odict_entry *e =
			(const struct odict_entry *)le->data;
		const char *sep = len ? "," : "";
		int n = -1;

		if (e->type != ODICT_STRING || !codec_name_valid(e->u.str))
			return EINVAL;

		if (strchr(e->u.str, '/')) {
			n = re_snprintf(buf + len, size - len, "%s%s", sep,
					e->u.str);
		}
		else {
			size_t i;

			for (i = 0; i < ARRAY_SIZE(known_codecs); i++) {
				if (!str_casecmp(known_codecs[i].name,
						 e->u.str))
					break;
			}
			if (i == ARRAY_SIZE(known_codecs))
				return ENOENT;

			n = re_snprintf(buf + len, size - len, "%s%s/%u/%u",
					sep, known_codecs[i].name,
					known_codecs[i].srate,
					(unsigned)known_codecs[i].ch);
		}

		/* re_snprintf gives -1 when the text does not fit */
		if (n < 0 || (size_t)n >= size - len)
			return E2BIG;
		len += (size_t)n;
	}

	return 0;
}


static bool all_hex(const char *s)
{
	for (; *s; s++) {
		if (!isxdigit((unsigned char)*s))
			return false;
	}

	return true;
}


/**
 * Read and check an AccountConfig object
 *
 * @param conf    Returned configuration (texts point into o)
 * @param o       The object of member "account"
 * @param exists  Tells whether an account id is taken, or NULL
 * @param codep   Error code out: "invalid", "exists", "unknown_codec"
 *
 * @return 0 if success, EINVAL for a bad member, EEXIST for a taken id
 */
int account_conf_parse(struct account_conf *conf, const struct odict *o,
		       bool (*exists)(const char *id), const char **codep)
{
	const struct odict_entry *e;
	const char *code = "invalid";
	uint64_t num;
	int err = EINVAL;

	if (!conf || !o)
		goto out;

	memset(conf, 0, sizeof(*conf));
	conf->expires = ACCOUNT_DEFAULT_EXPIRES;
	conf->reg = true;
	conf->rtcp_mux = true;

	if (opt_text(o, "id", &conf->id) || !str_isset(conf->id) ||
	    opt_text(o, "uri", &conf->uri) || !account_uri_valid(conf->uri))
		goto out;

	if (exists && exists(conf->id)) {
		code = "exists";
		err = EEXIST;
		goto out;
	}

	if (opt_text(o, "proxy", &conf->proxy) ||
	    opt_text(o, "proxy2", &conf->proxy2) ||
	    opt_text(o, "transport", &conf->transport) ||
	    opt_text(o, "media_encryption", &conf->mencid))
		goto out;
	if (conf->proxy && !account_uri_valid(conf->proxy))
		goto out;
	if (conf->proxy2 &&
	    (!conf->proxy || !account_uri_valid(conf->proxy2)))
		goto out;
	if (conf->transport && str_casecmp(conf->transport, "udp") &&
	    str_casecmp(conf->transport, "tcp") &&
	    str_casecmp(conf->transport, "tls"))
		goto out;
	if (conf->mencid) {
		if (!str_casecmp(conf->mencid, "none"))
			conf->mencid = NULL;
		else if (str_casecmp(conf->mencid, "srtp") &&
			 str_casecmp(conf->mencid, "srtp-mand") &&
			 str_casecmp(conf->mencid, "dtls_srtp"))
			goto out;
	}

	e = odict_lookup(o, "codecs");
	if (e) {
		if (e->type != ODICT_ARRAY ||
		    codec_list(conf->codecs, sizeof(conf->codecs),
			       e->u.odict)) {
			code = "unknown_codec";
			goto out;
		}
	}

	num = conf->expires;
	if (opt_uint(o, "expires", UINT32_MAX, &num))
		goto out;
	conf->expires = (uint32_t)num;

	num = 0;
	if (opt_uint(o, "line", UINT32_MAX, &num))
		goto out;
	conf->line = num > ACCOUNT_LINE_MAX ? 0 : (uint32_t)num;

	if (opt_bool(o, "register", &conf->reg) ||
	    opt_bool(o, "rtcp_mux", &conf->rtcp_mux))
		goto out;

	/* texts of SIP headers: a CR or LF would end the header and start
	   another; the display name is sent between double quotes */
	if (opt_text(o, "display_name", &conf->display_name) ||
	    has_any(conf->display_name, "\r\n\""))
		goto out;
	if (opt_text(o, "auth_user", &conf->auth_user) ||
	    has_any(conf->auth_user, "\r\n"))
		goto out;

	if (opt_text(o, "caller_id", &conf->caller_id))
		goto out;
	if (conf->caller_id && !account_caller_id_valid(conf->caller_id))
		goto out;

	if (opt_text(o, "password", &conf->password) ||
	    opt_text(o, "ha1", &conf->ha1) ||
	    opt_text(o, "ha1_algorithm", &conf->ha1_alg))
		goto out;
	if (has_any(conf->password, "\r\n"))
		goto out;
	if (conf->password && !strncasecmp(conf->password, "ha1:", 4))
		goto out;

	if (conf->ha1) {
		size_t want;

		if (conf->password || !str_isset(conf->ha1) ||
		    !all_hex(conf->ha1))
			goto out;

		if (!conf->ha1_alg || !str_casecmp(conf->ha1_alg, "md5")) {
			conf->ha1_alg = "md5";
			want = 32;
		}
		else if (!str_casecmp(conf->ha1_alg, "sha-256")) {
			conf->ha1_alg = "sha-256";
			want = 64;
		}
		else {
			goto out;
		}

		if (strlen(conf->ha1) != want)
			goto out;
	}

	e = odict_lookup(o, "caller_ids");
	if (e && e->type == ODICT_ARRAY)
		conf->caller_ids = e->u.odict;
	else if (e)
		goto out;

	err = 0;
	code = NULL;

 out:
	if (codep)
		*codep = code;

	return err;
}
