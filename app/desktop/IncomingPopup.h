/**
 * @file IncomingPopup.h  Controller of the X11 incoming-call popup helper
 *
 * The helper is a second process of this program ("--incoming-popup") that
 * runs on X11, where a window may place itself and pop up without taking the
 * keyboard. The two speak one compact JSON object per line over the helper's
 * standard input and output.
 *
 * GUI thread only.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

class QProcess;

class IncomingPopup : public QObject
{
	Q_OBJECT
	Q_PROPERTY(bool available READ available NOTIFY availableChanged FINAL)

public:
	explicit IncomingPopup(QObject *parent = nullptr);
	~IncomingPopup() override;

	bool available() const;

	Q_INVOKABLE void show(const QString &call, const QString &display, const QString &number, const QString &place,
			      const QString &keys, const QString &mode, const QString &lang, bool dark);
	Q_INVOKABLE void close(const QString &call);

	/**
	 * Start the helper at start-up where it is the way to present calls: a
	 * Wayland session that also offers an X11 display, or any X11 display
	 * when ORKIV_POPUP_HELPER is "1". `available` turns true on its "ready".
	 * @return true when a helper was started
	 */
	bool startIfWanted();

	/** The program the helper runs (this executable unless set). */
	void setHelperProgram(const QString &program);

signals:
	void answered(const QString &call);
	void declined(const QString &call);
	void availableChanged();
	/** The helper ended and will not show these ringing calls again: they need another window. */
	void lost(const QStringList &calls);

private:
	void onHelperOutput();
	void onHelperFinished();
	void startHelper();
	void writeLine(const QByteArray &line);
	void forget(const QString &call);
	void giveBackShows();

	QProcess *m_helperProcess = nullptr;
	bool m_available = false;
	int m_failures = 0;
	QByteArray m_outputBuffer;
	/* Give-up after three exits in a row: no helper is used any more. */
	bool m_gaveUp = false;
	/* Lines waiting for the helper to run. */
	QList<QByteArray> m_pending;
	/* The show lines of the calls on show and not closed, oldest first, so
	 * that a new helper can be given them again. */
	QList<QPair<QString, QByteArray>> m_shows;
	/* Helpers started to show them again since the last show(). */
	int m_resends = 0;
	QString m_program;
};
