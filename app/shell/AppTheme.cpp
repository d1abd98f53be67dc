/**
 * @file AppTheme.cpp  Light and dark palette
 */
#include "AppTheme.h"

#include <QColor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QPalette>
#include <QSettings>

namespace {

const char portalService[] = "org.freedesktop.portal.Desktop";
const char portalPath[] = "/org/freedesktop/portal/desktop";
const char portalInterface[] = "org.freedesktop.portal.Settings";
/* How long a question to the portal may go unanswered before "Read" is
 * tried, or the desktop's scheme stays unknown. Nothing waits for it, so it
 * is long: a portal busy starting at the session's start answers late, and
 * its answer is applied whenever it comes. */
constexpr int portalTimeoutMs = 120000;

struct RoleToken
{
	QPalette::ColorRole role;
	const char *token;
};

/* Every role is set for all colour groups; Shadow and LinkVisited keep the
 * default palette's colours. */
const RoleToken roleTokens[] = {
	{QPalette::Window, "bg"},
	{QPalette::WindowText, "text"},
	{QPalette::Base, "inputBg"},
	{QPalette::AlternateBase, "surfaceHover"},
	{QPalette::Text, "inputText"},
	{QPalette::PlaceholderText, "inputPlaceholder"},
	{QPalette::Button, "buttonBg"},
	{QPalette::ButtonText, "buttonText"},
	{QPalette::BrightText, "textOnFill"},
	{QPalette::Highlight, "selection"},
	{QPalette::HighlightedText, "selectionText"},
	{QPalette::ToolTipBase, "overlayBg"},
	{QPalette::ToolTipText, "overlayText"},
	{QPalette::Link, "accent"},
	{QPalette::Light, "surface"},
	{QPalette::Midlight, "surfaceHover"},
	{QPalette::Mid, "divider"},
	{QPalette::Dark, "textSecondary"},
};

bool validMode(const QString &m)
{
	return m == QLatin1String("system") || m == QLatin1String("light") || m == QLatin1String("dark");
}

}

AppTheme::AppTheme(const QString &configPath, QObject *parent) : QObject(parent)
{
	qRegisterMetaType<QDBusVariant>();
	if (!configPath.isEmpty())
		m_settings = std::make_unique<QSettings>(configPath, QSettings::IniFormat);

	QFile f(QStringLiteral(":/theme/tokens.json"));
	if (f.open(QIODevice::ReadOnly))
		m_file = QJsonDocument::fromJson(f.readAll()).object();

	if (m_settings)
		m_mode = m_settings->value(QStringLiteral("ui/theme"), QStringLiteral("system")).toString();
	m_override = qEnvironmentVariable("ORKIV_COLOR_SCHEME");

	/* Qt 6.4 has no colour scheme in the style hints: the desktop is followed
	 * through the portal alone. */
	QDBusConnection::sessionBus().connect(QLatin1String(portalService), QLatin1String(portalPath),
					      QLatin1String(portalInterface), QStringLiteral("SettingChanged"),
					      this,
					      SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
	/* A portal that starts after us (or again) is asked then. */
	auto *portalWatch = new QDBusServiceWatcher(QLatin1String(portalService), QDBusConnection::sessionBus(),
						    QDBusServiceWatcher::WatchForRegistration, this);
	connect(portalWatch, &QDBusServiceWatcher::serviceRegistered, this, &AppTheme::detectSystemScheme);
	detectSystemScheme();
	applyPalette();
}

AppTheme::~AppTheme() = default;

QString AppTheme::mode() const
{
	return m_mode;
}

bool AppTheme::dark() const
{
	return m_dark;
}

QString AppTheme::systemScheme() const
{
	return m_systemScheme;
}

QVariantMap AppTheme::tokens() const
{
	return m_tokens;
}

QColor AppTheme::color(const QString &token) const
{
	return QColor(m_tokens.value(token).toString());
}

bool AppTheme::takeMode(const QString &value)
{
	if (!validMode(value) || value == m_mode)
		return false;
	m_mode = value;
	if (m_settings) {
		m_settings->setValue(QStringLiteral("ui/theme"), value);
		m_settings->sync();
	}
	applyPalette();
	return true;
}

void AppTheme::setMode(const QString &value)
{
	if (takeMode(value))
		emit modeChosen(value);
}

void AppTheme::applySettingMode(const QString &value)
{
	(void)takeMode(value);
}

void AppTheme::detectSystemScheme()
{
	if (m_override == QLatin1String("dark") || m_override == QLatin1String("light")) {
		m_systemScheme = m_override;
		return;
	}
	if (!readPortalScheme())
		m_systemScheme = QStringLiteral("unknown");
}

/* The portal is asked without waiting: a portal that is stopped, hung or
 * slow to start must not hold the window. Plain method calls, never an
 * interface object, whose construction asks the portal to describe itself
 * and waits for that answer. The answer, when it comes, is applied like a
 * change of the desktop's scheme; a change announced meanwhile wins over it. */
bool AppTheme::readPortalScheme()
{
	QDBusConnection bus = QDBusConnection::sessionBus();
	if (!bus.isConnected())
		return false;
	askPortal(QStringLiteral("ReadOne"), ++m_portalAsk);
	return true;
}

void AppTheme::askPortal(const QString &method, quint64 ask)
{
	QDBusMessage msg = QDBusMessage::createMethodCall(QLatin1String(portalService), QLatin1String(portalPath),
							  QLatin1String(portalInterface), method);
	msg << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
	auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(msg, portalTimeoutMs), this);
	connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, method, ask](QDBusPendingCallWatcher *w) {
		w->deleteLater();
		if (ask != m_portalAsk)
			return;   // a newer question, or a change announced since
		const QDBusMessage reply = w->reply();
		if (reply.type() != QDBusMessage::ReplyMessage && method == QLatin1String("ReadOne")) {
			askPortal(QStringLiteral("Read"), ask);
			return;
		}
		const bool answered = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
		const QString scheme =
			answered ? colorSchemeName(reply.arguments().constFirst()) : QStringLiteral("unknown");
		if (scheme == m_systemScheme)
			return;
		m_systemScheme = scheme;
		applyPalette();
	});
}

QString AppTheme::colorSchemeName(const QVariant &value)
{
	QVariant v = value;
	for (int i = 0; i < 8 && v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>();
	     ++i)
		v = v.value<QDBusVariant>().variant();
	/* A reply demarshalled generically may hold the inner variant as an argument. */
	if (v.userType() == qMetaTypeId<QDBusArgument>()) {
		const QDBusArgument arg = v.value<QDBusArgument>();
		if (arg.currentType() == QDBusArgument::VariantType) {
			QDBusVariant inner;
			arg >> inner;
			return colorSchemeName(inner.variant());
		}
	}
	bool ok = false;
	const uint n = v.toUInt(&ok);
	if (!ok)
		return QStringLiteral("unknown");
	if (n == 1)
		return QStringLiteral("dark");
	if (n == 2)
		return QStringLiteral("light");
	return QStringLiteral("unknown");
}

void AppTheme::applyPalette()
{
	const bool dark = m_mode == QLatin1String("dark") ||
			  (m_mode == QLatin1String("system") && m_systemScheme == QLatin1String("dark"));
	const QJsonObject variant = m_file.value(dark ? QStringLiteral("dark") : QStringLiteral("light")).toObject();

	QPalette pal;
	const auto tokenColor = [&variant](const char *token) {
		return QColor(variant.value(QLatin1String(token)).toString());
	};
	for (const RoleToken &rt : roleTokens)
		pal.setBrush(QPalette::All, rt.role, QBrush(tokenColor(rt.token)));
	const QColor secondary = tokenColor("textSecondary");
	pal.setBrush(QPalette::Disabled, QPalette::Text, secondary);
	pal.setBrush(QPalette::Disabled, QPalette::ButtonText, secondary);
	pal.setBrush(QPalette::Disabled, QPalette::WindowText, secondary);
	if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
		QGuiApplication::setPalette(pal);

	/* Qt 6.4 cannot ask the platform for a scheme; the palette carries it. */
	m_dark = dark;
	m_tokens = variant.toVariantMap();
	emit changed();
}

void AppTheme::portalSettingChanged(const QString &ns, const QString &key, const QDBusVariant &value)
{
	if (!m_override.isEmpty())
		return;
	if (ns != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme"))
		return;
	++m_portalAsk;   // an answer still on its way is older than this
	m_systemScheme = colorSchemeName(value.variant());
	applyPalette();
}
