/**
 * @file CallAlertsKeys.cpp  Global answer and decline keys
 *
 * On a Wayland desktop the two keys are bound through the desktop portal's
 * GlobalShortcuts interface, which may confirm, change or refuse them. On X11
 * each key is tried on the root window through Qt's own xcb connection when
 * it is set, with the NumLock and CapsLock variants, and held while a call
 * rings; its presses arrive through the native event filter. A key another
 * application holds stays ours only while a window of ours has the keyboard
 * ("app"). Windows hot keys are built only there.
 */
#include "CallAlerts.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QRandomGenerator>
#include <QRegularExpression>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <QGuiApplication>
#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <cstdlib>
#include <iterator>
#include <memory>
#endif

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcutsIface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequestIface = QStringLiteral("org.freedesktop.portal.Request");

constexpr uint kModNoRepeat = 0x4000;
constexpr uint kModAlt = 0x0001;
constexpr uint kModControl = 0x0002;
constexpr uint kModShift = 0x0004;
constexpr uint kModWin = 0x0008;

QStringList keyParts(const QString &sequence)
{
	QStringList parts;
	for (const QString &p : sequence.split(QLatin1Char('+'), Qt::SkipEmptyParts)) {
		const QString t = p.trimmed();
		if (!t.isEmpty())
			parts << t;
	}
	return parts;
}

#ifndef Q_OS_WIN
/* The X11 modifiers: Alt is Mod1 and the logo key Mod4 on every usual
 * keymap; NumLock (Mod2) and CapsLock (Lock) must not change what a key
 * does, so each key is grabbed with all four of their combinations. */
constexpr uint16_t kXAlt = XCB_MOD_MASK_1;
constexpr uint16_t kXLogo = XCB_MOD_MASK_4;
constexpr uint16_t kXNumLock = XCB_MOD_MASK_2;
constexpr uint16_t kXCapsLock = XCB_MOD_MASK_LOCK;
constexpr uint16_t kXMeaningful = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | kXAlt | kXLogo;
constexpr uint16_t kXLockVariants[] = {0, kXNumLock, kXCapsLock, kXNumLock | kXCapsLock};

xcb_connection_t *x11Connection()
{
	auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
	return x11 ? x11->connection() : nullptr;
}

/* The keysym of a key part of a sequence that parseHotKey read: letters are
 * their lower-case Latin-1 keysym, digits their own, F1-F24 from 0xffbe. */
uint32_t keysymOf(uint virtualKey)
{
	if (virtualKey >= 'A' && virtualKey <= 'Z')
		return virtualKey - 'A' + 'a';
	if (virtualKey >= '0' && virtualKey <= '9')
		return virtualKey;
	if (virtualKey >= 0x70 && virtualKey <= 0x87)
		return 0xffbe + (virtualKey - 0x70);
	return 0;
}

/* The first key code whose unshifted or shifted symbol is @p keysym; 0 when
 * the keyboard has none. */
xcb_keycode_t keycodeOf(xcb_connection_t *c, uint32_t keysym)
{
	const xcb_setup_t *setup = xcb_get_setup(c);
	const xcb_keycode_t first = setup->min_keycode;
	const int count = setup->max_keycode - setup->min_keycode + 1;
	std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> map(
		xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, first, uint8_t(count)), nullptr),
		&std::free);
	if (!map)
		return 0;
	const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(map.get());
	const int per = map->keysyms_per_keycode;
	for (int k = 0; k < count; ++k) {
		for (int i = 0; i < per && i < 2; ++i) {
			if (syms[k * per + i] == keysym)
				return xcb_keycode_t(first + k);
		}
	}
	return 0;
}

uint16_t x11Modifiers(uint hotKeyModifiers)
{
	uint16_t m = 0;
	if (hotKeyModifiers & kModControl)
		m |= XCB_MOD_MASK_CONTROL;
	if (hotKeyModifiers & kModShift)
		m |= XCB_MOD_MASK_SHIFT;
	if (hotKeyModifiers & kModAlt)
		m |= kXAlt;
	if (hotKeyModifiers & kModWin)
		m |= kXLogo;
	return m;
}

xcb_window_t x11Root(xcb_connection_t *c)
{
	const xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
	return it.rem ? it.data->root : xcb_window_t(XCB_WINDOW_NONE);
}

/* Grabs one key with each lock variant, checking every grab: a key another
 * client holds gives BadAccess, and every variant must be ours, since a key
 * that works only without NumLock is a trap. On a refusal the variants taken
 * so far are let go again. @return true when all four are held now */
bool grabAllVariants(xcb_connection_t *c, xcb_window_t root, xcb_keycode_t code, uint16_t mods)
{
	size_t grabbed = 0;
	for (uint16_t lock : kXLockVariants) {
		xcb_generic_error_t *err = xcb_request_check(
			c, xcb_grab_key_checked(c, 1, root, uint16_t(mods | lock), code, XCB_GRAB_MODE_ASYNC,
						XCB_GRAB_MODE_ASYNC));
		if (err) {
			std::free(err);
			break;
		}
		++grabbed;
	}
	if (grabbed == std::size(kXLockVariants))
		return true;
	for (size_t i = 0; i < grabbed; ++i)
		xcb_ungrab_key(c, code, root, uint16_t(mods | kXLockVariants[i]));
	xcb_flush(c);
	return false;
}
#endif

/* The sender part of a portal request path: the unique name without its colon, dots as "_". */
QString senderText(const QDBusConnection &conn)
{
	return conn.baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
}

}

QDBusArgument &operator<<(QDBusArgument &arg, const PortalShortcut &s)
{
	arg.beginStructure();
	arg << s.id << s.options;
	arg.endStructure();
	return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, PortalShortcut &s)
{
	arg.beginStructure();
	arg >> s.id >> s.options;
	arg.endStructure();
	return arg;
}

CallAlerts::HotKey CallAlerts::parseHotKey(const QString &sequence)
{
	HotKey k;
	k.modifiers = kModNoRepeat;
	for (const QString &part : keyParts(sequence)) {
		if (part.compare(QLatin1String("Ctrl"), Qt::CaseInsensitive) == 0) {
			k.modifiers |= kModControl;
		} else if (part.compare(QLatin1String("Alt"), Qt::CaseInsensitive) == 0) {
			k.modifiers |= kModAlt;
		} else if (part.compare(QLatin1String("Shift"), Qt::CaseInsensitive) == 0) {
			k.modifiers |= kModShift;
		} else if (part.compare(QLatin1String("Meta"), Qt::CaseInsensitive) == 0) {
			k.modifiers |= kModWin;
		} else if (part.size() == 1 && part[0].unicode() < 128 && part[0].isLetterOrNumber()) {
			k.key = part[0].toUpper().unicode();
		} else if (part.size() > 1 && (part[0] == QLatin1Char('F') || part[0] == QLatin1Char('f'))) {
			bool ok = false;
			const int n = part.mid(1).toInt(&ok, 10);
			const bool digits = !part.mid(1).contains(QRegularExpression(QStringLiteral("[^0-9]")));
			if (!ok || !digits || n < 1 || n > 24)
				return HotKey{};
			k.key = 111 + uint(n);
		} else {
			return HotKey{};
		}
	}
	k.ok = k.key != 0;
	if (!k.ok)
		return HotKey{};
	return k;
}

QString CallAlerts::portalTrigger(const QString &sequence)
{
	QStringList out;
	for (const QString &part : keyParts(sequence)) {
		if (part.compare(QLatin1String("Ctrl"), Qt::CaseInsensitive) == 0)
			out << QStringLiteral("CTRL");
		else if (part.compare(QLatin1String("Alt"), Qt::CaseInsensitive) == 0)
			out << QStringLiteral("ALT");
		else if (part.compare(QLatin1String("Shift"), Qt::CaseInsensitive) == 0)
			out << QStringLiteral("SHIFT");
		else if (part.compare(QLatin1String("Meta"), Qt::CaseInsensitive) == 0)
			out << QStringLiteral("LOGO");
		else if (part.size() == 1)
			out << part.toLower();
		else
			out << part;
	}
	return out.join(QLatin1Char('+'));
}

QString CallAlerts::parseTriggerDescription(const QString &text)
{
	static const QRegularExpression whole(QStringLiteral("((?:<[A-Za-z_]+>)+)([^\\s<>]+)"));
	static const QRegularExpression name(QStringLiteral("<([A-Za-z_]+)>"));
	const QRegularExpressionMatch m = whole.match(text);
	if (!m.hasMatch())
		return text;
	QStringList out;
	auto names = name.globalMatch(m.captured(1));
	while (names.hasNext()) {
		const QString n = names.next().captured(1).toLower();
		if (n == QLatin1String("control") || n == QLatin1String("primary") || n == QLatin1String("ctrl"))
			out << QStringLiteral("Ctrl");
		else if (n == QLatin1String("alt"))
			out << QStringLiteral("Alt");
		else if (n == QLatin1String("shift"))
			out << QStringLiteral("Shift");
		else if (n == QLatin1String("super"))
			out << QStringLiteral("Super");
		else if (n == QLatin1String("meta"))
			out << QStringLiteral("Meta");
		else
			out << n;
	}
	const QString key = m.captured(2);
	out << (key.size() == 1 ? key.toUpper() : key);
	return out.join(QLatin1Char('+'));
}

void CallAlerts::setState(const QString &state)
{
	if (m_shortcutState == state)
		return;
	m_shortcutState = state;
	emit shortcutStateChanged();
}

void CallAlerts::setKeys(const QString &answer, const QString &decline)
{
	if (answer == m_answerKeys && decline == m_declineKeys)
		return;
	m_answerKeys = answer;
	m_declineKeys = decline;
	emit keysChanged();
}

void CallAlerts::setShortcuts(const QString &answer, const QString &decline)
{
	if (answer == m_answerSequence && decline == m_declineSequence && m_shortcutState != QLatin1String("off"))
		return;
	m_answerSequence = answer;
	m_declineSequence = decline;
	setKeys(answer, decline);
	if (answer.isEmpty() && decline.isEmpty()) {
		registerHotKeys(false);
		closePortalSession();
		setGlobalKeys(false, false);
		setState(QStringLiteral("off"));
		return;
	}
	if (m_platform == QLatin1String("windows") || m_platform == QLatin1String("xcb")) {
		registerHotKeys(false);
		registerHotKeys(true);
	} else if (m_platform.startsWith(QLatin1String("wayland"))) {
		startPortalSession();
	} else {
		/* Elsewhere Main's own shortcuts answer while a window of ours has
		 * the keyboard. */
		setGlobalKeys(false, false);
		setState(QStringLiteral("app"));
	}
}

void CallAlerts::setGlobalKeys(bool answer, bool decline)
{
	if (answer == m_answerGlobal && decline == m_declineGlobal)
		return;
	m_answerGlobal = answer;
	m_declineGlobal = decline;
	emit keysChanged();
}

/* A session left open keeps the desktop's keys reaching us: closed as soon as
 * no key is wanted. */
void CallAlerts::closePortalSession()
{
	++m_portalAttempt;   /* a session still being sought is not wanted any more */
	dropRequest();
	m_pendingKind.clear();
	if (m_sessionHandle.isEmpty())
		return;
	QDBusMessage closeMsg = QDBusMessage::createMethodCall(kPortalService, m_sessionHandle,
							       QStringLiteral("org.freedesktop.portal.Session"),
							       QStringLiteral("Close"));
	portalConnection().asyncCall(closeMsg);
	m_sessionHandle.clear();
}

void CallAlerts::registerHotKeys(bool on)
{
#ifdef Q_OS_WIN
	if (!on) {
		for (auto it = m_hotKeys.cbegin(); it != m_hotKeys.cend(); ++it)
			UnregisterHotKey(nullptr, it.key());
		m_hotKeys.clear();
		setGlobalKeys(false, false);
		return;
	}
	bool all = true;
	int next = 1;
	const QList<QPair<QString, QString>> pairs{{QStringLiteral("answer"), m_answerSequence},
						   {QStringLiteral("decline"), m_declineSequence}};
	for (const auto &[action, sequence] : pairs) {
		if (sequence.isEmpty())
			continue;
		const HotKey k = parseHotKey(sequence);
		if (k.ok && RegisterHotKey(nullptr, next, k.modifiers, k.key)) {
			m_hotKeys.insert(next++, action);
		} else {
			all = false;
		}
	}
#else
	xcb_connection_t *c = m_platform == QLatin1String("xcb") ? x11Connection() : nullptr;
	if (!on) {
		setX11Grabbed(false);
		m_x11Grabs.clear();
		m_hotKeys.clear();
		setGlobalKeys(false, false);
		return;
	}
	if (!c) {
		setGlobalKeys(false, false);
		setState(QStringLiteral("app"));
		return;
	}
	const xcb_window_t root = x11Root(c);
	bool all = true;
	int next = 1;
	const QList<QPair<QString, QString>> pairs{{QStringLiteral("answer"), m_answerSequence},
						   {QStringLiteral("decline"), m_declineSequence}};
	for (const auto &[action, sequence] : pairs) {
		if (sequence.isEmpty())
			continue;
		const HotKey k = parseHotKey(sequence);
		const xcb_keycode_t code = k.ok ? keycodeOf(c, keysymOf(k.key)) : 0;
		if (code == 0 || root == XCB_WINDOW_NONE) {
			all = false;
			continue;
		}
		const uint16_t mods = x11Modifiers(k.modifiers);
		/* Tried now, held only while a call rings (setX11Grabbed). */
		if (!grabAllVariants(c, root, code, mods)) {
			all = false;
			continue;
		}
		for (uint16_t lock : kXLockVariants)
			xcb_ungrab_key(c, code, root, uint16_t(mods | lock));
		xcb_flush(c);
		m_x11Grabs.append({next, code, mods, false});
		m_hotKeys.insert(next++, action);
	}
	updateX11Grabs();
#endif
	writeLog(QStringLiteral("info"),
			 QStringLiteral("alerts: hot keys %1 (%2 of 2)")
				 .arg(all ? QStringLiteral("registered") : QStringLiteral("partly taken"))
				 .arg(m_hotKeys.size()));
	const QList<QString> held = m_hotKeys.values();
	setGlobalKeys(held.contains(QStringLiteral("answer")), held.contains(QStringLiteral("decline")));
	setState(all && !m_hotKeys.isEmpty() ? QStringLiteral("global") : QStringLiteral("app"));
}

/* The X11 keys are held while a call rings and let go otherwise: a grab
 * takes the key from every window, ours included, so a key being recorded in
 * the settings would never arrive. */
void CallAlerts::updateX11Grabs()
{
	setX11Grabbed(!m_x11Grabs.isEmpty() && m_core && !m_core->ringingCall().isEmpty());
}

void CallAlerts::setX11Grabbed(bool on)
{
#ifndef Q_OS_WIN
	if (on == m_x11Grabbed)
		return;
	xcb_connection_t *c = x11Connection();
	if (!c) {
		m_x11Grabbed = false;
		return;
	}
	const xcb_window_t root = x11Root(c);
	if (!on) {
		for (X11Grab &g : m_x11Grabs) {
			if (!g.held)
				continue;
			for (uint16_t lock : kXLockVariants)
				xcb_ungrab_key(c, g.keycode, root, uint16_t(g.modifiers | lock));
			g.held = false;
		}
		xcb_flush(c);
		m_x11Grabbed = false;
		return;
	}
	/* The keys were free when the sequences were set, but another client
	 * may have taken one since: each grab is checked, and a key that is not
	 * ours now is neither held nor promised by the ringing window. */
	for (X11Grab &g : m_x11Grabs) {
		g.held = grabAllVariants(c, root, g.keycode, g.modifiers);
		if (!g.held) {
			writeLog(QStringLiteral("warn"), QStringLiteral("alerts: hot key %1 taken by another application")
								 .arg(m_hotKeys.value(g.id)));
		}
	}
	m_x11Grabbed = true;
	bool answer = false, decline = false;
	for (const X11Grab &g : std::as_const(m_x11Grabs)) {
		answer = answer || (g.held && m_hotKeys.value(g.id) == QLatin1String("answer"));
		decline = decline || (g.held && m_hotKeys.value(g.id) == QLatin1String("decline"));
	}
	setGlobalKeys(answer, decline);
	const bool every = answer == !m_answerSequence.isEmpty() && decline == !m_declineSequence.isEmpty();
	setState(every ? QStringLiteral("global") : QStringLiteral("app"));
#else
	Q_UNUSED(on);
#endif
}

bool CallAlerts::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result)
{
	Q_UNUSED(result);
#ifdef Q_OS_WIN
	if (eventType != "windows_dispatcher_MSG" && eventType != "windows_generic_MSG")
		return false;
	const MSG *msg = static_cast<const MSG *>(message);
	if (m_hotKeys.isEmpty() || msg->message != WM_HOTKEY)
		return false;
	const int id = int(msg->wParam);
#else
	if (eventType != "xcb_generic_event_t" || m_x11Grabs.isEmpty())
		return false;
	const auto *ev = static_cast<const xcb_generic_event_t *>(message);
	if ((ev->response_type & 0x7f) != XCB_KEY_PRESS)
		return false;
	const auto *key = static_cast<const xcb_key_press_event_t *>(message);
	int id = 0;
	for (const X11Grab &g : std::as_const(m_x11Grabs)) {
		if (g.keycode == key->detail && (key->state & kXMeaningful) == g.modifiers)
			id = g.id;
	}
	if (id == 0)
		return false;
#endif
	const QString action = m_hotKeys.value(id);
	writeLog(QStringLiteral("info"), QStringLiteral("alerts: hot key %1 %2").arg(id).arg(action));
	if (action.isEmpty())
		return false;
#ifndef Q_OS_WIN
	/* With no call ringing the key goes on as a plain key press: a window
	 * of ours that has the keyboard (a key being recorded in the settings)
	 * still gets it. */
	if (!m_core || m_core->ringingCall().isEmpty())
		return false;
#endif
	act(action, QString());
	return true;
}

QDBusConnection CallAlerts::portalConnection()
{
	const QString name = QStringLiteral("orkiv-portal");
	QDBusConnection conn(name);
	if (conn.isConnected())
		return conn;
	return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
}

/* Nothing here waits for the bus: a portal that is stopped, hung or slow to
 * start must not hold the window. Whether the portal is there, its Registry
 * call and then the session request follow each other through their
 * answers; the keys are "pending" meanwhile. Each start of the session is
 * numbered, and an answer to an older one is dropped. */
void CallAlerts::startPortalSession()
{
	const quint64 attempt = ++m_portalAttempt;
	dropRequest();
	m_pendingKind.clear();
	setGlobalKeys(false, false);
	QDBusConnection conn = portalConnection();
	if (!conn.isConnected()) {
		setState(QStringLiteral("app"));
		return;
	}
	setState(QStringLiteral("pending"));
	const auto busCall = [](const QString &method) {
		return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
						      QStringLiteral("/org/freedesktop/DBus"),
						      QStringLiteral("org.freedesktop.DBus"), method);
	};
	QDBusMessage has = busCall(QStringLiteral("NameHasOwner"));
	has << kPortalService;
	auto *owner = new QDBusPendingCallWatcher(conn.asyncCall(has), this);
	connect(owner, &QDBusPendingCallWatcher::finished, this, [this, attempt, busCall](QDBusPendingCallWatcher *w) {
		w->deleteLater();
		if (attempt != m_portalAttempt)
			return;
		const QDBusPendingReply<bool> running = *w;
		if (!running.isError() && running.value()) {
			portalFound(attempt);
			return;
		}
		/* A portal the bus starts on demand counts too. */
		auto *names = new QDBusPendingCallWatcher(
			portalConnection().asyncCall(busCall(QStringLiteral("ListActivatableNames"))), this);
		connect(names, &QDBusPendingCallWatcher::finished, this, [this, attempt](QDBusPendingCallWatcher *n) {
			n->deleteLater();
			if (attempt != m_portalAttempt)
				return;
			const QDBusPendingReply<QStringList> list = *n;
			if (!list.isError() && list.value().contains(kPortalService)) {
				portalFound(attempt);
				return;
			}
			setGlobalKeys(false, false);
			setState(QStringLiteral("app"));
		});
	});
}

/* The portal is there: once per object it is told who we are (Register),
 * and the session is asked for once that has been answered (or has failed),
 * so that the portal knows us by then. */
void CallAlerts::portalFound(quint64 attempt)
{
	if (attempt != m_portalAttempt)
		return;
	m_portalFoundAttempt = attempt;
	if (!m_registryDone) {
		m_registryDone = true;
		m_registering = true;
		/* Only portals that know our application id by its desktop entry
		 * need this; an error (no Registry interface) is not looked at. */
		QDBusMessage reg = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
								  QStringLiteral("org.freedesktop.host.portal.Registry"),
								  QStringLiteral("Register"));
		reg << QStringLiteral("com.orvane.kiv") << QVariantMap();
		auto *w = new QDBusPendingCallWatcher(portalConnection().asyncCall(reg), this);
		connect(w, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *r) {
			r->deleteLater();
			m_registering = false;
			if (m_portalFoundAttempt == m_portalAttempt)
				requestSession();
		});
		return;
	}
	if (!m_registering)
		requestSession();
}

void CallAlerts::requestSession()
{
	QDBusConnection conn = portalConnection();
	if (!m_sessionHandle.isEmpty()) {
		QDBusMessage closeMsg = QDBusMessage::createMethodCall(kPortalService, m_sessionHandle,
								       QStringLiteral("org.freedesktop.portal.Session"),
								       QStringLiteral("Close"));
		conn.asyncCall(closeMsg);
		m_sessionHandle.clear();
	}

	setGlobalKeys(false, false);
	const QString token = newRequest(QStringLiteral("orkiv"), QStringLiteral("session"));
	if (!m_portalSignals) {
		m_portalSignals = true;
		conn.connect(kPortalService, kPortalPath, kShortcutsIface, QStringLiteral("Activated"), this,
			     SLOT(onActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
		conn.connect(kPortalService, kPortalPath, kShortcutsIface, QStringLiteral("ShortcutsChanged"), this,
			     SLOT(onShortcutsChanged(QDBusObjectPath, QDBusArgument)));
	}
	QDBusMessage create = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kShortcutsIface,
							     QStringLiteral("CreateSession"));
	create << QVariantMap{{QStringLiteral("handle_token"), token}, {QStringLiteral("session_handle_token"), token}};
	setState(QStringLiteral("pending"));
	watchPortalCall(create);
}

/* A new request: its token, the path its Response will come from, and that
 * path alone listened to, so that a late Response of an earlier request is
 * never taken for the answer to this one. */
QString CallAlerts::newRequest(const QString &tokenPrefix, const QString &kind)
{
	dropRequest();
	QDBusConnection conn = portalConnection();
	const QString token = tokenPrefix + QString::number(QRandomGenerator::global()->bounded(1000000));
	m_pendingRequestPath =
		QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(senderText(conn), token);
	m_pendingKind = kind;
	conn.connect(kPortalService, m_pendingRequestPath, kRequestIface, QStringLiteral("Response"), this,
		     SLOT(onPortalResponse(uint, QVariantMap)));
	return token;
}

void CallAlerts::dropRequest()
{
	if (m_pendingRequestPath.isEmpty())
		return;
	portalConnection().disconnect(kPortalService, m_pendingRequestPath, kRequestIface, QStringLiteral("Response"),
				      this, SLOT(onPortalResponse(uint, QVariantMap)));
	m_pendingRequestPath.clear();
}

/* The reply of CreateSession or BindShortcuts is watched without waiting: an
 * error (no GlobalShortcuts backend) means no Response will ever come. */
void CallAlerts::watchPortalCall(const QDBusMessage &call)
{
	const QString path = m_pendingRequestPath;
	auto *watcher = new QDBusPendingCallWatcher(portalConnection().asyncCall(call), this);
	connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, path] {
		watcher->deleteLater();
		if (path != m_pendingRequestPath)
			return;
		const QDBusMessage reply = watcher->reply();
		if (reply.type() == QDBusMessage::ErrorMessage) {
			writeLog(QStringLiteral("warn"), QStringLiteral("alerts: portal %1 failed (%2)")
									 .arg(m_pendingKind, reply.errorName()));
			m_pendingKind.clear();
			dropRequest();
			setState(QStringLiteral("app"));
			return;
		}
		/* An older portal may answer on a path of its own choosing. */
		const QList<QVariant> args = reply.arguments();
		const QString handle = args.isEmpty() ? QString() : args.first().value<QDBusObjectPath>().path();
		if (!handle.isEmpty() && handle != m_pendingRequestPath) {
			const QString kind = m_pendingKind;
			dropRequest();
			m_pendingRequestPath = handle;
			m_pendingKind = kind;
			portalConnection().connect(kPortalService, handle, kRequestIface, QStringLiteral("Response"), this,
						   SLOT(onPortalResponse(uint, QVariantMap)));
		}
	});
}

void CallAlerts::bindShortcuts()
{
	QList<PortalShortcut> list;
	if (!m_answerSequence.isEmpty())
		list.append({QStringLiteral("answer"),
			     {{QStringLiteral("description"), tr("Answer the incoming call")},
			      {QStringLiteral("preferred_trigger"), portalTrigger(m_answerSequence)}}});
	if (!m_declineSequence.isEmpty())
		list.append({QStringLiteral("decline"),
			     {{QStringLiteral("description"), tr("Decline the incoming call")},
			      {QStringLiteral("preferred_trigger"), portalTrigger(m_declineSequence)}}});
	const QString token = newRequest(QStringLiteral("orkivb"), QStringLiteral("bind"));
	QDBusMessage bind = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kShortcutsIface,
							   QStringLiteral("BindShortcuts"));
	bind << QVariant::fromValue(QDBusObjectPath(m_sessionHandle)) << QVariant::fromValue(list) << QString()
	     << QVariantMap{{QStringLiteral("handle_token"), token}};
	watchPortalCall(bind);
}

void CallAlerts::onPortalResponse(uint response, const QVariantMap &results)
{
	const QString kind = m_pendingKind;
	m_pendingKind.clear();
	dropRequest();
	if (response != 0) {
		writeLog(QStringLiteral("warn"),
				 QStringLiteral("alerts: portal %1 refused (%2)").arg(kind).arg(response));
		setState(QStringLiteral("app"));
		return;
	}
	if (kind == QLatin1String("session")) {
		const QVariant handle = results.value(QStringLiteral("session_handle"));
		m_sessionHandle = handle.canConvert<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path()
								      : handle.toString();
		if (m_sessionHandle.isEmpty())
			setState(QStringLiteral("app"));
		else
			bindShortcuts();
	} else if (kind == QLatin1String("bind")) {
		writeLog(QStringLiteral("info"), QStringLiteral("alerts: global shortcuts bound"));
		const QVariant shortcuts = results.value(QStringLiteral("shortcuts"));
		if (shortcuts.canConvert<QDBusArgument>()) {
			QList<PortalShortcut> list;
			shortcuts.value<QDBusArgument>() >> list;
			applyBoundShortcuts(list);
		}
		setGlobalKeys(!m_answerSequence.isEmpty(), !m_declineSequence.isEmpty());
		setState(QStringLiteral("global"));
	}
}

void CallAlerts::onActivated(const QDBusObjectPath &session, const QString &id, qulonglong timestamp,
			     const QVariantMap &options)
{
	Q_UNUSED(timestamp);
	Q_UNUSED(options);
	if (!m_sessionHandle.isEmpty() && session.path() == m_sessionHandle)
		act(id, QString());
}

void CallAlerts::onShortcutsChanged(const QDBusObjectPath &session, const QDBusArgument &shortcuts)
{
	if (m_sessionHandle.isEmpty() || session.path() != m_sessionHandle)
		return;
	QList<PortalShortcut> list;
	shortcuts >> list;
	applyBoundShortcuts(list);
}

void CallAlerts::applyBoundShortcuts(const QList<PortalShortcut> &shortcuts)
{
	QString answer = m_answerKeys;
	QString decline = m_declineKeys;
	for (const PortalShortcut &s : shortcuts) {
		const QString text = parseTriggerDescription(s.options.value(QStringLiteral("trigger_description")).toString());
		if (s.id == QLatin1String("answer"))
			answer = text;
		else if (s.id == QLatin1String("decline"))
			decline = text;
	}
	writeLog(QStringLiteral("info"), QStringLiteral("alerts: the desktop bound %1 / %2").arg(answer, decline));
	setKeys(answer, decline);
}
