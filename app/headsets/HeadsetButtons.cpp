/**
 * @file HeadsetButtons.cpp  What the headset's Hook Switch, Flash and Phone
 * Mute do to the calls
 */
#include "Headsets.h"

#include "HeadsetDevice.h"

// Turns changes in a headset's button values into actions on the calls. applyButtons compares a
// report's values with the last ones kept on the device and passes changes to onButton, which
// picks hook, flash or muteToggle. Each of those takes a fresh CallSnapshot and decides from it
// alone, so no call state is kept between presses. Without a core the snapshot is empty, and no
// branch that uses m_core is reached.
CallSnapshot Headsets::callSnapshot() const
{
	CallSnapshot s;
	if (!m_core || !m_core->calls())
		return s;
	bool allMuted = true;
	for (const QJsonObject &row : m_core->calls()->rows()) {
		const QString call = row.value(QStringLiteral("call")).toString();
		const QString state = row.value(QStringLiteral("state")).toString();
		if (state == QLatin1String("incoming")) {
			if (s.incoming.isEmpty())
				s.incoming = call;
			continue;
		}
		if (state == QLatin1String("ended"))
			continue;
		s.live.append(call);
		if (row.value(QStringLiteral("on_hold")).toBool()) {
			s.held.append(call);
		} else if (state == QLatin1String("established")) {
			// A live call that is neither held nor established is listed in live only; hangUp
			// looks for it there.
			s.active.append(call);
			allMuted = allMuted && row.value(QStringLiteral("muted")).toBool();
		}
	}
	s.offHook = !s.live.isEmpty();
	// allMuted is still true when no call was examined, hence the test for an active one. With one
	// of two calls muted this is false, so the next press mutes both.
	s.activeMuted = !s.active.isEmpty() && allMuted;
	s.allHeld = !s.held.isEmpty() && s.active.isEmpty() && s.held.size() == s.live.size();
	return s;
}

void Headsets::applyButtons(HidDevice *dev, const std::map<quint32, int> &values)
{
	for (const auto &[usage, value] : values) {
		const auto prev = dev->lastValues.find(usage);
		const bool had = prev != dev->lastValues.end();
		const int previous = had ? prev->second : 0;
		dev->lastValues[usage] = value;
		// A usage with no earlier value counts as 0: a first report of 0 does nothing, a first 1
		// is a press.
		if (had ? previous == value : value == 0)
			continue;
		bool relative = false;
		for (const HidButtonCap &c : std::as_const(dev->inputButtons))
			if (c.usage == usage)
				relative = c.relative;
		onButton(dev, usage, value, previous, relative);
		if (!m_devices.count(dev->id))
			return;  // the table changed under the action
	}
}

void Headsets::onButton(HidDevice *dev, quint32 usage, int value, int previous, bool relative)
{
	if (usage != HidHookSwitch && usage != HidFlash && usage != HidPhoneMute)
		return;
	const QString name = hidUsageName(usage);
	log(QStringLiteral("%1 %2 = %3").arg(dev->id, name).arg(value));
	if (m_core)
		m_core->probe(QStringLiteral("headset"), {{QStringLiteral("device"), dev->id},
							  {QStringLiteral("usage"), name},
							  {QStringLiteral("value"), value}});
	if (!enabled())
		return;
	const bool pressed = value >= 1 && (previous < 1 || relative);
	// An absolute switch reports its position, so 1 lifts and 0 hangs up. A relative one reports
	// only a push: 1 toggles and the return to 0 is ignored.
	if (usage == HidHookSwitch) {
		if (!relative)
			hook(false, value >= 1);
		else if (value >= 1)
			hook(true, false);
	} else if (usage == HidFlash) {
		if (pressed)
			flash();
	} else if (pressed) {
		muteToggle();
	}
}

void Headsets::hook(bool toggle, bool offHook)
{
	const CallSnapshot snap = callSnapshot();
	const bool wanted = toggle ? !snap.offHook : offHook;
	// A waiting call is not answered here while another is live; flash does that.
	if (wanted && !snap.offHook && !snap.incoming.isEmpty()) {
		log(QStringLiteral("answer %1").arg(snap.incoming));
		m_core->answer(snap.incoming);
	} else if (!wanted && snap.offHook) {
		hangUp(snap);
	}
	if (wanted != snap.offHook)
		m_ledTimer.start();
}

void Headsets::hangUp(const CallSnapshot &snap)
{
	// Established calls go first, then other calls not on hold, and a held call only when nothing
	// else is live. With one active and one held call, only the active one ends.
	QStringList targets = snap.active;
	if (targets.isEmpty())
		for (const QString &c : snap.live)
			if (!snap.held.contains(c))
				targets.append(c);
	if (targets.isEmpty() && !snap.held.isEmpty())
		targets.append(snap.held.first());
	if (targets.size() == 1) {
		log(QStringLiteral("hang up %1").arg(targets.first()));
		m_core->hangup(targets.first());
	} else if (targets.size() > 1) {
		log(QStringLiteral("end conference"));
		m_core->endConference();
	}
}

void Headsets::flash()
{
	const CallSnapshot snap = callSnapshot();
	if (!snap.incoming.isEmpty() && snap.offHook) {
		log(QStringLiteral("answer waiting %1").arg(snap.incoming));
		m_core->answer(snap.incoming);
	} else if (!snap.held.isEmpty() && !snap.active.isEmpty()) {
		log(QStringLiteral("swap to %1").arg(snap.held.first()));
		m_core->setHold(snap.held.first(), false);
	} else if (snap.active.size() == 1) {
		m_core->setHold(snap.active.first(), true);
	} else if (snap.held.size() == 1) {
		m_core->setHold(snap.held.first(), false);
	}
}

void Headsets::muteToggle()
{
	const CallSnapshot snap = callSnapshot();
	if (snap.active.isEmpty()) {
		// No call changes here, so no model signal would refresh the lamps; the timer forces a
		// write of the real state.
		m_ledTimer.start();
		return;
	}
	log(QStringLiteral("mute %1").arg(snap.activeMuted ? QStringLiteral("off") : QStringLiteral("on")));
	for (const QString &call : snap.active)
		m_core->setMute(call, !snap.activeMuted);
}
