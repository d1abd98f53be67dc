/**
 * @file CallAlerts.cpp  Incoming-call notifications and global answer and decline keys
 *
 * Members whose feature is not built yet do nothing, return an empty value
 * and say so once in the log at debug level.
 */
#include "CallAlerts.h"

#include "FeatureLog.h"

#include <QGuiApplication>

CallAlerts::CallAlerts(CoreBridge *core, QObject *parent) : QObject(parent), m_core(core)
{
}

void CallAlerts::notBuilt(const char *member) const
{
	logNotBuilt(m_core, "CallAlerts", member);
}

bool CallAlerts::canPlaceWindows() const
{
	return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

QString CallAlerts::shortcutState() const
{
	return m_shortcutState;
}

QString CallAlerts::answerKeys() const
{
	return m_answerKeys;
}

QString CallAlerts::declineKeys() const
{
	return m_declineKeys;
}

void CallAlerts::onActionInvoked(uint id, const QString &action)
{
	notBuilt("onActionInvoked");
}

void CallAlerts::onNotificationClosed(uint id, uint reason)
{
	notBuilt("onNotificationClosed");
}

void CallAlerts::onPortalResponse(uint response, const QVariantMap &results)
{
	notBuilt("onPortalResponse");
}

void CallAlerts::onActivated(const QDBusObjectPath &session, const QString &id, qulonglong timestamp, const QVariantMap &options)
{
	notBuilt("onActivated");
}

void CallAlerts::onShortcutsChanged(const QDBusObjectPath &session, const QDBusArgument &shortcuts)
{
	notBuilt("onShortcutsChanged");
}

bool CallAlerts::notify(const QString &call, const QString &who, const QString &number)
{
	notBuilt("notify");
	return false;
}

void CallAlerts::close(const QString &call)
{
	notBuilt("close");
}

bool CallAlerts::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result)
{
	/* Global keys come through the desktop portal on this platform. */
	return false;
}
