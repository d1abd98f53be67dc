/**
 * @file Headsets.h  Telephony headsets over HID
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
#include <QSettings>

/* Gives QML a view of the headsets and an on/off switch for them. The devices, state and name
   properties share devicesChanged, so a change to one of them must emit that signal or bindings
   keep the old value; enabled has its own signal. */
class Headsets : public QObject
{
	Q_OBJECT
	Q_PROPERTY(QVariantList devices READ devices NOTIFY devicesChanged FINAL)
	Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged FINAL)
	Q_PROPERTY(QString state READ state NOTIFY devicesChanged FINAL)
	Q_PROPERTY(QString name READ name NOTIFY devicesChanged FINAL)

public:
	explicit Headsets(CoreBridge *core, QObject *parent = nullptr);

	QVariantList devices() const;
	bool enabled() const;
	QString state() const;
	QString name() const;
	void setEnabled(bool value);

	Q_INVOKABLE void rescan();
	Q_INVOKABLE void enableButtons();

signals:
	void devicesChanged();
	void enabledChanged();

private:
	void notBuilt(const char *member) const;

	CoreBridge *m_core = nullptr;
	QSettings m_prefs;
};
