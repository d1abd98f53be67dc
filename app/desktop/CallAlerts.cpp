/**
 * @file CallAlerts.cpp  Incoming-call notifications, and the one place where an
 * answer or decline from outside the windows ends (act)
 *
 * The desktop's notification server shows the ringing call with Answer and
 * Decline; its signals are taken only from the server's current owner, and a
 * notification closes as soon as its call stops ringing. The global keys of
 * the same object are in CallAlertsKeys.cpp.
 *
 * Nothing here waits for the server: a server that does not answer must not
 * hold the window, nor keep a ringing call from being shown. Its
 * capabilities are asked when this object starts and whenever the server
 * changes, and a call goes to it only once it has answered that question;
 * until then the call rings in a window of ours at once. Once it has failed
 * to show a call, calls ring in our windows at once until it has shown one
 * again (each is still offered to it, one at a time, to find out).
 */
#include "CallAlerts.h"

#include "bridge/JsonListModel.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QTimer>

#include <chrono>

namespace {

const QString kNotifyService = QStringLiteral("org.freedesktop.Notifications");
const QString kNotifyPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kNotifyIface = QStringLiteral("org.freedesktop.Notifications");

/* Milliseconds a capability query or Notify may take before the server
 * counts as not answering. Nothing waits for them: a call then rings in a
 * window of our own. */
constexpr int kNotifyTimeoutMs = 3000;

/* One guard for the whole process, shared by every source of an action: a
 * notification, a portal shortcut or a hot key. A monotonic clock, so that a
 * wall-clock step neither drops nor lets through a repeat. */
struct RepeatGuard
{
	QString call;
	qint64 at = 0;
	CallAlerts::Clock clock;
};

RepeatGuard &guard()
{
	static RepeatGuard g;
	return g;
}

qint64 nowMs()
{
	if (guard().clock)
		return guard().clock();
	using namespace std::chrono;
	return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}

CallAlerts::CallAlerts(CoreBridge *core, QObject *parent)
	: QObject(parent), m_core(core), m_platform(QGuiApplication::platformName())
{
	qDBusRegisterMetaType<PortalShortcut>();
	qDBusRegisterMetaType<QList<PortalShortcut>>();

	QDBusConnection bus = QDBusConnection::sessionBus();
	if (bus.isConnected()) {
		/* Given the service name, only signals of its current owner arrive. */
		bus.connect(kNotifyService, kNotifyPath, kNotifyIface, QStringLiteral("ActionInvoked"), this,
			    SLOT(onActionInvoked(uint, QString)));
		bus.connect(kNotifyService, kNotifyPath, kNotifyIface, QStringLiteral("NotificationClosed"), this,
			    SLOT(onNotificationClosed(uint, uint)));
		/* A new server is asked what it can show. One that leaves keeps
		 * what it said: the bus may start it again on the next Notify,
		 * and where it cannot, that Notify fails at once. */
		auto *watch = new QDBusServiceWatcher(kNotifyService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
		connect(watch, &QDBusServiceWatcher::serviceOwnerChanged, this,
			[this](const QString &, const QString &, const QString &owner) {
				if (owner.isEmpty())
					return;
				m_notifyTrusted = true;   /* another server: it has failed nothing yet */
				askCapabilities(true);
			});
		askCapabilities();
	}

	if (m_core) {
		JsonListModel *calls = m_core->calls();
		connect(calls, &QAbstractItemModel::dataChanged, this, &CallAlerts::closeStaleAlerts);
		connect(calls, &QAbstractItemModel::rowsRemoved, this, &CallAlerts::closeStaleAlerts);
		/* The X11 keys are held while a call rings. */
		for (auto sig : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
			connect(calls, sig, this, &CallAlerts::updateX11Grabs);
		connect(calls, &QAbstractItemModel::dataChanged, this, &CallAlerts::updateX11Grabs);
		connect(calls, &QAbstractItemModel::modelReset, this, &CallAlerts::updateX11Grabs);
	}

	if (m_platform == QLatin1String("xcb") || m_platform == QLatin1String("windows"))
		QCoreApplication::instance()->installNativeEventFilter(this);
}

CallAlerts::~CallAlerts()
{
	registerHotKeys(false);
	if (QCoreApplication::instance())
		QCoreApplication::instance()->removeNativeEventFilter(this);
}

void CallAlerts::setClock(Clock clock)
{
	guard().clock = std::move(clock);
}

void CallAlerts::setPlatformName(const QString &name)
{
	m_platform = name;
}

bool CallAlerts::canPlaceWindows() const
{
	return !m_platform.startsWith(QLatin1String("wayland"));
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

/* Asks the notification server what it can show, unless that question is
 * out already. A new server on the bus is asked anew even then: the answer
 * still out may be the failure of the one before it. */
void CallAlerts::askCapabilities(bool anew)
{
	QDBusConnection bus = QDBusConnection::sessionBus();
	if ((m_capsAsked && !anew) || !bus.isConnected())
		return;
	m_capsAsked = true;
	const quint64 ask = ++m_capsAsk;
	QDBusMessage msg = QDBusMessage::createMethodCall(kNotifyService, kNotifyPath, kNotifyIface,
							  QStringLiteral("GetCapabilities"));
	auto *asked = new QDBusPendingCallWatcher(bus.asyncCall(msg, kNotifyTimeoutMs), this);
	connect(asked, &QDBusPendingCallWatcher::finished, this, [this, ask](QDBusPendingCallWatcher *w) {
		w->deleteLater();
		if (ask != m_capsAsk)
			return;
		m_capsAsked = false;
		const QDBusPendingReply<QStringList> caps = *w;
		m_notifyCaps = caps.isError() ? QStringList() : caps.value();
	});
}

bool CallAlerts::stillRinging(const QString &call) const
{
	if (!m_core)
		return true;
	return m_core->calls()->objectById(call).value(QStringLiteral("state")).toString() == QLatin1String("incoming");
}

bool CallAlerts::notify(const QString &call, const QString &who, const QString &number)
{
#ifdef Q_OS_WIN
	Q_UNUSED(call);
	Q_UNUSED(who);
	Q_UNUSED(number);
	return false;
#else
	QDBusConnection bus = QDBusConnection::sessionBus();
	if (call.isEmpty() || !bus.isConnected())
		return false;
	/* A server that has not told what it can show (none, one that does not
	 * answer, or one that failed the last call) gets no call: the caller
	 * shows it in a window of ours at once, and the server is asked again
	 * for the next one. One that cannot show buttons leaves nothing to
	 * click. */
	if (!m_notifyCaps.contains(QStringLiteral("actions"))) {
		if (m_notifyCaps.isEmpty())
			askCapabilities();
		return false;
	}

	QDBusMessage msg = callNotification(who, number, m_notifications.key(call, 0));
	if (!m_notifyTrusted) {
		/* The server failed to show the last call it was given: this one
		 * rings in a window of ours at once. The server is asked to show
		 * it all the same, one call at a time; a notification that comes
		 * proves the server works again, and is closed at once, since the
		 * window has the call. */
		if (!m_notifyProbe) {
			m_notifyProbe = true;
			auto *probe = new QDBusPendingCallWatcher(bus.asyncCall(msg, kNotifyTimeoutMs), this);
			connect(probe, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
				w->deleteLater();
				m_notifyProbe = false;
				const QDBusPendingReply<uint> id = *w;
				if (id.isError() || id.value() == 0)
					return;
				m_notifyTrusted = true;
				writeLog(QStringLiteral("info"), QStringLiteral("alerts: the notification server shows calls again"));
				QDBusMessage closeMsg = QDBusMessage::createMethodCall(
					kNotifyService, kNotifyPath, kNotifyIface, QStringLiteral("CloseNotification"));
				closeMsg << id.value();
				QDBusConnection::sessionBus().asyncCall(closeMsg);
			});
		}
		return false;
	}
	const uint replaces = m_notifications.key(call, 0);
	/* Answered later on the event loop: the window never waits for it. */
	auto *sent = new QDBusPendingCallWatcher(bus.asyncCall(msg, kNotifyTimeoutMs), this);
	++m_notifyPending[call];
	m_closeWanted.remove(call);
	connect(sent, &QDBusPendingCallWatcher::finished, this,
		[this, call, replaces](QDBusPendingCallWatcher *w) { notifyAnswered(w, call, replaces); });
	return true;
#endif
}

QDBusMessage CallAlerts::callNotification(const QString &who, const QString &number, uint replaces) const
{
	const QString body =
		notificationBody(tr("Incoming call: %1").arg(who.isEmpty() ? number : who), m_notifyCaps);
	const QStringList actions{QStringLiteral("default"), QString(),
				  QStringLiteral("answer"), tr("Answer"),
				  QStringLiteral("decline"), tr("Decline")};
	const QVariantMap hints{{QStringLiteral("urgency"), QVariant::fromValue<uchar>(2)},
				{QStringLiteral("category"), QStringLiteral("call.incoming")},
				{QStringLiteral("desktop-entry"), QStringLiteral("com.orvane.kiv")}};
	QDBusMessage msg = QDBusMessage::createMethodCall(kNotifyService, kNotifyPath, kNotifyIface,
							  QStringLiteral("Notify"));
	msg << QStringLiteral("Orvane Kiv") << replaces << QStringLiteral("call-start") << QStringLiteral("Orvane Kiv")
	    << body << actions << hints << int(0);
	return msg;
}

void CallAlerts::notifyAnswered(QDBusPendingCallWatcher *watcher, const QString &call, uint replaces)
{
	watcher->deleteLater();
	const bool closing = m_closeWanted.contains(call) || !stillRinging(call);
	if (--m_notifyPending[call] <= 0) {
		m_notifyPending.remove(call);
		m_closeWanted.remove(call);
	}
	const QDBusPendingReply<uint> id = *watcher;
	if (id.isError() || id.value() == 0) {
		writeLog(QStringLiteral("warn"),
			 QStringLiteral("alerts: %1 not shown by the notification server (%2)")
				 .arg(call, id.isError() ? id.error().name() : QStringLiteral("no id")));
		/* Not trusted with a call again until it has shown one: telling
		 * its capabilities anew proves nothing, since a server may well
		 * answer that and still hang on every call it is given. */
		m_notifyTrusted = false;
		m_notifyCaps.clear();
		askCapabilities();
		if (!closing)
			emit notificationFailed(call);
		return;
	}
	m_notifyTrusted = true;
	if (replaces != 0 && replaces != id.value())
		m_notifications.remove(replaces);
	m_notifications.insert(id.value(), call);
	/* The call stopped ringing while the server was asked. */
	if (closing)
		close(call);
}

QString CallAlerts::notificationBody(const QString &text, const QStringList &caps)
{
	/* A server that reads markup in bodies takes "<", ">" and "&" there as
	 * its own: every body that holds someone else's text (a caller's name, a
	 * message) is sent with them escaped, so it shows as written and never
	 * as a link or a picture. Titles are plain text for every server (only
	 * the body may carry markup), so they go as written: escaped, they
	 * would show "&amp;" and "&lt;". */
	return caps.contains(QStringLiteral("body-markup")) ? text.toHtmlEscaped() : text;
}

QString CallAlerts::markupFree(const QString &text)
{
	QString out = text;
	out.replace(QLatin1Char('<'), QChar(0x2039)).replace(QLatin1Char('>'), QChar(0x203a));
	return out.replace(QLatin1Char('&'), QChar(0xff06));
}

void CallAlerts::balloon(const QString &title, const QString &text, int timeoutMs, std::function<void()> fallback)
{
	if (!fallback)
		fallback = [] {};
#ifdef Q_OS_WIN
	Q_UNUSED(title);
	Q_UNUSED(text);
	Q_UNUSED(timeoutMs);
	fallback();
#else
	QDBusConnection bus = QDBusConnection::sessionBus();
	if (!bus.isConnected()) {
		fallback();
		return;
	}
	/* Both calls are answered later on the event loop: a slow or hung
	 * notification server must not freeze the window. */
	QDBusMessage query = QDBusMessage::createMethodCall(kNotifyService, kNotifyPath, kNotifyIface,
							    QStringLiteral("GetCapabilities"));
	auto *asked = new QDBusPendingCallWatcher(bus.asyncCall(query, kNotifyTimeoutMs), this);
	connect(asked, &QDBusPendingCallWatcher::finished, this,
		[this, title, text, timeoutMs, fallback](QDBusPendingCallWatcher *w) {
			w->deleteLater();
			const QDBusPendingReply<QStringList> caps = *w;
			if (caps.isError() || caps.value().isEmpty()) {
				fallback();
				return;
			}
			const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("com.orvane.kiv")}};
			QDBusMessage msg = QDBusMessage::createMethodCall(kNotifyService, kNotifyPath, kNotifyIface,
									  QStringLiteral("Notify"));
			msg << QStringLiteral("Orvane Kiv") << uint(0) << QStringLiteral("or-kiv")
			    << title << notificationBody(text, caps.value())
			    << QStringList{QStringLiteral("default"), QString()} << hints << int(timeoutMs);
			auto *sent = new QDBusPendingCallWatcher(
				QDBusConnection::sessionBus().asyncCall(msg, kNotifyTimeoutMs), this);
			connect(sent, &QDBusPendingCallWatcher::finished, this,
				[this, fallback](QDBusPendingCallWatcher *n) {
					n->deleteLater();
					const QDBusPendingReply<uint> id = *n;
					if (id.isError() || id.value() == 0) {
						fallback();
						return;
					}
					m_balloons.insert(id.value());
				});
		});
#endif
}

void CallAlerts::close(const QString &call)
{
	if (m_notifyPending.contains(call))
		m_closeWanted.insert(call); /* closed once the server has told its id */
	const uint id = m_notifications.key(call, 0);
	if (id == 0)
		return;
	m_notifications.remove(id);
	QDBusMessage msg = QDBusMessage::createMethodCall(kNotifyService, kNotifyPath, kNotifyIface,
							  QStringLiteral("CloseNotification"));
	msg << id;
	QDBusConnection::sessionBus().asyncCall(msg);
}

void CallAlerts::act(const QString &action, const QString &given)
{
	if (!m_core)
		return;
	QString call = given;
	if (call.isEmpty()) {
		call = m_core->ringingCall();
		if (call.isEmpty())
			return;
	}
	RepeatGuard &g = guard();
	const qint64 now = nowMs();
	if (call == g.call && now - g.at < 1000)
		return;
	g.call = call;
	g.at = now;

	writeLog(QStringLiteral("info"), QStringLiteral("alerts: %1 %2").arg(action, call));
	close(call);
	if (action == QLatin1String("answer"))
		m_core->answer(call);
	else
		m_core->decline(call);
}

void CallAlerts::onActionInvoked(uint id, const QString &action)
{
	if (m_balloons.contains(id)) {
		if (action == QLatin1String("default"))
			emit balloonClicked();
		return;
	}
	const QString call = m_notifications.value(id);
	if (call.isEmpty())
		return;
	if (action == QLatin1String("answer") || action == QLatin1String("decline"))
		act(action, call);
	else if (action == QLatin1String("default") && m_core)
		emit m_core->raiseRequested();
}

void CallAlerts::onNotificationClosed(uint id, uint reason)
{
	Q_UNUSED(reason);
	m_notifications.remove(id);
	m_balloons.remove(id);
}

void CallAlerts::writeLog(const QString &level, const QString &text) const
{
	if (m_core)
		m_core->writeLog(level, text);
}

void CallAlerts::closeStaleAlerts()
{
	for (auto it = m_notifications.cbegin(); it != m_notifications.cend(); ++it) {
		const QJsonObject row = m_core->calls()->objectById(it.value());
		if (row.value(QStringLiteral("state")).toString() == QLatin1String("incoming"))
			continue;
		/* Closed after the model update in hand, never while walking the map. */
		QTimer::singleShot(0, this, [this, call = it.value()] { close(call); });
	}
}
