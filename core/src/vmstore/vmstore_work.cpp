/**
 * @file vmstore_work.cpp  Visual voicemail: draft jobs off the core thread
 *
 * Reading an import (up to 240 s at 96 kHz stereo, about 92 MB) and the
 * draft filter (up to 60 million multiply-adds) would hold the core thread
 * for hundreds of milliseconds, and with it the RTP of a call. Each job
 * runs on a thread of its own over buffers it owns; its end is posted to
 * the core thread through the mqueue, where the job's done handler takes
 * the draft. Jobs still running at close are joined.
 */
#include <errno.h>
#include <thread>
#include <new>
#include "baresip.h"
#include "audio/wav.h"
#include "vmstore_int.h"


struct vm_job {
	struct le le;
	std::thread *thr;
	vm_job_done_h *doneh;
	void *arg;
	/* input: samples, or an import's reader */
	int16_t *x;
	size_t n;
	uint32_t rate;
	struct wav_reader *reader;
	uint16_t ch;
	bool refuse_long;
	/* output */
	int err;
	int16_t *out;
	size_t outc;
};

static struct {
	struct mqueue *mq;
	struct list jobs;
} wk;


static void job_destructor(void *arg)
{
	struct vm_job *j = (struct vm_job *)arg;

	list_unlink(&j->le);
	if (j->thr) {
		j->thr->join();
		delete j->thr;
	}
	mem_deref(j->x);
	mem_deref(j->reader);
	mem_deref(j->out);
}


/* Mono samples of a 16-bit WAV, at most room of them */
static size_t read_mono(struct wav_reader *r, uint16_t ch, int16_t *out,
			size_t room)
{
	int16_t piece[VM_IMPORT_PIECE / sizeof(int16_t)];
	size_t count = 0, got;

	while (count < room &&
	       (got = wav_reader_read(r, piece, sizeof(piece))) > 0) {
		const size_t frames = got / (2u * ch);

		for (size_t i = 0; i < frames && count < room; i++) {
			/* the mean rounds toward zero */
			out[count++] = ch == 2 ?
				(int16_t)(((int)piece[2 * i] +
					   (int)piece[2 * i + 1]) / 2) :
				piece[i];
		}
	}

	return count;
}


/* Job thread: never touches the module's state */
static void job_run(struct vm_job *j)
{
	struct vm_span span;

	if (j->reader) {
		const size_t room = (size_t)j->rate * VM_IMPORT_S;

		j->x = (int16_t *)mem_alloc(room * sizeof(int16_t), NULL);
		if (!j->x) {
			j->err = ENOMEM;
			goto out;
		}
		j->n = read_mono(j->reader, j->ch, j->x, room);
	}

	j->err = vmstore_draft_span(j->x, j->n, j->rate, &span);
	if (j->err)
		goto out;

	/* refused before anything is made: the old draft stays */
	if (j->refuse_long && span.outc >= VM_DRAFT_MAX) {
		j->err = EFBIG;
		goto out;
	}

	j->outc = span.outc < VM_DRAFT_MAX ? span.outc : VM_DRAFT_MAX;
	j->err = vmstore_draft_filter(j->x, j->rate, &span, j->outc,
				      &j->out);

 out:
	if (mqueue_push(wk.mq, 0, j))
		j->err = j->err ? j->err : EAGAIN;
}


static void mq_handler(int id, void *data, void *arg)
{
	struct vm_job *j = (struct vm_job *)data;
	(void)id;
	(void)arg;

	for (struct le *le = wk.jobs.head; le; le = le->next) {
		if (le->data != j)
			continue;

		j->doneh(j->err, j->out, j->outc, j->arg);
		j->out = NULL;          /* the handler took it */
		mem_deref(j);           /* joins the finished thread */
		return;
	}
}


/**
 * Start a draft job
 *
 * @param x       Samples (mem-allocated; the job takes them), or NULL
 * @param n       Sample count
 * @param rate    Sample rate [Hz]
 * @param reader  An import's reader at its data (the job takes it), or
 *                NULL
 * @param ch      The import's channels (1 or 2)
 * @param refuse_long  A draft of 120 s or more fails with EFBIG
 * @param doneh   Called on the core thread with the job's errno and, on
 *                success, the new draft (mem-allocated; the handler owns
 *                it) and its sample count
 * @param arg     Handler argument
 *
 * @return 0 if started (x and reader are the job's then), otherwise an
 *         errno value (the caller keeps them)
 */
int vmstore_job_start(int16_t *x, size_t n, uint32_t rate,
		      struct wav_reader *reader, uint16_t ch, bool refuse_long,
		      vm_job_done_h *doneh, void *arg)
{
	struct vm_job *j;

	if (!wk.mq || !doneh || !rate || (!x && !reader))
		return EINVAL;

	j = (struct vm_job *)mem_zalloc(sizeof(*j), job_destructor);
	if (!j)
		return ENOMEM;

	j->doneh = doneh;
	j->arg = arg;
	j->rate = rate;
	j->ch = ch;
	j->refuse_long = refuse_long;

	j->x = x;
	j->n = n;
	j->reader = reader;

	try {
		j->thr = new std::thread(job_run, j);
	}
	catch (...) {
		/* not started: the caller keeps its buffers */
		j->x = NULL;
		j->reader = NULL;
		mem_deref(j);
		return EAGAIN;
	}

	list_append(&wk.jobs, &j->le, j);
	return 0;
}


int vmstore_work_init(void)
{
	list_init(&wk.jobs);
	return mqueue_alloc(&wk.mq, mq_handler, NULL);
}


/* Joins every job; their results are dropped */
void vmstore_work_close(void)
{
	list_flush(&wk.jobs);
	wk.mq = (struct mqueue *)mem_deref(wk.mq);
}
