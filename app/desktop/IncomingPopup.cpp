/**
 * @file IncomingPopup.cpp  Controller of the X11 incoming-call popup helper
 */
#include "IncomingPopup.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <utility>

namespace {

/* Helpers started again in a row to show calls that a dead helper had on
 * show, before waiting for the application's next show. */
constexpr int maxResends = 2;

// Compact JSON holds no raw line feed, as one inside a string is escaped, so the added '\n' can
// only mark the end of a line.
QByteArray compactLine(const QJsonObject &object)
{
	return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

}

IncomingPopup::IncomingPopup(QObject *parent) : QObject(parent)
{
}

IncomingPopup::~IncomingPopup()
{
	if (!m_helperProcess)
		return;
	// Without this, the waits below would deliver finished() to onHelperFinished(), which starts a
	// new helper while m_shows still has entries.
	m_helperProcess->disconnect(this);
	// The helper quits when its standard input ends, so it gets 500 ms to leave by itself before
	// it is killed.
	m_helperProcess->closeWriteChannel();
	if (!m_helperProcess->waitForFinished(500)) {
		m_helperProcess->kill();
		m_helperProcess->waitForFinished(500);
	}
}

bool IncomingPopup::available() const
{
	return m_available;
}

void IncomingPopup::setHelperProgram(const QString &program)
{
	m_program = program;
}

bool IncomingPopup::startIfWanted()
{
	// The helper is forced onto X11, so without DISPLAY it would have nowhere to open its window.
	if (m_helperProcess || !qEnvironmentVariableIsSet("DISPLAY"))
		return false;
	const bool wayland = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
	if (!wayland && qEnvironmentVariable("ORKIV_POPUP_HELPER") != QLatin1String("1"))
		return false;
	startHelper();
	return true;
}

// Records the call's line before sending it, so that onHelperFinished() can repeat it to a new
// helper. It also starts a helper when none runs, whatever startIfWanted() decided.
void IncomingPopup::show(const QString &call, const QString &display, const QString &number, const QString &place,
			 const QString &keys, const QString &mode, const QString &lang, bool dark)
{
	const QJsonObject inner{
		{QStringLiteral("call"), call},	      {QStringLiteral("dark"), dark},
		{QStringLiteral("display"), display}, {QStringLiteral("keys"), keys},
		{QStringLiteral("lang"), lang},	      {QStringLiteral("mode"), mode},
		{QStringLiteral("number"), number},   {QStringLiteral("place"), place},
	};
	const QByteArray line = compactLine(QJsonObject{{QStringLiteral("show"), inner}});
	// A repeated show of the same call replaces the earlier one and moves to the end, which keeps
	// one entry per call in m_shows.
	forget(call);
	m_shows.append({call, line});
	m_resends = 0;
	if (!m_helperProcess)
		startHelper();
	writeLine(line);
}

// The entry goes even when no helper runs; otherwise the next restart would bring a closed call
// back on screen.
void IncomingPopup::close(const QString &call)
{
	forget(call);
	if (m_helperProcess)
		writeLine(compactLine(QJsonObject{{QStringLiteral("close"), call}}));
}

void IncomingPopup::forget(const QString &call)
{
	for (qsizetype i = 0; i < m_shows.size(); ++i) {
		if (m_shows[i].first == call) {
			m_shows.removeAt(i);
			return;
		}
	}
}

/* The calls on show go back to the application, which alerts them in a
 * window of its own: no helper will show them again by itself. */
void IncomingPopup::giveBackShows()
{
	QStringList calls;
	for (const auto &show : std::as_const(m_shows))
		calls << show.first;
	// Cleared before the signal, so that a slot which calls show() adds to an empty list and its
	// entry is kept.
	m_shows.clear();
	if (!calls.isEmpty())
		emit lost(calls);
}

void IncomingPopup::startHelper()
{
	m_helperProcess = new QProcess(this);
	QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
	// Both changes are needed in a Wayland session: the child would otherwise inherit the
	// session's own platform choice and display.
	env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
	env.remove(QStringLiteral("WAYLAND_DISPLAY"));
	m_helperProcess->setProcessEnvironment(env);
	// Only the error output is passed through; standard output stays readable here because it
	// carries the protocol.
	m_helperProcess->setProcessChannelMode(QProcess::ForwardedErrorChannel);
	m_helperProcess->setReadChannel(QProcess::StandardOutput);
	connect(m_helperProcess, &QProcess::readyReadStandardOutput, this, &IncomingPopup::onHelperOutput);
	connect(m_helperProcess, &QProcess::finished, this, &IncomingPopup::onHelperFinished);
	/* A program that cannot start never finishes: count it as an exit. */
	connect(m_helperProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
		// A crash also emits finished(), which is connected above, so handling only this error
		// keeps an exit from being counted twice.
		if (error == QProcess::FailedToStart)
			onHelperFinished();
	});
	connect(m_helperProcess, &QProcess::started, this, [this] {
		const QList<QByteArray> lines = std::exchange(m_pending, {});
		for (const QByteArray &line : lines)
			m_helperProcess->write(line);
	});
	const QString program = m_program.isEmpty() ? QCoreApplication::applicationFilePath() : m_program;
	m_helperProcess->start(program, {QStringLiteral("--incoming-popup")}, QIODevice::ReadWrite);
}

// Needs a non-null m_helperProcess. While the process is still starting, the line waits in
// m_pending, and the started() handler writes the queue in order.
void IncomingPopup::writeLine(const QByteArray &line)
{
	if (m_helperProcess->state() == QProcess::Running)
		m_helperProcess->write(line);
	else
		m_pending.append(line);
}

void IncomingPopup::onHelperOutput()
{
	if (!m_helperProcess)
		return;
	// Output arrives in arbitrary pieces: after {"rea the loop finds no line feed and waits, and
	// dy":true} with its line feed then completes the line.
	m_outputBuffer += m_helperProcess->readAllStandardOutput();
	qsizetype end;
	while ((end = m_outputBuffer.indexOf('\n')) >= 0) {
		const QByteArray line = m_outputBuffer.left(end);
		m_outputBuffer.remove(0, end + 1);
		// Text that is not a JSON object gives an empty object here, matches no branch and is
		// dropped.
		const QJsonObject object = QJsonDocument::fromJson(line).object();
		if (object.contains(QLatin1String("answer"))) {
			const QString call = object.value(QLatin1String("answer")).toString();
			forget(call);
			emit answered(call);
		} else if (object.contains(QLatin1String("decline"))) {
			const QString call = object.value(QLatin1String("decline")).toString();
			forget(call);
			emit declined(call);
		} else if (object.contains(QLatin1String("ready"))) {
			// Only exits with no "ready" between them add up to the give-up.
			m_failures = 0;
			if (!m_available && !m_gaveUp) {
				m_available = true;
				emit availableChanged();
			}
		}
	}
}

void IncomingPopup::onHelperFinished()
{
	QProcess *ended = m_helperProcess;
	if (!ended)
		return;
	/* Whole lines written before the end still count. */
	onHelperOutput();
	// This runs inside a signal of the ended process, so the object is cut off now and deleted
	// later from the event loop.
	ended->disconnect(this);
	ended->deleteLater();
	m_helperProcess = nullptr;
	// Half a line from the dead helper must not be joined to the first line of the next one.
	m_outputBuffer.clear();
	// Unsent show lines are also in m_shows; keeping them here would send them twice.
	m_pending.clear();
	++m_failures;
	if (m_failures > 2) {
		m_gaveUp = true;
		if (m_available) {
			m_available = false;
			qWarning("incoming popup: the X11 helper keeps failing, using the app's own window");
			emit availableChanged();
		}
		giveBackShows();
		return;
	}
	/* Calls still ringing would lose their alert with the dead helper. */
	if (m_shows.isEmpty())
		return;
	// Covers helpers that report "ready" and then die, which resets m_failures each time. After
	// one show(), the first and second exits each start a new helper, and the third hands the
	// calls back.
	if (m_resends >= maxResends) {
		giveBackShows();
		return;
	}
	++m_resends;
	startHelper();
	// The new process is normally still starting, so these lines queue up and go out, oldest
	// first, once it runs.
	for (const auto &show : std::as_const(m_shows))
		writeLine(show.second);
}
