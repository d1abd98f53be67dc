/**
 * @file HeadsetLamps.cpp  The headset lamps follow the calls: which lamps
 * are on, and the output reports that show them
 */
#include "Headsets.h"

#include "HeadsetDevice.h"

#include <QVariantMap>

#include <cerrno>
#include <map>

namespace {

constexpr quint32 kRinger = 0x000B009E;

} // namespace

LedSet Headsets::wantedLeds(const CallSnapshot &snap)
{
	const bool ringing = !snap.incoming.isEmpty();
	return {{HidLedOffHook, snap.offHook},
		{HidLedRing, ringing},
		{kRinger, ringing},
		{HidLedMute, snap.activeMuted},
		{HidLedHold, snap.allHeld}};
}

void Headsets::updateLeds(bool force)
{
	if (!enabled())
		return;
	const LedSet wanted = wantedLeds(callSnapshot());
	for (auto &entry : m_devices)
		updateDeviceLeds(entry.second.get(), wanted, force);
}

void Headsets::updateDeviceLeds(HidDevice *dev, const LedSet &wanted, bool force)
{
	if (!dev->isOpen())
		return;
	LedSet set;
	for (const auto &lamp : wantedLeds(CallSnapshot())) {
		if (!dev->hasOutput(lamp.first))
			continue;
		bool on = false;
		for (const auto &w : wanted)
			if (w.first == lamp.first)
				on = w.second;
		set.append({lamp.first, on});
	}
	if (set.isEmpty())
		return;
	if (dev->ledsWritten && !force && set == dev->lastLeds)
		return;
	writeOutputReport(dev, set);
	dev->lastLeds = set;
	dev->ledsWritten = true;
	if (!m_core)
		return;
	QVariantMap leds;
	for (const auto &lamp : std::as_const(set))
		leds.insert(hidUsageName(lamp.first), lamp.second);
	m_core->probe(QStringLiteral("headset-leds"),
		      {{QStringLiteral("device"), dev->id}, {QStringLiteral("leds"), leds}});
}

/* One report per report id that carries a lamp, in ascending id order; a
 * report whose lamps are all off is still written, which clears them. */
void Headsets::writeOutputReport(HidDevice *dev, const LedSet &set)
{
	std::map<quint8, QList<quint32>> reports;
	for (const HidButtonCap &c : std::as_const(dev->outputButtons)) {
		QList<quint32> &on = reports[c.reportId];
		if (set.contains({c.usage, true}) && !on.contains(c.usage))
			on.append(c.usage);
	}
	for (const auto &[reportId, on] : reports) {
		const QByteArray report = encodeOutput(dev->desc, reportId, on);
		if (report.isEmpty())
			continue;
		ssize_t n;
		do
			n = ::write(dev->fd, report.constData(), size_t(report.size()));
		while (n < 0 && errno == EINTR);
		if (n < 0)
			log(QStringLiteral("%1 write: %2").arg(dev->name).arg(errno));
		else if (n != report.size())
			log(QStringLiteral("%1 write: %2").arg(dev->name).arg(EIO));
	}
}
