/**
 * @file httpc_url.cpp  URLs of the HTTP and WebSocket clients
 */
#include <string.h>
#include <strings.h>
#include "baresip.h"
#include "http/httpc.h"


/**
 * True for the hosts plain http may reach
 *
 * @param host  Host text without brackets
 *
 * @return true for "127.0.0.1", "::1" and "localhost" (any case)
 */
bool httpc_host_loopback(const char *host)
{
	if (!host)
		return false;

	return !strcmp(host, "127.0.0.1") || !strcmp(host, "::1") ||
		!str_casecmp(host, "localhost");
}


/**
 * Split an absolute URL
 *
 * @param url        Returned parts (path points into text)
 * @param text       URL text
 * @param websocket  Take ws/wss instead of http/https
 *
 * @return 0 if success, EINVAL for anything that is not such a URL
 */
int httpc_url_decode(struct httpc_url *url, const char *text, bool websocket)
{
	const char *p, *hs, *he, *end;
	size_t n;
	uint32_t port = 0;

	if (!url || !text)
		return EINVAL;

	memset(url, 0, sizeof(*url));

	if (!strncasecmp(text, websocket ? "wss://" : "https://",
			 websocket ? 6 : 8)) {
		url->secure = true;
		p = text + (websocket ? 6 : 8);
	}
	else if (!strncasecmp(text, websocket ? "ws://" : "http://",
			      websocket ? 5 : 7)) {
		p = text + (websocket ? 5 : 7);
	}
	else
		return EINVAL;

	for (end = p; *end; end++) {
		const unsigned char ch = (unsigned char)*end;

		if (ch <= ' ' || ch == 0x7f)
			return EINVAL;
	}

	/* authority ends at the path, query or fragment */
	end = p + strcspn(p, "/?#");
	if (end == p)
		return EINVAL;
	if (memchr(p, '@', (size_t)(end - p)))
		return EINVAL;   /* no credentials in URLs */

	if (*p == '[') {
		hs = p + 1;
		he = (const char *)memchr(hs, ']', (size_t)(end - hs));
		if (!he)
			return EINVAL;
		p = he + 1;
	}
	else {
		hs = p;
		he = (const char *)memchr(hs, ':', (size_t)(end - hs));
		if (!he)
			he = end;
		p = he;
	}

	n = (size_t)(he - hs);
	if (!n || n > HTTPC_HOST_MAX)
		return EINVAL;
	memcpy(url->host, hs, n);
	url->host[n] = '\0';

	if (p < end) {
		if (*p != ':' || p + 1 == end)
			return EINVAL;
		for (++p; p < end; p++) {
			if (*p < '0' || *p > '9')
				return EINVAL;
			port = port * 10 + (uint32_t)(*p - '0');
			if (port > 65535)
				return EINVAL;
		}
		if (!port)
			return EINVAL;
	}

	url->port = port ? (uint16_t)port : (url->secure ? 443 : 80);

	/* a fragment never travels; a query needs a path before it */
	if (*end == '?')
		return EINVAL;

	n = strcspn(end, "#");
	if (!n)
		pl_set_str(&url->path, "/");
	else {
		url->path.p = end;
		url->path.l = n;
	}

	return 0;
}
