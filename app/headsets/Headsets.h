/**
 * @file Headsets.h  Telephony headsets over hidraw: call buttons and lamps
 *
 * Every hidraw node whose report descriptor has a top-level collection on
 * the Telephony page and a Hook Switch or Phone Mute among its inputs is
 * kept in a device table, read without blocking, and turned into answer,
 * hang-up, hold and mute actions on the calls of the bridge. The lamps
 * (off-hook, ring, ringer, mute, hold) follow the same calls. A node the
 * user may not open stays in the table as "no_access"; enableButtons asks
 * the system (pkexec) to install the udev rule that gives the user access.
 *
 * GUI thread only: reads are driven by socket notifiers, writes are
 * synchronous single reports.
 */
#pragma once

#include "bridge/CoreBridge.h"

#include <QObject>
#include <QSet>
#include <QSettings>
#include <QTimer>
#include <QVariantList>

#include <map>
#include <memory>
#include <utility>
#include <vector>

class QProcess;
struct HidDevice;
struct HidrawNode;

/* What every button decision and lamp rests on, built from the rows of the
 * bridge's calls list each time it is needed. */
struct CallSnapshot {
	QString incoming;      // the first ringing incoming call
	QStringList live;      // neither "incoming" nor "ended"
	QStringList held;      // live and on hold
	QStringList active;    // live, not on hold, "established"
	bool offHook = false;  // some call is live
	bool activeMuted = false;
	bool allHeld = false;
};

/* Lamp usages with on or off, in the order the lamps are examined. */
using LedSet = QList<std::pair<quint32, bool>>;

class Headsets : public QObject
{
	Q_OBJECT
	Q_PROPERTY(QVariantList devices READ devices NOTIFY devicesChanged FINAL)
	Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged FINAL)
	Q_PROPERTY(QString state READ state NOTIFY devicesChanged FINAL)
	Q_PROPERTY(QString name READ name NOTIFY devicesChanged FINAL)

public:
	/**
	 * @param core          The bridge whose calls the buttons act on (not owned)
	 * @param settingsPath  The local settings file (INI); empty for the
	 *                      application's own "or-kiv.conf"
	 */
	explicit Headsets(CoreBridge *core, const QString &settingsPath = QString(), QObject *parent = nullptr);
	~Headsets() override;

	QVariantList devices() const;
	bool enabled() const;
	QString state() const;
	QString name() const;
	void setEnabled(bool value);

	/* Start watching: the periodic scan, rescans on "audio.device", and a
	 * scan now. Called once the core runs. */
	void start();

	Q_INVOKABLE void rescan();
	Q_INVOKABLE void enableButtons();

	/* The lamp usages and when each is on, in examination order. */
	static LedSet wantedLeds(const CallSnapshot &snap);
	/* The fixed command pkexec runs to install the rule read on its stdin. */
	static QStringList accessCommand();

	/* Test seams: scans run and reads finished so far. */
	int scanCount() const { return m_scans; }
	int readCount() const { return m_reads; }

signals:
	void devicesChanged();
	void enabledChanged();

private:
	void log(const QString &text);
	void scan(bool full);
	bool keepNode(const HidrawNode &node, std::unique_ptr<HidDevice> *out);
	void startReading(HidDevice *dev);
	void onReadable(const QString &id);
	void applyButtons(HidDevice *dev, const std::map<quint32, int> &values);
	void onButton(HidDevice *dev, quint32 usage, int value, int previous, bool relative);
	void dropDevice(const QString &id);
	CallSnapshot callSnapshot() const;
	void hook(bool toggle, bool offHook);
	void hangUp(const CallSnapshot &snap);
	void flash();
	void muteToggle();
	void updateLeds(bool force);
	void updateDeviceLeds(HidDevice *dev, const LedSet &wanted, bool force);
	void writeOutputReport(HidDevice *dev, const LedSet &set);
	void accessFinished(bool ok, const QString &why);

	CoreBridge *m_core = nullptr;
	QSettings m_prefs;
	QString m_hidrawDir;
	bool m_installing = false;
	QSet<QString> m_readFailures;
	/* The device table, keyed and so walked in ascending id order. */
	std::map<QString, std::unique_ptr<HidDevice>> m_devices;
	/* Devices dropped inside their own notifier, deleted on the next turn. */
	std::vector<std::unique_ptr<HidDevice>> m_dropped;
	QTimer m_rescanTimer;
	QTimer m_ledTimer;
	QTimer m_scanTimer;
	QProcess *m_access = nullptr;
	bool m_started = false;
	int m_scans = 0;
	int m_reads = 0;
};
