/**
 * @file audrv_list.cpp  The device worker, and the device lists of every
 *                       driver read on it
 *
 * A driver's list handler may wait on a sound server (PulseAudio's listing
 * is bounded, but by seconds), so the core thread never calls one: a job
 * goes to one worker thread, which runs jobs in turn, and its end comes
 * back through an mqueue on the core thread. What a job makes on the
 * worker is handed over whole: nothing it allocates is shared while it
 * runs.
 */
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include <re.h>

#include "audio/audrv.h"

namespace {

struct DrvList {
	std::string name;        /* copied on the core thread */
	audev_list_h *listh;
	bool source;
};

struct Job {
	audrv_work_h *work;
	audrv_done_h *done;
	void *arg;
};

struct ListJob {
	std::vector<DrvList> drivers;
	struct list result;      /* struct audrv_devlist, made by the worker */
	audrv_devices_h *h;
	void *arg;
};

/* Shared by the core thread and the worker; the worker may still be in a
 * driver's list handler when the core closes, so it holds its own
 * reference and finds the mqueue gone */
struct Worker {
	std::mutex mtx;
	std::condition_variable cv;
	std::deque<Job *> jobs;        /* guarded by mtx */
	struct mqueue *mq = nullptr;   /* guarded by mtx; NULL once closed */
};

std::shared_ptr<Worker> worker;    /* core thread */


void devlist_destructor(void *arg)
{
	struct audrv_devlist *dl = (struct audrv_devlist *)arg;

	list_unlink(&dl->le);
	list_flush(&dl->devl);
}


/* any thread: the job's lists and the job */
void job_free(ListJob *job)
{
	list_flush(&job->result);
	delete job;
}


/* worker: every driver's list, in the order taken */
void list_work(void *arg)
{
	ListJob *job = (ListJob *)arg;

	for (const DrvList &d : job->drivers) {
		struct audrv_devlist *dl;

		dl = (struct audrv_devlist *)mem_zalloc(sizeof(*dl),
							devlist_destructor);
		if (!dl)
			continue;
		str_ncpy(dl->driver, d.name.c_str(), sizeof(dl->driver));
		dl->source = d.source;
		dl->err = d.listh ? d.listh(&dl->devl) : 0;
		list_append(&job->result, &dl->le, dl);
	}
}


void worker_main(std::shared_ptr<Worker> w)
{
	for (;;) {
		Job *job;
		{
			std::unique_lock<std::mutex> lk(w->mtx);
			w->cv.wait(lk, [&] {
				return !w->jobs.empty() || !w->mq;
			});
			if (!w->mq)
				break;
			job = w->jobs.front();
			w->jobs.pop_front();
		}

		job->work(job->arg);

		/* closed meanwhile: the job's argument is left to the
		   process's end (its done handler belongs to the core) */
		std::lock_guard<std::mutex> lk(w->mtx);
		if (!w->mq || mqueue_push(w->mq, 0, job))
			delete job;
	}
}


/* core thread */
void mq_handler(int id, void *data, void *arg)
{
	Job *job = (Job *)data;
	(void)id;
	(void)arg;

	job->done(0, job->arg);
	delete job;
}


/* core thread: the lists came, or the worker closed before it ran */
void list_done(int err, void *arg)
{
	ListJob *job = (ListJob *)arg;

	if (!err)
		job->h(0, &job->result, job->arg);
	job_free(job);
}


int worker_start(void)
{
	auto w = std::make_shared<Worker>();
	int err;

	err = mqueue_alloc(&w->mq, mq_handler, NULL);
	if (err)
		return err;

	try {
		std::thread(worker_main, w).detach();
	}
	catch (...) {
		w->mq = (struct mqueue *)mem_deref(w->mq);
		return ENOMEM;
	}

	worker = w;
	return 0;
}


void add_drivers(std::vector<DrvList> &v, bool source)
{
	const struct list *drivers = source ? ausrc_drivers() :
		auplay_drivers();

	for (struct le *le = list_head(drivers); le; le = le->next) {
		DrvList d;
		d.listh = NULL;

		if (source) {
			const struct ausrc *as = (const struct ausrc *)le->data;
			d.name = ausrc_name(as);
			d.listh = ausrc_list_handler(as);
		}
		else {
			const struct auplay *ap =
				(const struct auplay *)le->data;
			d.name = auplay_name(ap);
			d.listh = auplay_list_handler(ap);
		}
		d.source = source;
		v.push_back(d);
	}
}

}


/**
 * List the devices of every registered driver off the core thread (core
 * thread).
 *
 * @param h   Answer handler, called once on the core thread with every
 *            source driver's list, then every player driver's, each in
 *            registration order (struct audrv_devlist; a driver whose list
 *            failed carries its error and no devices)
 * @param arg Handler argument
 *
 * @return 0, EINVAL or ENOMEM (then h is not called)
 */
int audrv_devices_async(audrv_devices_h *h, void *arg)
{
	int err;

	if (!h)
		return EINVAL;

	ListJob *job = new (std::nothrow) ListJob();
	if (!job)
		return ENOMEM;
	list_init(&job->result);
	job->h = h;
	job->arg = arg;
	try {
		add_drivers(job->drivers, true);
		add_drivers(job->drivers, false);
	}
	catch (...) {
		delete job;
		return ENOMEM;
	}

	err = audrv_work(list_work, list_done, job);
	if (err)
		job_free(job);
	return err;
}


/**
 * Run a job on the device worker, one job at a time in request order (core
 * thread). A job may wait on a sound server; it must touch nothing the core
 * thread uses meanwhile.
 *
 * @param work Job (device worker)
 * @param done Called once on the core thread: 0 after the job ran, or
 *             ECANCELED when the worker closed before it ran. A job still
 *             running (or done but not yet answered) when the worker
 *             closes gets no call.
 * @param arg  Argument of both
 *
 * @return 0, EINVAL or ENOMEM (then neither is called)
 */
int audrv_work(audrv_work_h *work, audrv_done_h *done, void *arg)
{
	int err;

	if (!work || !done)
		return EINVAL;
	if (!worker) {
		err = worker_start();
		if (err)
			return err;
	}

	Job *job = new (std::nothrow) Job{work, done, arg};
	if (!job)
		return ENOMEM;

	{
		std::lock_guard<std::mutex> lk(worker->mtx);
		try {
			worker->jobs.push_back(job);
		}
		catch (...) {
			delete job;
			return ENOMEM;
		}
	}
	worker->cv.notify_one();
	return 0;
}


/**
 * Stop the device worker (core thread): waiting jobs are dropped (their
 * done handlers get ECANCELED), and a job still running ends on its own,
 * unanswered
 */
void audrv_worker_close(void)
{
	if (!worker)
		return;

	std::deque<Job *> dropped;
	struct mqueue *mq;
	{
		std::lock_guard<std::mutex> lk(worker->mtx);
		dropped.swap(worker->jobs);
		mq = worker->mq;
		worker->mq = NULL;
	}
	worker->cv.notify_one();
	worker.reset();
	/* jobs that ran and still wait in the mqueue stay unanswered, like
	   one still running */
	mem_deref(mq);
	for (Job *job : dropped) {
		job->done(ECANCELED, job->arg);
		delete job;
	}
}
