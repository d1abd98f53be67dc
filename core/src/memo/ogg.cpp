/**
 * @file ogg.cpp  Ogg pages (RFC 3533): lacing, the page checksum, writing
 *                pages and walking a file's pages back into packets
 */
#include <string.h>
#include "memo/memo_int.h"


struct crc_table {
	uint32_t v[256];

	crc_table()
	{
		for (uint32_t i = 0; i < 256; i++) {
			uint32_t r = i << 24;
			for (int k = 0; k < 8; k++)
				r = (r & 0x80000000u) ? (r << 1) ^ 0x04c11db7u
						      : r << 1;
			v[i] = r;
		}
	}
};


/* built once, on first use (thread-safe local static) */
static const crc_table &table(void)
{
	static const crc_table t;
	return t;
}


void memo_ogg_crc_init(void)
{
	(void)table();
}


/**
 * Ogg CRC-32: polynomial 0x04C11DB7, most significant bit first, initial
 * value 0, no final inversion
 *
 * @param crc  Running value (0 to start)
 * @param p    Bytes
 * @param n    Byte count
 *
 * @return The updated value
 */
uint32_t memo_ogg_crc(uint32_t crc, const uint8_t *p, size_t n)
{
	const crc_table &t = table();

	while (n--)
		crc = (crc << 8) ^ t.v[((crc >> 24) ^ *p++) & 0xff];

	return crc;
}


/** True when a packet of len bytes still fits the page's segment table */
bool memo_page_fits(const struct memo_page *pg, size_t len)
{
	return pg->lacec + memo_lacing_count(len) <= OGG_LACING_MAX;
}


/** Append a packet (the caller checked memo_page_fits) */
void memo_page_add(struct memo_page *pg, const uint8_t *p, size_t len)
{
	size_t n = len;

	while (n >= 255) {
		pg->lacing[pg->lacec++] = 255;
		n -= 255;
	}
	pg->lacing[pg->lacec++] = (uint8_t)n;
	pg->data.insert(pg->data.end(), p, p + len);
	pg->packets++;
}


static void put_le(uint8_t *p, uint64_t v, unsigned bytes)
{
	for (unsigned i = 0; i < bytes; i++)
		p[i] = (uint8_t)(v >> (8 * i));
}


/**
 * Build a page's header and segment table, checksum included
 *
 * @param hdr  Buffer of at least OGG_HEADER + OGG_LACING_MAX bytes
 *
 * @return Bytes of header and table
 */
size_t memo_page_header(uint8_t *hdr, const struct memo_page *pg,
		       uint8_t type, uint64_t granule, uint32_t serial,
		       uint32_t seq)
{
	size_t n = OGG_HEADER + pg->lacec;
	uint32_t crc;

	memcpy(hdr, "OggS", 4);
	hdr[4] = 0;
	hdr[5] = type;
	put_le(hdr + 6, granule, 8);
	put_le(hdr + 14, serial, 4);
	put_le(hdr + 18, seq, 4);
	put_le(hdr + 22, 0, 4);
	hdr[26] = (uint8_t)pg->lacec;
	memcpy(hdr + OGG_HEADER, pg->lacing, pg->lacec);

	crc = memo_ogg_crc(0, hdr, n);
	crc = memo_ogg_crc(crc, pg->data.data(), pg->data.size());
	put_le(hdr + 22, crc, 4);

	return n;
}


/**
 * Write the page and empty it
 *
 * @param seq  Page sequence number; counts up after the page
 *
 * @return 0 if success, EIO when the header or the data is written short
 */
int memo_page_write(FILE *f, struct memo_page *pg, uint8_t type,
		   uint64_t granule, uint32_t serial, uint32_t *seq)
{
	uint8_t hdr[OGG_HEADER + OGG_LACING_MAX];
	size_t n = memo_page_header(hdr, pg, type, granule, serial, *seq);
	int err = 0;

	if (fwrite(hdr, 1, n, f) != n)
		err = EIO;
	if (!pg->data.empty() &&
	    fwrite(pg->data.data(), 1, pg->data.size(), f) != pg->data.size())
		err = EIO;

	++*seq;
	pg->lacec = 0;
	pg->data.clear();
	pg->packets = 0;

	return err;
}


/**
 * Add one audio packet; writes the page when it is full or the packet is
 * the last. A page whose segment table could not take the packet is
 * written first, before the packet goes on a new page.
 *
 * @param granule  Granule position at the end of this packet
 * @param last     The stream's last packet (its page ends the stream)
 *
 * @return 0 if success, EIO once any page was written short, EINVAL for a
 *         packet larger than one page can hold
 */
int memo_ogg_packet(struct memo_ogg_writer *w, const uint8_t *p, size_t len,
		      uint64_t granule, bool last)
{
	if (memo_lacing_count(len) > OGG_LACING_MAX)
		return EINVAL;

	if (!memo_page_fits(&w->pg, len))
		w->err |= memo_page_write(w->f, &w->pg, 0, w->granule,
					 w->serial, &w->seq);

	memo_page_add(&w->pg, p, len);
	w->granule = granule;

	if (last || w->pg.packets == OGG_PAGE_PACKETS)
		w->err |= memo_page_write(w->f, &w->pg, last ? OGG_EOS : 0,
					 w->granule, w->serial, &w->seq);

	return w->err ? EIO : 0;
}


/**
 * Walk the pages from the start and rebuild the packets; a packet may
 * continue on the next page. Checksums and granule positions are not
 * checked. A packet still open at the end of the file is dropped.
 *
 * @return 0 if success, EBADMSG when a page lacks its capture pattern or
 *         does not lie inside the file
 */
int memo_ogg_packets(const uint8_t *buf, size_t len,
		std::vector<std::string> &packets)
{
	std::string cur;
	size_t pos = 0;

	packets.clear();

	while (pos < len) {
		size_t segc, body, i;
		const uint8_t *lace;

		if (len - pos < OGG_HEADER || memcmp(buf + pos, "OggS", 4))
			return EBADMSG;

		segc = buf[pos + 26];
		if (len - pos - OGG_HEADER < segc)
			return EBADMSG;

		lace = buf + pos + OGG_HEADER;
		body = 0;
		for (i = 0; i < segc; i++)
			body += lace[i];

		pos += OGG_HEADER + segc;
		if (len - pos < body)
			return EBADMSG;

		for (i = 0; i < segc; i++) {
			cur.append((const char *)buf + pos, lace[i]);
			pos += lace[i];
			if (lace[i] < 255) {
				packets.push_back(std::move(cur));
				cur.clear();
			}
		}
	}

	return 0;
}
