/**
 * @file CallAlerts.h  Incoming-call notifications and global answer and decline keys
 */
#pragma once

#include "bridge/CoreBridge.h"

#include <QAbstractNativeEventFilter>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QHash>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <functional>

/** One shortcut as the desktop portal speaks it: (sa{sv}). */
struct PortalShortcut
{
	QString id;
	QVariantMap options;
};
Q_DECLARE_METATYPE(PortalShortcut)

QDBusArgument &operator<<(QDBusArgument &arg, const PortalShortcut &s);
const QDBusArgument &operator>>(const QDBusArgument &arg, PortalShortcut &s);

class CallAlerts : public QObject, public QAbstractNativeEventFilter
{
	Q_OBJECT
	Q_PROPERTY(bool canPlaceWindows READ canPlaceWindows CONSTANT FINAL)
	Q_PROPERTY(QString shortcutState READ shortcutState NOTIFY shortcutStateChanged FINAL)
	Q_PROPERTY(QString answerKeys READ answerKeys NOTIFY keysChanged FINAL)
	Q_PROPERTY(QString declineKeys READ declineKeys NOTIFY keysChanged FINAL)
	/* Whether each key works from any application now (a hint may name it). */
	Q_PROPERTY(bool answerGlobal READ answerGlobal NOTIFY keysChanged FINAL)
	Q_PROPERTY(bool declineGlobal READ declineGlobal NOTIFY keysChanged FINAL)

public:
	/** Milliseconds on a clock that never steps back. */
	using Clock = std::function<qint64()>;

	/** Result of reading a key sequence as a system hot key. */
	struct HotKey
	{
		bool ok = false;
		uint modifiers = 0;
		uint key = 0;
	};

	explicit CallAlerts(CoreBridge *core, QObject *parent = nullptr);
	~CallAlerts() override;

	bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

	bool canPlaceWindows() const;
	QString shortcutState() const;
	QString answerKeys() const;
	QString declineKeys() const;
	bool answerGlobal() const { return m_answerGlobal; }
	bool declineGlobal() const { return m_declineGlobal; }

	/**
	 * Asks the desktop's notification server to show the ringing call
	 * @p call with Answer and Decline. Never waits for the server: true when
	 * the notification went to a server that has told its capabilities
	 * (buttons among them); false when there is none, it has not answered
	 * (yet) or it cannot show buttons, and the caller then shows the call
	 * itself at once. When the server refuses or does not answer in time
	 * after a true, `notificationFailed` tells the caller to do the same,
	 * and later calls are left to the caller at once until the server has
	 * shown one again.
	 */
	Q_INVOKABLE bool notify(const QString &call, const QString &who, const QString &number);
	/**
	 * A message (chat, text message, notice, missed call) on the desktop's
	 * notification server: its title as written (a title is plain text for
	 * every server), its body escaped when the server reads markup in bodies.
	 * Never waits: the server is asked without blocking, and
	 * @p fallback runs later when no server answers or it refuses.
	 */
	void balloon(const QString &title, const QString &text, int timeoutMs, std::function<void()> fallback);
	/** @return @p text as a notification body for a server with @p caps: plain text, never markup */
	static QString notificationBody(const QString &text, const QStringList &caps);
	/** @return @p text with the characters markup is made of ("<", ">", "&") replaced by look-alikes that
	 *  read the same whether the text is shown as markup or as plain text */
	static QString markupFree(const QString &text);
	Q_INVOKABLE void close(const QString &call);

	/** Answers ("answer") or declines (anything else) @p call; empty: the ringing call. */
	void act(const QString &action, const QString &call);

	/** New answer and decline sequences from the settings ("Ctrl+Alt+A" form; empty: no key). */
	void setShortcuts(const QString &answer, const QString &decline);
	void setKeys(const QString &answer, const QString &decline);
	void registerHotKeys(bool on);
	void applyBoundShortcuts(const QList<PortalShortcut> &shortcuts);

	static HotKey parseHotKey(const QString &sequence);
	static QString portalTrigger(const QString &sequence);
	static QString parseTriggerDescription(const QString &text);

	/** The portal connection, "orkiv-portal", opened on first use. */
	static QDBusConnection portalConnection();

	/* Seams for tests: the clock of the process-wide repeat guard, and the
	 * platform name the keys and window placement are decided by. */
	static void setClock(Clock clock);
	void setPlatformName(const QString &name);

signals:
	void shortcutStateChanged();
	void keysChanged();
	/** A message shown by `balloon` was clicked. */
	void balloonClicked();
	/** The notification of a call that still rings could not be shown after `notify` returned true. */
	void notificationFailed(const QString &call);

private slots:
	void onActionInvoked(uint id, const QString &action);
	void onNotificationClosed(uint id, uint reason);
	void onPortalResponse(uint response, const QVariantMap &results);
	void onActivated(const QDBusObjectPath &session, const QString &id, qulonglong timestamp, const QVariantMap &options);
	void onShortcutsChanged(const QDBusObjectPath &session, const QDBusArgument &shortcuts);

private:
	void closeStaleAlerts();
	void writeLog(const QString &level, const QString &text) const;
	void setState(const QString &state);
	void setGlobalKeys(bool answer, bool decline);
	void closePortalSession();
	void updateX11Grabs();
	void setX11Grabbed(bool on);
	void startPortalSession();
	void portalFound(quint64 attempt);
	void requestSession();
	void bindShortcuts();
	QString newRequest(const QString &tokenPrefix, const QString &kind);
	void dropRequest();
	void watchPortalCall(const QDBusMessage &call);
	void askCapabilities(bool anew = false);
	void notifyAnswered(QDBusPendingCallWatcher *watcher, const QString &call, uint replaces);
	QDBusMessage callNotification(const QString &who, const QString &number, uint replaces) const;
	bool stillRinging(const QString &call) const;

	CoreBridge *m_core = nullptr;
	QString m_platform;
	QMap<uint, QString> m_notifications;
	QSet<uint> m_balloons;
	/* What the notification server told of itself (empty: nothing yet, or
	 * it stopped answering), whether that question is out, and which ask
	 * is the latest (an answer to an earlier one is not the server's now). */
	QStringList m_notifyCaps;
	bool m_capsAsked = false;
	quint64 m_capsAsk = 0;
	/* Whether the server showed the last call it was given (a server that
	 * hangs on Notify may still tell its capabilities), and whether a call
	 * offered to it to find out is out. */
	bool m_notifyTrusted = true;
	bool m_notifyProbe = false;
	/* Calls whose Notify awaits its answer (how many are out), and those
	 * among them that stopped ringing meanwhile. */
	QHash<QString, int> m_notifyPending;
	QSet<QString> m_closeWanted;
	QString m_answerSequence;
	QString m_declineSequence;
	QString m_answerKeys;
	QString m_declineKeys;
	QString m_shortcutState = QStringLiteral("off");
	bool m_registryDone = false;
	bool m_registering = false;        // Register is out: the session is asked for once it is answered
	quint64 m_portalAttempt = 0;       // the start of the portal session whose answers count
	quint64 m_portalFoundAttempt = 0;  // the latest start that found the portal
	QString m_sessionHandle;
	QString m_pendingRequestPath;
	QString m_pendingKind;
	QMap<int, QString> m_hotKeys;
	/** One X11 key grab (its four lock variants): hot-key id, key code, modifier mask, and whether
	 *  the grab made when the call began ringing succeeded. */
	struct X11Grab
	{
		int id;
		quint8 keycode;
		quint16 modifiers;
		bool held;
	};
	QList<X11Grab> m_x11Grabs;
	bool m_x11Grabbed = false;
	bool m_answerGlobal = false;
	bool m_declineGlobal = false;
	bool m_portalSignals = false;
};
