/**
 * @file Bridge.cpp  Context object of the incoming-call popup helper process
 */
#include "Bridge.h"

#include "FeatureLog.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

// Holds the values a call popup shows and reports the user's choice on standard output. A setter
// stores a new value first and then emits the shared signal, so a handler already reads the new
// state. answer() and decline() both go through writeLine(), which pairs the chosen word with the
// stored call id.
Bridge::Bridge(QObject *parent) : QObject(parent)
{
}

void Bridge::notBuilt(const char *member) const
{
	logNotBuilt(nullptr, "Bridge", member);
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
	// An equal value ends here without a signal, so a handler that writes the same value back
	// cannot start a loop.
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
	writeLine(QStringLiteral("answer"));
}

void Bridge::decline()
{
	writeLine(QStringLiteral("decline"));
}

void Bridge::writeLine(const QString &key)
{
	// With the id "c7", answer() gives {"answer":"c7"} and a line break. Compact JSON contains no
	// raw line break, so the one added here marks the end of the message.
	const QByteArray line =
		QJsonDocument(QJsonObject{{key, m_call}}).toJson(QJsonDocument::Compact) + '\n';
	std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
	// Output to a pipe is normally held in a buffer, so without the flush the reader could wait
	// for the line.
	std::fflush(stdout);
}
