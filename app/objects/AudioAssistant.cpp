/**
 * @file AudioAssistant.cpp  Step-by-step audio setup: speaker, microphone,
 * voice test, summary
 *
 * Each step starts its work when it is entered and stops it when it is left
 * (ring test, microphone monitor, voice test); closing stops the work of the
 * step shown. The chosen input is kept by driver and name, so a list read
 * again in another order, or without it, never makes an index point at
 * another device.
 */
#include "AudioAssistant.h"
#include "bridge/Keys.h"

#include <QFile>
#include <QJsonArray>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace {

using keys::kDriver;
using keys::kName;
const QString kDescription = QStringLiteral("description");
const QString kDefault = QStringLiteral("default");
const QString kMuted = QStringLiteral("muted");
const QString kLevel = QStringLiteral("level");
using keys::kVoice;
const QString kSilent = QStringLiteral("silent");
using keys::kError;
const QString kHeard = QStringLiteral("heard");
const QString kVoiceTicks = QStringLiteral("voiceTicks");
const QString kIdle = QStringLiteral("idle");
const QString kRinging = QStringLiteral("ringing");
const QString kPaused = QStringLiteral("paused");
const QString kEnded = QStringLiteral("ended");
const QString kPlaying = QStringLiteral("playing");
// Set once the assistant has been offered or put off with `later`; `offerIfDue` stays quiet while
// it is true.
const QString kOfferedKey = QStringLiteral("audio/assistant_offered");

/* The fields an input keeps across a new reading of the list. */
const QString kLiveFields[] = {kLevel, kVoice, kHeard, kSilent, kError, kVoiceTicks};

constexpr int kRingMs = 120000;
constexpr int kHintMs = 10000;
constexpr int kRefreshMs = 2000;
constexpr int kLiveLevelsMax = 160;

/* The assistant's timers outside tests. A fixed time replaces the one
 * asked for: the UI bench shortens a timer so. */
class QtAssistantTimer : public AssistantTimer
{
public:
	// `fixedMs` 0 keeps the time asked for in `start`. The lambda may capture `this` because
	// `m_timer` is a member, so the connection ends with the object.
	explicit QtAssistantTimer(bool singleShot, int fixedMs = 0) : m_fixedMs(fixedMs)
	{
		m_timer.setSingleShot(singleShot);
		QObject::connect(&m_timer, &QTimer::timeout, [this] {
			if (expired)
				expired();
		});
	}

	void start(int ms) override { m_timer.start(m_fixedMs > 0 ? m_fixedMs : ms); }
	void stop() override { m_timer.stop(); }
	int remainingTime() const override { return m_timer.remainingTime(); }

private:
	QTimer m_timer;
	int m_fixedMs;
};

bool succeeded(const QJsonObject &res)
{
	return res.value(QStringLiteral("ok")).toBool();
}

// A device is identified by name and driver together, as the same name may appear under two
// drivers. A missing field reads as an empty string, so it matches another missing one.
bool sameDevice(const QVariantMap &a, const QVariantMap &b)
{
	return a.value(kName).toString() == b.value(kName).toString() &&
	       a.value(kDriver).toString() == b.value(kDriver).toString();
}

QString descriptionAt(const QVariantList &devices, int index)
{
	if (index < 0 || index >= devices.size())
		return QString();
	return devices.at(index).toMap().value(kDescription).toString();
}

}

AudioAssistant::AudioAssistant(CoreBridge *core, const QString &settingsPath, QObject *parent)
	: QObject(parent), m_core(core), m_settings(settingsPath, QSettings::IniFormat), m_ringState(kIdle),
	  m_voicePhase(kIdle)
{
	// The ring and hint timers fire once per start; the refresh timer repeats until step 2 is
	// left. `setTimerMs` has to keep the same split.
	setTimer(Timer::Ring, std::make_unique<QtAssistantTimer>(true));
	setTimer(Timer::Hint, std::make_unique<QtAssistantTimer>(true));
	setTimer(Timer::Refresh, std::make_unique<QtAssistantTimer>(false));
	if (m_core) {
		connect(m_core, &CoreBridge::coreEvent, this, &AudioAssistant::onCoreEvent);
		// A call that begins while the assistant is open closes it, which also stops the ring,
		// monitor or voice test of the current step.
		connect(m_core, &CoreBridge::inCallChanged, this, [this](bool inCall) {
			if (inCall && m_open)
				close();
		});
	}
}

AudioAssistant::~AudioAssistant() = default;

// Swaps in a timer that ignores the duration asked for: after `setTimerMs(Timer::Ring, 50)` a ring
// asked to last 120000 ms ends after 50 ms. The new timer is not running, so it takes effect at
// the next start.
void AudioAssistant::setTimerMs(Timer which, int ms)
{
	setTimer(which, std::make_unique<QtAssistantTimer>(which != Timer::Refresh, ms));
}

// Takes ownership of the timer and wires its expiry to the matching handler before storing it. The
// timer it replaces is destroyed, along with any countdown it was running.
void AudioAssistant::setTimer(Timer which, std::unique_ptr<AssistantTimer> timer)
{
	switch (which) {
	case Timer::Ring:
		timer->expired = [this] { onRingTimer(); };
		break;
	case Timer::Hint:
		timer->expired = [this] { onHintTimer(); };
		break;
	case Timer::Refresh:
		timer->expired = [this] { refreshDevices(false); };
		break;
	}
	m_timers[int(which)] = std::move(timer);
}

AssistantTimer *AudioAssistant::timer(Timer which) const
{
	return m_timers[int(which)].get();
}

void AudioAssistant::log(const QString &text)
{
	if (m_core)
		m_core->writeLog(QStringLiteral("info"), text);
}

bool AudioAssistant::anyMuted() const
{
	return std::any_of(m_inputs.cbegin(), m_inputs.cend(),
			   [](const QVariant &v) { return v.toMap().value(kMuted).toBool(); });
}

QString AudioAssistant::outputName() const
{
	return descriptionAt(m_outputs, m_outputIndex);
}

QString AudioAssistant::inputName() const
{
	return descriptionAt(m_inputs, m_inputIndex);
}

// The first device flagged as default wins, otherwise the first of the list; -1 means the list is
// empty. Callers can use the result as an index only after checking for -1.
int AudioAssistant::preferredIndex(const QVariantList &devices)
{
	for (int i = 0; i < devices.size(); i++) {
		if (devices.at(i).toMap().value(kDefault).toBool())
			return i;
	}
	return devices.isEmpty() ? -1 : 0;
}

/* Opening, closing and the steps */

void AudioAssistant::offerIfDue()
{
	if (m_open || m_settings.value(kOfferedKey, false).toBool())
		return;
	// The flag is written and synced before the wizard opens, so the offer counts as made even if
	// the program ends while it is shown.
	m_settings.setValue(kOfferedKey, true);
	m_settings.sync();
	log(QStringLiteral("audio setup: offered"));
	openWizard(true);
}

void AudioAssistant::start()
{
	if (!m_open)
		openWizard(false);
}

void AudioAssistant::later()
{
	m_settings.setValue(kOfferedKey, true);
	m_settings.sync();
	close();
}

void AudioAssistant::close()
{
	if (!m_open)
		return;
	// The work is stopped while `m_step` still names the step being left, since `stopStepWork`
	// picks what to stop by it.
	stopStepWork();
	m_open = false;
	emit openChanged();
}

// Resets what an earlier run left behind, then enters step 1, whose device request fills the
// lists. `m_open` must be set by the time the reply comes, or `refreshDevices` drops it. The ring
// and voice sequence numbers are not reset, so a late reply from an earlier run cannot match a new
// test.
void AudioAssistant::openWizard(bool offered)
{
	m_offered = offered;
	m_open = true;
	m_outputs.clear();
	m_inputs.clear();
	m_outputIndex = -1;
	m_inputIndex = -1;
	m_inputDriver.clear();
	m_inputName.clear();
	m_unheard = 0;
	m_pausedMs = 0;
	m_noOutputHeard = false;
	m_inputChosen = false;
	m_ringState = kIdle;
	m_voicePhase = kIdle;
	m_step = 1;
	emit openChanged();
	emit stepChanged();
	emit devicesChanged();
	emit ringChanged();
	emit inputsChanged();
	emit voiceChanged();
	enterStep();
}

void AudioAssistant::goToStep(int step)
{
	if (!m_open || step == m_step || step < 1 || step > 4)
		return;
	// The order matters: `stopStepWork` acts on the old `m_step` and `enterStep` on the new one.
	// Assigning the step first would leave the old work running.
	stopStepWork();
	m_step = step;
	emit stepChanged();
	enterStep();
	log(QStringLiteral("audio setup: step %1").arg(step));
}

void AudioAssistant::enterStep()
{
	switch (m_step) {
	case 1:
		refreshDevices(true);
		break;
	case 2:
		m_micHint = false;
		// Voice heard on an earlier visit must not count towards the automatic choice, so both
		// fields that `chooseAutomatically` reads start afresh. `toMap` returns a copy, hence the
		// write back into the list.
		for (QVariant &v : m_inputs) {
			QVariantMap in = v.toMap();
			in.insert(kHeard, false);
			in.insert(kVoiceTicks, 0);
			v = in;
		}
		emit inputsChanged();
		startMonitor();
		timer(Timer::Hint)->start(kHintMs);
		timer(Timer::Refresh)->start(kRefreshMs);
		break;
	case 3:
		startVoice();
		break;
	default:
		break;
	}
}

void AudioAssistant::stopStepWork()
{
	switch (m_step) {
	case 1:
		stopRing(kIdle);
		break;
	case 2:
		timer(Timer::Hint)->stop();
		timer(Timer::Refresh)->stop();
		m_core->sendCommand(QStringLiteral("audio.mic_monitor"), {{QStringLiteral("stop"), true}});
		break;
	case 3:
		/* A refusal of the test that is being left changes nothing. */
		m_voiceSeq++;
		m_core->sendCommand(QStringLiteral("audio.voice_stop"));
		m_voicePhase = kIdle;
		emit voiceChanged();
		break;
	default:
		break;
	}
}

void AudioAssistant::next()
{
	if (!m_open)
		return;
	switch (m_step) {
	case 1:
		// The chosen speaker is applied to calls' player and to the alert device alike. With no
		// valid output nothing is selected, and the step still moves on.
		if (m_outputIndex >= 0 && m_outputIndex < m_outputs.size()) {
			const QVariantMap out = m_outputs.at(m_outputIndex).toMap();
			m_core->selectAudio(QStringLiteral("player"), out.value(kDriver).toString(),
					    out.value(kName).toString());
			m_core->selectAudio(QStringLiteral("alert"), out.value(kDriver).toString(),
					    out.value(kName).toString());
		}
		goToStep(2);
		break;
	case 2:
		// Nobody picked an input and no voice was heard, or the chosen one is gone: fall back to
		// the default input. This has to happen before `goToStep(3)`, because `startVoice` reads
		// `m_inputIndex`.
		if (m_inputIndex < 0 || m_inputIndex >= m_inputs.size())
			setInputIndex(preferredIndex(m_inputs));
		if (m_inputIndex >= 0) {
			const QVariantMap in = m_inputs.at(m_inputIndex).toMap();
			m_core->selectAudio(QStringLiteral("source"), in.value(kDriver).toString(),
					    in.value(kName).toString());
		}
		goToStep(3);
		break;
	case 3:
		goToStep(4);
		break;
	default:
		close();
		break;
	}
}

void AudioAssistant::back()
{
	// On step 1 this asks for step 0, which `goToStep` refuses, so nothing happens.
	goToStep(m_step - 1);
}

/* Device lists */

void AudioAssistant::refreshDevices(bool withOutputs)
{
	// The reply may come after the assistant object is destroyed or the wizard closed; the guarded
	// pointer covers the first and `m_open` the second.
	QPointer<AudioAssistant> self(this);
	m_core->sendCommand(QStringLiteral("audio.setup_devices"), {}, [self, withOutputs](const QJsonObject &res) {
		if (self && self->m_open)
			self->applyDevices(res.value(QStringLiteral("data")).toObject(), withOutputs);
	});
}

// Replaces the inputs, and the outputs when asked. Live fields are copied over from the old entry
// of the same device, so the two-second refresh of step 2 does not wipe levels and voice counts;
// everything else, such as the muted flag, comes from the new data.
void AudioAssistant::applyDevices(const QJsonObject &data, bool withOutputs)
{
	QVariantList inputs = data.value(QStringLiteral("inputs")).toArray().toVariantList();
	for (QVariant &v : inputs) {
		QVariantMap in = v.toMap();
		for (const QVariant &o : std::as_const(m_inputs)) {
			const QVariantMap old = o.toMap();
			if (!sameDevice(in, old))
				continue;
			for (const QString &field : kLiveFields) {
				if (old.contains(field))
					in.insert(field, old.value(field));
			}
			break;
		}
		v = in;
	}

	if (withOutputs) {
		m_outputs = data.value(QStringLiteral("outputs")).toArray().toVariantList();
		m_outputIndex = preferredIndex(m_outputs);
		const QString player =
			data.value(QStringLiteral("selected")).toObject().value(QStringLiteral("player")).toObject().value(kName).toString();
		// The player already selected takes precedence over the default output. A name that is not
		// in the list leaves the default in place.
		if (!player.isEmpty()) {
			for (int i = 0; i < m_outputs.size(); i++) {
				if (m_outputs.at(i).toMap().value(kName).toString() == player)
					m_outputIndex = i;
			}
		}
		emit devicesChanged();
		emit ringChanged();
	}

	m_inputs = inputs;
	findChosenInput();
	emit inputsChanged();
}

// Keeps the index and the remembered identity in step. An index out of range clears both, unlike
// `findChosenInput`, which gives up just the index.
void AudioAssistant::setInputIndex(int index)
{
	if (index < 0 || index >= m_inputs.size()) {
		m_inputIndex = -1;
		m_inputDriver.clear();
		m_inputName.clear();
		return;
	}
	const QVariantMap in = m_inputs.at(index).toMap();
	m_inputIndex = index;
	m_inputDriver = in.value(kDriver).toString();
	m_inputName = in.value(kName).toString();
}

void AudioAssistant::findChosenInput()
{
	// Driver and name survive when the device is missing from the list, so an unplugged microphone
	// is chosen again once a later reading brings it back.
	m_inputIndex = -1;
	if (m_inputDriver.isEmpty() && m_inputName.isEmpty())
		return;
	const QVariantMap chosen{{kDriver, m_inputDriver}, {kName, m_inputName}};
	for (int i = 0; i < m_inputs.size(); i++) {
		if (sameDevice(m_inputs.at(i).toMap(), chosen)) {
			m_inputIndex = i;
			return;
		}
	}
}

/* Ring test */

void AudioAssistant::ringOn(int index)
{
	if (!m_open || index < 0 || index >= m_outputs.size())
		return;
	m_outputIndex = index;
	const QVariantMap out = m_outputs.at(index).toMap();
	QJsonObject params{{kDriver, out.value(kDriver).toString()}, {QStringLiteral("device"), out.value(kName).toString()}};
	/* Without the ringtone file the core rings its own two tones. */
	const QString file = m_core->ringtonePath();
	if (!file.isEmpty() && QFile::exists(file))
		params.insert(QStringLiteral("file"), file);
	const int seq = ++m_ringSeq;
	QPointer<AudioAssistant> self(this);
	m_core->sendCommand(QStringLiteral("audio.ring_test"), params, [self, seq](const QJsonObject &res) {
		// A refusal matters just for the latest ring, and while it is still ringing. After a pause
		// or stop the state differs; after a newer ring the number does.
		if (self && seq == self->m_ringSeq && self->m_ringState == kRinging && !succeeded(res))
			self->stopRing(kIdle);
	});
	// A paused ring resumes with the time it had left: paused after 30000 ms, it rings for another
	// 90000. Clearing `m_pausedMs` afterwards gives the next fresh ring its full time.
	timer(Timer::Ring)->start(m_pausedMs > 0 ? m_pausedMs : kRingMs);
	m_pausedMs = 0;
	m_ringState = kRinging;
	emit ringChanged();
}

void AudioAssistant::stopRing(const QString &state)
{
	if (m_ringState == kRinging)
		m_core->sendCommand(QStringLiteral("audio.ring_test"), {{QStringLiteral("stop"), true}});
	timer(Timer::Ring)->stop();
	if (state != kPaused)
		m_pausedMs = 0;
	if (m_ringState != state) {
		m_ringState = state;
		emit ringChanged();
	}
}

void AudioAssistant::pauseRing()
{
	// The remaining time must be read before `stopRing` stops the timer. At least 1 ms is kept,
	// because `ringOn` takes 0 as "not paused" and would ring the full time again.
	const int left = timer(Timer::Ring)->remainingTime();
	stopRing(kPaused);
	m_pausedMs = std::max(left, 1);
}

void AudioAssistant::toggleRing()
{
	if (m_ringState == kRinging) {
		pauseRing();
		return;
	}
	if (m_ringState != kPaused)
		m_pausedMs = 0;
	ringOn(m_outputIndex);
}

void AudioAssistant::silence()
{
	if (m_ringState == kRinging)
		pauseRing();
}

void AudioAssistant::startRing()
{
	m_pausedMs = 0;
	ringOn(m_outputIndex);
}

void AudioAssistant::chooseOutput(int index)
{
	if (index < 0 || index >= m_outputs.size())
		return;
	m_noOutputHeard = false;
	stopRing(kIdle);
	m_pausedMs = 0;
	ringOn(index);
}

void AudioAssistant::answerRing(bool heard)
{
	/* Only the speaker step asks; a second click that arrives after the
	 * first one moved on must not skip the microphone step. */
	if (!m_open || m_step != 1)
		return;
	stopRing(kIdle);
	if (heard) {
		next();
		return;
	}
	const int n = int(m_outputs.size());
	if (n == 0)
		return;
	// Each "not heard" moves to the next output, wrapping at the end. With three outputs, starting
	// at index 1: the first answer rings 2, the second rings 0, and the third reaches the count,
	// so the search ends and `m_noOutputHeard` is set.
	if (++m_unheard < n) {
		m_noOutputHeard = false;
		ringOn((m_outputIndex + 1) % n);
		return;
	}
	m_unheard = 0;
	m_noOutputHeard = true;
	emit ringChanged();
}

void AudioAssistant::onRingTimer()
{
	stopRing(kEnded);
}

/* Microphone monitor */

void AudioAssistant::startMonitor()
{
	if (m_inputs.isEmpty())
		return;
	QJsonArray devices;
	for (const QVariant &v : std::as_const(m_inputs)) {
		const QVariantMap in = v.toMap();
		devices.append(QJsonObject{{kDriver, in.value(kDriver).toString()}, {kName, in.value(kName).toString()}});
	}
	m_core->sendCommand(QStringLiteral("audio.mic_monitor"), {{QStringLiteral("devices"), devices}});
}

void AudioAssistant::onMicLevels(const QVariantMap &ev)
{
	bool anyVoice = false;
	for (const QVariant &d : ev.value(QStringLiteral("devices")).toList()) {
		const QVariantMap dev = d.toMap();
		const bool voice = dev.value(kVoice).toBool();
		anyVoice = anyVoice || voice;
		for (QVariant &v : m_inputs) {
			QVariantMap in = v.toMap();
			if (!sameDevice(in, dev))
				continue;
			// Maps -60..0 dB onto 0..1: -30 dB gives 0.5, and anything outside is clamped. Without
			// a new value the last level stays.
			if (dev.contains(QStringLiteral("level_db")))
				in.insert(kLevel, std::clamp((dev.value(QStringLiteral("level_db")).toDouble() + 60.0) / 60.0, 0.0, 1.0));
			// These fields describe the present moment, so one absent from the event is removed;
			// otherwise an old error or silence would stick, also across list refreshes.
			for (const QString &field : {kVoice, kSilent, kError}) {
				if (dev.contains(field))
					in.insert(field, dev.value(field));
				else
					in.remove(field);
			}
			if (voice) {
				in.insert(kHeard, true);
				in.insert(kVoiceTicks, in.value(kVoiceTicks).toInt() + 1);
			}
			v = in;
		}
	}
	// Any voice hides the hint and starts its ten seconds over, so it shows after that long
	// without voice on any microphone.
	if (anyVoice) {
		m_micHint = false;
		timer(Timer::Hint)->start(kHintMs);
	}
	if (!m_inputChosen)
		chooseAutomatically();
	emit inputsChanged();
}

// Among the inputs that heard a voice, the default one wins at once, otherwise the one with the
// most voice events. Ticks of 3, 5 and 5 pick index 1, since a tie keeps the earlier. If none
// heard anything, the present choice stands.
void AudioAssistant::chooseAutomatically()
{
	int best = -1;
	int bestTicks = -1;
	for (int i = 0; i < m_inputs.size(); i++) {
		const QVariantMap in = m_inputs.at(i).toMap();
		if (!in.value(kHeard).toBool())
			continue;
		if (in.value(kDefault).toBool()) {
			setInputIndex(i);
			return;
		}
		const int ticks = in.value(kVoiceTicks).toInt();
		if (ticks > bestTicks) {
			best = i;
			bestTicks = ticks;
		}
	}
	if (best >= 0)
		setInputIndex(best);
}

void AudioAssistant::onHintTimer()
{
	m_micHint = true;
	emit inputsChanged();
}

void AudioAssistant::chooseInput(int index)
{
	if (index < 0 || index >= m_inputs.size())
		return;
	// From here on `onMicLevels` no longer chooses by itself, until the wizard is opened again.
	m_inputChosen = true;
	setInputIndex(index);
	emit inputsChanged();
}

void AudioAssistant::unmute(int index)
{
	if (index < 0 || index >= m_inputs.size())
		return;
	QPointer<AudioAssistant> self(this);
	m_core->sendCommand(QStringLiteral("audio.unmute"), {{kName, m_inputs.at(index).toMap().value(kName).toString()}},
			    [self](const QJsonObject &) {
				    if (self)
					    self->refreshDevices(false);
			    });
}

/* Voice test */

void AudioAssistant::startVoice()
{
	QJsonObject params;
	if (m_inputIndex >= 0 && m_inputIndex < m_inputs.size()) {
		const QVariantMap in = m_inputs.at(m_inputIndex).toMap();
		params.insert(kDriver, in.value(kDriver).toString());
		params.insert(QStringLiteral("device"), in.value(kName).toString());
	}
	if (m_outputIndex >= 0 && m_outputIndex < m_outputs.size()) {
		const QVariantMap out = m_outputs.at(m_outputIndex).toMap();
		params.insert(QStringLiteral("player_driver"), out.value(kDriver).toString());
		params.insert(QStringLiteral("player"), out.value(kName).toString());
	}
	m_liveLevels.clear();
	m_peaks.clear();
	m_durationMs = 0;
	m_voiceError.clear();
	m_voiceHeard = false;
	m_voicePhase = QStringLiteral("listening");
	emit levelsChanged();
	emit voiceChanged();
	// A new number makes a late refusal of the previous test harmless when the test is restarted.
	const int seq = ++m_voiceSeq;
	QPointer<AudioAssistant> self(this);
	m_core->sendCommand(QStringLiteral("audio.voice_test"), params, [self, seq](const QJsonObject &res) {
		if (!self || seq != self->m_voiceSeq || succeeded(res))
			return;
		self->m_voicePhase = kError;
		self->m_voiceError = res.value(kError).toString();
		emit self->voiceChanged();
	});
}

void AudioAssistant::onVoiceTest(const QVariantMap &ev)
{
	const QVariantList levels = ev.value(QStringLiteral("levels")).toList();
	if (!levels.isEmpty()) {
		m_liveLevels.append(levels);
		// Keeps the newest 160 values: 150 held plus 20 new drops the oldest 10.
		if (m_liveLevels.size() > kLiveLevelsMax)
			m_liveLevels.erase(m_liveLevels.begin(), m_liveLevels.end() - kLiveLevelsMax);
		emit levelsChanged();
	}

	const QString phase = ev.value(QStringLiteral("phase")).toString();
	// A repeated phase is ignored, except playing: each playback must refresh the peaks and emit
	// `playbackStarted` again. Events that carry just levels have no phase and end here.
	if (phase.isEmpty() || (phase == m_voicePhase && phase != kPlaying))
		return;
	log(QStringLiteral("audio setup: voice %1").arg(phase));
	m_voicePhase = phase;
	if (phase == kError)
		m_voiceError = ev.value(kError).toString();
	if (phase == kPlaying) {
		m_peaks = ev.value(QStringLiteral("peaks")).toList();
		m_durationMs = ev.value(QStringLiteral("duration_ms")).toInt();
		m_voiceHeard = ev.value(kHeard).toBool();
	}
	emit voiceChanged();
	if (phase == kPlaying)
		emit playbackStarted(m_durationMs);
}

void AudioAssistant::replay()
{
	// Peaks arrive with the playing phase and are cleared by `startVoice`, so there is something
	// to replay once a recording has been played.
	if (m_open && m_step == 3 && !m_peaks.isEmpty())
		m_core->sendCommand(QStringLiteral("audio.voice_replay"));
}

void AudioAssistant::restartVoice()
{
	if (m_open && m_step == 3)
		startVoice();
}

/* Core events */

void AudioAssistant::onCoreEvent(const QString &name, const QVariantMap &ev)
{
	if (!m_open)
		return;
	// Events are matched to the step shown, so levels or phases still arriving after a step was
	// left change nothing.
	if (name == QLatin1String("audio.mic_levels")) {
		if (m_step == 2)
			onMicLevels(ev);
	} else if (name == QLatin1String("audio.voice_test")) {
		if (m_step == 3)
			onVoiceTest(ev);
	} else if (name == QLatin1String("audio.ring_test")) {
		// The state check keeps a paused or stopped ring from being turned into an ended one by a
		// late event.
		if (ev.value(QStringLiteral("done")).toBool() && m_ringState == kRinging)
			stopRing(kEnded);
	}
}
