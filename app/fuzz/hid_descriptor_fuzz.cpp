/**
 * @file hid_descriptor_fuzz.cpp  Report descriptors and reports as a device
 * could send them: the first two input bytes (little-endian) give the
 * descriptor's length, and what follows the descriptor is one input report; every parsed layout is also asked for its outputs.
 */
#include "headsets/HidDescriptor.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 2)
		return 0;
	const size_t split = std::min<size_t>(size - 2, size_t(data[0] | data[1] << 8));
	const QByteArray raw(reinterpret_cast<const char *>(data + 2), qsizetype(split));
	const QByteArray report(reinterpret_cast<const char *>(data + 2 + split),
				qsizetype(size - 2 - split));
	const auto desc = parseDescriptor(raw);
	if (!desc)
		return 0;
	quint8 id = 0;
	QList<quint32> on;
	(void)decodeInput(*desc, report, &id, &on);
	QList<quint32> lamps;
	for (const HidButtonCap &c : desc->outputButtons)
		lamps.append(c.usage);
	for (auto it = desc->outputBytes.cbegin(); it != desc->outputBytes.cend(); ++it)
		(void)encodeOutput(*desc, it.key(), lamps);
	(void)hidUsageName(desc->topUsage);
	return 0;
}
