/**
 * @file wav.cpp  WAV files of 16-bit PCM
 */
#include <errno.h>
#include <string.h>
#include <stdio.h>
#include <sys/stat.h>

#include <re.h>

#include "audio/wav.h"

// Reads and writes RIFF/WAVE files in three ways. wav_read() walks the chunks and loads the
// samples of a 16-bit PCM file into one buffer. A writer puts down a header with zero sizes,
// appends samples while counting their bytes, and completes the sizes in its destructor, so the
// file is finished only when the last reference goes. A reader stops at the data chunk and then
// hands out its bytes piece by piece, with the remaining count kept in the object.
enum { WAV_MAX_BYTES = 64 * 1024 * 1024 };

struct wav_writer {
	FILE *f;
	uint32_t bytes;
};


static uint32_t le32(const uint8_t *p)
{
	// Each byte is widened before the shift, because a byte of 0x80 or more shifted by 24 would
	// not fit a signed int.
	return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 |
		(uint32_t)p[3] << 24;
}


static uint16_t le16(const uint8_t *p)
{
	return (uint16_t)(p[0] | p[1] << 8);
}


// The format must precede the data chunk. srate and ch are stored as soon as the fmt chunk is
// accepted, so they may be set even when a later step fails; the sample pointer and count are
// stored only on success.
int wav_read(const char *path, int16_t **sampvp, size_t *sampcp,
	     uint32_t *srate, uint8_t *ch)
{
	uint8_t hdr[12], chk[8], fmt[16];
	bool have_fmt = false;
	int err = 0;
	FILE *f;

	if (!path || !sampvp || !sampcp || !srate || !ch)
		return EINVAL;

	f = fopen(path, "rb");
	if (!f)
		return errno;

	if (fread(hdr, 1, 12, f) != 12 || memcmp(hdr, "RIFF", 4) ||
	    memcmp(hdr + 8, "WAVE", 4)) {
		err = EBADMSG;
		goto out;
	}

	for (;;) {
		if (fread(chk, 1, 8, f) != 8) {
			err = EBADMSG;
			goto out;
		}
		uint32_t len = le32(chk + 4);

		if (!memcmp(chk, "fmt ", 4)) {
			if (len < 16 || fread(fmt, 1, 16, f) != 16) {
				err = EBADMSG;
				goto out;
			}
			if (le16(fmt) != 1 || le16(fmt + 14) != 16 ||
			    le16(fmt + 2) == 0 || le16(fmt + 2) > 8) {
				err = ENOTSUP;
				goto out;
			}
			*ch = (uint8_t)le16(fmt + 2);
			*srate = le32(fmt + 4);
			have_fmt = true;
			// Skips what follows the 16 bytes already read, plus the pad byte of an odd chunk: a
			// length of 18 skips 2, and 17 skips 1 + 1.
			if (fseek(f, (long)(len - 16 + (len & 1)), SEEK_CUR)) {
				err = EBADMSG;
				goto out;
			}
		}
		else if (!memcmp(chk, "data", 4)) {
			if (!have_fmt) {
				err = EBADMSG;
				goto out;
			}
			if (len > WAV_MAX_BYTES)
				len = WAV_MAX_BYTES;
			/* a chunk that claims more than the file holds ends
			   where the file ends: no room for what is not there */
			{
				const long at = ftell(f);
				struct stat st;

				if (at >= 0 && !fstat(fileno(f), &st) &&
				    st.st_size >= at &&
				    (uint64_t)(st.st_size - at) < len)
					len = (uint32_t)(st.st_size - at);
			}
			// Whole samples only: 7 bytes become 6, which gives 3 samples.
			len &= ~1u;
			// An empty data chunk still yields a real buffer, with a count of 0, that the caller
			// releases as usual.
			int16_t *v = (int16_t *)mem_alloc(len ? len : 2, NULL);
			if (!v) {
				err = ENOMEM;
				goto out;
			}
			size_t got = fread(v, 1, len, f);
			*sampvp = v;
			*sampcp = got / 2;
			goto out;
		}
		else if (fseek(f, (long)(len + (len & 1)), SEEK_CUR)) {
			err = EBADMSG;
			goto out;
		}
	}

 out:
	(void)fclose(f);
	return err;
}


static void put32(uint8_t *p, uint32_t v)
{
	p[0] = (uint8_t)v; p[1] = (uint8_t)(v >> 8);
	p[2] = (uint8_t)(v >> 16); p[3] = (uint8_t)(v >> 24);
}


static void put16(uint8_t *p, uint16_t v)
{
	p[0] = (uint8_t)v; p[1] = (uint8_t)(v >> 8);
}


static int write_header(FILE *f, uint32_t srate, uint8_t ch, uint32_t bytes)
{
	uint8_t h[44];

	memcpy(h, "RIFF", 4);
	// The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, so 320 bytes of samples give
	// 356.
	put32(h + 4, 36 + bytes);
	memcpy(h + 8, "WAVEfmt ", 8);
	put32(h + 16, 16);
	put16(h + 20, 1);
	put16(h + 22, ch);
	put32(h + 24, srate);
	// Bytes per second, then bytes per frame: 48000 Hz stereo gives 192000 and 4.
	put32(h + 28, srate * ch * 2);
	put16(h + 32, (uint16_t)(ch * 2));
	put16(h + 34, 16);
	memcpy(h + 36, "data", 4);
	put32(h + 40, bytes);

	// The seek also permits the switch from reading to writing that the destructor makes on this
	// stream. Afterwards the position is 44, where the samples begin.
	if (fseek(f, 0, SEEK_SET) || fwrite(h, 1, 44, f) != 44)
		return EIO;
	return 0;
}


static void writer_destructor(void *arg)
{
	struct wav_writer *w = (struct wav_writer *)arg;
	uint8_t fmt[8];

	// NULL when the open failed and the half-built writer is released.
	if (!w->f)
		return;

	/* patch the sizes into the header, keeping rate and channels */
	if (!fseek(w->f, 22, SEEK_SET) && fread(fmt, 1, 6, w->f) == 6) {
		(void)write_header(w->f, le32(fmt + 2), (uint8_t)le16(fmt),
				   w->bytes);
	}
	(void)fclose(w->f);
}


/**
 * Open a WAV file for writing; the sizes are completed when the writer is
 * released
 */
int wav_writer_open(struct wav_writer **wp, const char *path,
		    uint32_t srate, uint8_t ch)
{
	struct wav_writer *w;
	int err;

	if (!wp || !path || !srate || !ch)
		return EINVAL;

	w = (struct wav_writer *)mem_zalloc(sizeof(*w), writer_destructor);
	if (!w)
		return ENOMEM;

	// Opened for update, since the destructor reads the rate and channels back.
	w->f = fopen(path, "w+b");
	if (!w->f) {
		err = errno;
		mem_deref(w);
		return err;
	}

	err = write_header(w->f, srate, ch, 0);
	if (err) {
		mem_deref(w);
		return err;
	}

	*wp = w;
	return 0;
}


int wav_writer_write(struct wav_writer *w, const int16_t *sampv,
		     size_t sampc)
{
	if (!w || !sampv)
		return EINVAL;

	if (fwrite(sampv, 2, sampc, w->f) != sampc)
		return EIO;
	// Counted only after a complete write; a short one returns EIO and leaves the count as it was.
	w->bytes += (uint32_t)(sampc * 2);
	(void)fflush(w->f);
	return 0;
}


struct wav_reader {
	FILE *f;
	uint32_t left;     /* of the data chunk [bytes] */
};


static void reader_destructor(void *arg)
{
	struct wav_reader *r = (struct wav_reader *)arg;

	if (r->f)
		(void)fclose(r->f);
}


/* Reads the chunks up to the data chunk; the file stands at its data */
static int reader_head(FILE *f, struct wav_info *info, uint32_t *lenp)
{
	uint8_t hdr[12], chk[8], fmt[40];
	bool have_fmt = false;

	if (fread(hdr, 1, 12, f) != 12 || memcmp(hdr, "RIFF", 4) ||
	    memcmp(hdr + 8, "WAVE", 4))
		return EBADMSG;

	for (;;) {
		uint32_t len, take;

		if (fread(chk, 1, 8, f) != 8)
			return EBADMSG;
		len = le32(chk + 4);

		if (!memcmp(chk, "data", 4)) {
			if (!have_fmt)
				return EBADMSG;
			*lenp = len;
			return 0;
		}

		if (memcmp(chk, "fmt ", 4)) {
			if (fseek(f, (long)len + (len & 1), SEEK_CUR))
				return EBADMSG;
			continue;
		}

		// Keeps at most 40 bytes of the chunk; the seek below passes over the rest.
		take = len < sizeof(fmt) ? len : (uint32_t)sizeof(fmt);
		if (len < 16 || fread(fmt, 1, take, f) != take)
			return EBADMSG;

		info->format = le16(fmt);
		info->ch = le16(fmt + 2);
		info->srate = le32(fmt + 4);
		info->bits = le16(fmt + 14);
		/* WAVE_FORMAT_EXTENSIBLE: the sub-format's GUID begins with
		   the format tag */
		if (info->format == 0xfffe && take >= 26)
			info->format = le16(fmt + 24);
		have_fmt = true;

		if (fseek(f, (long)(len - take) + (len & 1), SEEK_CUR))
			return EBADMSG;
	}
}


int wav_reader_open(struct wav_reader **rp, const char *path,
		    struct wav_info *info)
{
	struct wav_reader *r;
	int err;

	if (!rp || !path || !info)
		return EINVAL;

	r = (struct wav_reader *)mem_zalloc(sizeof(*r), reader_destructor);
	if (!r)
		return ENOMEM;

	r->f = fopen(path, "rb");
	if (!r->f) {
		err = errno;
		mem_deref(r);
		return err;
	}

	memset(info, 0, sizeof(*info));
	err = reader_head(r->f, info, &r->left);
	if (err) {
		mem_deref(r);
		return err;
	}

	info->data_len = r->left;
	*rp = r;
	return 0;
}


size_t wav_reader_read(struct wav_reader *r, void *buf, size_t size)
{
	size_t got;

	if (!r || !buf)
		return 0;

	// Stops at the end of the data chunk, so later chunks are not returned as samples: with 100
	// bytes left, a request for 4096 reads 100.
	if (size > r->left)
		size = r->left;

	got = fread(buf, 1, size, r->f);
	r->left -= (uint32_t)got;

	return got;
}
