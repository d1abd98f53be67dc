/**
 * @file HeadsetDevice.h  One open headset node of the device table
 *
 * Private to Headsets. GUI thread only.
 */
#pragma once

#include "HidDescriptor.h"
#include "Headsets.h"

#include <QSocketNotifier>
#include <QString>

#include <map>
#include <memory>

#include <unistd.h>

struct HidDevice {
	QString id;     // the node's path; key of the device table
	QString name;   // product name, safe for the log, or "USB headset"
	QString state;  // "ready", "error", "no_access"; empty before reading
	HidDescriptor desc;
	/* Input and output buttons of the Telephony and LED pages only. */
	QList<HidButtonCap> inputButtons;
	QList<HidButtonCap> outputButtons;
	std::map<quint32, int> lastValues;  // last value of each input button
	LedSet lastLeds;
	bool ledsWritten = false;
	int fd = -1;
	std::unique_ptr<QSocketNotifier> notifier;

	HidDevice() = default;
	HidDevice(const HidDevice &) = delete;
	HidDevice &operator=(const HidDevice &) = delete;
	~HidDevice() { close(); }

	bool isOpen() const { return fd >= 0; }
	bool hasOutput(quint32 usage) const
	{
		for (const HidButtonCap &c : outputButtons)
			if (c.usage == usage)
				return true;
		return false;
	}
	void close()
	{
		notifier.reset();
		if (fd >= 0)
			(void)::close(fd);
		fd = -1;
	}
};
