/**
 * @file account.cpp  SIP account: address of record, credentials, servers
 *
 * An account is made from an account line, "[name] <sip:user@host[;uri
 * params]>[;account params]", and completed through its setters. Texts that
 * end up in SIP headers are checked on the way in: none may carry CR or LF
 * (that would start a new header), a display name no double quote, and an
 * auth user neither double quote nor backslash (it is sent quoted).
 */
#include <re.h>
#include <ctype.h>
#include <string.h>
#include "sip/sip_ua.h"
#include "sip/sip_int.h"


enum {
	DEFAULT_REGINT = 3600,   /* [s] */
};

struct account {
	char *line;        /* the account line; luri points into it */
	struct uri luri;
	char *aor;         /* scheme:user@host[:port]               */
	char *dname;
	char *auth_user;
	char *auth_pass;
	char *outboundv[2];
	char *mencid;
	char *codecs;
	char *cparams;     /* Contact URI parameters (push)          */
	char *uuid;        /* instance UUID                          */
	char *reg_callid;  /* preset REGISTER Call-ID                */
	enum sip_transp tp;
	uint32_t regint;   /* [s]; 0 means no REGISTER               */
	unsigned server;   /* preferred server index                 */
	bool failover;
	bool rtcp_mux;
};


static void destructor(void *arg)
{
	struct account *acc = (struct account *)arg;

	mem_deref(acc->line);
	mem_deref(acc->aor);
	mem_deref(acc->dname);
	mem_deref(acc->auth_user);
	mem_deref(acc->auth_pass);
	mem_deref(acc->outboundv[0]);
	mem_deref(acc->outboundv[1]);
	mem_deref(acc->mencid);
	mem_deref(acc->codecs);
	mem_deref(acc->cparams);
	mem_deref(acc->uuid);
	mem_deref(acc->reg_callid);
}


static bool has_any(const char *s, const char *set)
{
	return s && strpbrk(s, set) != NULL;
}


/* Replace an optional text: NULL or "" clears it */
static int set_text(char **dst, const char *src)
{
	char *s = NULL;
	int err;

	if (str_isset(src)) {
		err = str_dup(&s, src);
		if (err)
			return err;
	}

	mem_deref(*dst);
	*dst = s;
	return 0;
}


/**
 * Whether a text is a sip: or sips: URI that may go between angle brackets
 * in a header: printable ASCII without blanks, quotes, backslashes or angle
 * brackets
 *
 * @param s  URI text
 *
 * @return true if valid
 */
bool sipua_uri_valid(const char *s)
{
	struct uri uri;
	struct pl pl;

	if (!str_isset(s))
		return false;

	for (const char *p = s; *p; p++) {
		if (*p < '!' || *p > '~' || strchr("<>\"\\", *p))
			return false;
	}

	pl_set_str(&pl, s);
	if (uri_decode(&uri, &pl))
		return false;

	return !pl_strcasecmp(&uri.scheme, "sip") ||
		!pl_strcasecmp(&uri.scheme, "sips");
}


static enum sip_transp transp_decode(const struct pl *pl)
{
	if (!pl_strcasecmp(pl, "udp"))
		return SIP_TRANSP_UDP;
	if (!pl_strcasecmp(pl, "tcp"))
		return SIP_TRANSP_TCP;
	if (!pl_strcasecmp(pl, "tls"))
		return SIP_TRANSP_TLS;

	return SIP_TRANSP_NONE;
}


/* Account parameters after the address: each goes through its setter, so
 * the same checks apply. The first error is kept. */
static int line_params(struct account *acc, const struct pl *params)
{
	struct pl v;
	char *s = NULL;
	int err = 0;

	static const char *names[] = {
		"auth_user", "auth_pass", "outbound", "outbound2", "regint",
		"mediaenc", "audio_codecs", "rtcp_mux",
	};

	for (size_t i = 0; i < ARRAY_SIZE(names) && !err; i++) {
		if (msg_param_decode(params, names[i], &v))
			continue;

		if (pl_isset(&v) && v.p[0] == '"' && v.l >= 2) {
			v.p++;
			v.l -= 2;
		}

		err = pl_strdup(&s, &v);
		if (err)
			break;

		switch (i) {
		case 0: err = account_set_auth_user(acc, s); break;
		case 1: err = account_set_auth_pass(acc, s); break;
		case 2: err = account_set_outbound(acc, s, 0); break;
		case 3: err = account_set_outbound(acc, s, 1); break;
		case 4: err = account_set_regint(acc, pl_u32(&v)); break;
		case 5: err = account_set_mediaenc(acc, s); break;
		case 6: err = account_set_audio_codecs(acc, s); break;
		case 7: err = account_set_rtcp_mux(acc,
						   !pl_strcasecmp(&v, "yes"));
			break;
		}

		s = (char *)mem_deref(s);
	}

	return err;
}


/**
 * Allocate an account from its account line
 *
 * @param accp  Pointer to allocated account
 * @param line  "[name] <sip:user@host[;transport=x]>[;param=value...]"
 *
 * @return 0 if success, EINVAL for a line that is not a usable SIP address
 */
int account_alloc(struct account **accp, const char *line)
{
	struct account *acc;
	struct sip_addr addr;
	struct pl pl, tp;
	char *dname = NULL;
	int err;

	if (!accp || !str_isset(line) || has_any(line, "\r\n"))
		return EINVAL;

	acc = (struct account *)mem_zalloc(sizeof(*acc), destructor);
	if (!acc)
		return ENOMEM;

	acc->regint = DEFAULT_REGINT;
	acc->rtcp_mux = true;
	acc->tp = SIP_TRANSP_NONE;

	err = str_dup(&acc->line, line);
	if (err)
		goto out;

	pl_set_str(&pl, acc->line);
	if (sip_addr_decode(&addr, &pl) ||
	    (pl_strcasecmp(&addr.uri.scheme, "sip") &&
	     pl_strcasecmp(&addr.uri.scheme, "sips")) ||
	    !pl_isset(&addr.uri.user) || !pl_isset(&addr.uri.host)) {
		err = EINVAL;
		goto out;
	}

	acc->luri = addr.uri;

	if (!msg_param_decode(&addr.uri.params, "transport", &tp)) {
		acc->tp = transp_decode(&tp);
		if (acc->tp == SIP_TRANSP_NONE) {
			err = EINVAL;
			goto out;
		}
	}

	/* sips needs a secure first hop */
	if (!pl_strcasecmp(&addr.uri.scheme, "sips")) {
		if (acc->tp != SIP_TRANSP_NONE && acc->tp != SIP_TRANSP_TLS) {
			err = EINVAL;
			goto out;
		}
		acc->tp = SIP_TRANSP_TLS;
	}

	if (addr.uri.port)
		err = re_sdprintf(&acc->aor, "%r:%r@%r:%u", &addr.uri.scheme,
				  &addr.uri.user, &addr.uri.host,
				  addr.uri.port);
	else
		err = re_sdprintf(&acc->aor, "%r:%r@%r", &addr.uri.scheme,
				  &addr.uri.user, &addr.uri.host);
	if (err)
		goto out;

	if (pl_isset(&addr.dname)) {
		err = pl_strdup(&dname, &addr.dname);
		if (!err)
			err = account_set_display_name(acc, dname);
		mem_deref(dname);
		if (err)
			goto out;
	}

	err = line_params(acc, &addr.params);

 out:
	if (err)
		mem_deref(acc);
	else
		*accp = acc;

	return err;
}


/**
 * Set the display name
 *
 * @param acc    Account
 * @param dname  Display name; NULL or "" clears it
 *
 * @return 0 if success, EINVAL for CR, LF or a double quote
 */
int account_set_display_name(struct account *acc, const char *dname)
{
	if (!acc || has_any(dname, "\r\n\""))
		return EINVAL;

	return set_text(&acc->dname, dname);
}


/**
 * Set the digest user name
 *
 * @param acc   Account
 * @param user  User name; NULL or "" clears it (the AOR user is used)
 *
 * @return 0 if success, EINVAL for CR, LF, a double quote or a backslash
 */
int account_set_auth_user(struct account *acc, const char *user)
{
	if (!acc || has_any(user, "\r\n\"\\"))
		return EINVAL;

	return set_text(&acc->auth_user, user);
}


/**
 * Set the password, or a stored HA1 as "ha1:md5:<32 hex>" or
 * "ha1:sha-256:<64 hex>"
 *
 * @param acc   Account
 * @param pass  Password; NULL or "" clears it
 *
 * @return 0 if success, EINVAL for CR or LF
 */
int account_set_auth_pass(struct account *acc, const char *pass)
{
	if (!acc || has_any(pass, "\r\n"))
		return EINVAL;

	return set_text(&acc->auth_pass, pass);
}


/**
 * Set an outbound proxy
 *
 * @param acc  Account
 * @param ob   Proxy URI ("sip:host[:port][;transport=x]"); NULL or "" clears
 * @param ix   0 primary, 1 backup
 *
 * @return 0 if success, EINVAL for an index above 1 or a bad URI
 */
int account_set_outbound(struct account *acc, const char *ob, unsigned ix)
{
	if (!acc || ix > 1)
		return EINVAL;

	if (str_isset(ob) && !sipua_uri_valid(ob))
		return EINVAL;

	return set_text(&acc->outboundv[ix], ob);
}


/**
 * Set the registration interval
 *
 * @param acc     Account
 * @param regint  Interval [s]; 0 means the account does not register
 *
 * @return 0 if success, otherwise errorcode
 */
int account_set_regint(struct account *acc, uint32_t regint)
{
	if (!acc)
		return EINVAL;

	acc->regint = regint;
	return 0;
}


/**
 * Set the media encryption
 *
 * @param acc     Account
 * @param mencid  "srtp", "srtp-mand", "dtls_srtp"; NULL or "" for none
 *
 * @return 0 if success, ENOTSUP for another name
 */
int account_set_mediaenc(struct account *acc, const char *mencid)
{
	if (!acc)
		return EINVAL;

	if (str_isset(mencid) && str_casecmp(mencid, "srtp") &&
	    str_casecmp(mencid, "srtp-mand") &&
	    str_casecmp(mencid, "dtls_srtp"))
		return ENOTSUP;

	return set_text(&acc->mencid, mencid);
}


/**
 * Set the audio codec list the media side offers
 *
 * @param acc     Account
 * @param codecs  Comma-separated "name/rate/channels" list; NULL or "" for
 *                the library's codecs
 *
 * @return 0 if success, EINVAL for CR or LF
 */
int account_set_audio_codecs(struct account *acc, const char *codecs)
{
	if (!acc || has_any(codecs, "\r\n"))
		return EINVAL;

	return set_text(&acc->codecs, codecs);
}


int account_set_rtcp_mux(struct account *acc, bool value)
{
	if (!acc)
		return EINVAL;

	acc->rtcp_mux = value;
	return 0;
}


/**
 * Switch failover between the two servers on or off
 *
 * @param acc  Account
 * @param on   True for on; off also makes the primary preferred again
 *
 * @return 0 if success, EINVAL without account
 */
int account_set_failover(struct account *acc, bool on)
{
	if (!acc)
		return EINVAL;

	acc->failover = on;
	if (!on)
		acc->server = 0;

	return 0;
}


/**
 * Choose the server new requests go through
 *
 * @param acc  Account
 * @param ix   0 primary, 1 backup
 *
 * @return 0 if success, EINVAL for an index above 1 or a missing backup
 */
int account_set_server(struct account *acc, unsigned ix)
{
	if (!acc || ix > 1 || (ix == 1 && !acc->outboundv[1]))
		return EINVAL;

	acc->server = ix;
	return 0;
}


/**
 * Set the Contact URI parameters of every REGISTER
 *
 * @param acc     Account
 * @param params  "name=value;..." without the leading ';'; NULL or ""
 *                clears them
 *
 * @return 0 if success, EINVAL for characters a URI cannot hold here
 */
int account_set_contact_params(struct account *acc, const char *params)
{
	if (!acc)
		return EINVAL;

	for (const char *p = params; p && *p; p++) {
		if (*p < '!' || *p > '~' || strchr("<>\"\\,", *p))
			return EINVAL;
	}

	return set_text(&acc->cparams, params);
}


/**
 * Set the instance UUID ("+sip.instance" of the Contact)
 *
 * @param acc   Account
 * @param uuid  8-4-4-4-12 hexadecimal digits; NULL or "" clears it
 *
 * @return 0 if success, EINVAL for another form
 */
int account_set_instance_uuid(struct account *acc, const char *uuid)
{
	if (!acc)
		return EINVAL;

	if (str_isset(uuid)) {
		if (str_len(uuid) != 36)
			return EINVAL;
		for (size_t i = 0; i < 36; i++) {
			bool dash = i == 8 || i == 13 || i == 18 || i == 23;
			if (dash ? uuid[i] != '-' : !isxdigit(uuid[i]))
				return EINVAL;
		}
	}

	return set_text(&acc->uuid, uuid);
}


/**
 * Preset the REGISTER Call-ID
 *
 * @param acc     Account
 * @param callid  Call-ID; NULL or "" clears it
 *
 * @return 0 if success, EINVAL for characters a Call-ID cannot hold
 */
int account_set_reg_callid(struct account *acc, const char *callid)
{
	if (!acc)
		return EINVAL;

	for (const char *p = callid; p && *p; p++) {
		if (*p < '!' || *p > '~')
			return EINVAL;
	}

	return set_text(&acc->reg_callid, callid);
}


const char *account_aor(const struct account *acc)
{
	return acc ? acc->aor : NULL;
}


const struct uri *account_luri(const struct account *acc)
{
	return acc ? &acc->luri : NULL;
}


const char *account_display_name(const struct account *acc)
{
	return acc ? acc->dname : NULL;
}


/** The digest user, or NULL when the user of the AOR is used */
const char *account_auth_user(const struct account *acc)
{
	return acc ? acc->auth_user : NULL;
}


/* The password itself stays inside the library. */
bool account_has_auth_pass(const struct account *acc)
{
	return acc ? acc->auth_pass != NULL : false;
}


const char *account_auth_pass_int(const struct account *acc)
{
	return acc ? acc->auth_pass : NULL;
}


const char *account_outbound(const struct account *acc, unsigned ix)
{
	return acc && ix < 2 ? acc->outboundv[ix] : NULL;
}


uint32_t account_regint(const struct account *acc)
{
	return acc ? acc->regint : 0;
}


const char *account_mediaenc(const struct account *acc)
{
	return acc ? acc->mencid : NULL;
}


const char *account_audio_codecs(const struct account *acc)
{
	return acc ? acc->codecs : NULL;
}


bool account_rtcp_mux(const struct account *acc)
{
	return acc ? acc->rtcp_mux : false;
}


bool account_failover(const struct account *acc)
{
	return acc ? acc->failover : false;
}


unsigned account_server(const struct account *acc)
{
	return acc ? acc->server : 0;
}


const char *account_contact_params(const struct account *acc)
{
	return acc ? acc->cparams : NULL;
}


const char *account_instance_uuid(const struct account *acc)
{
	return acc ? acc->uuid : NULL;
}


const char *account_reg_callid(const struct account *acc)
{
	return acc ? acc->reg_callid : NULL;
}


/** The account's transport, SIP_TRANSP_NONE when it names none */
enum sip_transp account_transport(const struct account *acc)
{
	return acc ? acc->tp : SIP_TRANSP_NONE;
}


/**
 * Complete a dialled text into a SIP URI of the account's domain
 *
 * @param acc   Account
 * @param strp  Pointer to the allocated URI text
 * @param uri   Dialled text: a URI, "user" or "user@host"
 *
 * @return 0 if success, otherwise errorcode
 */
int account_uri_complete_strdup(const struct account *acc, char **strp,
				const struct pl *uri)
{
	struct pl host;
	size_t i = 0;

	if (!acc || !strp || !pl_isset(uri))
		return EINVAL;

	/* a scheme: a letter, then letters, digits, '+', '-', '.', then ':' */
	while (i < uri->l && (isalpha((unsigned char)uri->p[i]) ||
			      (i && (isdigit((unsigned char)uri->p[i]) ||
				     strchr("+-.", uri->p[i])))))
		++i;
	if (i && i < uri->l && uri->p[i] == ':')
		return pl_strdup(strp, uri);

	host = acc->luri.host;
	if (pl_strchr(uri, '@'))
		return re_sdprintf(strp, "%r:%r", &acc->luri.scheme, uri);

	if (acc->luri.port)
		return re_sdprintf(strp, "%r:%r@%r:%u", &acc->luri.scheme,
				   uri, &host, acc->luri.port);

	return re_sdprintf(strp, "%r:%r@%r", &acc->luri.scheme, uri, &host);
}
