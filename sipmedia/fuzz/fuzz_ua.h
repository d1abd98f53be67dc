/**
 * @file fuzz_ua.h  A user agent on 127.0.0.1 for the fuzz targets: its SIP
 *                  stack, two accounts (plain and SRTP) whose server is the
 *                  fuzzer's own socket, and raw datagrams sent to it
 *
 * Fuzzer thread only (it runs the libre loop).
 */
#pragma once

#include <re.h>

struct call;

/** Where a fuzz datagram comes from */
enum fuzz_from {
	FUZZ_FROM_SERVER = 0,   /**< the accounts' server (127.0.0.1)  */
	FUZZ_FROM_STRANGER,     /**< another host (127.0.0.2)          */
};

int  fuzz_ua_init(void);
void fuzz_ua_run(unsigned ms);
int  fuzz_ua_send_sip(enum fuzz_from from, const uint8_t *data, size_t len);
struct call *fuzz_ua_last_call(void);
const struct sa *fuzz_ua_sip_addr(void);
void fuzz_ua_end_calls(void);
int  fuzz_ua_establish(struct call **callp, bool srtp,
		       const struct sa *media);
