/**
 * @file Bridge.cpp  Context object of the incoming-call popup helper process
 */
#include "Bridge.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QTimer>

#include <cstdio>

// Holds the calls the popup helper was asked to show and mirrors the newest one into properties
// for QML. present and withdraw change the stack, and showTop copies its last entry into the
// properties. An answer or decline leaves as one JSON line on standard output and takes the call
// off the stack. All properties share one changed signal, which the setters emit only on a real
// change.
Bridge::Bridge(QObject *parent) : QObject(parent)
{
}

bool Bridge::shown() const
{
	return m_shown;
}

QString Bridge::display() const
{
	return m_display;
}

QString Bridge::number() const
{
	return m_number;
}

QString Bridge::place() const
{
	return m_place;
}

QString Bridge::keysText() const
{
	return m_keysText;
}

QString Bridge::mode() const
{
	return m_mode;
}

void Bridge::setShown(bool value)
{
	if (value == m_shown)
		return;
	m_shown = value;
	emit changed();
}

void Bridge::setDisplay(const QString &value)
{
	if (value == m_display)
		return;
	m_display = value;
	emit changed();
}

void Bridge::setNumber(const QString &value)
{
	if (value == m_number)
		return;
	m_number = value;
	emit changed();
}

void Bridge::setPlace(const QString &value)
{
	if (value == m_place)
		return;
	m_place = value;
	emit changed();
}

void Bridge::setKeysText(const QString &value)
{
	if (value == m_keysText)
		return;
	m_keysText = value;
	emit changed();
}

void Bridge::setMode(const QString &value)
{
	if (value == m_mode)
		return;
	m_mode = value;
	emit changed();
}

void Bridge::answer()
{
	takeOffTop(QStringLiteral("answer"));
}

void Bridge::decline()
{
	takeOffTop(QStringLiteral("decline"));
}

QRect Bridge::availableArea() const
{
	const QScreen *screen = QGuiApplication::primaryScreen();
	// Without a screen the result is a null rectangle, which callers must expect.
	return screen ? screen->availableVirtualGeometry() : QRect();
}

void Bridge::present(const PopupCall &call)
{
	// Dropping an earlier entry keeps each call in the stack once: with A, B on it, presenting A
	// again gives B, A.
	m_stack.removeIf([&call](const PopupCall &c) { return c.call == call.call; });
	m_stack.append(call);
	showTop();
}

void Bridge::withdraw(const QString &call)
{
	// Must be worked out before the removal, after which last() is a different call.
	const bool onShow = !m_stack.isEmpty() && m_stack.last().call == call;
	m_stack.removeIf([&call](const PopupCall &c) { return c.call == call; });
	if (!onShow)
		return;
	if (m_stack.isEmpty())
		setShown(false);
	else
		showTop();
}

void Bridge::showTop()
{
	// The stack must not be empty here; each caller makes sure of that.
	const PopupCall &top = m_stack.last();
	m_call = top.call;
	setDisplay(top.display);
	setNumber(top.number);
	setPlace(top.place);
	setKeysText(top.keys);
	setMode(top.mode);
	// Comes last so that the popup turns visible with every field already filled in.
	setShown(true);
}

/* The answer or decline goes out at once and the popup hides; a call still
 * ringing below comes back once the hidden window is gone. */
void Bridge::takeOffTop(const QString &key)
{
	// Written first, while m_call still names the call being answered or declined.
	writeLine(key);
	m_stack.removeIf([this](const PopupCall &c) { return c.call == m_call; });
	m_shown = false;
	emit changed();
	if (!m_stack.isEmpty())
		QTimer::singleShot(0, this, [this] {
			// The stack may have changed before the timer fires: present may have shown a call
			// already, or withdraw may have emptied it.
			if (!m_shown && !m_stack.isEmpty())
				showTop();
		});
}

void Bridge::writeLine(const QString &key)
{
	// Answering call "7" writes {"answer":"7"}. Compact JSON escapes line breaks inside strings,
	// so one line is always one message.
	const QByteArray line =
		QJsonDocument(QJsonObject{{key, m_call}}).toJson(QJsonDocument::Compact) + '\n';
	std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
	// A piped stdout is block buffered; without the flush the answer could sit in this process.
	std::fflush(stdout);
}
