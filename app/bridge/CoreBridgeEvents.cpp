/**
 * @file CoreBridgeEvents.cpp  Command channel and event dispatch
 */
#include "CoreBridge.h"

#include "core.h"

#include <QJSEngine>
#include <QJsonDocument>
#include <QMutex>
#include <QQmlEngine>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

namespace {

// The variable is read on the first call and the answer is kept for the life of the process, so
// setting it later has no effect. Both the thread that delivers core events and the one that
// handles them call this; C++ runs the initialiser of a local static once even then.
bool testProbeSet()
{
	static const bool set = qEnvironmentVariableIsSet("ORKIV_TEST_PROBE");
	return set;
}

// Gives the event's fields without its own name, so a state kept from an event looks like the same
// state taken from a reply's data. m_mic is filled both ways: here for audio.mic events, and from
// the reply in onCoreReady.
QVariantMap withoutEv(const QJsonObject &ev)
{
	QVariantMap m = ev.toVariantMap();
	m.remove(QStringLiteral("ev"));
	return m;
}

/* Large events (a book of thousands of contacts is some 11 MB, again after
 * every page of a fetch) are copied into buffers the GUI thread has finished
 * with: a fresh block of that size costs the core thread a page fault for
 * every page it copies into, and the sizes grow page by page, so the
 * allocator hands out fresh blocks each time. */
constexpr qsizetype kSpareMin = 1 << 16;
// Guards spareBuffer, which eventCopy empties on the core's thread while eventDone fills it on the
// bridge's.
QMutex spareMutex;
QByteArray spareBuffer;

// Copies the text, reusing the spare buffer from 65536 bytes up. The swap leaves spareBuffer null,
// so a second large event that arrives before the first is done allocates its own block instead of
// sharing one.
QByteArray eventCopy(const char *json)
{
	const qsizetype len = qsizetype(std::strlen(json));
	QByteArray copy;
	if (len >= kSpareMin) {
		QMutexLocker lock(&spareMutex);
		copy.swap(spareBuffer);
	}
	// A spare that is big enough is used as it is. A large event that needs a new block gets a
	// quarter more than its size: 8,000,000 bytes reserve 10,000,000, so the next event fits in
	// the same block if it has grown to no more than that.
	if (copy.capacity() < len)
		copy.reserve(len >= kSpareMin ? len + len / 4 : len);
	copy.resize(len);
	std::memcpy(copy.data(), json, size_t(len));
	return copy;
}

/* A buffer nobody else holds is kept for the next large event. */
void eventDone(QByteArray &text)
{
	// Small buffers are not worth keeping. One that is still shared would be detached on the next
	// write, which means a new block after all, so keeping it would gain nothing.
	if (text.capacity() < kSpareMin || !text.isDetached())
		return;
	QMutexLocker lock(&spareMutex);
	// There is one slot. If it is already taken, the buffer stays with the caller and is freed
	// along with it.
	if (spareBuffer.isNull())
		spareBuffer.swap(text);
}

}

// Numbers the command, sends it as compact JSON and returns the number, or -1 if it was not sent.
// The result carries the same number, and onResult uses it to find the handler. An "id" or "cmd"
// already in params is overwritten. The handler is stored before the send, so it is in place
// however soon the result comes.
int CoreBridge::sendCommand(const QString &name, const QJsonObject &params, ReplyHandler handler)
{
	QJsonObject cmd = params;
	const int id = ++m_commandCounter;
	cmd.insert(QStringLiteral("id"), id);
	cmd.insert(QStringLiteral("cmd"), name);
	if (handler)
		m_replyHandlers.insert(id, handler);

	const QByteArray text = QJsonDocument(cmd).toJson(QJsonDocument::Compact);
	// Zero means the core took the command; anything else is treated as an errno value, since
	// strerror turns it into the message below. With the core stopped, core_send is not called and
	// ENODEV stands in, which becomes the error "not_running"; other values become "refused".
	const int err = m_coreRunning ? core_send(text.constData()) : ENODEV;
	if (!err)
		return id;

	/* The command never reaches the core, so no result will come: tell a
	 * waiting handler from the event loop, as a real result would arrive,
	 * rather than leave it waiting for ever. */
	ReplyHandler h = m_replyHandlers.take(id);
	if (h) {
		const QJsonObject failed{
			{QStringLiteral("ev"), QStringLiteral("result")},
			{QStringLiteral("id"), id},
			{QStringLiteral("ok"), false},
			{QStringLiteral("error"),
			 err == ENODEV ? QStringLiteral("not_running") : QStringLiteral("refused")},
			{QStringLiteral("message"), QString::fromLocal8Bit(std::strerror(err))}};
		// The caller has its -1 before the handler runs. Handler and reply are captured by value
		// because the table no longer holds them, and with the bridge as context object the call
		// is dropped if the bridge is deleted first.
		QMetaObject::invokeMethod(
			this,
			[this, h, failed] {
				/* the handler may tidy up, but the user is told
				 * nothing of a command the core never saw */
				m_unsentReply = true;
				// The flag covers just what the handler does before it returns. If the handler
				// sends another command that also fails, that failure is queued as a call of its
				// own and sets the flag again for itself.
				h(failed);
				m_unsentReply = false;
			},
			Qt::QueuedConnection);
	}
	return -1;
}

// Handlers use this instead of emitting notice directly. The one in watchContact, for example,
// reports any reply that is not ok: a refusal by the core reaches the user, while a command that
// was not sent stays silent.
void CoreBridge::showNotice(const QString &text)
{
	if (!m_unsentReply)
		emit notice(text);
}

// The way in for QML. The callback goes into a table of its own, not among the reply handlers, and
// onResult calls it with the whole result. When the command could not be sent, -1 is returned and
// the callback is neither stored nor called, so the caller has to look at the return value.
int CoreBridge::command(const QString &cmd, const QVariantMap &args, const QJSValue &cb)
{
	const int id = sendCommand(cmd, QJsonObject::fromVariantMap(args));
	if (id > 0 && cb.isCallable()) {
		/* QML reaches the bridge through the engine it is exposed to. */
		QJSEngine *engine = m_qmlEngine ? static_cast<QJSEngine *>(m_qmlEngine.data()) : qjsEngine(this);
		m_qmlCallbacks.insert(id, {cb, engine});
	}
	return id;
}

// The core's event callback, with the bridge as its opaque argument. It may run outside the GUI
// thread, so it reads the raw text and hands the work on without touching the bridge's models.
// Each of its three ways out copies the text first, so json need not outlive the call.
void CoreBridge::forwardCoreEvent(const char *json, void *arg)
{
	auto *bridge = static_cast<CoreBridge *>(arg);
	if (!bridge || !json)
		return;
	ListWorker *lists = bridge->m_listWorker.get();
	const qsizetype len = qsizetype(std::strlen(json));
	const QString name = ListWorker::sniffName(json, len);
	// The number is taken before the ways part, so it follows arrival order across all of them.
	// onContacts and onDirectory later pass it to the worker with their list, which tells where
	// that list stands among those from other events.
	const quint64 seq = lists->nextSeq();

	/* A whole list is read and built away from the GUI thread, which only
	 * swaps in the result; a large event is read away from it too, and
	 * reaches it in the order of its kind. Everything else (the calls
	 * above all) is queued at once, never behind that work. */
	const ListWorker::Kind kind = ListWorker::kindOf(name);
	if (kind != ListWorker::NotAList) {
		lists->submitText(kind, seq, QByteArray(json, len), testProbeSet());
		return;
	}
	if (lists->wantsParser(name, len)) {
		lists->submitParse(name, seq, QByteArray(json, len), testProbeSet());
		return;
	}
	/* Queued even on the GUI thread, so events keep the core's order and a
	 * deleted bridge drops what was still queued for it. */
	QMetaObject::invokeMethod(
		bridge,
		[bridge, seq, copy = eventCopy(json)]() mutable {
			// The copy was made while the lambda was being built, still on the calling thread. The
			// lambda is mutable because eventDone takes the buffer out of it once the event has
			// been handled.
			bridge->onEvent(copy, seq);
			eventDone(copy);
		},
		Qt::QueuedConnection);
}

// Makes a copy for the log in which message texts and long lists are replaced by their size,
// walking down through objects and arrays. {"body":"hello","ok":true} becomes {"body":"<5
// chars>","ok":true}. An empty text stays empty, so the log still shows that it was. The choice
// goes by field name alone: a new field that carries message text is logged in full until its name
// is added to the sets.
QJsonValue CoreBridge::abbreviateForLog(const QJsonValue &value, const QString &key)
{
	static const QSet<QString> textKeys{
		QStringLiteral("body"), QStringLiteral("text"),	   QStringLiteral("snippet"),
		QStringLiteral("note"), QStringLiteral("preview"), QStringLiteral("subject"),
		QStringLiteral("transcript")};
	static const QSet<QString> listKeys{
		QStringLiteral("contacts"), QStringLiteral("entries"), QStringLiteral("messages"),
		QStringLiteral("conversations"), QStringLiteral("notes"), QStringLiteral("results")};

	if (value.isString()) {
		const QString s = value.toString();
		if (!s.isEmpty() && textKeys.contains(key))
			return QStringLiteral("<%1 chars>").arg(s.size());
		return value;
	}
	if (value.isArray()) {
		const QJsonArray a = value.toArray();
		if (listKeys.contains(key))
			return QStringLiteral("<%1 items>").arg(a.size());
		QJsonArray out;
		// Elements are judged by the name of their array, so strings listed under "text" are
		// shortened as a single one would be.
		for (const QJsonValue &v : a)
			out.append(abbreviateForLog(v, key));
		return out;
	}
	if (value.isObject()) {
		const QJsonObject o = value.toObject();
		QJsonObject out;
		for (auto it = o.begin(); it != o.end(); ++it)
			out.insert(it.key(), abbreviateForLog(it.value(), it.key()));
		return out;
	}
	return value;
}

// Text that is not a JSON object gives an empty event, whose empty name matches no branch of
// either pass. The null log line makes handleEvent build its own.
void CoreBridge::onEvent(const QByteArray &text, quint64 seq)
{
	handleEvent(QJsonDocument::fromJson(text).object(), QString(), seq, text);
}

// Logs one event and dispatches it. A log line that is not null is taken as ready-made; otherwise
// the line is built from the event and its text. Events named "log" end at once, neither written
// nor dispatched.
void CoreBridge::handleEvent(const QJsonObject &ev, const QString &logLine, quint64 seq, const QByteArray &text)
{
	const QString name = ev.value(QStringLiteral("ev")).toString();
	if (name == QLatin1String("log"))
		return;

	// Level readings are left out of the log but still dispatched, and eventPass1 passes them on
	// as coreEvent. A voice test event without levels is logged like the rest.
	const bool meter = name == QLatin1String("audio.mic_levels") ||
			   (name == QLatin1String("audio.voice_test") && ev.contains(QStringLiteral("levels")));
	if (!meter) {
		if (!logLine.isNull())
			writeLogRedacted(QStringLiteral("event"), logLine);
		else
			writeLog(QStringLiteral("event"), ListWorker::logText(ev, text, testProbeSet()));
	}

	// Non-zero just while an event is being dispatched. The reply to contacts.list is handled
	// inside its result event, so onContacts uses that event's number; outside an event it finds 0
	// and takes a new one. Without the reset, a later call would reuse an old number.
	m_eventSeq = seq;
	// Both passes see the event, and the order counts: for conference.changed the first pass
	// refreshes the calls before the second marks their rows. audio.device, audio.devices and
	// prov.report are also handled twice, as a coreEvent and then by their own handler.
	eventPass1(name, ev);
	eventPass2(name, ev);
	m_eventSeq = 0;
}

// Handler and callback are taken out of their tables before they run, so each is called at most
// once and may itself send commands. A result nobody waits for is ignored, apart from the log line
// for a failure.
void CoreBridge::onResult(const QJsonObject &ev)
{
	const int id = ev.value(QStringLiteral("id")).toInt();
	if (ReplyHandler h = m_replyHandlers.take(id))
		h(ev);
	if (m_qmlCallbacks.contains(id)) {
		/* A callback whose engine is gone is dropped without a call. */
		QmlCallback cb = m_qmlCallbacks.take(id);
		if (cb.engine)
			cb.function.call({cb.engine->toScriptValue(ev.toVariantMap())});
	}
	// Written whether or not a handler dealt with the failure. A command that was not sent leaves
	// no line here, because its handler is called directly from sendCommand.
	if (!ev.value(QStringLiteral("ok")).toBool()) {
		writeLog(QStringLiteral("warn"), QStringLiteral("command %1 failed: %2")
							 .arg(id)
							 .arg(ev.value(QStringLiteral("error")).toString()));
	}
}

// Loads the starting state: one request per area, whose reply mostly goes to the same handler or
// member as the later change event. The requests do not wait for each other, so a handler can't
// count on another area being loaded. The old contacts file is imported ahead of the request for
// the contact list.
void CoreBridge::onCoreReady()
{
	m_ready = true;
	const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
	sendCommand(QStringLiteral("log.file"),
		    QJsonObject{{QStringLiteral("path"), data + QStringLiteral("/logs/core.log")},
				{QStringLiteral("max_kb"), 8192},
				{QStringLiteral("keep"), 2}});
	emit readyChanged();

	// A reply without data gives an empty object here, not an error. The settings, dnd and keys
	// handlers are therefore called after a failed command too and have to cope with an empty
	// object; the audio.mic handler below checks ok first and keeps what it had.
	sendCommand(QStringLiteral("settings.list"), {}, [this](const QJsonObject &res) {
		applySettingsMap(res.value(QStringLiteral("data")).toObject().value(QStringLiteral("settings")).toObject());
	});
	sendCommand(QStringLiteral("dnd.get"), {},
		    [this](const QJsonObject &res) { onDndState(res.value(QStringLiteral("data")).toObject()); });
	sendCommand(QStringLiteral("keys.get"), {},
		    [this](const QJsonObject &res) { onKeysState(res.value(QStringLiteral("data")).toObject()); });
	refreshAudioDevices();
	sendCommand(QStringLiteral("audio.mic"), {}, [this](const QJsonObject &res) {
		if (!res.value(QStringLiteral("ok")).toBool())
			return;
		m_mic = res.value(QStringLiteral("data")).toObject().toVariantMap();
		emit micChanged();
	});
	migrateLocalContacts();
	sendCommand(QStringLiteral("contacts.list"), {},
		    [this](const QJsonObject &res) { onContacts(res.value(QStringLiteral("data")).toObject()); });
	refreshChat();
	sendCommand(QStringLiteral("iam.state"), {},
		    [this](const QJsonObject &res) { onIamState(res.value(QStringLiteral("data")).toObject()); });
	refreshSms();
	refreshMemo();
	refreshSpam();
	sendCommand(QStringLiteral("notices.list"), {}, [this](const QJsonObject &res) {
		const QJsonObject data = res.value(QStringLiteral("data")).toObject();
		m_notices = data.value(QStringLiteral("notices")).toArray().toVariantList();
		m_noticesUnread = data.value(QStringLiteral("unread")).toInt();
		emit noticesChanged();
	});
	sendCommand(QStringLiteral("agent.list"), {}, [this](const QJsonObject &res) {
		m_agents = res.value(QStringLiteral("data")).toObject().value(QStringLiteral("agents")).toArray().toVariantList();
		emit agentsChanged();
	});
	// A mode other than these two starts neither provisioning nor a manual account.
	if (m_mode == QLatin1String("managed"))
		startProvisioning();
	else if (m_mode == QLatin1String("manual"))
		addManualAccount();
	sendCommand(QStringLiteral("voicemail.get"), {}, [this](const QJsonObject &res) {
		const QJsonArray accounts =
			res.value(QStringLiteral("data")).toObject().value(QStringLiteral("accounts")).toArray();
		for (const QJsonValue &a : accounts)
			onVoicemailState(a.toObject());
	});
	emit updateCheckRequested(QStringLiteral("startup"));
}

// The first matching branch wins, so the order matters: audio.mic has to stand before the test for
// the "audio." prefix, or m_mic would no longer be updated. voicemail.state is excluded from its
// prefix test because its own branch comes further down.
void CoreBridge::eventPass1(const QString &name, const QJsonObject &ev)
{
	// A field that is missing or not a string reads as empty text. Numbers and booleans in an
	// event can't be fetched this way.
	const auto str = [&ev](const char *key) { return ev.value(QLatin1String(key)).toString(); };

	if (name == QLatin1String("result")) {
		onResult(ev);
	} else if (name == QLatin1String("core.ready")) {
		onCoreReady();
	} else if (name == QLatin1String("call.state")) {
		onCallState(ev);
	} else if (name == QLatin1String("call.stats")) {
		const QString call = str("call");
		QVariantList &samples = m_callStats[call];
		// A call seen for the first time gets an empty list from operator[]. The newest 60 samples
		// are kept: the 61st pushes out the first.
		samples.append(ev.toVariantMap());
		while (samples.size() > 60)
			samples.removeFirst();
		emit callStatsChanged(call);
	} else if (name == QLatin1String("audio.mic")) {
		m_mic = withoutEv(ev);
		emit micChanged();
	} else if (name.startsWith(QLatin1String("diag.")) || name.startsWith(QLatin1String("audio.")) ||
		   name == QLatin1String("prov.report") || name.startsWith(QLatin1String("share.")) ||
		   (name.startsWith(QLatin1String("voicemail.")) && name != QLatin1String("voicemail.state"))) {
		emit coreEvent(name, ev.toVariantMap());
	} else if (name == QLatin1String("call.display")) {
		// An event can come for a call that is not in the list. The check keeps such an event from
		// adding a row made of nothing but a name and a number.
		if (m_calls->indexOfId(str("call")) >= 0) {
			m_calls->upsert({{QStringLiteral("call"), str("call")},
					 {QStringLiteral("display_name"), str("name")},
					 {QStringLiteral("display_number"), str("number")}});
		}
	} else if (name == QLatin1String("call.remote_hold")) {
		/* The core sends the flag as text. */
		if (m_calls->indexOfId(str("call")) >= 0) {
			m_calls->upsert({{QStringLiteral("call"), str("call")},
					 {QStringLiteral("remote_hold"), str("hold") == QLatin1String("true")}});
		}
	} else if (name == QLatin1String("call.audio_error") || name == QLatin1String("call.audio_restored")) {
		onCallAudioDevice(name, ev);
	} else if (name == QLatin1String("account.state")) {
		onAccountState(ev);
	} else if (name == QLatin1String("voicemail.state")) {
		onVoicemailState(ev);
	} else if (name == QLatin1String("settings.changed")) {
		applySettingsMap(ev.value(QStringLiteral("settings")).toObject());
	} else if (name == QLatin1String("dnd.state")) {
		onDndState(ev);
	} else if (name == QLatin1String("call.dnd")) {
		recordDndCall(ev);
	} else if (name == QLatin1String("keys.state")) {
		onKeysState(ev);
	} else if (name == QLatin1String("settings.rejected")) {
		noticeFor(name, ev);
	} else if (name == QLatin1String("conference.changed")) {
		refreshCalls();
	}
}

void CoreBridge::eventPass2(const QString &name, const QJsonObject &ev)
{
	const auto str = [&ev](const char *key) { return ev.value(QLatin1String(key)).toString(); };
	const bool ok = ev.value(QStringLiteral("ok")).toBool();

	if (name == QLatin1String("conference.changed")) {
		const QJsonArray inConf = ev.value(QStringLiteral("calls")).toArray();
		const QString confCall = str("call");
		// The loop runs over a copy, because upsert changes the model's rows while it goes.
		const QList<QJsonObject> rows = m_calls->rows();
		for (const QJsonObject &row : rows) {
			const QString call = row.value(QStringLiteral("call")).toString();
			// Each row is set, to false as well, so a call that has left loses its mark. With
			// calls ["a","b"] and call "c", the rows a, b and c are in the conference and a row d
			// is not.
			m_calls->upsert({{QStringLiteral("call"), call},
					 {QStringLiteral("conference"), inConf.contains(call) || call == confCall}});
		}
		m_confMode = str("mode").isEmpty() ? QStringLiteral("local") : str("mode");
		m_confRoomCall = confCall;
		m_confParticipants = ev.value(QStringLiteral("participants")).toArray().toVariantList();
		emit confChanged();
	} else if (name == QLatin1String("calllog.changed")) {
		refreshCallLog();
	} else if (name == QLatin1String("memo.changed") || name == QLatin1String("memo.clip")) {
		refreshMemo();
	} else if (name == QLatin1String("memo.playback")) {
		// Any state but "playing" clears the clip, so one that was paused or has ended no longer
		// counts as playing.
		m_memoPlaying = str("state") == QLatin1String("playing") ? str("clip") : QString();
		emit memoPlayingChanged();
	} else if (name == QLatin1String("spam.changed")) {
		refreshSpam();
	} else if (name == QLatin1String("places.changed") || name == QLatin1String("call.place")) {
		// The argument is true just for places.changed without a key. A change that names its key,
		// and call.place, pass false.
		schedulePlacesLookup(name == QLatin1String("places.changed") && str("key").isEmpty());
	} else if (name == QLatin1String("notices.changed")) {
		m_notices = ev.value(QStringLiteral("notices")).toArray().toVariantList();
		m_noticesUnread = ev.value(QStringLiteral("unread")).toInt();
		emit noticesChanged();
	} else if (name == QLatin1String("notice.new")) {
		emit noticeArrived(noticeText(ev.value(QStringLiteral("title")).toVariant()),
				   noticeText(ev.value(QStringLiteral("text")).toVariant()));
	} else if (name == QLatin1String("notice.answered")) {
		if (!ok)
			noticeFor(name, ev);
		emit noticeAnswered(str("id"), ok);
	} else if (name == QLatin1String("notice.logs") || name == QLatin1String("spam.reported") ||
		   name == QLatin1String("agent.failed") || name == QLatin1String("conference.fallback") ||
		   name == QLatin1String("conference.remove_failed")) {
		noticeFor(name, ev);
	} else if (name == QLatin1String("agent.changed")) {
		m_agents = ev.value(QStringLiteral("agents")).toArray().toVariantList();
		emit agentsChanged();
	} else if (name == QLatin1String("directory.changed")) {
		onDirectory(ev);
	} else if (name == QLatin1String("contacts.changed")) {
		onContacts(ev);
	} else if (name == QLatin1String("chat.changed")) {
		refreshChat();
	} else if (name == QLatin1String("iam.state")) {
		onIamState(ev);
	} else if (name == QLatin1String("iam.failed")) {
		noticeFor(name, ev);
	} else if (name == QLatin1String("sms.state") || name == QLatin1String("sms.changed")) {
		refreshSms();
	} else if (name == QLatin1String("sms.message")) {
		const QString conv = str("conversation");
		// The arrival is announced unless the user is looking at this very conversation;
		// chat.message follows the same rule. The peer is what follows the last slash:
		// "abc/5550100" gives 5550100, and an id without a slash is used whole.
		if (!m_chatVisible || conv != m_chatOpen) {
			const qsizetype slash = conv.lastIndexOf(QLatin1Char('/'));
			const QString peer = slash < 0 ? conv : conv.mid(slash + 1);
			emit chatArrived(displayFor(peer, QString()),
					 ev.value(QStringLiteral("message")).toObject().value(QStringLiteral("body")).toString());
		}
	} else if (name == QLatin1String("sms.found")) {
		onSmsFound(ev);
	} else if (name == QLatin1String("sms.failed")) {
		noticeFor(name, ev);
		refreshSms();
	} else if (name == QLatin1String("chat.message")) {
		if (!m_chatVisible || str("conversation") != m_chatOpen) {
			const QJsonObject msg = ev.value(QStringLiteral("message")).toObject();
			emit chatArrived(chatName(msg.value(QStringLiteral("from")).toString()),
					 msg.value(QStringLiteral("body")).toString());
		}
	} else if (name == QLatin1String("chat.failed") || name == QLatin1String("call.transfer_failed")) {
		noticeFor(name, ev);
	} else if (name == QLatin1String("dialog.state")) {
		// An event that has a target is passed over here. Otherwise the account's list is replaced
		// by its confirmed calls: one confirmed and one ringing call leave one entry, and an event
		// without calls leaves an empty list, which clears the calls that have ended.
		if (!ev.contains(QStringLiteral("target"))) {
			QVariantList confirmed;
			for (const QJsonValue &c : ev.value(QStringLiteral("calls")).toArray()) {
				if (c.toObject().value(QStringLiteral("state")).toString() == QLatin1String("confirmed"))
					confirmed.append(c.toObject().toVariantMap());
			}
			m_dialogStates.insert(str("account"), confirmed);
			emit callElsewhereChanged();
		}
	} else if (name == QLatin1String("feedback.sent")) {
		emit suggestionSent(ok, str("ref"), str("error"));
		if (ok)
			loadSuggestions();
	} else if (name == QLatin1String("feedback.list")) {
		if (ok) {
			m_suggestions = ev.value(QStringLiteral("items")).toArray().toVariantList();
			emit suggestionsChanged();
		}
	} else if (name == QLatin1String("audio.device")) {
		onAudioDevice(ev);
	} else if (name == QLatin1String("audio.devices")) {
		/* the complete lists after a stale answer: as a refresh's reply */
		onSetupDevices(QJsonObject{{QStringLiteral("data"), ev}});
	} else if (name == QLatin1String("contacts.rejected")) {
		noticeFor(name, ev);
	} else if (name == QLatin1String("forward.state")) {
		const QVariantMap fw = withoutEv(ev);
		m_forwardStates.insert(str("account"), fw);
		emit forwardChanged();
	} else if (name == QLatin1String("store.error") || name == QLatin1String("store.saved")) {
		onStoreEvent(name, ev);
	} else if (name == QLatin1String("prov.check_sync")) {
		// Has to stand before the test for the "prov." prefix, or onProv would get the event and
		// no update check would be requested. The text tells the receiver what led to the check;
		// onCoreReady sends "startup".
		emit updateCheckRequested(QStringLiteral("check_sync"));
	} else if (name.startsWith(QLatin1String("prov."))) {
		onProv(name, ev);
	}
}

// Keeps m_storeProblems at one entry per key, the key being the operation and the file. A failed
// save of a.json is "save:a.json", and the next store.saved for that file removes it;
// "load:a.json" stays until dismissStoreProblem is called. An event without a file can't be keyed
// and is ignored.
void CoreBridge::onStoreEvent(const QString &name, const QJsonObject &ev)
{
	const QString file = ev.value(QStringLiteral("file")).toString();
	if (file.isEmpty())
		return;
	if (name == QLatin1String("store.saved")) {
		/* saving works again; a file that could not be read stays said */
		const QString key = QStringLiteral("save:") + file;
		const qsizetype before = m_storeProblems.size();
		m_storeProblems.removeIf([&key](const QVariant &p) { return p.toMap().value(QStringLiteral("key")) == key; });
		if (m_storeProblems.size() != before)
			emit storeProblemsChanged();
		return;
	}
	// Anything but "load" counts as a save, also when op is missing, so a later store.saved can
	// clear it.
	const QString op = ev.value(QStringLiteral("op")).toString() == QLatin1String("load") ? QStringLiteral("load")
											     : QStringLiteral("save");
	const QString key = op + QLatin1Char(':') + file;
	const QString what = ev.value(QStringLiteral("what")).toString();
	const QVariantMap problem{{QStringLiteral("key"), key},
				  {QStringLiteral("file"), file},
				  {QStringLiteral("what"), what.isEmpty() ? QStringLiteral("other") : what},
				  {QStringLiteral("op"), op},
				  {QStringLiteral("message"), ev.value(QStringLiteral("message")).toString()}};
	/* one line per file and kind of failure, however often it is told */
	for (QVariant &p : m_storeProblems) {
		if (p.toMap().value(QStringLiteral("key")) == key) {
			// An identical report changes nothing and sends no signal. One that differs, say in
			// its message, replaces the entry where it stands, so the list keeps its order.
			if (p.toMap() == problem)
				return;
			p = problem;
			emit storeProblemsChanged();
			return;
		}
	}
	m_storeProblems.append(problem);
	emit storeProblemsChanged();
}

// Removes the entry without remembering that it was dismissed: the next store.error with the same
// key adds it again. An unknown key sends no signal.
void CoreBridge::dismissStoreProblem(const QString &key)
{
	const qsizetype before = m_storeProblems.size();
	m_storeProblems.removeIf([&key](const QVariant &p) { return p.toMap().value(QStringLiteral("key")) == key; });
	if (m_storeProblems.size() != before)
		emit storeProblemsChanged();
}

void CoreBridge::noticeFor(const QString &name, const QJsonObject &ev)
{
	const auto str = [&ev](const char *key) { return ev.value(QLatin1String(key)).toString(); };
	const bool ok = ev.value(QStringLiteral("ok")).toBool();
	QString text;

	if (name == QLatin1String("settings.rejected")) {
		text = tr("Setting refused by the administrator: %1").arg(str("key"));
	} else if (name == QLatin1String("notice.answered")) {
		if (!ok) {
			text = str("error") == QLatin1String("notice_closed")
				       ? tr("This message is closed: it takes no more answers")
				       : tr("Your answer couldn't be sent to Orvane. Try again.");
		}
	} else if (name == QLatin1String("notice.logs")) {
		if (!ok)
			text = tr("Your choice couldn't be sent to Orvane. Try again.");
		else if (str("logs") == QLatin1String("sent"))
			text = tr("Thank you: the logs were sent to Orvane.");
	} else if (name == QLatin1String("spam.reported")) {
		if (ok) {
			text = str("clip") == QLatin1String("sent") ? tr("Report and clip sent to Orvane (%1)").arg(str("ref"))
								    : tr("Report sent to Orvane (%1)").arg(str("ref"));
		} else {
			// With "not_active" the mark on this computer is the whole outcome, so the text does
			// not speak of a failure. Other errors say that the report did not get through.
			text = str("error") == QLatin1String("not_active")
				       ? tr("Marked as spam on this computer")
				       : tr("Marked as spam here, but the report couldn't be sent to Orvane");
		}
	} else if (name == QLatin1String("agent.failed")) {
		text = tr("The agent status didn't change (%1).").arg(str("code"));
	} else if (name == QLatin1String("conference.fallback")) {
		text = tr("No conference on the server: the calls are mixed on this computer.");
	} else if (name == QLatin1String("conference.remove_failed")) {
		text = tr("That person was no longer in the conference.");
	} else if (name == QLatin1String("iam.failed")) {
		text = str("code") == QLatin1String("refresh") ? tr("Your Orvane account session expired: sign in again.")
							       : tr("The Orvane account sign-in did not finish.");
	} else if (name == QLatin1String("sms.failed")) {
		const QString code = str("code");
		if (code == QLatin1String("too_large"))
			text = tr("The pictures are too large to send (10 MB in all).");
		else if (code == QLatin1String("media_rejected") || code == QLatin1String("unsupported_type"))
			text = tr("The carrier refused these files.");
		else
			text = tr("Text message not sent.");
	} else if (name == QLatin1String("chat.failed")) {
		const QString code = str("code");
		if (code == QLatin1String("chat_off"))
			text = tr("Message not sent: chat is off for this extension.");
		else if (code == QLatin1String("not_found"))
			text = tr("Message not sent: no such extension.");
		else if (code == QLatin1String("too_large"))
			text = tr("Message not sent: a file is larger than 10 MB.");
		else if (code == QLatin1String("file_missing"))
			text = tr("Message not sent: a file was moved or deleted.");
		else if (code == QLatin1String("attachments_off"))
			text = tr("Message not sent: files can't be sent yet.");
		else
			text = tr("Message not sent (%1).").arg(code);
	} else if (name == QLatin1String("call.transfer_failed")) {
		// Compared by its beginning, so the reason matches whether "403" stands alone or has words
		// after it. A missing reason gives the general text.
		text = str("reason").startsWith(QLatin1String("403"))
			       ? tr("The system refused the transfer: only a call with a person can be transferred, "
				    "not one with voicemail or a menu.")
			       : tr("Transfer failed.");
	} else if (name == QLatin1String("contacts.rejected")) {
		text = tr("A contact change was refused by the server.");
	}
	// Goes through showNotice, so it is also silent while the handler of an unsent command runs.
	if (!text.isEmpty())
		showNotice(text);
}
