/**
 * @file diag_dns.cpp  Name resolution of the diagnostics: getaddrinfo on
 *                     two worker threads of the module
 *
 * A look-up may block for as long as the system's resolver waits, so the
 * core thread never joins a worker: at close the pool is marked closed, the
 * work not started is dropped and the workers are detached. A worker that
 * finishes after the close drops its answer; the pool itself lives as long
 * as its last user (shared ownership). Answers go into the pool's done
 * queue and a wake-up goes to the module's mqueue (under the pool's mutex,
 * so it never reaches a released mqueue); the core thread takes them there
 * and hands each to its job, when the job still runs.
 *
 * The start option "diag_dns_delay_ms" (a test seam) makes each worker
 * wait that long before it resolves.
 */
#include <netdb.h>
#include <string.h>
#include <sys/socket.h>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "baresip.h"
#include "core_int.h"
#include "diag/diag_int.h"


struct dns_work {
	uint64_t id;
	std::string host;
};

struct dns_answer {
	uint64_t id;
	int err;
	std::vector<struct sa> addrs;
};

struct dns_pool {
	std::mutex mtx;
	std::condition_variable cv;
	std::deque<dns_work> todo;
	std::deque<dns_answer> done;
	struct mqueue *mq;     /* NULL once closed */
	uint32_t delay_ms;
	bool closed;
};

enum { MQ_DNS = 1 };

static std::shared_ptr<dns_pool> pool;
static std::thread *workers[DIAG_WORKERS];


/* Worker thread: the addresses of a host, without repeats, at most 8 */
static int resolve(const std::string &host, std::vector<struct sa> &out)
{
	struct addrinfo hints, *res = NULL;
	int e;

	memset(&hints, 0, sizeof(hints));
	hints.ai_family = AF_UNSPEC;
	hints.ai_socktype = SOCK_DGRAM;

	e = getaddrinfo(host.c_str(), NULL, &hints, &res);
	if (e)
		return ENOENT;

	for (struct addrinfo *ai = res; ai && out.size() < DIAG_ADDR_MAX;
	     ai = ai->ai_next) {
		struct sa sa;
		bool seen = false;

		if (sa_set_sa(&sa, ai->ai_addr))
			continue;

		for (const struct sa &k : out)
			seen |= sa_cmp(&k, &sa, SA_ADDR);
		if (!seen)
			out.push_back(sa);
	}

	freeaddrinfo(res);
	return out.empty() ? ENOENT : 0;
}


static void worker(std::shared_ptr<dns_pool> p)
{
	std::unique_lock<std::mutex> lock(p->mtx);

	for (;;) {
		p->cv.wait(lock, [&p] {
			return p->closed || !p->todo.empty();
		});
		if (p->closed)
			return;

		dns_work w = std::move(p->todo.front());
		p->todo.pop_front();
		const uint32_t delay = p->delay_ms;
		lock.unlock();

		dns_answer a;
		a.id = w.id;
		if (delay)
			std::this_thread::sleep_for(
				std::chrono::milliseconds(delay));
		try {
			a.err = resolve(w.host, a.addrs);
		}
		catch (const std::bad_alloc &) {
			a.err = ENOMEM;
		}

		lock.lock();
		if (p->closed)
			return;
		try {
			p->done.push_back(std::move(a));
			(void)mqueue_push(p->mq, MQ_DNS, NULL);
		}
		catch (const std::bad_alloc &) {
		}
	}
}


/**
 * Resolve a job's host; its handler runs on the core thread with the
 * addresses (or the resolver error) in the job
 *
 * @return 0 if queued, otherwise errorcode
 */
int diag_dns_start(struct diag_job *job, diag_resolved_h *resolvedh)
{
	if (!pool || !job || !resolvedh)
		return EINVAL;

	job->resolvedh = resolvedh;

	try {
		std::lock_guard<std::mutex> lock(pool->mtx);
		pool->todo.push_back(dns_work{job->id, job->host});
	}
	catch (const std::bad_alloc &) {
		return ENOMEM;
	}

	pool->cv.notify_one();
	return 0;
}


/* Core thread: hand the finished look-ups to their jobs */
void diag_dns_deliver(void)
{
	std::deque<dns_answer> got;

	if (!pool)
		return;

	{
		std::lock_guard<std::mutex> lock(pool->mtx);
		got.swap(pool->done);
	}

	for (const dns_answer &a : got) {
		struct diag_job *job = diag_job_find(a.id);

		if (!job)
			continue;

		job->rerr = a.err;
		job->addrc = 0;
		for (const struct sa &sa : a.addrs)
			sa_cpy(&job->addrv[job->addrc++], &sa);

		job->resolvedh(job);
	}
}


static void dns_resolved(struct diag_job *job)
{
	struct odict *ev = NULL, *arr = NULL;
	int err;

	if (job->rerr || !job->addrc) {
		diag_job_fail(job, "not_found", 0);
		return;
	}

	err = diag_result_new(&ev, job, true);
	if (!err)
		err = odict_alloc(&arr, DIAG_ADDR_MAX);
	for (size_t i = 0; !err && i < job->addrc; i++) {
		char key[8], addr[64];

		(void)re_snprintf(key, sizeof(key), "%zu", i);
		(void)re_snprintf(addr, sizeof(addr), "%j", &job->addrv[i]);
		err = odict_entry_add(arr, key, ODICT_STRING, addr);
	}
	if (!err) {
		err  = odict_entry_add(ev, "host", ODICT_STRING, job->host);
		err |= odict_entry_add(ev, "addresses", ODICT_ARRAY, arr);
		err |= diag_add_ms(ev, job);
	}

	mem_deref(arr);
	if (err)
		ev = (struct odict *)mem_deref(ev);

	diag_result_emit(job, ev);
}


/* A host for a look-up: not empty, shorter than 256 characters, without a
   blank, "/", backslash, at sign, CR or LF */
bool diag_host_ok(const char *host)
{
	return str_isset(host) && strlen(host) <= DIAG_HOST_MAX &&
		!strpbrk(host, " /\\@\r\n");
}


int diag_cmd_dns(const struct odict *params, struct odict **resultp,
		 const char **codep)
{
	const char *host = odict_string(params, "host");
	struct diag_job *job = NULL;
	int err;

	if (!diag_host_ok(host)) {
		*codep = "invalid";
		return EINVAL;
	}

	err = diag_job_new(&job, "dns", resultp);
	if (err)
		return err;

	str_ncpy(job->host, host, sizeof(job->host));

	err = diag_dns_start(job, dns_resolved);
	if (err) {
		*resultp = (struct odict *)mem_deref(*resultp);
		mem_deref(job);
	}

	return err;
}


int diag_dns_init(struct mqueue *mq)
{
	const struct odict_entry *e =
		odict_lookup(core_options(), "diag_dns_delay_ms");
	size_t i;

	try {
		pool = std::make_shared<dns_pool>();
		pool->mq = mq;
		pool->closed = false;
		pool->delay_ms = e && e->type == ODICT_INT &&
			e->u.integer > 0 && e->u.integer < 60000 ?
			(uint32_t)e->u.integer : 0;

		for (i = 0; i < DIAG_WORKERS; i++)
			workers[i] = new std::thread(worker, pool);
	}
	catch (...) {
		diag_dns_close();
		return ENOMEM;
	}

	return 0;
}


void diag_dns_close(void)
{
	size_t i;

	if (pool) {
		std::lock_guard<std::mutex> lock(pool->mtx);
		pool->closed = true;
		pool->mq = NULL;
		pool->todo.clear();
		pool->done.clear();
	}
	if (pool)
		pool->cv.notify_all();

	/* a worker blocked in getaddrinfo ends on its own */
	for (i = 0; i < DIAG_WORKERS; i++) {
		if (!workers[i])
			continue;
		workers[i]->detach();
		delete workers[i];
		workers[i] = NULL;
	}

	pool.reset();
}
