/**
 * @file CoreBridgeAudio.cpp  The audio device lists, the device of each kind
 * and the headsets plugged in or out
 *
 * The core lists and switches the devices and keeps a decision per device
 * ("use" or "ignore"); the bridge keeps what the settings page and the device
 * banner show, remembers each choice in the local settings, restores it once
 * per run, and puts the earlier device back when the headset in use goes
 * away. The ring kind ("alert") never follows a headset. GUI thread only.
 */
#include "CoreBridge.h"
#include "bridge/Keys.h"

namespace {

using keys::kName;
using keys::kDriver;
const QString kDevice = QStringLiteral("device");
const QString kSources = QStringLiteral("sources");
const QString kPlayers = QStringLiteral("players");
const QString kSelected = QStringLiteral("selected");
const QString kStale = QStringLiteral("stale");

QJsonObject dataOf(const QJsonObject &res)
{
	return res.value(QStringLiteral("data")).toObject();
}

/* The list of @p kind: the microphones for "source", the speakers otherwise. */
const QString &listOf(const QString &kind)
{
	return kind == QLatin1String("source") ? kSources : kPlayers;
}

/* The kinds a headset takes over, with the event member naming its endpoint. */
struct HeadsetKind
{
	const char *kind;
	const char *endpoint;
};
constexpr HeadsetKind kHeadsetKinds[] = {{"source", "input"}, {"player", "output"}};

}

/* A listing marked "stale" holds the devices last known while the sound server
 * does not answer; the core sends the complete one as "audio.devices" once it
 * answers again. */
void CoreBridge::audioDevicesMap(const QJsonObject &listing)
{
	m_audioDevices = QVariantMap{{kSources, listing.value(QStringLiteral("inputs")).toVariant().toList()},
				     {kPlayers, listing.value(QStringLiteral("outputs")).toVariant().toList()},
				     {kSelected, listing.value(kSelected).toVariant().toMap()},
				     {kStale, listing.value(kStale).toBool()}};
	emit audioDevicesChanged();
}

void CoreBridge::refreshAudioDevices()
{
	sendCommand(QStringLiteral("audio.setup_devices"), {}, [this](const QJsonObject &res) { onSetupDevices(res); });
}

void CoreBridge::onSetupDevices(const QJsonObject &res)
{
	audioDevicesMap(dataOf(res));
	/* A failed listing (no data) says nothing about which devices exist, nor
	 * does a stale one: the saved choices wait for the first complete listing
	 * that has devices. */
	if (m_savedDevicesRestored || m_audioDevices.value(kStale).toBool() ||
	    (m_audioDevices.value(kSources).toList().isEmpty() && m_audioDevices.value(kPlayers).toList().isEmpty()))
		return;
	m_savedDevicesRestored = true;
	for (const QString kind : {QStringLiteral("source"), QStringLiteral("player"), QStringLiteral("alert")}) {
		const QVariantMap saved = m_prefs->value(QStringLiteral("audio/") + kind).toMap();
		const QString name = saved.value(kName).toString();
		if (name.isEmpty())
			continue;
		for (const QVariant &e : m_audioDevices.value(listOf(kind)).toList()) {
			if (e.toMap().value(kName).toString() == name) {
				selectAudio(kind, saved.value(kDriver).toString(), name);
				break;
			}
		}
	}
}

void CoreBridge::selectAudio(const QString &kind, const QString &driver, const QString &name)
{
	QJsonObject dev{{kName, name}};
	if (!driver.isEmpty())
		dev.insert(kDriver, driver);
	sendCommand(QStringLiteral("audio.select"), {{kind, dev}}, [this, kind, driver, name](const QJsonObject &res) {
		onAudioSelect(res, kind, driver, name);
	});
}

void CoreBridge::onAudioSelect(const QJsonObject &res, const QString &kind, const QString &driver,
			       const QString &name)
{
	if (!res.value(QStringLiteral("ok")).toBool()) {
		showNotice(tr("Audio device unavailable."));
		return;
	}
	m_prefs->setValue(QStringLiteral("audio/") + kind, QVariantMap{{kDriver, driver}, {kName, name}});
	syncPrefs();
	sendCommand(QStringLiteral("audio.setup_devices"), {},
		    [this](const QJsonObject &r) { audioDevicesMap(dataOf(r)); });
}

void CoreBridge::onAudioDevice(const QJsonObject &ev)
{
	const auto str = [&ev](const char *key) { return ev.value(QLatin1String(key)).toString(); };
	const QString action = str("action");
	const QString bus = str("bus");
	const QString device = str("device");
	const bool headset = ev.value(QStringLiteral("headset")).toBool() || bus == QLatin1String("usb") ||
			     bus == QLatin1String("bluetooth");
	writeLog(QStringLiteral("info"), QStringLiteral("audio: %1 %2 (%3)").arg(action, device, str("description")));

	/* The lists as they were before this change: the reply comes later. */
	const QVariantMap held = m_audioDevices;
	refreshAudioDevices();

	if (action == QLatin1String("removed")) {
		if (!m_audioOffer.isEmpty() && m_audioOffer.value(kDevice).toString() == device) {
			m_audioOffer.clear();
			emit audioDeviceOffered(QVariantMap());
		}
		const QVariantMap selected = held.value(kSelected).toMap();
		bool restored = false;
		for (const HeadsetKind &k : kHeadsetKinds) {
			const QString kind = QLatin1String(k.kind);
			const QString name = selected.value(kind).toMap().value(kName).toString();
			if (name.isEmpty() || name != str(k.endpoint))
				continue;
			const QVariantMap before = m_prefs->value(QStringLiteral("audio/before_") + kind).toMap();
			if (!before.value(kName).toString().isEmpty()) {
				selectAudio(kind, before.value(kDriver).toString(), before.value(kName).toString());
				restored = true;
				continue;
			}
			for (const QVariant &e : held.value(listOf(kind)).toList()) {
				const QVariantMap entry = e.toMap();
				if (entry.value(QStringLiteral("default")).toBool()) {
					selectAudio(kind, entry.value(kDriver).toString(), entry.value(kName).toString());
					restored = true;
					break;
				}
			}
		}
		if (restored)
			showNotice(tr("%1 unplugged: back to the previous device.").arg(str("description")));
		return;
	}

	if (action != QLatin1String("added") || !headset)
		return;
	const QString decision = str("decision");
	const QString preference = setting(QStringLiteral("audio.new_device"), QStringLiteral("ask")).toString();
	if (decision == QLatin1String("ignore") || (decision.isEmpty() && preference == QLatin1String("ignore")))
		return;
	if (decision == QLatin1String("use") || preference == QLatin1String("use")) {
		useAudioDevice(ev.toVariantMap(), false);
		return;
	}
	m_audioOffer = ev.toVariantMap();
	emit audioDeviceOffered(m_audioOffer);
}

void CoreBridge::useAudioDevice(const QVariantMap &dev, bool always)
{
	const QString device = dev.value(kDevice).toString();
	if (always)
		sendCommand(QStringLiteral("audio.device_decide"),
			    {{kDevice, device}, {QStringLiteral("decision"), QStringLiteral("use")}});
	if (!m_audioOffer.isEmpty() && m_audioOffer.value(kDevice).toString() == device) {
		m_audioOffer.clear();
		emit audioDeviceOffered(QVariantMap());
	}
	sendCommand(QStringLiteral("audio.setup_devices"), {},
		    [this, dev](const QJsonObject &res) { onOfferedDevices(res, dev); });
}

void CoreBridge::onOfferedDevices(const QJsonObject &res, const QVariantMap &dev)
{
	audioDevicesMap(dataOf(res));
	const QVariantMap selected = m_audioDevices.value(kSelected).toMap();
	bool switched = false;
	for (const HeadsetKind &k : kHeadsetKinds) {
		const QString kind = QLatin1String(k.kind);
		const QString wanted = dev.value(QLatin1String(k.endpoint)).toString();
		if (wanted.isEmpty())
			continue;
		const QVariantMap before = selected.value(kind).toMap();
		for (const QVariant &e : m_audioDevices.value(listOf(kind)).toList()) {
			const QVariantMap entry = e.toMap();
			if (entry.value(kName).toString() != wanted)
				continue;
			/* Kept across restores: every unplugging goes back to the same device. */
			if (before.value(kName).toString() != wanted)
				m_prefs->setValue(QStringLiteral("audio/before_") + kind, before);
			selectAudio(kind, entry.value(kDriver).toString(), wanted);
			switched = true;
		}
	}
	if (switched)
		showNotice(tr("%1 is used for calls.").arg(dev.value(QStringLiteral("description")).toString()));
}

void CoreBridge::skipAudioDevice(const QVariantMap &dev, bool always)
{
	if (always)
		sendCommand(QStringLiteral("audio.device_decide"),
			    {{kDevice, dev.value(kDevice).toString()}, {QStringLiteral("decision"), QStringLiteral("ignore")}});
	m_audioOffer.clear();
	emit audioDeviceOffered(QVariantMap());
}

void CoreBridge::forgetAudioDevices()
{
	sendCommand(QStringLiteral("audio.known"), {}, [this](const QJsonObject &res) { onAudioKnown(res); });
}

void CoreBridge::onAudioKnown(const QJsonObject &res)
{
	for (const QJsonValue &v : dataOf(res).value(QStringLiteral("devices")).toArray()) {
		sendCommand(QStringLiteral("audio.device_decide"),
			    {{kDevice, v.toObject().value(kDevice).toString()}, {QStringLiteral("decision"), QString()}});
	}
}
