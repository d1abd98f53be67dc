/**
 * @file TrayIcon.cpp  Tray icon: the mark with a registration dot and a missed-call badge
 */
#include "TrayIcon.h"

#include "AppTheme.h"
#include "bridge/CoreBridge.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QPainter>
#include <QSvgRenderer>

namespace {

QByteArray readResource(const QString &path)
{
	QFile f(path);
	return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}

TrayIcon::TrayIcon(CoreBridge *bridge, AppTheme *theme, QObject *parent)
	: QSystemTrayIcon(parent), m_bridge(bridge), m_theme(theme),
	  m_markSvg(readResource(QStringLiteral(":/qt/qml/OrKiv/assets/app-mark.svg"))),
	  m_iconSvg(readResource(QStringLiteral(":/qt/qml/OrKiv/assets/app-icon.svg")))
{
	m_refreshTimer.setSingleShot(true);
	m_refreshTimer.setInterval(250);
	m_secondTimer.setSingleShot(true);
	m_secondTimer.setInterval(2000);
	connect(&m_refreshTimer, &QTimer::timeout, this, [this] {
		refresh();
		m_secondTimer.start();
	});
	connect(&m_secondTimer, &QTimer::timeout, this, &TrayIcon::refresh);

	connect(bridge, &CoreBridge::registrationChanged, this, &TrayIcon::scheduleRefresh);
	connect(bridge, &CoreBridge::missedCallsChanged, this, &TrayIcon::scheduleRefresh);
	connect(bridge, &CoreBridge::voicemailChanged, this, &TrayIcon::scheduleRefresh);
	connect(bridge, &CoreBridge::languageChanged, this, &TrayIcon::scheduleRefresh);
	connect(theme, &AppTheme::changed, this, &TrayIcon::scheduleRefresh);
	refresh();
}

TrayIcon::~TrayIcon() = default;

/* Qt keeps a shown icon waiting for a tray: on X11 it embeds it in a tray
   that starts later (an owner of the tray selection appearing) and again
   after the tray restarts; where icons are hosted over D-Bus (Wayland, or
   a host there at start) it registers it with the StatusNotifierWatcher
   whenever one appears. Shown only when a tray existed at start, the icon
   never came. */
void TrayIcon::follow()
{
	show();
	m_bridge->writeLog(QStringLiteral("info"), isSystemTrayAvailable()
							   ? QStringLiteral("tray: shown")
							   : QStringLiteral("tray: none yet, the icon comes with one"));
}

QString TrayIcon::trayStyle()
{
	const QString s = qEnvironmentVariable("ORKIV_TRAY_STYLE");
	if (s == QLatin1String("light") || s == QLatin1String("dark"))
		return s;
	return QStringLiteral("color");
}

QColor TrayIcon::themeColor(const char *token) const
{
	return QColor(m_theme->tokens().value(QLatin1String(token)).toString());
}

void TrayIcon::scheduleRefresh()
{
	m_refreshTimer.start();
}

QString TrayIcon::tooltipText() const
{
	QString tip = QStringLiteral("Orvane Kiv\n") + m_bridge->lineStatus();
	if (m_bridge->missedCalls() > 0)
		tip += QLatin1Char('\n') + tr("%n missed call(s)", nullptr, m_bridge->missedCalls());
	if (m_bridge->voicemailNew() > 0)
		tip += QLatin1Char('\n') + tr("%n new voicemail(s)", nullptr, m_bridge->voicemailNew());
	return tip;
}

void TrayIcon::refresh()
{
	QIcon icon;
	for (int size : {16, 22, 24, 32, 48, 64})
		icon.addPixmap(QPixmap::fromImage(renderIcon(size)), QIcon::Normal, QIcon::Off);
	setIcon(icon);
	setToolTip(tooltipText());

	if (!m_bridge->probing())
		return;
	const QString style = trayStyle();
	const QString path = QStringLiteral("%1/logs/tray-%2-%3-%4.png")
				     .arg(m_bridge->dataDir(), style, m_bridge->registration())
				     .arg(m_bridge->missedCalls());
	(void)renderIcon(64).save(path);
	m_bridge->probe(QStringLiteral("tray"), {{QStringLiteral("style"), style},
						 {QStringLiteral("registration"), m_bridge->registration()},
						 {QStringLiteral("missed"), m_bridge->missedCalls()},
						 {QStringLiteral("file"), path}});
}

QImage TrayIcon::renderIcon(int size) const
{
	const QString style = trayStyle();
	QByteArray svg = style == QLatin1String("color") ? m_iconSvg : m_markSvg;
	if (style == QLatin1String("light"))
		svg.replace("#000", "#ffffff");
	else if (style == QLatin1String("dark"))
		svg.replace("#000", "#1b2533");

	QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
	img.fill(Qt::transparent);
	QPainter p(&img);
	p.setRenderHint(QPainter::Antialiasing);
	if (!svg.isEmpty()) {
		QSvgRenderer renderer(svg);
		renderer.render(&p, QRectF(0, 0, size, size));
	}

	const QString reg = m_bridge->registration();
	const char *dotToken = reg == QLatin1String("registered") ? "railSuccess"
			       : reg == QLatin1String("failed")   ? "railDanger"
			       : reg == QLatin1String("none")     ? "offline"
								  : "railWarning";
	const QColor outline = style == QLatin1String("dark") ? QColor(Qt::white) : QColor(16, 22, 31);
	p.setPen(QPen(outline, size * 0.05, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
	p.setBrush(themeColor(dotToken));
	const qreal d = size * 0.36;
	p.drawEllipse(QRectF(size - d - 1, size - d - 1, d, d));

	const int missed = m_bridge->missedCalls();
	if (missed > 0) {
		const qreal b = size * 0.5;
		const QRectF square(size - b, 0, b, b);
		p.setPen(Qt::NoPen);
		p.setBrush(themeColor("dangerFill"));
		p.drawEllipse(square);
		QFont f = p.font();
		f.setWeight(QFont::Bold);
		f.setPixelSize(qMax(1, int(b * 0.7)));
		p.setFont(f);
		p.setPen(themeColor("textOnFill"));
		p.drawText(square, Qt::AlignCenter, missed < 10 ? QString::number(missed) : QStringLiteral("9+"));
	}
	p.end();
	return img;
}
