/**
 * @file AppTheme.h  Light and dark palette
 */
#pragma once

#include <QDBusVariant>
#include <QObject>
#include <QVariantMap>

/* Hands the palette state to QML through four properties that share one change signal, so a single
   emission makes bindings on mode, dark, systemScheme and tokens read again. The getters return
   plain members, which start from the initial values below; setMode() and the portal slot leave
   them as they are. */
class AppTheme : public QObject
{
	Q_OBJECT
	Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY changed FINAL)
	Q_PROPERTY(bool dark READ dark NOTIFY changed FINAL)
	Q_PROPERTY(QString systemScheme READ systemScheme NOTIFY changed FINAL)
	Q_PROPERTY(QVariantMap tokens READ tokens NOTIFY changed FINAL)

public:
	explicit AppTheme(QObject *parent = nullptr);

	QString mode() const;
	bool dark() const;
	QString systemScheme() const;
	QVariantMap tokens() const;
	void setMode(const QString &value);


signals:
	void modeChosen(const QString &mode);
	void changed();

private slots:
	void portalSettingChanged(const QString &ns, const QString &key, const QDBusVariant &value);

private:
	void notBuilt(const char *member) const;

	QString m_mode = QStringLiteral("system");
	bool m_dark = false;
	QString m_systemScheme = QStringLiteral("unknown");
	QVariantMap m_tokens;
};
