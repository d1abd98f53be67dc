/**
 * @file bench_calllog_data.h  Call history data of the benchmarks: server
 * entries shaped as the provider sends them, pending entries, a page
 */
#pragma once

#include <stdio.h>
#include <string>


/* One server entry; i orders them (a larger i is newer) */
static inline std::string calllog_bench_entry(int i, const char *tag = "")
{
	char buf[512];

	(void)snprintf(buf, sizeof(buf),
		       "{\"id\":\"c%d%s\",\"call\":\"%016x\",\"dir\":\"%s\","
		       "\"number\":\"514555%04d\",\"name\":\"Caller %d\","
		       "\"account\":\"prov:l1\",\"at\":%lld,\"talk_s\":%d,"
		       "\"outcome\":\"answered\",\"sip_call_ids\":[\"%016x\","
		       "\"b-%d\"],\"clips\":[],\"did\":\"+15145550100\","
		       "\"answered_on\":{\"device\":\"dev-1\",\"kind\":"
		       "\"softphone\",\"name\":\"Desk\"}}",
		       i, tag, i, i % 2 ? "in" : "out", i % 10000, i,
		       1700000000000LL + i * 60000LL, i % 300, i, i);
	return buf;
}


static inline std::string calllog_bench_pending(int i)
{
	char buf[320];

	(void)snprintf(buf, sizeof(buf),
		       "{\"id\":\"p_%016x\",\"pending\":true,\"call\":"
		       "\"%016x\",\"dir\":\"out\",\"number\":\"200\","
		       "\"name\":\"\",\"at\":%lld,\"talk_s\":0,\"outcome\":"
		       "\"busy\",\"sip_call_ids\":[\"%016x\"],\"clips\":[]}",
		       0x10000 + i, 0x10000 + i,
		       1700000000000LL + (2000 + i) * 60000LL, 0x10000 + i);
	return buf;
}


/* "calllog.json" with the entries and pending entries */
static inline std::string calllog_bench_file(int entries, int pending)
{
	std::string s = "{\"version\":1,\"seq\":7,\"device\":\"dev-1\","
		"\"older\":true,\"entries\":[";

	for (int i = entries - 1; i >= 0; i--)
		s += calllog_bench_entry(i) + (i ? "," : "");
	s += "],\"pending\":[";
	for (int i = pending - 1; i >= 0; i--)
		s += calllog_bench_pending(i) + (i ? "," : "");
	return s + "]}";
}


/* A reply page: half of it changes held entries, half is new */
static inline std::string calllog_bench_page(int size, int held)
{
	std::string s = "{\"seq\":8,\"more\":false,\"entries\":[";

	for (int i = 0; i < size; i++) {
		const int k = i % 2 ? held - 1 - i : held + i;

		s += calllog_bench_entry(k, i % 2 ? "" : "") +
			(i + 1 < size ? "," : "");
	}
	return s + "]}";
}
