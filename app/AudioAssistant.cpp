/**
 * @file AudioAssistant.cpp  Step-by-step audio setup
 *
 * Members whose feature is not built yet do nothing, return an empty value
 * and say so once in the log at debug level.
 */
#include "AudioAssistant.h"

#include "FeatureLog.h"

// Answers QML's reads of the audio setup state from plain members and sends the actions to one
// logging helper. The actions change no member and emit no signal, so the state stays at the
// initial values given in the header. Three getters, anyMuted(), outputName() and inputName(),
// have no member behind them: they log and return a fixed value.
AudioAssistant::AudioAssistant(CoreBridge *core, QObject *parent) : QObject(parent), m_core(core)
{
}

// Const, so that const getters can call it as well as the actions. The class name goes along with
// the member name because other classes have members of the same name, such as close().
void AudioAssistant::notBuilt(const char *member) const
{
	logNotBuilt(m_core, "AudioAssistant", member);
}

bool AudioAssistant::open() const
{
	return m_open;
}

int AudioAssistant::step() const
{
	return m_step;
}

bool AudioAssistant::offered() const
{
	return m_offered;
}

QVariantList AudioAssistant::outputs() const
{
	return m_outputs;
}

int AudioAssistant::outputIndex() const
{
	return m_outputIndex;
}

QString AudioAssistant::ringState() const
{
	return m_ringState;
}

bool AudioAssistant::noOutputHeard() const
{
	return m_noOutputHeard;
}

QVariantList AudioAssistant::inputs() const
{
	return m_inputs;
}

int AudioAssistant::inputIndex() const
{
	return m_inputIndex;
}

bool AudioAssistant::anyMuted() const
{
	notBuilt("anyMuted");
	// The same answer whatever m_inputs holds, so the property reads as nothing muted.
	return false;
}

bool AudioAssistant::micHint() const
{
	return m_micHint;
}

QString AudioAssistant::voicePhase() const
{
	return m_voicePhase;
}

QString AudioAssistant::voiceError() const
{
	return m_voiceError;
}

bool AudioAssistant::voiceHeard() const
{
	return m_voiceHeard;
}

QVariantList AudioAssistant::liveLevels() const
{
	return m_liveLevels;
}

QVariantList AudioAssistant::peaks() const
{
	return m_peaks;
}

int AudioAssistant::durationMs() const
{
	return m_durationMs;
}

void AudioAssistant::offerIfDue()
{
	notBuilt("offerIfDue");
}

void AudioAssistant::start()
{
	notBuilt("start");
}

void AudioAssistant::later()
{
	notBuilt("later");
}

void AudioAssistant::close()
{
	notBuilt("close");
}

void AudioAssistant::startRing()
{
	notBuilt("startRing");
}

void AudioAssistant::toggleRing()
{
	notBuilt("toggleRing");
}

void AudioAssistant::silence()
{
	notBuilt("silence");
}

// Both answers end in the same log call; m_noOutputHeard and m_ringState keep their values.
void AudioAssistant::answerRing(bool heard)
{
	notBuilt("answerRing");
}

// The index is neither stored nor used to look into m_outputs, so outputIndex() still returns -1
// afterwards.
void AudioAssistant::chooseOutput(int index)
{
	notBuilt("chooseOutput");
}

void AudioAssistant::chooseInput(int index)
{
	notBuilt("chooseInput");
}

void AudioAssistant::unmute(int index)
{
	notBuilt("unmute");
}

void AudioAssistant::replay()
{
	notBuilt("replay");
}

void AudioAssistant::restartVoice()
{
	notBuilt("restartVoice");
}

void AudioAssistant::next()
{
	notBuilt("next");
}

void AudioAssistant::back()
{
	notBuilt("back");
}

QString AudioAssistant::outputName() const
{
	notBuilt("outputName");
	// A null string also counts as empty, so QML sees "" here.
	return QString();
}

QString AudioAssistant::inputName() const
{
	notBuilt("inputName");
	return QString();
}
