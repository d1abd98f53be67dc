/**
 * @file bench_contacts_data.h  Generated contact data for the contact
 * benchmarks: server pages of a first full sync and a "contacts.json"
 * holding them
 */
#pragma once

#include <stdio.h>
#include <string>


/* One server record: two numbers, an e-mail, the server's revision */
inline std::string contacts_bench_record(int i)
{
	char buf[1024];

	snprintf(buf, sizeof(buf),
		 "{\"id\":\"c_srv%011d\",\"book\":\"personal\",\"seq\":%d,"
		 "\"first_name\":\"Person\",\"last_name\":\"%d\","
		 "\"display_name\":null,\"company\":\"Example\",\"title\":\"\","
		 "\"department\":\"\",\"note\":\"\",\"phones\":["
		 "{\"id\":\"p_a%07d\",\"type\":\"work\",\"number\":"
		 "\"+1514%03d%04d\",\"ext\":\"\",\"label\":\"\"},"
		 "{\"id\":\"p_b%07d\",\"type\":\"mobile\",\"number\":"
		 "\"+3312345%04d\",\"ext\":\"\",\"label\":\"\"}],"
		 "\"primary_phone\":\"p_a%07d\",\"emails\":[{\"id\":\"e_a%07d\","
		 "\"type\":\"work\",\"address\":\"p%d@example.com\"}],"
		 "\"primary_email\":\"e_a%07d\",\"addresses\":[],\"tags\":[],"
		 "\"favorite\":false}",
		 i, i + 1, i, i, 200 + i / 10000, i % 10000, i, i % 10000, i,
		 i, i, i);
	return buf;
}


/* Page `page` of `pages` of a since=0 fetch, `per` records each */
inline std::string contacts_bench_page(int page, int pages, int per)
{
	std::string s = "{\"full\":";

	s += page == 0 ? "true" : "false";
	s += ",\"more\":";
	s += page + 1 < pages ? "true" : "false";
	s += ",\"seq\":" + std::to_string((page + 1) * per) +
		",\"books\":[],\"overlays\":[],\"contacts\":[";
	for (int i = page * per; i < (page + 1) * per; i++)
		s += (i > page * per ? "," : "") + contacts_bench_record(i);

	return s + "]}";
}


/* "contacts.json" (version 2, synced) holding n server records */
inline std::string contacts_bench_file(int n)
{
	std::string s = "{\"version\":2,\"seq\":" + std::to_string(n) +
		",\"synced\":true,\"books\":[],\"contacts\":[";

	for (int i = 0; i < n; i++)
		s += (i ? "," : "") + contacts_bench_record(i);

	return s + "],\"queue\":[],\"overlays\":[]}";
}
