/**
 * @file account_id.cpp  The installation's instance id and the machine hash
 *
 * Both make the identifiers a registration keeps across restarts: the
 * REGISTER Call-ID of an account and the instance UUID of its Contact. The
 * instance id is made once and kept in "instance.json"; the machine hash
 * mixes a text with the machine's id, so the same data folder copied to
 * another machine registers with other identifiers.
 *
 * The CSeq numbers under each REGISTER Call-ID go on across runs: the SIP
 * layer reserves them some at a time, and each reserve is kept in
 * "regseq.json" ({Call-ID: highest number reserved}) before a number of it
 * is sent; the next run starts above it.
 */
#include <ctype.h>
#include <stdio.h>
#include <string.h>
#include "baresip.h"
#include "sip/sip_ua.h"
#include "runtime/store.h"
#include "core_int.h"
#include "account.h"


#define INSTANCE_FILE "instance.json"
#define REGSEQ_FILE "regseq.json"
#define MACHINE_ID_FILE "/etc/machine-id"

enum {
	INSTANCE_ID_LEN = 32,
	MACHINE_ID_MAX = 63,   /* [chars] */
};

static struct {
	char id[INSTANCE_ID_LEN + 1];
	char machine[MACHINE_ID_MAX + 1];
	bool machine_read;
	struct odict *regseq;    /* "regseq.json" as kept, once loaded */
} inst;


static bool id_valid(const char *s)
{
	size_t n = 0;

	for (; s && *s; s++, n++) {
		if (!isxdigit((unsigned char)*s))
			return false;
	}

	return n == INSTANCE_ID_LEN;
}


/**
 * The installation's instance id: loaded from "instance.json", or made
 * and saved on first use; computed once per run
 *
 * @return 32 lower-case hexadecimal digits
 */
const char *core_instance_id(void)
{
	struct odict *o = NULL;
	const char *s;
	int err;

	if (inst.id[0])
		return inst.id;

	if (0 == store_load(INSTANCE_FILE, &o)) {
		s = odict_string(o, "id");
		if (id_valid(s)) {
			for (size_t i = 0; i < INSTANCE_ID_LEN; i++)
				inst.id[i] = (char)tolower((unsigned char)s[i]);
			inst.id[INSTANCE_ID_LEN] = '\0';
		}
		o = (struct odict *)mem_deref(o);
	}

	if (inst.id[0])
		return inst.id;

	(void)re_snprintf(inst.id, sizeof(inst.id), "%016llx%016llx",
			  (unsigned long long)rand_u64(),
			  (unsigned long long)rand_u64());

	err = odict_alloc(&o, 4);
	if (!err)
		err = odict_entry_add(o, "id", ODICT_STRING, inst.id);
	if (!err)
		err = store_save(INSTANCE_FILE, o);
	if (err)
		warning("orkiv: instance id not saved\n");
	mem_deref(o);

	return inst.id;
}


/* The start option, else the first line of the system's machine id as
   read (its line end included), else empty */
static const char *machine_id(void)
{
	const char *opt = core_machine_id();
	FILE *f;

	if (str_isset(opt))
		return opt;

	if (inst.machine_read)
		return inst.machine;

	inst.machine_read = true;
	inst.machine[0] = '\0';

	f = fopen(MACHINE_ID_FILE, "r");
	if (!f)
		return inst.machine;

	if (!fgets(inst.machine, sizeof(inst.machine), f))
		inst.machine[0] = '\0';
	(void)fclose(f);

	return inst.machine;
}


/**
 * The machine hash of a text: Jenkins one-at-a-time of "<text>|<machine>"
 *
 * @param text  Text (NULL counts as empty)
 *
 * @return the 32-bit hash
 */
uint32_t account_instance_hash(const char *text)
{
	char *s = NULL;
	uint32_t h;

	if (re_sdprintf(&s, "%s|%s", text ? text : "", machine_id()))
		return 0;

	h = hash_joaat_str(s);
	mem_deref(s);

	return h;
}


static int regseq_load(void)
{
	if (inst.regseq)
		return 0;
	if (0 == store_load(REGSEQ_FILE, &inst.regseq))
		return 0;
	return odict_alloc(&inst.regseq, 8);
}


/* A new reserve of CSeq numbers under a REGISTER Call-ID: kept before any
   number of it is sent */
static void regseq_reserve(const char *callid, uint32_t upto, void *arg)
{
	(void)arg;

	if (regseq_load())
		return;

	odict_entry_del(inst.regseq, callid);
	if (odict_entry_add(inst.regseq, callid, ODICT_INT, (int64_t)upto) ||
	    store_save(REGSEQ_FILE, inst.regseq))
		warning("orkiv: REGISTER sequence not saved\n");
}


/**
 * Let the REGISTERs under a Call-ID go on above the numbers of the runs
 * before, and keep their reserves from now on
 *
 * @param callid  The account's REGISTER Call-ID
 */
void account_regseq_apply(const char *callid)
{
	uint64_t n = 0;

	reg_set_cseq_reserve_handler(regseq_reserve, NULL);
	if (regseq_load())
		return;
	if (!odict_get_number(inst.regseq, &n, callid))
		return;

	/* a number no CSeq can have was never sent: the numbering starts
	   as on a first run rather than wrap past 2^32 back to 0 */
	if (n > UINT32_MAX ||
	    reg_cseq_floor(callid, (uint32_t)n) == ERANGE)
		warning("orkiv: " REGSEQ_FILE ": %llu is no CSeq, not taken\n",
			(unsigned long long)n);
}


/** Forget the instance id and machine id read (end of the run) */
void account_instance_reset(void)
{
	reg_set_cseq_reserve_handler(NULL, NULL);
	mem_deref(inst.regseq);
	memset(&inst, 0, sizeof(inst));
}
