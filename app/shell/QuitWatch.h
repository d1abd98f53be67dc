/**
 * @file QuitWatch.h  Quitting when the session ends: the signals a logout or
 *                    a shutdown sends, and the loss of the display
 */
#pragma once

#include <QObject>

#include <csignal>
#include <functional>

class QSocketNotifier;

/**
 * SIGTERM (a session's end, a shutdown), SIGINT (Ctrl+C) and SIGHUP (the
 * terminal closed) become `quitRequested` on the GUI thread: the handler
 * only writes the signal's number into a pipe the event loop watches. The
 * program then quits as from the tray's "Quit".
 *
 * Qt's X11 platform ends the process with exit(1) when its connection to
 * the display breaks (the X server went away with the session), from inside
 * the event loop: nothing of the program's own quit would run, and the
 * core's thread, still running, would abort the process once exit() took
 * the statics from under it. The program's entry therefore puts its own
 * exit() in front of the C library's, which calls beforeExit() first: while
 * a last-resort quit is armed, that quit runs before anything is torn down
 * and, the display being gone, the process ends with 0.
 */
class QuitWatch : public QObject
{
	Q_OBJECT

public:
	explicit QuitWatch(QObject *parent = nullptr);
	~QuitWatch() override;

	/**
	 * Until disarmed, an exit() on the GUI thread runs `quit` first (the
	 * event loop is no longer usable then). When the display's connection
	 * broke, the process then ends with 0 without the rest of exit(); an
	 * exit() for any other reason goes on as it would.
	 */
	void armDisplayLoss(std::function<void()> quit);
	void disarm();

	/** What the program's exit() does before the C library's. */
	static void beforeExit();

	/** @return Whether the X11 display's connection of this process broke */
	static bool displayLost();

signals:
	/** One of the quit signals came: its name ("SIGTERM", ...) */
	void quitRequested(const QString &signal);

private slots:
	void onSignal();

private:
	int m_pipe[2] = {-1, -1};
	QSocketNotifier *m_notifier = nullptr;
	struct sigaction m_previous[3];
};
