/**
 * @file fakecore.h  Test stand-in for core_start(), core_send() and core_stop()
 *
 * The fake keeps the entry points' error contract (EINVAL, EALREADY, ENODEV),
 * runs a "core thread" of its own that answers every command from a script
 * (its events first, then the "result"), records every command text, and lets
 * a test emit events from whichever thread it likes.
 *
 * Any thread may call these functions.
 */
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace fakecore {

/** One scripted answer to a command name. */
struct Answer
{
	QList<QJsonObject> events; /**< Emitted before the result, in order   */
	bool ok = true;            /**< `ok` of the result                     */
	QJsonObject data;          /**< `data` of a successful result          */
	QString error;             /**< `error` of a failed result             */
	bool silent = false;       /**< No result at all (the core never answers) */
	bool held = false;         /**< Result kept until "test.release" names the command */
};

/** A successful answer carrying @p data. */
inline Answer ok(const QJsonObject &data = QJsonObject())
{
	Answer a;
	a.data = data;
	return a;
}

/** A failed answer with the error code @p error. */
inline Answer failed(const QString &error)
{
	Answer a;
	a.ok = false;
	a.error = error;
	return a;
}

/** No result at all: the command stays unanswered. */
inline Answer silentAnswer()
{
	Answer a;
	a.silent = true;
	return a;
}

/** Forget scripts, records and counters; stops a running fake first. */
void reset();

/** Answer every later command named @p cmd with @p answer. */
void script(const QString &cmd, const Answer &answer);

/** Make the next core_start() fail with @p err (0 to succeed again). */
void failStart(int err);

/** Emit "core.ready" from the core thread during core_start() (default on). */
void setAnnounceReady(bool on);

/** Also append every accepted command text, one per line, to the file @p path. */
void setCommandLog(const QString &path);

/** Every command text that core_send() accepted, in order. */
QList<QByteArray> commands();

/** Accepted commands parsed, in order. */
QList<QJsonObject> commandObjects();

/** Names (`cmd`) of the accepted commands, in order. */
QStringList commandNames();

/** Options text of the last successful core_start(). */
QByteArray lastOptions();

int startCalls();
int stopCalls();
bool running();

/**
 * Emit one event through the callback on the calling thread, as the core's
 * media threads do for "log" events. Does nothing when the fake is stopped.
 */
void emitEvent(const QJsonObject &event);
void emitRaw(const QByteArray &text);

/** Emit one event from the fake's core thread (queued behind commands). */
void emitOnCoreThread(const QJsonObject &event);

/** Block until the core thread has handled everything queued so far. */
void drain();

}
