/**
 * @file AudioAssistant.h  Step-by-step audio setup: speaker, microphone,
 * voice test, summary
 */
#pragma once

#include "bridge/CoreBridge.h"

#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

/**
 * One of the assistant's timers, driven through this seam so that tests can
 * read what was asked of it and make it expire without waiting.
 */
class AssistantTimer
{
public:
	virtual ~AssistantTimer() = default;
	/** Start, or start again, to expire in @p ms [ms]. */
	virtual void start(int ms) = 0;
	virtual void stop() = 0;
	/** @return The time left [ms], -1 when the timer does not run */
	virtual int remainingTime() const = 0;

	/** Run at each expiry; set by the assistant. */
	std::function<void()> expired;
};

/**
 * The audio setup assistant behind the context property `AudioSetup`.
 *
 * Step 1 rings each output in turn until the user hears it, step 2 meters
 * every input at once and picks the one that hears a voice, step 3 records a
 * sentence from the chosen input and plays it back on the chosen output,
 * step 4 sums up. Leaving step 1 or 2 forward applies the choice through the
 * bridge. The work is done by the core's "audio." setup commands; the face
 * draws everything from the properties.
 *
 * GUI thread only; commands and events pass through the core bridge.
 */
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
	/** The three timers, for replacing one through setTimer(). */
	enum class Timer {
		Ring,    /**< single shot: the ring test's time left */
		Hint,    /**< single shot, 10 s: no voice heard for that long */
		Refresh, /**< repeating, 2 s: the input list read again in step 2 */
	};

	/**
	 * @param core          The bridge the commands and events pass through
	 * @param settingsPath  The local settings file ("or-kiv.conf")
	 */
	AudioAssistant(CoreBridge *core, const QString &settingsPath, QObject *parent = nullptr);
	~AudioAssistant() override;

	bool open() const { return m_open; }
	int step() const { return m_step; }
	bool offered() const { return m_offered; }
	QVariantList outputs() const { return m_outputs; }
	int outputIndex() const { return m_outputIndex; }
	QString ringState() const { return m_ringState; }
	bool noOutputHeard() const { return m_noOutputHeard; }
	QVariantList inputs() const { return m_inputs; }
	int inputIndex() const { return m_inputIndex; }
	bool anyMuted() const;
	bool micHint() const { return m_micHint; }
	QString voicePhase() const { return m_voicePhase; }
	QString voiceError() const { return m_voiceError; }
	bool voiceHeard() const { return m_voiceHeard; }
	QVariantList liveLevels() const { return m_liveLevels; }
	QVariantList peaks() const { return m_peaks; }
	int durationMs() const { return m_durationMs; }

	/**
	 * Give one timer a fixed time whatever it is started with (UI tests).
	 *
	 * @param ms  The time of every start [ms]
	 */
	void setTimerMs(Timer which, int ms);
	/** Replace one timer (tests); it takes over the expiry handler. */
	void setTimer(Timer which, std::unique_ptr<AssistantTimer> timer);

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
	void openChanged();
	void stepChanged();
	void devicesChanged();
	void ringChanged();
	void inputsChanged();
	void voiceChanged();
	void levelsChanged();
	void playbackStarted(int durationMs);

private:
	void openWizard(bool offered);
	void goToStep(int step);
	void enterStep();
	void stopStepWork();
	void refreshDevices(bool withOutputs);
	void applyDevices(const QJsonObject &data, bool withOutputs);
	void ringOn(int index);
	void stopRing(const QString &state);
	void pauseRing();
	void startMonitor();
	void startVoice();
	void onCoreEvent(const QString &name, const QVariantMap &ev);
	void onMicLevels(const QVariantMap &ev);
	void onVoiceTest(const QVariantMap &ev);
	void onRingTimer();
	void onHintTimer();
	void chooseAutomatically();
	void setInputIndex(int index);
	void findChosenInput();
	void log(const QString &text);
	AssistantTimer *timer(Timer which) const;

	static int preferredIndex(const QVariantList &devices);

	CoreBridge *m_core = nullptr;
	QSettings m_settings;
	bool m_open = false;
	int m_step = 1;
	bool m_offered = false;
	QVariantList m_outputs;
	int m_outputIndex = -1;
	QString m_ringState;
	bool m_noOutputHeard = false;
	QVariantList m_inputs;
	int m_inputIndex = -1;
	bool m_micHint = false;
	QString m_voicePhase;
	QString m_voiceError;
	bool m_voiceHeard = false;
	QVariantList m_liveLevels;
	QVariantList m_peaks;
	int m_durationMs = 0;

	/* How many times the user said the ring was not heard. */
	int m_unheard = 0;
	/* The ring test's time left when it was paused [ms], 0 for none. */
	int m_pausedMs = 0;
	/* The user picked an input: the automatic choice no longer moves it. */
	bool m_inputChosen = false;
	/* The chosen input by driver and name: its index is found again after
	 * every change of the list. Both empty while none is chosen. */
	QString m_inputDriver;
	QString m_inputName;
	/* Numbers of the latest ring test and voice test: a late refusal of an
	 * earlier one does not end the one that runs now. */
	int m_ringSeq = 0;
	int m_voiceSeq = 0;
	std::unique_ptr<AssistantTimer> m_timers[3];
};
