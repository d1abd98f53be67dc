/**
 * @file VoicemailStore.h  Voicemail messages, playback and greetings
 */
#pragma once

#include "bridge/CoreBridge.h"

#include <QJsonObject>
#include <QObject>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QStringList>
#include <QUrl>

#include <functional>

/**
 * The voicemail page's model: the messages, what plays, the mailbox
 * greetings and the greeting draft. It turns the page's actions into
 * "voicemail." core commands and follows the "voicemail." events.
 *
 * GUI thread only; commands and events pass through the core bridge.
 */
class VoicemailStore : public QObject
{
	Q_OBJECT
	Q_PROPERTY(bool available READ available NOTIFY availableChanged FINAL)
	Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged FINAL)
	Q_PROPERTY(int line READ line WRITE setLine NOTIFY lineChanged FINAL)
	Q_PROPERTY(JsonListModel * messages READ messages CONSTANT FINAL)
	Q_PROPERTY(QString error READ error NOTIFY errorChanged FINAL)
	Q_PROPERTY(QString playingId READ playingId NOTIFY playbackChanged FINAL)
	Q_PROPERTY(int positionMs READ positionMs NOTIFY playbackChanged FINAL)
	Q_PROPERTY(int durationMs READ durationMs NOTIFY playbackChanged FINAL)
	Q_PROPERTY(bool paused READ paused NOTIFY playbackChanged FINAL)
	Q_PROPERTY(QVariantList greetings READ greetings NOTIFY greetingsChanged FINAL)
	Q_PROPERTY(QVariant activeSlot READ activeSlot NOTIFY greetingsChanged FINAL)
	Q_PROPERTY(bool hasName READ hasName NOTIFY greetingsChanged FINAL)
	Q_PROPERTY(int maxSeconds READ maxSeconds NOTIFY greetingsChanged FINAL)
	Q_PROPERTY(QString draftState READ draftState NOTIFY draftChanged FINAL)
	Q_PROPERTY(int draftMs READ draftMs NOTIFY draftChanged FINAL)
	Q_PROPERTY(double draftLevel READ draftLevel NOTIFY draftChanged FINAL)
	Q_PROPERTY(QString draftError READ draftError NOTIFY draftChanged FINAL)

public:
	/* The bridge is held as a plain pointer, so it has to outlive the store. In runOrkiv it does,
	   being declared earlier among the locals. */
	explicit VoicemailStore(CoreBridge *core, QObject *parent = nullptr);

	bool available() const;
	bool loading() const;
	int line() const;
	/* The property is CONSTANT, so QML is not told if this pointer changes: one model has to serve
	   for the store's whole life, and new messages go into it instead of replacing it. */
	JsonListModel *messages() const;
	QString error() const;
	QString playingId() const;
	int positionMs() const;
	int durationMs() const;
	bool paused() const;
	QVariantList greetings() const;
	/* A QVariant can also hold no value at all, which an int could not tell apart from slot 0. */
	QVariant activeSlot() const;
	bool hasName() const;
	int maxSeconds() const;
	QString draftState() const;
	int draftMs() const;
	double draftLevel() const;
	QString draftError() const;
	void setLine(int value);

	Q_INVOKABLE void refresh();
	Q_INVOKABLE void play(const QString &id);
	Q_INVOKABLE void seek(int positionMs);
	Q_INVOKABLE void skip(int deltaMs);
	Q_INVOKABLE void stop();
	Q_INVOKABLE void setSaved(const QString &id, bool saved);
	Q_INVOKABLE void setRead(const QString &id, bool read);
	Q_INVOKABLE void remove(const QString &id);
	/* QML may leave the line out. It is then 0, the value m_line starts with as well. */
	Q_INVOKABLE void callBack(const QString &number, int line = 0);
	Q_INVOKABLE void loadGreetings();
	Q_INVOKABLE void playGreeting(const QString &slot);
	Q_INVOKABLE void startRecording();
	Q_INVOKABLE void stopRecording();
	Q_INVOKABLE void importFile(const QUrl &file);
	Q_INVOKABLE void playDraft();
	Q_INVOKABLE void discardDraft();
	Q_INVOKABLE void saveDraft(const QString &slot);
	/* Takes the slot as a number, while playGreeting(), saveDraft() and deleteGreeting() take it
	   as text. */
	Q_INVOKABLE void setActive(int slot);
	Q_INVOKABLE void deleteGreeting(const QString &slot);
	Q_INVOKABLE void transferToVoicemail(const QString &call, const QString &extension);

signals:
	void availableChanged();
	void loadingChanged();
	void lineChanged();
	void errorChanged();
	/* Notifies for playingId, positionMs, durationMs and paused together. Set the fields that
	   belong together before emitting, or bindings read a mix of old and new values. */
	void playbackChanged();
	void greetingsChanged();
	/* Shared in the same way by draftState, draftMs, draftLevel and draftError. */
	void draftChanged();
	/* Text for the user; runOrkiv forwards it to the bridge's own notice signal. */
	void notice(const QString &text);

private:
	/* Without a third argument onFailure is empty, and calling an empty std::function throws, so
	   it has to be tested first. The parameters come by value, so the method can add to them
	   without touching the caller's object. */
	void cmd(const QString &name, QJsonObject params, std::function<void()> onFailure = nullptr);
	void onCoreEvent(const QString &name, const QVariantMap &event);
	void onMessages(const QJsonObject &ev);
	void onUpdated(QJsonObject ev);
	void onPlayback(const QJsonObject &ev);
	void onGreetings(const QJsonObject &ev);
	void onRecording(const QJsonObject &ev);
	void onError(const QJsonObject &ev);
	void onProvChanged();
	void setError(const QString &code);
	void setLoading(bool on);
	void resetDraft();

	CoreBridge *m_core = nullptr;
	bool m_provActive = false;
	bool m_available = false;
	bool m_loading = false;
	int m_line = 0;
	JsonListModel * m_messages = nullptr;
	QString m_error;
	QString m_playingId;
	int m_positionMs = 0;
	int m_durationMs = 0;
	bool m_paused = false;
	QVariantList m_greetings;
	/* Invalid until a value is assigned, which QML sees as undefined. */
	QVariant m_activeSlot;
	bool m_hasName = false;
	/* Gives the page a usable limit before anything has been assigned. */
	int m_maxSeconds = 120;
	QString m_draftState = QStringLiteral("idle");
	int m_draftMs = 0;
	double m_draftLevel = 0.0;
	QString m_draftError;
};
