/**
 * @file pidf_fuzz.cpp  Fuzz target: the agent presence (PIDF) reader; the
 *                      body is not terminated, and a status it gives is
 *                      one of the four texts
 */
#include <stdint.h>
#include <stddef.h>
#include <string.h>
#include "agent/agent_int.h"


extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	char status[AGENT_STATUS_MAX + 1];
	bool derived = false;

	if (agent_pidf_read((const char *)data, size, status, sizeof(status),
			    &derived))
		return 0;

	if (!agent_status_known(status, strlen(status)))
		__builtin_trap();

	return 0;
}
