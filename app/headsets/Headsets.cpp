/**
 * @file Headsets.cpp  Telephony headsets over hidraw: the device table,
 * scans, reading the nodes and the properties QML reads
 */
#include "Headsets.h"

#include "HeadsetDevice.h"
#include "HidrawNodes.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>

#include <cerrno>
#include <fcntl.h>

namespace {

/* Rescan after an endpoint change or a lost device, then once more. */
constexpr int kRescanMs = 400;
constexpr int kRescanAgainMs = 1500;
constexpr int kLedForceMs = 800;
constexpr int kScanMs = 5000;

/* Only these pages carry the headset's buttons and lamps. */
QList<HidButtonCap> callPages(const QList<HidButtonCap> &caps)
{
	QList<HidButtonCap> out;
	for (const HidButtonCap &c : caps) {
		const quint32 page = c.usage >> 16;
		if (page == HidPageTelephony || page == HidPageLed)
			out.append(c);
	}
	return out;
}

bool hasInput(const QList<HidButtonCap> &caps, quint32 usage)
{
	for (const HidButtonCap &c : caps)
		if (c.usage == usage)
			return true;
	return false;
}

} // namespace

Headsets::Headsets(CoreBridge *core, const QString &settingsPath, QObject *parent)
	: QObject(parent), m_core(core),
	  m_prefs(settingsPath.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
						   QStringLiteral("/or-kiv.conf")
					 : settingsPath,
		  QSettings::IniFormat),
	  m_hidrawDir(qEnvironmentVariable("ORKIV_HIDRAW_DIR"))
{
	m_rescanTimer.setSingleShot(true);
	m_rescanTimer.setInterval(kRescanMs);
	// Each expiry schedules its own second scan.
	connect(&m_rescanTimer, &QTimer::timeout, this, [this] {
		scan(false);
		QTimer::singleShot(kRescanAgainMs, this, [this] { scan(true); });
	});
	m_ledTimer.setSingleShot(true);
	m_ledTimer.setInterval(kLedForceMs);
	connect(&m_ledTimer, &QTimer::timeout, this, [this] { updateLeds(true); });
	m_scanTimer.setInterval(kScanMs);
	connect(&m_scanTimer, &QTimer::timeout, this, [this] { scan(false); });

	if (JsonListModel *calls = m_core ? m_core->calls() : nullptr) {
		const auto follow = [this] { updateLeds(false); };
		connect(calls, &QAbstractItemModel::dataChanged, this, follow);
		connect(calls, &QAbstractItemModel::rowsInserted, this, follow);
		connect(calls, &QAbstractItemModel::rowsRemoved, this, follow);
		connect(calls, &QAbstractItemModel::modelReset, this, follow);
	}
}

Headsets::~Headsets()
{
	if (m_access) {
		m_access->disconnect(this);
		delete m_access;
	}
	for (auto &entry : m_devices)
		updateDeviceLeds(entry.second.get(), LedSet(), false);
	m_devices.clear();
	m_dropped.clear();
}

void Headsets::start()
{
	if (m_started)
		return;
	m_started = true;
	if (m_core)
		connect(m_core, &CoreBridge::coreEvent, this, [this](const QString &name, const QVariantMap &) {
			if (name == QLatin1String("audio.device"))
				m_rescanTimer.start();
		});
	m_scanTimer.start();
	scan(true);
}

void Headsets::rescan()
{
	scan(true);
}

void Headsets::log(const QString &text)
{
	if (m_core)
		m_core->writeLog(QStringLiteral("headset"), text);
}

/* The hidraw scan reads no flag: a node without access is simply tried
 * again by every scan, which costs one refused open. */
void Headsets::scan(bool full)
{
	Q_UNUSED(full);
	m_scans++;
	const QList<HidrawNode> nodes = listHidrawNodes(m_hidrawDir);
	QSet<QString> present;
	for (const HidrawNode &n : nodes)
		present.insert(n.path);
	bool changed = false;
	for (auto it = m_devices.begin(); it != m_devices.end();) {
		if (present.contains(it->first)) {
			++it;
			continue;
		}
		log(QStringLiteral("%1 removed").arg(it->second->name));
		it = m_devices.erase(it);
		changed = true;
	}
	for (const HidrawNode &node : nodes) {
		const auto found = m_devices.find(node.path);
		const bool retry = found != m_devices.end() &&
				   (found->second->state == QLatin1String("error") ||
				    found->second->state == QLatin1String("no_access"));
		if (found != m_devices.end() && !retry)
			continue;
		std::unique_ptr<HidDevice> dev;
		if (!keepNode(node, &dev))
			continue;
		if (retry) {
			// A node still refused stays as it is: nothing changed.
			if (!dev->isOpen() && found->second->state == QLatin1String("no_access"))
				continue;
			m_devices.erase(found);
		}
		log(QStringLiteral("%1 [%2]%3").arg(dev->name, dev->id, hidCapsSummary(dev->desc)));
		HidDevice *raw = dev.get();
		m_devices[dev->id] = std::move(dev);
		changed = true;
		if (raw->isOpen()) {
			startReading(raw);
		} else {
			raw->state = QStringLiteral("no_access");
			log(QStringLiteral("%1 no access").arg(raw->name));
		}
	}
	if (changed)
		emit devicesChanged();
}

/* A node worth keeping: a Telephony top-level collection with Hook Switch or
 * Phone Mute among its inputs. It is opened here; a node the user may not
 * open is kept closed. */
bool Headsets::keepNode(const HidrawNode &node, std::unique_ptr<HidDevice> *out)
{
	if (node.descriptor.isEmpty())
		return false;
	const auto desc = parseDescriptor(node.descriptor);
	if (!desc || !desc->isTelephony())
		return false;
	auto dev = std::make_unique<HidDevice>();
	dev->inputButtons = callPages(desc->inputButtons);
	dev->outputButtons = callPages(desc->outputButtons);
	if (!hasInput(dev->inputButtons, HidHookSwitch) && !hasInput(dev->inputButtons, HidPhoneMute))
		return false;
	dev->desc = *desc;
	dev->id = node.path;
	dev->name = node.name.isEmpty() ? QStringLiteral("USB headset") : node.name;
	dev->fd = ::open(QFile::encodeName(node.path).constData(), hidrawOpenFlags());
	if (dev->fd < 0 && errno != EACCES && errno != EPERM)
		return false;  // gone or not a device: tried again by the next scan
	*out = std::move(dev);
	return true;
}

void Headsets::startReading(HidDevice *dev)
{
	const QString id = dev->id;
	dev->notifier = std::make_unique<QSocketNotifier>(dev->fd, QSocketNotifier::Read);
	if (!dev->notifier->isValid()) {
		dev->notifier.reset();
		if (!m_readFailures.contains(id)) {
			log(QStringLiteral("%1 read: %2").arg(dev->name).arg(EBADF));
			m_readFailures.insert(id);
		}
		dev->state = QStringLiteral("error");
		return;
	}
	connect(dev->notifier.get(), &QSocketNotifier::activated, this, [this, id] { onReadable(id); });
	m_readFailures.remove(id);
	dev->state = QStringLiteral("ready");
	dev->lastValues.clear();
	dev->ledsWritten = false;
	log(QStringLiteral("%1 ready").arg(dev->name));
	updateLeds(true);
}

void Headsets::onReadable(const QString &id)
{
	const auto found = m_devices.find(id);
	if (found == m_devices.end() || !found->second->isOpen())
		return;
	HidDevice *dev = found->second.get();
	int most = 0;
	for (int bytes : std::as_const(dev->desc.inputBytes))
		most = std::max(most, bytes);
	// One report a read, its id byte only when reports are numbered; a
	// longer report is cut to what the layout uses.
	QByteArray buf(most + (dev->desc.numbered ? 1 : 0), '\0');
	const ssize_t n = ::read(dev->fd, buf.data(), size_t(buf.size()));
	if (n < 0 && (errno == EAGAIN || errno == EINTR))
		return;
	m_reads++;
	if (n <= 0) {  // unplugged: the node hangs up
		dropDevice(id);
		return;
	}
	buf.truncate(qsizetype(n));
	quint8 reportId = 0;
	QList<quint32> on;
	if (!decodeInput(dev->desc, buf, &reportId, &on)) {
		// A report of a known id that is shorter than its layout reads
		// as every button released; an unknown id changes nothing.
		if (!dev->desc.inputBytes.contains(reportId))
			return;
		on.clear();
	}
	std::map<quint32, int> values;
	for (const HidButtonCap &c : std::as_const(dev->inputButtons))
		if (c.reportId == reportId)
			values[c.usage] = (c.usage >> 16 == HidPageTelephony && on.contains(c.usage)) ? 1 : 0;
	applyButtons(dev, values);
}

void Headsets::dropDevice(const QString &id)
{
	const auto found = m_devices.find(id);
	if (found == m_devices.end())
		return;
	std::unique_ptr<HidDevice> dev = std::move(found->second);
	m_devices.erase(found);
	log(QStringLiteral("%1 gone").arg(dev->name));
	if (dev->notifier)
		dev->notifier->setEnabled(false);
	// Not inside the activation of its own notifier.
	m_dropped.push_back(std::move(dev));
	QMetaObject::invokeMethod(this, [this] { m_dropped.clear(); }, Qt::QueuedConnection);
	emit devicesChanged();
	m_rescanTimer.start();
}

QVariantList Headsets::devices() const
{
	QVariantList out;
	for (const auto &entry : m_devices)
		out.append(QVariantMap{{QStringLiteral("id"), entry.second->id},
				       {QStringLiteral("name"), entry.second->name},
				       {QStringLiteral("state"), entry.second->state}});
	return out;
}

bool Headsets::enabled() const
{
	return m_prefs.value(QStringLiteral("headset/buttons"), true).toBool();
}

QString Headsets::state() const
{
	if (m_installing)
		return QStringLiteral("installing");
	bool noAccess = false;
	for (const auto &entry : m_devices) {
		if (entry.second->state == QLatin1String("ready"))
			return QStringLiteral("ready");
		noAccess = noAccess || entry.second->state == QLatin1String("no_access");
	}
	return noAccess ? QStringLiteral("needs_access") : QStringLiteral("none");
}

/* In the table's id order, so the name shown does not depend on hashing. */
QString Headsets::name() const
{
	QString last;
	for (const auto &entry : m_devices) {
		const QString &s = entry.second->state;
		if (s == QLatin1String("ready") || s == QLatin1String("no_access"))
			return entry.second->name;
		last = entry.second->name;
	}
	return last;
}

void Headsets::setEnabled(bool value)
{
	if (value == enabled())
		return;
	m_prefs.setValue(QStringLiteral("headset/buttons"), value);
	m_prefs.sync();
	log(QStringLiteral("call buttons %1").arg(value ? QStringLiteral("on") : QStringLiteral("off")));
	if (value) {
		updateLeds(true);
	} else {
		for (auto &entry : m_devices)
			updateDeviceLeds(entry.second.get(), LedSet(), false);
	}
	emit enabledChanged();
}
