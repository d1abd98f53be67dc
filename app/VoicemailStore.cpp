/**
 * @file VoicemailStore.cpp  Voicemail messages, playback and greetings
 *
 * Members whose feature is not built yet do nothing, return an empty value
 * and say so once in the log at debug level.
 */
#include "VoicemailStore.h"

#include "FeatureLog.h"

// Serves voicemail state to its users: the message model, the playback position, the greetings and
// the greeting draft. The getters return members directly and log nothing. The commands go through
// notBuilt, which logs their name against the core given at construction, and neither change a
// member nor emit a signal. The message model is a child of the store, so Qt deletes it together
// with the store.
VoicemailStore::VoicemailStore(CoreBridge *core, QObject *parent)
	: QObject(parent), m_core(core),
	  m_messages(new JsonListModel(QStringLiteral("id"),
				       {QStringLiteral("id"), QStringLiteral("line"), QStringLiteral("from"),
					QStringLiteral("received_at"), QStringLiteral("duration_ms"), QStringLiteral("read"),
					QStringLiteral("saved")},
				       this))
{
}

void VoicemailStore::notBuilt(const char *member) const
{
	// Passing the core along is the one use made of m_core here.
	logNotBuilt(m_core, "VoicemailStore", member);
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
	// The store keeps ownership: callers must not delete the model or hold the pointer longer than
	// the store lives.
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
	// Returns a copy of the list value, so editing it does not touch the store.
	return m_greetings;
}

QVariant VoicemailStore::activeSlot() const
{
	// A QVariant can also be invalid, which a plain int could not express; callers should check
	// before converting.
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

void VoicemailStore::setLine(int value)
{
	// The requested line is dropped, so line() goes on returning the earlier one.
	Q_UNUSED(value);
	notBuilt("setLine");
}

void VoicemailStore::refresh()
{
	notBuilt("refresh");
}

void VoicemailStore::play(const QString &id)
{
	notBuilt("play");
}

void VoicemailStore::seek(int positionMs)
{
	notBuilt("seek");
}

void VoicemailStore::skip(int deltaMs)
{
	notBuilt("skip");
}

void VoicemailStore::stop()
{
	notBuilt("stop");
}

void VoicemailStore::setSaved(const QString &id, bool saved)
{
	notBuilt("setSaved");
}

void VoicemailStore::setRead(const QString &id, bool read)
{
	notBuilt("setRead");
}

void VoicemailStore::remove(const QString &id)
{
	notBuilt("remove");
}

void VoicemailStore::callBack(const QString &number, int line)
{
	notBuilt("callBack");
}

void VoicemailStore::loadGreetings()
{
	notBuilt("loadGreetings");
}

void VoicemailStore::playGreeting(const QString &slot)
{
	notBuilt("playGreeting");
}

void VoicemailStore::startRecording()
{
	notBuilt("startRecording");
}

void VoicemailStore::stopRecording()
{
	notBuilt("stopRecording");
}

void VoicemailStore::importFile(const QUrl &file)
{
	notBuilt("importFile");
}

void VoicemailStore::playDraft()
{
	notBuilt("playDraft");
}

void VoicemailStore::discardDraft()
{
	notBuilt("discardDraft");
}

void VoicemailStore::saveDraft(const QString &slot)
{
	notBuilt("saveDraft");
}

// Takes the slot as a number, whereas playGreeting, saveDraft and deleteGreeting take it as text,
// so a caller that handles both has to convert.
void VoicemailStore::setActive(int slot)
{
	notBuilt("setActive");
}

void VoicemailStore::deleteGreeting(const QString &slot)
{
	notBuilt("deleteGreeting");
}

void VoicemailStore::transferToVoicemail(const QString &call, const QString &extension)
{
	notBuilt("transferToVoicemail");
}
