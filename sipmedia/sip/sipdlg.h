/**
 * @file sipdlg.h  Client side of a SIP dialog whose Call-ID and local CSeq
 *                 can be preset before the first request
 *
 * Core thread only.
 */

#pragma once

struct sipdlg;
struct sip_msg;

int  sipdlg_alloc(struct sipdlg **dlgp, const char *to_uri,
		  const char *from_name, const char *from_uri);
int  sipdlg_set_callid(struct sipdlg *dlg, const char *callid);
void sipdlg_set_lseq(struct sipdlg *dlg, uint32_t lseq);
uint32_t sipdlg_next_lseq(struct sipdlg *dlg);
const char *sipdlg_callid(const struct sipdlg *dlg);
uint32_t sipdlg_lseq(const struct sipdlg *dlg);
const char *sipdlg_rtag(const struct sipdlg *dlg);
const char *sipdlg_ltag(const struct sipdlg *dlg);
int  sipdlg_set_rtag(struct sipdlg *dlg, const struct pl *tag);
int  sipdlg_update(struct sipdlg *dlg, const struct sip_msg *msg);
int  sipdlg_encode(struct mbuf *mb, const struct sipdlg *dlg,
		   uint32_t cseq, const char *met);
