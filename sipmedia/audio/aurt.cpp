/**
 * @file aurt.cpp  Scheduling of the audio threads the desktop way: real-time
 *                 priority or a raised nice level through RealtimeKit on the
 *                 system bus, else a raised nice level of our own, else none
 *
 * An audio thread only names itself (aurt_request); a worker thread of its
 * own talks to the bus, so no audio thread ever waits for it.
 */
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include <dbus/dbus.h>

#include "audio/aurt.h"
#include "audio/alog.h"

enum {
	RT_PRIORITY = 4,        /* asked for, within the service's maximum */
	NICE_WANTED = -11,      /* the raised nice level asked for         */
	BUS_TIMEOUT_MS = 1000,
};

static const char *RTKIT_NAME = "org.freedesktop.RealtimeKit1";
static const char *RTKIT_PATH = "/org/freedesktop/RealtimeKit1";

struct rt_job {
	pid_t tid;
	std::string name;
};

/* Made once and never freed: the worker may still wait on it while the
 * process exits */
struct rt_worker {
	std::mutex mtx;
	std::condition_variable cv;
	std::deque<rt_job> q;
	bool off;
};

static std::once_flag worker_once;
static rt_worker *worker;


static bool bus_call(DBusConnection *conn, DBusMessage *m, DBusMessage **rp,
		     char *errtxt, size_t errsz)
{
	DBusError e;

	dbus_error_init(&e);
	DBusMessage *r = dbus_connection_send_with_reply_and_block(
		conn, m, BUS_TIMEOUT_MS, &e);
	if (!r) {
		snprintf(errtxt, errsz, "%s", e.message ? e.message :
			 "no reply");
		dbus_error_free(&e);
		return false;
	}
	if (rp)
		*rp = r;
	else
		dbus_message_unref(r);
	return true;
}


/* One integer property of the service: its type is 'i' or 'x' */
static bool rtkit_prop(DBusConnection *conn, const char *prop, int64_t *vp,
		       char *errtxt, size_t errsz)
{
	DBusMessage *m, *r = NULL;
	const char *iface = RTKIT_NAME;
	bool ok = false;

	m = dbus_message_new_method_call(RTKIT_NAME, RTKIT_PATH,
					 "org.freedesktop.DBus.Properties",
					 "Get");
	if (!m)
		return false;
	if (dbus_message_append_args(m, DBUS_TYPE_STRING, &iface,
				     DBUS_TYPE_STRING, &prop,
				     DBUS_TYPE_INVALID) &&
	    bus_call(conn, m, &r, errtxt, errsz)) {
		DBusMessageIter it, sub;
		if (dbus_message_iter_init(r, &it) &&
		    dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_VARIANT) {
			dbus_message_iter_recurse(&it, &sub);
			const int t = dbus_message_iter_get_arg_type(&sub);
			if (t == DBUS_TYPE_INT32) {
				dbus_int32_t v;
				dbus_message_iter_get_basic(&sub, &v);
				*vp = v;
				ok = true;
			}
			else if (t == DBUS_TYPE_INT64) {
				dbus_int64_t v;
				dbus_message_iter_get_basic(&sub, &v);
				*vp = v;
				ok = true;
			}
		}
		dbus_message_unref(r);
	}
	dbus_message_unref(m);
	return ok;
}


static bool rtkit_make(DBusConnection *conn, const char *method, pid_t tid,
		       int prio, bool is_signed, char *errtxt, size_t errsz)
{
	dbus_uint64_t t = (dbus_uint64_t)tid;
	dbus_uint32_t u = (dbus_uint32_t)prio;
	dbus_int32_t i = (dbus_int32_t)prio;
	bool ok = false;

	DBusMessage *m = dbus_message_new_method_call(RTKIT_NAME, RTKIT_PATH,
						      RTKIT_NAME, method);
	if (!m)
		return false;
	if (is_signed ?
	    dbus_message_append_args(m, DBUS_TYPE_UINT64, &t,
				     DBUS_TYPE_INT32, &i, DBUS_TYPE_INVALID) :
	    dbus_message_append_args(m, DBUS_TYPE_UINT64, &t,
				     DBUS_TYPE_UINT32, &u, DBUS_TYPE_INVALID))
		ok = bus_call(conn, m, NULL, errtxt, errsz);
	dbus_message_unref(m);
	return ok;
}


/*
 * The service grants real-time priority only to a process whose CPU time
 * under it is capped: RLIMIT_RTTIME at or below its maximum. A cap already
 * lower is kept.
 */
static bool rttime_capped(int64_t max_us)
{
	struct rlimit rl;

	if (max_us <= 0)
		return false;
	if (getrlimit(RLIMIT_RTTIME, &rl))
		return false;
	if (rl.rlim_max != RLIM_INFINITY && rl.rlim_max <= (rlim_t)max_us &&
	    rl.rlim_cur <= rl.rlim_max)
		return true;
	rl.rlim_cur = rl.rlim_max = (rlim_t)max_us;
	return 0 == setrlimit(RLIMIT_RTTIME, &rl);
}


/* Through the service: "realtime", "nice" or NULL */
static const char *via_rtkit(pid_t tid, int *levelp, char *errtxt,
			     size_t errsz)
{
	DBusError e;
	DBusConnection *conn;
	const char *got = NULL;

	dbus_error_init(&e);
	conn = dbus_bus_get_private(DBUS_BUS_SYSTEM, &e);
	if (!conn) {
		snprintf(errtxt, errsz, "%s", e.message ? e.message :
			 "no system bus");
		dbus_error_free(&e);
		return NULL;
	}
	dbus_connection_set_exit_on_disconnect(conn, FALSE);

	int64_t maxprio = 0, minnice = 0, rttime = 0;
	if (rtkit_prop(conn, "MaxRealtimePriority", &maxprio, errtxt,
		       errsz) && maxprio > 0 &&
	    rtkit_prop(conn, "RTTimeUSecMax", &rttime, errtxt, errsz) &&
	    rttime_capped(rttime)) {
		const int prio = maxprio < RT_PRIORITY ? (int)maxprio :
			RT_PRIORITY;
		if (rtkit_make(conn, "MakeThreadRealtime", tid, prio, false,
			       errtxt, errsz)) {
			*levelp = prio;
			got = "realtime";
		}
	}
	if (!got && rtkit_prop(conn, "MinNiceLevel", &minnice, errtxt,
			       errsz) && minnice < 0) {
		const int nice = minnice > NICE_WANTED ? (int)minnice :
			NICE_WANTED;
		if (rtkit_make(conn, "MakeThreadHighPriority", tid, nice, true,
			       errtxt, errsz)) {
			*levelp = nice;
			got = "nice";
		}
	}

	dbus_connection_close(conn);
	dbus_connection_unref(conn);
	return got;
}


/* Our own raised nice level, as far as the privileges or RLIMIT_NICE
 * allow; the level got, or 0 */
static int own_nice(pid_t tid)
{
	struct rlimit rl;
	int lowest = NICE_WANTED;

	if (0 == setpriority(PRIO_PROCESS, (id_t)tid, lowest))
		return lowest;
	/* RLIMIT_NICE allows down to 20 - its value */
	if (getrlimit(RLIMIT_NICE, &rl) || rl.rlim_cur == RLIM_INFINITY ||
	    rl.rlim_cur <= 20)
		return 0;
	lowest = 20 - (int)rl.rlim_cur;
	if (lowest < NICE_WANTED)
		lowest = NICE_WANTED;
	return 0 == setpriority(PRIO_PROCESS, (id_t)tid, lowest) ? lowest : 0;
}


static void serve(const rt_job &job)
{
	char errtxt[256] = "";
	int level = 0;

	const char *got = via_rtkit(job.tid, &level, errtxt, sizeof(errtxt));
	if (got && !strcmp(got, "realtime")) {
		au_info("aurt: %s: real-time priority %d through "
			"RealtimeKit\n", job.name.c_str(), level);
		return;
	}
	if (got) {
		au_info("aurt: %s: nice level %d through RealtimeKit\n",
			job.name.c_str(), level);
		return;
	}
	level = own_nice(job.tid);
	if (level)
		au_info("aurt: %s: nice level %d (RealtimeKit: %s)\n",
			job.name.c_str(), level, errtxt);
	else
		au_info("aurt: %s: normal priority, neither real-time nor a "
			"raised nice level allowed (RealtimeKit: %s)\n",
			job.name.c_str(), errtxt);
}


static void worker_main(rt_worker *w)
{
	for (;;) {
		rt_job job;
		{
			std::unique_lock<std::mutex> lk(w->mtx);
			w->cv.wait(lk, [w] { return !w->q.empty(); });
			job = w->q.front();
			w->q.pop_front();
		}
		serve(job);
	}
}


static void worker_start(void)
{
	rt_worker *w = new (std::nothrow) rt_worker();
	if (!w)
		return;
	try {
		(void)dbus_threads_init_default();
		std::thread thr(worker_main, w);
		(void)pthread_setname_np(thr.native_handle(), "aurt");
		thr.detach();
	}
	catch (...) {
		w->off = true;
	}
	worker = w;
}


/**
 * Ask for real-time scheduling of the calling thread (any audio thread):
 * returns at once, the request is served on a worker thread and its result
 * logged in one line
 *
 * @param name Thread name for the log
 */
void aurt_request(const char *name)
{
	const pid_t tid = (pid_t)syscall(SYS_gettid);

	std::call_once(worker_once, worker_start);
	if (!worker || worker->off)
		return;

	try {
		std::lock_guard<std::mutex> lk(worker->mtx);
		worker->q.push_back({tid, name ? name : "audio"});
	}
	catch (...) {
		return;
	}
	worker->cv.notify_one();
}
