/**
 * @file cloud_fuzz.cpp  Fuzz target: the provider's answers into the cloud
 *                       modules
 *
 * The first byte picks the module and the kind of answer, the rest is the
 * body as the provider would send it. The body is decoded the way the REST
 * client (or the text-message socket) decodes it and handed to the code
 * that takes the answer into the module's state: the call log's changes and
 * pages, a contacts page, the chat poll's conversations, the notices, the
 * spam list, the place index, a text-message socket frame, a voicemail
 * answer and the provisioned cloud configuration. Every module starts from
 * its empty state for each input (no data directory, nothing reaches the
 * disk), so a crash reproduces from its input alone.
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include "baresip.h"
#include "runtime/json.h"
#include "core_int.h"
#include "calllog/calllog.h"
#include "calllog/calllog_int.h"
#include "chat/chat.h"
#include "chat/chat_int.h"
#include "contacts/contacts.h"
#include "contacts/contacts_int.h"
#include "notices/notices.h"
#include "notices/notices_int.h"
#include "places/places.h"
#include "places/places_int.h"
#include "prov/prov.h"
#include "prov/prov_int.h"
#include "sms/sms.h"
#include "sms/sms_int.h"
#include "spam/spam.h"
#include "spam/spam_int.h"
#include "vmstore/vmstore.h"
#include "vmstore/vmstore_int.h"


enum kind {
	CALLLOG_FULL, CALLLOG_CHANGES, CONTACTS_PAGE, CHAT_POLL, NOTICES_LIST,
	SPAM_NUMBERS, PLACES_TABLE, SMS_FRAME, VOICEMAIL_ANSWER, CLOUD_CONFIG,
	KINDS
};


/* Stands in for the application: every event is encoded, then dropped */
static void on_event(const char *json, void *arg)
{
	(void)json;
	(void)arg;
}


extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
	(void)argc;
	(void)argv;

	if (libre_init())
		abort();

	log_enable_stdout(false);
	log_level_set(LEVEL_ERROR);
	core_event_handler_set(on_event, NULL);

	return 0;
}


static void modules_init(void)
{
	if (calllog_init() || contacts_init() || chat_init() ||
	    notices_init() || spam_init() || places_init() || sms_init() ||
	    vmstore_init())
		abort();
}


static void modules_close(void)
{
	vmstore_close();
	sms_close();
	places_close();
	spam_close();
	notices_close();
	chat_close();
	contacts_close();
	calllog_close();
}


static void sms_frame(struct odict *frame)
{
	struct SmsBox box;

	memset(&box, 0, sizeof(box));
	str_ncpy(box.did, "5145550100", sizeof(box.did));
	str_ncpy(box.raw_did, "+1 514 555 0100", sizeof(box.raw_did));
	box.can_send = true;
	tmr_init(&box.tmr);

	sms_dispatch(&box, frame);
	tmr_cancel(&box.tmr);
}


static void answer(enum kind k, const uint8_t *data, size_t size)
{
	struct odict *body = NULL;
	uint64_t seq = 0;

	if (k == SMS_FRAME) {
		if (!json_decode_object(&body, (const char *)data, size,
					SMS_HASH, SMS_MAXDEPTH))
			sms_frame(body);
		mem_deref(body);
		return;
	}

	if (k == VOICEMAIL_ANSWER) {
		struct mbuf *mb = mbuf_alloc(size ? size : 1);
		struct httpc_resp resp;

		if (!mb)
			return;
		(void)mbuf_write_mem(mb, data, size);
		mb->pos = 0;
		memset(&resp, 0, sizeof(resp));
		resp.scode = 200;
		resp.body = mb;
		resp.body_len = size;
		vmstore_emit_reply("voicemail.messages", &resp, NULL);
		mem_deref(mb);
		return;
	}

	/* the REST client hands a body that is no JSON object on as none */
	(void)json_decode_object(&body, (const char *)data, size, PROV_HASH,
				 PROV_MAXDEPTH);

	switch (k) {

	case CALLLOG_FULL:
	case CALLLOG_CHANGES:
		if (!prov_mirror_reply(0, 200, body, "entries", &seq))
			(void)calllog_merge(body, k == CALLLOG_FULL);
		break;

	case CONTACTS_PAGE:
		if (body)
			(void)contacts_page_apply(body);
		break;

	case CHAT_POLL:
		for (const struct odict *sc : json_objects(body,
							   "conversations"))
			(void)chat_conversation_merge(sc, true);
		break;

	case NOTICES_LIST: {
		notices_list next;

		if (!prov_mirror_reply(0, 200, body, "notices", &seq))
			(void)notices_take(next, odict_get_type(
				body, ODICT_ARRAY, "notices"));
		notices_list_clear(next);
		break;
	}

	case SPAM_NUMBERS: {
		bool changed = false;

		if (odict_get_type(body, ODICT_ARRAY, "numbers"))
			(void)spam_apply_list(body, &changed);
		break;
	}

	case PLACES_TABLE:
		if (body)
			places_index_take(body);
		break;

	case CLOUD_CONFIG:
		if (body)
			prov_cloud_apply_config(body);
		break;

	default:
		break;
	}

	mem_deref(body);
}


extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (!size)
		return 0;

	modules_init();

	/* an input may carry several answers for the same modules, each
	   after a NUL: a merge into a state that is not empty */
	const enum kind k = (enum kind)(data[0] % KINDS);
	const uint8_t *p = data + 1, *end = data + size;

	while (p <= end) {
		const uint8_t *nul = (const uint8_t *)memchr(p, 0, end - p);
		const uint8_t *stop = nul ? nul : end;

		answer(k, p, stop - p);
		p = stop + 1;
	}

	modules_close();
	return 0;
}
