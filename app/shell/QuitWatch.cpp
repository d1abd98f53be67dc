/**
 * @file QuitWatch.cpp  Quitting when the session ends: the signals a logout or
 *                      a shutdown sends, and the loss of the display
 */
#include "QuitWatch.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QThread>

#include <xcb/xcb.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

/* The write end of the pipe the handler writes to (-1: none). */
int s_signalPipe = -1;

void onQuitSignal(int sig)
{
	const int saved = errno;
	const unsigned char b = static_cast<unsigned char>(sig);
	(void)!::write(s_signalPipe, &b, 1);
	errno = saved;
}

QString signalName(int sig)
{
	switch (sig) {
	case SIGTERM:
		return QStringLiteral("SIGTERM");
	case SIGINT:
		return QStringLiteral("SIGINT");
	case SIGHUP:
		return QStringLiteral("SIGHUP");
	default:
		return QStringLiteral("signal %1").arg(sig);
	}
}

/* The quit an exit() in the middle of the run takes (empty: none). */
std::function<void()> &lastQuit()
{
	static std::function<void()> f;
	return f;
}

}

QuitWatch::QuitWatch(QObject *parent) : QObject(parent)
{
	if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
		m_pipe[0] = m_pipe[1] = -1;
		return;
	}
	s_signalPipe = m_pipe[1];
	m_notifier = new QSocketNotifier(m_pipe[0], QSocketNotifier::Read, this);
	connect(m_notifier, &QSocketNotifier::activated, this, &QuitWatch::onSignal);

	struct sigaction sa = {};
	sa.sa_handler = onQuitSignal;
	sigemptyset(&sa.sa_mask);
	sa.sa_flags = SA_RESTART;
	for (int i = 0; i < 3; i++)
		::sigaction(kSignals[i], &sa, &m_previous[i]);
}

QuitWatch::~QuitWatch()
{
	disarm();
	if (m_pipe[0] < 0)
		return;
	for (int i = 0; i < 3; i++)
		::sigaction(kSignals[i], &m_previous[i], nullptr);
	s_signalPipe = -1;
	delete m_notifier;
	::close(m_pipe[0]);
	::close(m_pipe[1]);
}

void QuitWatch::armDisplayLoss(std::function<void()> quit)
{
	lastQuit() = std::move(quit);
}

void QuitWatch::beforeExit()
{
	if (!qApp || QThread::currentThread() != qApp->thread())
		return;
	std::function<void()> quit;
	quit.swap(lastQuit());
	if (!quit)
		return;
	const bool lost = displayLost();
	quit();
	if (lost) {
		/* The rest of exit() is for a program that ends in order: the
		 * statics of this one, and Qt's, are left to the system. */
		std::fflush(nullptr);
		::_exit(0);
	}
}

void QuitWatch::disarm()
{
	lastQuit() = nullptr;
}

bool QuitWatch::displayLost()
{
	auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
	xcb_connection_t *c = x11 ? x11->connection() : nullptr;
	return c && xcb_connection_has_error(c);
}

void QuitWatch::onSignal()
{
	unsigned char b;
	while (::read(m_pipe[0], &b, 1) == 1)
		emit quitRequested(signalName(b));
}
