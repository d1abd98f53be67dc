/**
 * @file CallAlerts.h  Incoming-call notifications and global answer and decline keys
 */
#pragma once

#include "CoreBridge.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QStringList>
#include <QUrl>
#include <QAbstractNativeEventFilter>
#include <QDBusArgument>
#include <QDBusObjectPath>

/* Offers incoming-call notifications and the state of the global keys to QML, and can be installed
   as a native event filter. QObject has to stay the first base class, as Qt's moc requires. The
   notification and portal slots only log for now, so the key strings and the shortcut state keep
   their initial values. */
class CallAlerts : public QObject, public QAbstractNativeEventFilter
{
	Q_OBJECT
	Q_PROPERTY(bool canPlaceWindows READ canPlaceWindows CONSTANT FINAL)
	Q_PROPERTY(QString shortcutState READ shortcutState NOTIFY shortcutStateChanged FINAL)
	Q_PROPERTY(QString answerKeys READ answerKeys NOTIFY keysChanged FINAL)
	Q_PROPERTY(QString declineKeys READ declineKeys NOTIFY keysChanged FINAL)

public:
	explicit CallAlerts(CoreBridge *core, QObject *parent = nullptr);

	/* Returns false for each event, which tells Qt to go on handling it; true would stop the event
	   there. */
	bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

	/* Depends on Qt's platform name: "wayland" and "wayland-egl" give false, "xcb" gives true. The
	   name is settled when QGuiApplication starts, which is why the property can be CONSTANT. */
	bool canPlaceWindows() const;
	QString shortcutState() const;
	QString answerKeys() const;
	QString declineKeys() const;

	/* Returns false, so a caller can tell that no notification was put up. */
	Q_INVOKABLE bool notify(const QString &call, const QString &who, const QString &number);
	Q_INVOKABLE void close(const QString &call);

signals:
	void shortcutStateChanged();
	void keysChanged();

private slots:
	void onActionInvoked(uint id, const QString &action);
	void onNotificationClosed(uint id, uint reason);
	void onPortalResponse(uint response, const QVariantMap &results);
	void onActivated(const QDBusObjectPath &session, const QString &id, qulonglong timestamp, const QVariantMap &options);
	void onShortcutsChanged(const QDBusObjectPath &session, const QDBusArgument &shortcuts);

private:
	void notBuilt(const char *member) const;

	CoreBridge *m_core = nullptr;
	QString m_shortcutState = QStringLiteral("off");
	QString m_answerKeys;
	QString m_declineKeys;
};
