/**
 * @file AudioAssistant.h  Step-by-step audio setup
 */
#pragma once

#include "CoreBridge.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QStringList>
#include <QUrl>

/* Presents a stepwise audio setup to QML as read-only state plus invokable actions. QML cannot
   assign a property; it calls a method and then learns of new values through signals, several of
   which cover a group of properties. Code that writes a member must emit the signal named in that
   member's property, because a QML binding reads the value again only then. */
class AudioAssistant : public QObject
{
	Q_OBJECT
	Q_PROPERTY(bool open READ open NOTIFY openChanged FINAL)
	Q_PROPERTY(int step READ step NOTIFY stepChanged FINAL)
	Q_PROPERTY(bool offered READ offered NOTIFY openChanged FINAL)
	Q_PROPERTY(QVariantList outputs READ outputs NOTIFY devicesChanged FINAL)
	Q_PROPERTY(int outputIndex READ outputIndex NOTIFY ringChanged FINAL)
	Q_PROPERTY(QString ringState READ ringState NOTIFY ringChanged FINAL)
	Q_PROPERTY(bool noOutputHeard READ noOutputHeard NOTIFY ringChanged FINAL)
	Q_PROPERTY(QVariantList inputs READ inputs NOTIFY inputsChanged FINAL)
	Q_PROPERTY(int inputIndex READ inputIndex NOTIFY inputsChanged FINAL)
	Q_PROPERTY(bool anyMuted READ anyMuted NOTIFY inputsChanged FINAL)
	Q_PROPERTY(bool micHint READ micHint NOTIFY inputsChanged FINAL)
	Q_PROPERTY(QString voicePhase READ voicePhase NOTIFY voiceChanged FINAL)
	Q_PROPERTY(QString voiceError READ voiceError NOTIFY voiceChanged FINAL)
	Q_PROPERTY(bool voiceHeard READ voiceHeard NOTIFY voiceChanged FINAL)
	Q_PROPERTY(QVariantList liveLevels READ liveLevels NOTIFY levelsChanged FINAL)
	Q_PROPERTY(QVariantList peaks READ peaks NOTIFY voiceChanged FINAL)
	Q_PROPERTY(int durationMs READ durationMs NOTIFY voiceChanged FINAL)

public:
	/* The core pointer is kept but not owned: nothing here deletes it, so it has to outlive its
	   use by this object. The parent follows the usual QObject ownership. */
	explicit AudioAssistant(CoreBridge *core, QObject *parent = nullptr);

	bool open() const;
	int step() const;
	bool offered() const;
	QVariantList outputs() const;
	int outputIndex() const;
	QString ringState() const;
	bool noOutputHeard() const;
	QVariantList inputs() const;
	int inputIndex() const;
	bool anyMuted() const;
	bool micHint() const;
	QString voicePhase() const;
	QString voiceError() const;
	bool voiceHeard() const;
	QVariantList liveLevels() const;
	QVariantList peaks() const;
	int durationMs() const;

	Q_INVOKABLE void offerIfDue();
	Q_INVOKABLE void start();
	Q_INVOKABLE void later();
	Q_INVOKABLE void close();
	Q_INVOKABLE void startRing();
	Q_INVOKABLE void toggleRing();
	Q_INVOKABLE void silence();
	Q_INVOKABLE void answerRing(bool heard);
	Q_INVOKABLE void chooseOutput(int index);
	Q_INVOKABLE void chooseInput(int index);
	Q_INVOKABLE void unmute(int index);
	Q_INVOKABLE void replay();
	Q_INVOKABLE void restartVoice();
	Q_INVOKABLE void next();
	Q_INVOKABLE void back();
	Q_INVOKABLE QString outputName() const;
	Q_INVOKABLE QString inputName() const;

signals:
	/* Covers open and offered together. */
	void openChanged();
	void stepChanged();
	void devicesChanged();
	/* Covers outputIndex, ringState and noOutputHeard; the list of outputs itself has
	   devicesChanged(). */
	void ringChanged();
	/* Covers the input list, its index, anyMuted and micHint, so one emission is enough after
	   changing several of them. */
	void inputsChanged();
	void voiceChanged();
	/* Belongs to liveLevels alone, so frequent level updates do not make bindings on peaks or the
	   other voice properties run again. */
	void levelsChanged();
	void playbackStarted(int durationMs);

private:
	void notBuilt(const char *member) const;

	CoreBridge *m_core = nullptr;
	bool m_open = false;
	/* Steps start at 1, not 0, so QML that compares this value has to count from one. */
	int m_step = 1;
	bool m_offered = false;
	QVariantList m_outputs;
	/* -1 is no valid list position, which fits the empty m_outputs; check for it before using the
	   value as an index. */
	int m_outputIndex = -1;
	QString m_ringState;
	bool m_noOutputHeard = false;
	QVariantList m_inputs;
	/* Starts at -1 for the same reason as m_outputIndex. */
	int m_inputIndex = -1;
	bool m_micHint = false;
	QString m_voicePhase;
	QString m_voiceError;
	bool m_voiceHeard = false;
	QVariantList m_liveLevels;
	QVariantList m_peaks;
	int m_durationMs = 0;
};
