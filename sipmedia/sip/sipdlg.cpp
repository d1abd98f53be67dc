/**
 * @file sipdlg.cpp  Client side of a SIP dialog with preset Call-ID and CSeq
 *
 * libre's dialog chooses its Call-ID and first CSeq itself and keeps them
 * private. A registration that must keep one Call-ID per account across
 * restarts, and an INVITE resent through another server, need to choose
 * them: this object holds the identifiers of the dialog (Call-ID, tags,
 * local CSeq) and prints the headers that carry them.
 */
#include <re.h>
#include "sip/sipdlg.h"


struct sipdlg {
	char *callid;
	char *ltag;
	char *rtag;       /* remote tag, once a response carried one */
	char *to_uri;
	char *from_name;
	char *from_uri;
	uint32_t lseq;    /* CSeq of the last request sent */
};


static void destructor(void *arg)
{
	struct sipdlg *dlg = (struct sipdlg *)arg;

	mem_deref(dlg->callid);
	mem_deref(dlg->ltag);
	mem_deref(dlg->rtag);
	mem_deref(dlg->to_uri);
	mem_deref(dlg->from_name);
	mem_deref(dlg->from_uri);
}


/**
 * Allocate a dialog with a random Call-ID, tag and first CSeq
 *
 * @param dlgp       Pointer to allocated dialog
 * @param to_uri     Remote URI (To)
 * @param from_name  Local display name (From), may be NULL
 * @param from_uri   Local URI (From)
 *
 * @return 0 if success, otherwise errorcode
 */
int sipdlg_alloc(struct sipdlg **dlgp, const char *to_uri,
		 const char *from_name, const char *from_uri)
{
	struct sipdlg *dlg;
	int err;

	if (!dlgp || !str_isset(to_uri) || !str_isset(from_uri))
		return EINVAL;

	dlg = (struct sipdlg *)mem_zalloc(sizeof(*dlg), destructor);
	if (!dlg)
		return ENOMEM;

	err = re_sdprintf(&dlg->callid, "%016llx",
			  (unsigned long long)rand_u64());
	if (!err)
		err = re_sdprintf(&dlg->ltag, "%016llx",
				  (unsigned long long)rand_u64());
	if (!err)
		err = str_dup(&dlg->to_uri, to_uri);
	if (!err)
		err = str_dup(&dlg->from_uri, from_uri);
	if (!err && str_isset(from_name))
		err = str_dup(&dlg->from_name, from_name);

	/* a small random start leaves room below 2^31 */
	dlg->lseq = rand_u16();

	if (err)
		mem_deref(dlg);
	else
		*dlgp = dlg;

	return err;
}


/**
 * Replace the Call-ID
 *
 * @param dlg     Dialog
 * @param callid  New Call-ID (non-empty)
 *
 * @return 0 if success, EINVAL for an empty text, ENOMEM
 */
int sipdlg_set_callid(struct sipdlg *dlg, const char *callid)
{
	char *cid;
	int err;

	if (!dlg || !str_isset(callid))
		return EINVAL;

	err = str_dup(&cid, callid);
	if (err)
		return err;

	mem_deref(dlg->callid);
	dlg->callid = cid;

	return 0;
}


/**
 * Set the local CSeq: the next request carries lseq + 1
 *
 * @param dlg   Dialog
 * @param lseq  CSeq of the last request sent
 */
void sipdlg_set_lseq(struct sipdlg *dlg, uint32_t lseq)
{
	if (dlg)
		dlg->lseq = lseq;
}


/** Take the CSeq number of the next request */
uint32_t sipdlg_next_lseq(struct sipdlg *dlg)
{
	return dlg ? ++dlg->lseq : 0;
}


const char *sipdlg_callid(const struct sipdlg *dlg)
{
	return dlg ? dlg->callid : NULL;
}


uint32_t sipdlg_lseq(const struct sipdlg *dlg)
{
	return dlg ? dlg->lseq : 0;
}


const char *sipdlg_rtag(const struct sipdlg *dlg)
{
	return dlg ? dlg->rtag : NULL;
}


const char *sipdlg_ltag(const struct sipdlg *dlg)
{
	return dlg ? dlg->ltag : NULL;
}


/**
 * Set the remote tag once (a request of the far end that establishes the
 * dialog, such as a NOTIFY before the 2xx of its SUBSCRIBE)
 *
 * @param dlg  Dialog
 * @param tag  The far end's tag
 *
 * @return 0 if success, otherwise errorcode
 */
int sipdlg_set_rtag(struct sipdlg *dlg, const struct pl *tag)
{
	if (!dlg || !pl_isset(tag))
		return EINVAL;

	if (dlg->rtag)
		return 0;

	return pl_strdup(&dlg->rtag, tag);
}


/**
 * Take the remote tag of a response that establishes the dialog
 *
 * @param dlg  Dialog
 * @param msg  Response
 *
 * @return 0 if success, otherwise errorcode
 */
int sipdlg_update(struct sipdlg *dlg, const struct sip_msg *msg)
{
	if (!dlg || !msg)
		return EINVAL;

	if (!pl_isset(&msg->to.tag) || dlg->rtag)
		return 0;

	return pl_strdup(&dlg->rtag, &msg->to.tag);
}


/**
 * Print To, From, Call-ID and CSeq of a request in the dialog
 *
 * @param mb    Buffer to print into
 * @param dlg   Dialog
 * @param cseq  CSeq number
 * @param met   Method
 *
 * @return 0 if success, otherwise errorcode
 */
int sipdlg_encode(struct mbuf *mb, const struct sipdlg *dlg,
		  uint32_t cseq, const char *met)
{
	int err;

	if (!mb || !dlg || !met)
		return EINVAL;

	err = mbuf_printf(mb, "To: <%s>%s%s\r\n", dlg->to_uri,
			 dlg->rtag ? ";tag=" : "", dlg->rtag ? dlg->rtag : "");
	if (!err && dlg->from_name)
		err = mbuf_printf(mb, "From: \"%s\" <%s>;tag=%s\r\n",
				  dlg->from_name, dlg->from_uri, dlg->ltag);
	else if (!err)
		err = mbuf_printf(mb, "From: <%s>;tag=%s\r\n",
				  dlg->from_uri, dlg->ltag);
	if (!err)
		err = mbuf_printf(mb, "Call-ID: %s\r\nCSeq: %u %s\r\n",
				  dlg->callid, cseq, met);

	return err;
}
