/**
 * @file core_test.cpp  The entry points: start refusals, the handshake,
 * the command queue, stop and restart
 */
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include "core.h"
#include "core_fixture.h"


static std::string options(const TempDir &dir, const std::string &extra = "")
{
	return "{\"data_dir\":\"" + dir.path() + "\",\"sip_listen\":"
		"\"127.0.0.1:0\",\"audio\":{\"driver\":\"null\"}" + extra + "}";
}


TEST(CoreStart, RefusesBadStarts)
{
	TempDir dir;
	EventLog events;

	const struct {
		std::string opts;
		int err;
	} cases[] = {
		{"{\"user_agent\":\"a\\r\\nb\"}", EINVAL},
		{"{\"data_dir\":\"/tmp\\nx\"}", EINVAL},
		{"{\"dns_servers\":[\"dns.example.com\"]}", EINVAL},
		{"{\"dns_servers\":\"1.1.1.1\"}", EINVAL},
		{"{\"dns_servers\":[\"1.1.1.1\",\"1.1.1.2\",\"1.1.1.3\","
		 "\"1.1.1.4\",\"1.1.1.5\"]}", E2BIG},
		{"{\"audio\":{\"source\":\"" + std::string(128, 'm') + "\"}}",
		 EINVAL},
		{"{\"audio\":", EBADMSG},
		/* an address nobody can listen on fails in the thread */
		{"{\"sip_listen\":\"192.0.2.1:5060\",\"audio\":"
		 "{\"driver\":\"null\"}}", EADDRNOTAVAIL},
	};

	EXPECT_EQ(EINVAL, core_start(options(dir).c_str(), NULL, NULL));

	for (const auto &c : cases) {
		events.clear();
		EXPECT_EQ(c.err, core_start(c.opts.c_str(), EventLog::handler,
					    &events)) << c.opts;
		EXPECT_EQ(ENODEV, core_send("{\"cmd\":\"x\"}"));
	}

	/* the long device name is named in a warning line */
	events.clear();
	EXPECT_EQ(EINVAL, core_start(cases[5].opts.c_str(), EventLog::handler,
				     &events));
	EXPECT_TRUE(events.wait_for("audio source or player name longer "
				    "than 127 characters", 0));

	/* a failure in the thread says why in "core.failed" */
	events.clear();
	EXPECT_NE(0, core_start(cases[7].opts.c_str(), EventLog::handler,
				&events));
	EXPECT_EQ(1u, events.named("core.failed").size());
	EXPECT_EQ(0u, events.named("core.ready").size());
}


TEST(CoreStart, ReadyRunAndRestart)
{
	TempDir dir;
	EventLog events;

	EXPECT_EQ(ENODEV, core_send("{\"cmd\":\"settings.list\"}"));
	EXPECT_EQ(EINVAL, core_send(""));
	EXPECT_EQ(EINVAL, core_send(NULL));

	for (int round = 0; round < 2; round++) {
		events.clear();
		ASSERT_EQ(0, core_start(options(dir).c_str(), EventLog::handler,
					&events));

		/* "core.ready" may follow the return of core_start() */
		ASSERT_TRUE(events.wait_for("\"ev\":\"core.ready\""));
		const auto ready = events.named("core.ready");
		ASSERT_EQ(1u, ready.size());
		EXPECT_EQ("{\"ev\":\"core.ready\",\"version\":\"0.1.92\","
			  "\"api\":0,\"baresip\":\"0.1.0\","
			  "\"audio_driver\":\"null\"}", ready[0]);

		EXPECT_EQ(EALREADY, core_start(options(dir).c_str(),
					       EventLog::handler, &events));
		EXPECT_EQ(EINVAL, core_send(""));

		EXPECT_EQ(0, core_send("{\"cmd\":\"settings.set\",\"id\":5,"
				       "\"key\":\"ui.theme\",\"value\":\"dark\"}"));
		EXPECT_TRUE(events.wait_for("\"ev\":\"result\",\"id\":5,"));

		core_stop();
		core_stop();  /* harmless */
		EXPECT_EQ(ENODEV, core_send("{\"cmd\":\"settings.list\"}"));
	}
}


/* The core thread is held inside the event callback while commands keep
   coming: the queue fills up and core_send() says so. */
TEST(CoreStart, FullQueueIsReported)
{
	struct Gate {
		std::mutex mtx;
		std::condition_variable cv;
		bool held = false;
		bool open = false;
		std::atomic<unsigned> results{0};
	} gate;
	TempDir dir;

	auto handler = [](const char *json, void *arg) {
		Gate *g = static_cast<Gate *>(arg);

		if (strncmp(json, "{\"ev\":\"result\",", 15))
			return;

		++g->results;
		std::unique_lock<std::mutex> lock(g->mtx);
		g->held = true;
		g->cv.notify_all();
		g->cv.wait(lock, [g] { return g->open; });
	};

	ASSERT_EQ(0, core_start(options(dir).c_str(), handler, &gate));
	ASSERT_EQ(0, core_send("{\"cmd\":\"none\",\"id\":1}"));
	{
		std::unique_lock<std::mutex> lock(gate.mtx);
		gate.cv.wait(lock, [&] { return gate.held; });
	}

	unsigned accepted = 1;
	int err = 0;
	for (int i = 0; i < 10000 && !err; i++) {
		err = core_send("{\"cmd\":\"none\"}");
		if (!err)
			++accepted;
	}
	EXPECT_EQ(EAGAIN, err);
	EXPECT_GE(accepted, 1000u);

	/* the quit is not lost in a full queue either */
	std::atomic<bool> stopped{false};
	std::thread stopper([&] {
		core_stop();
		stopped = true;
	});
	std::this_thread::sleep_for(std::chrono::milliseconds(20));
	EXPECT_FALSE(stopped);

	{
		std::lock_guard<std::mutex> lock(gate.mtx);
		gate.open = true;
		gate.cv.notify_all();
	}
	stopper.join();

	/* every accepted command was answered before the quit */
	EXPECT_EQ(accepted, gate.results.load());
	EXPECT_EQ(ENODEV, core_send("{\"cmd\":\"none\"}"));
}


/* core_stop() from the event callback (the core thread) cannot join
   itself: it queues the quit, the loop ends, and the application's own
   core_stop() joins the thread. */
TEST(CoreStart, StopFromTheCallbackQueuesTheQuit)
{
	TempDir dir;

	auto handler = [](const char *json, void *arg) {
		(void)arg;
		if (strstr(json, "\"id\":42"))
			core_stop();
	};

	ASSERT_EQ(0, core_start(options(dir).c_str(), handler, NULL));
	ASSERT_EQ(0, core_send("{\"cmd\":\"none\",\"id\":42}"));

	int err = 0;
	for (int i = 0; i < 300 && err != ENODEV; i++) {
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
		err = core_send("{\"cmd\":\"none\"}");
	}
	EXPECT_EQ(ENODEV, err);
	EXPECT_EQ(EALREADY, core_start(options(dir).c_str(), handler, NULL));

	core_stop();
	ASSERT_EQ(0, core_start(options(dir).c_str(), handler, NULL));
	core_stop();
}
