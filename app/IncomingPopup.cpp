/**
 * @file IncomingPopup.cpp  Controller of the X11 incoming-call popup helper
 *
 * Members whose feature is not built yet do nothing, return an empty value
 * and say so once in the log at debug level.
 */
#include "IncomingPopup.h"

#include "FeatureLog.h"

IncomingPopup::IncomingPopup(QObject *parent) : QObject(parent)
{
}

void IncomingPopup::notBuilt(const char *member) const
{
	logNotBuilt(nullptr, "IncomingPopup", member);
}

bool IncomingPopup::available() const
{
	return m_available;
}

void IncomingPopup::show(const QString &call, const QString &display, const QString &number, const QString &place, const QString &keys, const QString &mode, const QString &lang, bool dark)
{
	notBuilt("show");
}

void IncomingPopup::close(const QString &call)
{
	notBuilt("close");
}
