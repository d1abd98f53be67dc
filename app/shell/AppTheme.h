/**
 * @file AppTheme.h  Light and dark palette
 *
 * Reads the colour tokens from the resource "/theme/tokens.json", decides
 * whether the dark variant applies (the user's mode, and under "system" the
 * desktop's colour scheme), installs the matching application palette and
 * hands the variant's tokens to QML.
 *
 * GUI thread only.
 */
#pragma once

#include <QDBusVariant>
#include <QJsonObject>
#include <QObject>
#include <QVariantMap>

#include <memory>

class QSettings;

class AppTheme : public QObject
{
	Q_OBJECT
	Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY changed FINAL)
	Q_PROPERTY(bool dark READ dark NOTIFY changed FINAL)
	Q_PROPERTY(QString systemScheme READ systemScheme NOTIFY changed FINAL)
	Q_PROPERTY(QVariantMap tokens READ tokens NOTIFY changed FINAL)

public:
	/** @param configPath  The local settings file (INI), which keeps "ui/theme" */
	explicit AppTheme(const QString &configPath = QString(), QObject *parent = nullptr);
	~AppTheme() override;

	QString mode() const;
	bool dark() const;
	QString systemScheme() const;
	QVariantMap tokens() const;
	/** The user's choice: applies it and emits modeChosen(). */
	void setMode(const QString &value);
	/** A mode that comes from the core setting: applies it, emits no modeChosen(). */
	void applySettingMode(const QString &value);

	/** Work out the desktop's scheme (override, then the portal). Applies
	 *  nothing now: the portal's answer, when it comes, is applied then. */
	void detectSystemScheme();
	/** Install the palette of the current variant and emit changed(). */
	void applyPalette();
	/** Ask the desktop portal without waiting for it. @return true when the question went out */
	bool readPortalScheme();
	/** @return The colour of a token of the applied variant (invalid when missing) */
	QColor color(const QString &token) const;

	/** @return "dark" for 1, "light" for 2, else "unknown" (unwraps D-Bus variants) */
	static QString colorSchemeName(const QVariant &value);

signals:
	void modeChosen(const QString &mode);
	void changed();

private slots:
	void portalSettingChanged(const QString &ns, const QString &key, const QDBusVariant &value);

private:
	bool takeMode(const QString &value);
	void askPortal(const QString &method, quint64 ask);

	std::unique_ptr<QSettings> m_settings;
	QJsonObject m_file;
	QString m_override;
	QString m_mode = QStringLiteral("system");
	bool m_dark = false;
	QString m_systemScheme = QStringLiteral("unknown");
	QVariantMap m_tokens;
	quint64 m_portalAsk = 0;   // the portal question whose answer counts
};
