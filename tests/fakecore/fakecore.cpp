/**
 * @file fakecore.cpp  Scriptable stand-in for the core's entry points
 */
#include "fakecore.h"

#include "core.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace {

struct State
{
	std::mutex lock;
	std::condition_variable wake;
	std::deque<std::function<void()>> jobs;
	std::thread thread;
	bool running = false;
	bool quit = false;
	core_event_h *eh = nullptr;
	void *arg = nullptr;

	QHash<QString, fakecore::Answer> scripts;
	QHash<QString, QList<QJsonObject>> held;
	QList<QByteArray> commands;
	QByteArray lastOptions;
	int startErr = 0;
	bool announceReady = true;
	int startCalls = 0;
	int stopCalls = 0;
	QString commandLog;
	QSet<QString> refused; /* command names core_send refuses as a full queue would */
};

State &st()
{
	static State s;
	return s;
}

void deliver(const QByteArray &text)
{
	core_event_h *eh;
	void *arg;
	{
		std::lock_guard<std::mutex> g(st().lock);
		eh = st().eh;
		arg = st().arg;
	}
	if (eh)
		eh(text.constData(), arg);
}

void deliver(const QJsonObject &ev)
{
	deliver(QJsonDocument(ev).toJson(QJsonDocument::Compact));
}

void push(std::function<void()> job)
{
	std::lock_guard<std::mutex> g(st().lock);
	st().jobs.push_back(std::move(job));
	st().wake.notify_all();
}

void coreThread()
{
	for (;;) {
		std::function<void()> job;
		{
			std::unique_lock<std::mutex> g(st().lock);
			st().wake.wait(g, [] { return st().quit || !st().jobs.empty(); });
			if (st().jobs.empty())
				return; /* quit, and nothing left that was queued before it */
			job = std::move(st().jobs.front());
			st().jobs.pop_front();
		}
		job();
	}
}

/*
 * Commands the fake understands itself, so a test can drive a whole program
 * linked with it from outside:
 *   "test.emit"  {event}          emits the event object as it is
 *   "test.reply" {target, result} later commands named target get this
 *                                 answer; result {ok, data, error, events,
 *                                 silent, held}; "{id}" in a text of data
 *                                 becomes the answered command's id
 *   "test.release" {target}       delivers the held results of target, oldest
 *                                 first, so a test orders a late reply itself
 *   "test.refuse" {target, on}    core_send refuses later commands named
 *                                 target with EAGAIN (on false: takes them again)
 * All are answered with a successful result. The target is also read from
 * `cmd` for callers that nest it; a command sent through the bridge carries
 * its own name there, which never names a target.
 */
QString targetOf(const QJsonObject &cmd)
{
	const QString target = cmd.value(QStringLiteral("target")).toString();
	if (!target.isEmpty())
		return target;
	const QString named = cmd.value(QStringLiteral("cmd")).toString();
	return named.startsWith(QLatin1String("test.")) ? QString() : named;
}

bool builtIn(const QString &name, const QJsonObject &cmd)
{
	if (name == QLatin1String("test.emit")) {
		const QJsonValue ev = cmd.value(QStringLiteral("event"));
		if (ev.isObject())
			deliver(ev.toObject());
		return true;
	}
	if (name == QLatin1String("test.reply")) {
		const QString target = targetOf(cmd);
		const QJsonObject r = cmd.value(QStringLiteral("result")).toObject();
		fakecore::Answer a;
		a.ok = r.value(QStringLiteral("ok")).toBool(true);
		a.data = r.value(QStringLiteral("data")).toObject();
		a.error = r.value(QStringLiteral("error")).toString();
		a.silent = r.value(QStringLiteral("silent")).toBool(false);
		a.held = r.value(QStringLiteral("held")).toBool(false);
		for (const QJsonValue &e : r.value(QStringLiteral("events")).toArray())
			a.events.append(e.toObject());
		if (!target.isEmpty())
			fakecore::script(target, a);
		return true;
	}
	if (name == QLatin1String("test.release")) {
		QList<QJsonObject> results;
		{
			std::lock_guard<std::mutex> g(st().lock);
			results = st().held.take(targetOf(cmd));
		}
		for (const QJsonObject &res : results)
			deliver(res);
		return true;
	}
	return false;
}

void answer(const QJsonObject &cmd)
{
	const QString name = cmd.value(QStringLiteral("cmd")).toString();
	fakecore::Answer a;
	bool scripted;
	{
		std::lock_guard<std::mutex> g(st().lock);
		scripted = st().scripts.contains(name);
		a = st().scripts.value(name);
	}
	if (!scripted)
		(void)builtIn(name, cmd);
	for (const QJsonObject &ev : a.events)
		deliver(ev);
	if (a.silent)
		return;
	QJsonObject res{{QStringLiteral("ev"), QStringLiteral("result")},
			{QStringLiteral("id"), cmd.value(QStringLiteral("id")).toInt()},
			{QStringLiteral("ok"), a.ok}};
	if (a.ok) {
		/* "{id}" in a text of the data becomes the command's id: one
		 * script then gives each command a tag of its own. */
		QJsonObject data = a.data;
		const QString id = QString::number(cmd.value(QStringLiteral("id")).toInt());
		for (auto it = data.begin(); it != data.end(); ++it) {
			if (it->isString() && it->toString().contains(QLatin1String("{id}")))
				*it = it->toString().replace(QLatin1String("{id}"), id);
		}
		res.insert(QStringLiteral("data"), data);
	} else {
		res.insert(QStringLiteral("error"), a.error.isEmpty() ? QStringLiteral("failed") : a.error);
		res.insert(QStringLiteral("message"), QStringLiteral("Operation failed"));
	}
	if (a.held) {
		std::lock_guard<std::mutex> g(st().lock);
		st().held[name].append(res);
		return;
	}
	deliver(res);
}

}

extern "C" int core_start(const char *options_json, core_event_h *eh, void *arg)
{
	State &s = st();
	std::unique_lock<std::mutex> g(s.lock);
	s.startCalls++;
	if (!eh || !options_json)
		return EINVAL;
	if (s.running)
		return EALREADY;
	QJsonParseError perr{};
	const QByteArray opts(options_json);
	if (!QJsonDocument::fromJson(opts, &perr).isObject())
		return EINVAL;
	if (s.startErr)
		return s.startErr;

	s.lastOptions = opts;
	s.eh = eh;
	s.arg = arg;
	s.quit = false;
	s.running = true;
	if (s.announceReady) {
		s.jobs.push_back([] {
			deliver(QJsonObject{{QStringLiteral("ev"), QStringLiteral("core.ready")},
					    {QStringLiteral("version"), QStringLiteral("0.1.92")},
					    {QStringLiteral("api"), 0},
					    {QStringLiteral("baresip"), QStringLiteral("fake")},
					    {QStringLiteral("audio_driver"), QStringLiteral("null")}});
		});
	}
	s.thread = std::thread(coreThread);
	return 0;
}

extern "C" int core_send(const char *json)
{
	if (!json || !*json)
		return EINVAL;
	const QByteArray text(json);
	const QJsonObject cmd = QJsonDocument::fromJson(text).object();
	const QString name = cmd.value(QStringLiteral("cmd")).toString();
	{
		std::lock_guard<std::mutex> g(st().lock);
		if (!st().running || st().quit)
			return ENODEV;
		if (name == QLatin1String("test.refuse")) {
			/* Taken at once, so the very next command already sees it. */
			const QString target = cmd.value(QStringLiteral("target")).toString();
			if (cmd.value(QStringLiteral("on")).toBool(true))
				st().refused.insert(target);
			else
				st().refused.remove(target);
		} else if (st().refused.contains(name)) {
			return EAGAIN;
		}
		st().commands.append(text);
		if (!st().commandLog.isEmpty()) {
			QFile log(st().commandLog);
			if (log.open(QIODevice::Append))
				log.write(text + '\n');
		}
	}
	push([cmd] { answer(cmd); });
	return 0;
}

extern "C" void core_stop(void)
{
	State &s = st();
	{
		std::lock_guard<std::mutex> g(s.lock);
		s.stopCalls++;
		if (!s.running)
			return;
		s.quit = true;
		s.wake.notify_all();
	}
	if (s.thread.joinable())
		s.thread.join();
	std::lock_guard<std::mutex> g(s.lock);
	s.jobs.clear();
	s.running = false;
	s.eh = nullptr;
	s.arg = nullptr;
}

namespace fakecore {

void reset()
{
	core_stop();
	std::lock_guard<std::mutex> g(st().lock);
	st().scripts.clear();
	st().refused.clear();
	st().held.clear();
	st().commands.clear();
	st().commandLog.clear();
	st().lastOptions.clear();
	st().startErr = 0;
	st().announceReady = true;
	st().startCalls = 0;
	st().stopCalls = 0;
}

void script(const QString &cmd, const Answer &answer)
{
	std::lock_guard<std::mutex> g(st().lock);
	st().scripts.insert(cmd, answer);
}

void setCommandLog(const QString &path)
{
	std::lock_guard<std::mutex> g(st().lock);
	st().commandLog = path;
}

void failStart(int err)
{
	std::lock_guard<std::mutex> g(st().lock);
	st().startErr = err;
}

void setAnnounceReady(bool on)
{
	std::lock_guard<std::mutex> g(st().lock);
	st().announceReady = on;
}

QList<QByteArray> commands()
{
	std::lock_guard<std::mutex> g(st().lock);
	return st().commands;
}

QList<QJsonObject> commandObjects()
{
	QList<QJsonObject> out;
	for (const QByteArray &c : commands())
		out.append(QJsonDocument::fromJson(c).object());
	return out;
}

QStringList commandNames()
{
	QStringList out;
	for (const QJsonObject &o : commandObjects())
		out.append(o.value(QStringLiteral("cmd")).toString());
	return out;
}

QByteArray lastOptions()
{
	std::lock_guard<std::mutex> g(st().lock);
	return st().lastOptions;
}

int startCalls()
{
	std::lock_guard<std::mutex> g(st().lock);
	return st().startCalls;
}

int stopCalls()
{
	std::lock_guard<std::mutex> g(st().lock);
	return st().stopCalls;
}

bool running()
{
	std::lock_guard<std::mutex> g(st().lock);
	return st().running;
}

void emitEvent(const QJsonObject &event)
{
	deliver(event);
}

void emitRaw(const QByteArray &text)
{
	deliver(text);
}

void emitOnCoreThread(const QJsonObject &event)
{
	if (!running())
		return;
	push([event] { deliver(event); });
}

void drain()
{
	if (!running())
		return;
	std::mutex m;
	std::condition_variable cv;
	bool done = false;
	push([&] {
		std::lock_guard<std::mutex> g(m);
		done = true;
		cv.notify_all();
	});
	std::unique_lock<std::mutex> g(m);
	cv.wait(g, [&] { return done; });
}

}
