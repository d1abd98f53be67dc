/**
 * @file TrayIcon.h  Tray icon: the mark with a registration dot and a missed-call badge
 *
 * GUI thread only.
 */
#pragma once

#include <QSystemTrayIcon>
#include <QTimer>

class AppTheme;
class CoreBridge;

class TrayIcon : public QSystemTrayIcon
{
	Q_OBJECT

public:
	TrayIcon(CoreBridge *bridge, AppTheme *theme, QObject *parent = nullptr);
	~TrayIcon() override;

	/**
	 * Show the icon in the system tray, now or once there is one: a panel
	 * that starts after the program (or again) gets it, so a closed window
	 * has its way back. Writes the log line "tray: shown" or "tray: none
	 * yet, the icon comes with one".
	 */
	void follow();
	/** Refresh 250 ms after the last of a burst of changes. */
	void scheduleRefresh();
	/** Redraw the icon and the tooltip now. */
	void refresh();
	/** @return The icon drawn in a @p size x @p size square */
	QImage renderIcon(int size) const;
	QString tooltipText() const;

	/** @return "light" or "dark" from ORKIV_TRAY_STYLE, else "color" */
	static QString trayStyle();

private:
	QColor themeColor(const char *token) const;

	CoreBridge *m_bridge;
	AppTheme *m_theme;
	QByteArray m_markSvg;
	QByteArray m_iconSvg;
	QTimer m_refreshTimer;
	QTimer m_secondTimer;
};
