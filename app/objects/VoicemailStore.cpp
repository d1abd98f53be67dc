/**
 * @file VoicemailStore.cpp  Voicemail messages, playback and greetings
 */
#include "VoicemailStore.h"

#include <QJsonArray>
#include <QPointer>

#include <algorithm>
#include <climits>

namespace {

/* The mailbox commands that take the page's line; playback and marks name
 * their message, which already belongs to one mailbox. */
bool takesLine(const QString &name)
{
	// Recording, importing and playing the draft are absent here, so they go out without a line;
	// the line is given when the draft is saved to a slot.
	static const QStringList names{QStringLiteral("voicemail.list"),
				       QStringLiteral("voicemail.greetings"),
				       QStringLiteral("voicemail.greeting_play"),
				       QStringLiteral("voicemail.greeting_save"),
				       QStringLiteral("voicemail.greeting_active"),
				       QStringLiteral("voicemail.greeting_delete")};
	return names.contains(name);
}

// A reply without "ok", or with one that is not a boolean, counts as failed.
bool failed(const QJsonObject &res)
{
	return !res.value(QStringLiteral("ok")).toBool();
}

QString errorOf(const QJsonObject &res)
{
	return res.value(QStringLiteral("error")).toString();
}

// The playing id that stands for the draft, compared with m_playingId to tell its playback from
// that of a message or greeting.
const QString kDraft = QStringLiteral("draft");
const QString kPage = QStringLiteral("page");
/* The tag of a message's playback: its failure names the message. */
const QString kPlayTag = QStringLiteral("message:");

}

VoicemailStore::VoicemailStore(CoreBridge *core, QObject *parent)
	: QObject(parent), m_core(core),
	  m_messages(new JsonListModel(QStringLiteral("id"),
				       {QStringLiteral("id"), QStringLiteral("line"), QStringLiteral("from"),
					QStringLiteral("received_at"), QStringLiteral("duration_ms"), QStringLiteral("read"),
					QStringLiteral("saved")},
				       this))
{
	// Without a bridge nothing is connected and each command returns early, so the object stays in
	// its initial state.
	if (!m_core)
		return;
	connect(m_core, &CoreBridge::coreEvent, this, &VoicemailStore::onCoreEvent);
	// Change signals are followed only once a list has arrived. The first request comes from
	// onProvChanged(), setLine() or a direct refresh().
	connect(m_core, &CoreBridge::voicemailChanged, this, [this] {
		if (m_available)
			refresh();
	});
	connect(m_core, &CoreBridge::provChanged, this, &VoicemailStore::onProvChanged);
	/* Each provisioned configuration received (a sync) also brings the list
	 * up to date: messages deleted on the server (from a desk phone, another
	 * device) leave it. The sync state says so by ending without an error
	 * (a sync asked for starts with "syncing", a failed one ends with one). */
	connect(m_core, &CoreBridge::syncStateChanged, this, [this] {
		const QVariantMap sync = m_core->syncState();
		if (m_available && !sync.value(QStringLiteral("syncing")).toBool() &&
		    sync.value(QStringLiteral("error")).toString().isEmpty())
			refresh();
	});
}

bool VoicemailStore::available() const
{
	return m_available;
}

bool VoicemailStore::loading() const
{
	return m_loading;
}

int VoicemailStore::line() const
{
	return m_line;
}

JsonListModel *VoicemailStore::messages() const
{
	return m_messages;
}

QString VoicemailStore::error() const
{
	return m_error;
}

QString VoicemailStore::playingId() const
{
	return m_playingId;
}

int VoicemailStore::positionMs() const
{
	return m_positionMs;
}

int VoicemailStore::durationMs() const
{
	return m_durationMs;
}

bool VoicemailStore::paused() const
{
	return m_paused;
}

QVariantList VoicemailStore::greetings() const
{
	return m_greetings;
}

QVariant VoicemailStore::activeSlot() const
{
	return m_activeSlot;
}

bool VoicemailStore::hasName() const
{
	return m_hasName;
}

int VoicemailStore::maxSeconds() const
{
	return m_maxSeconds;
}

QString VoicemailStore::draftState() const
{
	return m_draftState;
}

int VoicemailStore::draftMs() const
{
	return m_draftMs;
}

double VoicemailStore::draftLevel() const
{
	return m_draftLevel;
}

QString VoicemailStore::draftError() const
{
	return m_draftError;
}

// Both the messages and the greetings belong to a line, so both are asked for again. The old rows
// stay until the answers replace them.
void VoicemailStore::setLine(int value)
{
	if (value == m_line)
		return;
	m_line = value;
	emit lineChanged();
	refresh();
	loadGreetings();
}

/* Commands */

void VoicemailStore::cmd(const QString &name, QJsonObject params, std::function<void()> onFailure)
{
	// Most commands pass through here. Only failures are handled in the reply, since results
	// arrive as events through onCoreEvent().
	if (!m_core)
		return;
	if (m_line > 0 && takesLine(name) && !params.contains(QStringLiteral("line")))
		params.insert(QStringLiteral("line"), m_line);
	/* The bridge may answer after this object is gone (at quit). */
	QPointer<VoicemailStore> self(this);
	m_core->sendCommand(name, params, [self, onFailure](const QJsonObject &res) {
		// The check on self also protects onFailure, whose lambda may hold a plain pointer to this
		// object: it must not run before the check.
		if (!self || !failed(res))
			return;
		self->setError(errorOf(res));
		if (onFailure)
			onFailure();
	});
}

void VoicemailStore::refresh()
{
	if (!m_core)
		return;
	// Loading ends in one of three places: onMessages(), onError() for "list", or the failure
	// callback below.
	setLoading(true);
	/* A list refused at once (before provisioning is active, or with the
	 * core stopped) sends no event: its reply must end the loading. */
	cmd(QStringLiteral("voicemail.list"), {{QStringLiteral("tag"), kPage}}, [this] { setLoading(false); });
}

void VoicemailStore::play(const QString &id)
{
	// Pressing play on the loaded message toggles between pause and resume instead of starting it
	// over. The state shown changes when the playback event comes.
	if (!m_playingId.isEmpty() && id == m_playingId) {
		cmd(m_paused ? QStringLiteral("voicemail.resume") : QStringLiteral("voicemail.pause"), {});
		return;
	}
	cmd(QStringLiteral("voicemail.play"),
	    {{QStringLiteral("message"), id}, {QStringLiteral("tag"), kPlayTag + id}});
	// Only an explicit false marks the message as read: a missing or null member does not equal
	// false, so no mark is sent for it.
	if (m_messages->objectById(id).value(QStringLiteral("read")) == QJsonValue(false))
		setRead(id, true);
}

void VoicemailStore::seek(int positionMs)
{
	if (m_playingId.isEmpty())
		return;
	// The upper bound must not fall below the lower one, which std::clamp requires, so a negative
	// duration counts as 0. With 30000 ms loaded, a seek to 45000 lands on 30000.
	const qint64 top = std::max(m_durationMs, 0);
	const int value = int(std::clamp<qint64>(positionMs, 0, top));
	// Shown at once, without waiting for the core; the next playback event overwrites it with the
	// reported position.
	m_positionMs = value;
	emit playbackChanged();
	cmd(QStringLiteral("voicemail.seek"), {{QStringLiteral("position_ms"), value}});
}

void VoicemailStore::skip(int deltaMs)
{
	/* Wide sum: a large skip must not wrap around. */
	const qint64 target = qint64(m_positionMs) + deltaMs;
	// Clamped here only to fit seek()'s int; seek() applies the real bounds. At 5000 ms a skip of
	// -10000 gives -5000, which becomes 0.
	seek(int(std::clamp<qint64>(target, INT_MIN, INT_MAX)));
}

// m_playingId is kept until a playback event reports a state other than playing or paused.
void VoicemailStore::stop()
{
	cmd(QStringLiteral("voicemail.stop"), {});
}

// The row is not touched here; it changes when the core sends voicemail.updated.
void VoicemailStore::setSaved(const QString &id, bool saved)
{
	cmd(QStringLiteral("voicemail.mark"), {{QStringLiteral("message"), id}, {QStringLiteral("saved"), saved}});
}

void VoicemailStore::setRead(const QString &id, bool read)
{
	cmd(QStringLiteral("voicemail.mark"), {{QStringLiteral("message"), id}, {QStringLiteral("read"), read}});
}

// The row leaves the list on voicemail.deleted, so a refused delete keeps it visible.
void VoicemailStore::remove(const QString &id)
{
	cmd(QStringLiteral("voicemail.delete"), {{QStringLiteral("message"), id}});
}

void VoicemailStore::callBack(const QString &number, int line)
{
	if (!m_core || number.trimmed().isEmpty())
		return;
	QString account;
	// A line below 1, or one not among the core's lines, leaves the account empty, and the call is
	// dialled without naming one.
	if (line >= 1) {
		for (const QVariant &v : m_core->lines()) {
			const QVariantMap entry = v.toMap();
			if (entry.value(QStringLiteral("line")).toInt() == line)
				account = entry.value(QStringLiteral("account")).toString();
		}
	}
	m_core->dial(number, account, QString());
}

void VoicemailStore::loadGreetings()
{
	cmd(QStringLiteral("voicemail.greetings"), {{QStringLiteral("tag"), kPage}});
}

void VoicemailStore::playGreeting(const QString &slot)
{
	// While a greeting plays, its slot is the playing id. A second press stops it, unlike a
	// message, which pauses.
	if (!m_playingId.isEmpty() && slot == m_playingId) {
		stop();
		return;
	}
	cmd(QStringLiteral("voicemail.greeting_play"), {{QStringLiteral("slot"), slot}});
}

void VoicemailStore::startRecording()
{
	m_draftError.clear();
	cmd(QStringLiteral("voicemail.greeting_record"), {});
}

// Ends the recording through the command that starts it, told apart by the "stop" member.
void VoicemailStore::stopRecording()
{
	cmd(QStringLiteral("voicemail.greeting_record"), {{QStringLiteral("stop"), true}});
}

void VoicemailStore::importFile(const QUrl &file)
{
	if (!m_core)
		return;
	// Sent directly and not through cmd(), because a failed import belongs to the draft's own
	// state and error, not to the mailbox error.
	QPointer<VoicemailStore> self(this);
	m_core->sendCommand(QStringLiteral("voicemail.greeting_import"), {{QStringLiteral("file"), file.toLocalFile()}},
			    [self](const QJsonObject &res) {
				    if (!self || !failed(res))
					    return;
				    self->m_draftState = QStringLiteral("error");
				    self->m_draftError = errorOf(res);
				    emit self->draftChanged();
			    });
}

void VoicemailStore::playDraft()
{
	if (m_playingId == kDraft) {
		stop();
		return;
	}
	cmd(QStringLiteral("voicemail.draft_play"), {});
}

void VoicemailStore::discardDraft()
{
	/* Only the page forgets the draft: the core keeps it until replaced. */
	resetDraft();
}

void VoicemailStore::saveDraft(const QString &slot)
{
	// The "saved" tag comes back with the greetings event and makes onGreetings() reset the draft.
	// A failed save sends no such event, so the draft survives for another try.
	cmd(QStringLiteral("voicemail.greeting_save"),
	    {{QStringLiteral("slot"), slot}, {QStringLiteral("tag"), QStringLiteral("saved")}});
}

void VoicemailStore::setActive(int slot)
{
	// A slot below 1 is sent as null, which selects the default greeting: 0 becomes null, 2 stays
	// 2.
	cmd(QStringLiteral("voicemail.greeting_active"),
	    {{QStringLiteral("slot"), slot < 1 ? QJsonValue(QJsonValue::Null) : QJsonValue(slot)},
	     {QStringLiteral("tag"), kPage}});
}

void VoicemailStore::deleteGreeting(const QString &slot)
{
	cmd(QStringLiteral("voicemail.greeting_delete"),
	    {{QStringLiteral("slot"), slot}, {QStringLiteral("tag"), kPage}});
}

void VoicemailStore::transferToVoicemail(const QString &call, const QString &extension)
{
	if (!m_core)
		return;
	// A failure here concerns a call, so it becomes a notice and leaves the mailbox error alone.
	QPointer<VoicemailStore> self(this);
	m_core->sendCommand(QStringLiteral("call.transfer_to_voicemail"),
			    {{QStringLiteral("call"), call}, {QStringLiteral("extension"), extension.trimmed()}},
			    [self](const QJsonObject &res) {
				    if (!self || !failed(res))
					    return;
				    emit self->notice(errorOf(res) == QLatin1String("invalid")
							      ? tr("Enter an extension (digits only).")
							      : tr("The call couldn't be transferred."));
			    });
}

/* State helpers */

void VoicemailStore::setError(const QString &code)
{
	// The same code twice in a row signals once; an empty code clears the error.
	if (code == m_error)
		return;
	m_error = code;
	emit errorChanged();
}

void VoicemailStore::setLoading(bool on)
{
	if (on == m_loading)
		return;
	m_loading = on;
	emit loadingChanged();
}

void VoicemailStore::resetDraft()
{
	// The playback must be stopped before the page forgets the draft, or it would go on with
	// nothing left to show for it.
	if (m_playingId == kDraft)
		stop();
	m_draftState = QStringLiteral("idle");
	m_draftMs = 0;
	m_draftError.clear();
	emit draftChanged();
}

// Refreshes only on the step from inactive to active, so repeated signals while active ask for
// nothing. It does not test m_available, as this request is what can first make the mailbox
// available.
void VoicemailStore::onProvChanged()
{
	const bool active = m_core->provState() == QLatin1String("active");
	const bool wasActive = m_provActive;
	m_provActive = active;
	if (active && !wasActive)
		refresh();
}

/* Events */

void VoicemailStore::onCoreEvent(const QString &name, const QVariantMap &event)
{
	// As JSON the handlers can tell null, absent and wrongly typed members apart, which the active
	// slot and the maximum length rely on.
	const QJsonObject ev = QJsonObject::fromVariantMap(event);
	if (name == QLatin1String("voicemail.messages"))
		onMessages(ev);
	else if (name == QLatin1String("voicemail.updated"))
		onUpdated(ev);
	else if (name == QLatin1String("voicemail.deleted"))
		m_messages->removeById(ev.value(QStringLiteral("id")).toString());
	else if (name == QLatin1String("voicemail.playback"))
		onPlayback(ev);
	else if (name == QLatin1String("voicemail.greetings"))
		onGreetings(ev);
	else if (name == QLatin1String("voicemail.recording"))
		onRecording(ev);
	else if (name == QLatin1String("voicemail.error"))
		onError(ev);
}

void VoicemailStore::onMessages(const QJsonObject &ev)
{
	/* A row that is not an object has no id: the model is keyed by id. */
	QList<QJsonObject> rows;
	for (const QJsonValue &v : ev.value(QStringLiteral("messages")).toArray()) {
		if (v.isObject())
			rows.append(v.toObject());
	}
	// The event carries the whole list, so it replaces the rows rather than adding to them.
	m_messages->setItems(rows);
	// The first list received proves there is a mailbox, even an empty one, and from then on
	// change signals and syncs trigger refreshes.
	if (!m_available) {
		m_available = true;
		emit availableChanged();
	}
	m_loading = false;
	emit loadingChanged();
	setError(QString());
}

void VoicemailStore::onUpdated(QJsonObject ev)
{
	/* An update without an id would add a junk row; the event's own
	 * members are no part of a message. */
	const QJsonValue id = ev.value(QStringLiteral("id"));
	// Taken by value, the event can be stripped of its own members below before it goes to the
	// model.
	if (!id.isString() || id.toString().isEmpty())
		return;
	ev.remove(QStringLiteral("ev"));
	ev.remove(QStringLiteral("tag"));
	m_messages->upsert(ev);
}

void VoicemailStore::onPlayback(const QJsonObject &ev)
{
	const QString state = ev.value(QStringLiteral("state")).toString();
	// Any state other than these two means nothing is loaded: the id becomes empty, and play()
	// starts afresh instead of toggling.
	const bool loaded = state == QLatin1String("playing") || state == QLatin1String("paused");
	m_playingId = loaded ? ev.value(QStringLiteral("id")).toString() : QString();
	m_paused = state == QLatin1String("paused");
	m_positionMs = ev.value(QStringLiteral("position_ms")).toInt();
	m_durationMs = ev.value(QStringLiteral("duration_ms")).toInt();
	emit playbackChanged();
}

void VoicemailStore::onGreetings(const QJsonObject &ev)
{
	m_greetings = ev.value(QStringLiteral("slots")).toArray().toVariantList();
	/* null is the default greeting; absent is "not told". */
	m_activeSlot = ev.contains(QStringLiteral("active_slot")) ? ev.value(QStringLiteral("active_slot")).toVariant()
								  : QVariant();
	// A null name means none is recorded, the same as an absent one.
	m_hasName = ev.contains(QStringLiteral("name")) && !ev.value(QStringLiteral("name")).isNull();
	const QJsonValue max = ev.value(QStringLiteral("max_seconds"));
	// Without a numeric limit from the core, 120 seconds applies.
	m_maxSeconds = max.isDouble() ? max.toInt() : 120;
	emit greetingsChanged();
	if (ev.value(QStringLiteral("tag")).toString() == QLatin1String("saved"))
		resetDraft();
}

void VoicemailStore::onRecording(const QJsonObject &ev)
{
	// The state is taken over as sent, and each branch updates only the values that state carries.
	// An unknown state leaves length, level and error as they were.
	m_draftState = ev.value(QStringLiteral("state")).toString();
	if (m_draftState == QLatin1String("recording")) {
		m_draftMs = ev.value(QStringLiteral("elapsed_ms")).toInt();
		m_draftLevel = ev.value(QStringLiteral("level")).toDouble();
	} else if (m_draftState == QLatin1String("ready")) {
		m_draftMs = ev.value(QStringLiteral("duration_ms")).toInt();
		// The level belongs to a running recording; without this the last reading would stay on
		// show.
		m_draftLevel = 0.0;
	} else if (m_draftState == QLatin1String("error")) {
		m_draftError = ev.value(QStringLiteral("error")).toString();
	}
	emit draftChanged();
}

void VoicemailStore::onError(const QJsonObject &ev)
{
	const QString code = ev.value(QStringLiteral("code")).toString();
	const QString tag = ev.value(QStringLiteral("tag")).toString();
	const QString op = ev.value(QStringLiteral("op")).toString();
	// The id is read back from the tag play() sent: "message:42" without its prefix gives "42".
	// Failures of greetings or the draft lack the prefix and remove nothing.
	if (op == QLatin1String("play") && code == QLatin1String("not_found") && tag.startsWith(kPlayTag)) {
		/* The message was deleted on the server since the list came: it
		 * leaves the list, and the user is told why nothing plays. */
		m_messages->removeById(tag.mid(kPlayTag.size()));
		emit notice(tr("This message is no longer in your voicemail."));
		refresh();
	}
	if (op == QLatin1String("list")) {
		m_loading = false;
		emit loadingChanged();
		// For a list, "not_found" means there is no mailbox to show. Clearing the flag also stops
		// the refreshes on change signals and syncs until a list arrives again.
		if (code == QLatin1String("not_found") && m_available) {
			m_available = false;
			emit availableChanged();
		}
	}
	// Set for every operation, including those handled above; the next list received clears it.
	setError(code);
}
