/**
 * @file HidReports.cpp  HID reports over a parsed descriptor: decoding input
 * reports, building output reports, naming usages
 */
#include "HidDescriptor.h"

#include <algorithm>

namespace {

// Bits are taken least significant first and may cross byte borders: pos 6 with size 4 joins bits
// 6 and 7 of byte 0 to bits 0 and 1 of byte 1. The caller must keep size at 32 or less, for the
// shift, and the range inside the data.
quint32 readBits(const quint8 *data, quint32 pos, quint32 size)
{
	quint32 v = 0;
	for (quint32 b = 0; b < size; b++, pos++)
		if (data[pos / 8] >> (pos % 8) & 1)
			v |= 1u << b;
	return v;
}

// Zero bits of v are cleared, not skipped, so the element ends up holding exactly v whatever was
// there before.
void writeBits(quint8 *data, quint32 pos, quint32 size, quint32 v)
{
	for (quint32 b = 0; b < size; b++, pos++) {
		const quint8 mask = quint8(1u << (pos % 8));
		if (v >> b & 1)
			data[pos / 8] |= mask;
		else
			data[pos / 8] &= quint8(~mask);
	}
}

bool hasUsage(const QList<HidButtonCap> &caps, quint32 usage)
{
	return std::any_of(caps.cbegin(), caps.cend(),
			   [usage](const HidButtonCap &c) { return c.usage == usage; });
}

} // namespace

bool HidDescriptor::isTelephony() const
{
	return usagePage() == HidPageTelephony;
}

bool HidDescriptor::hasInput(quint32 usage) const
{
	return hasUsage(inputButtons, usage);
}

bool HidDescriptor::hasOutput(quint32 usage) const
{
	return hasUsage(outputButtons, usage);
}

bool HidDescriptor::hasCallButtons() const
{
	return hasInput(HidHookSwitch) || hasInput(HidPhoneMute);
}


bool decodeInput(const HidDescriptor &desc, const QByteArray &report,
		 quint8 *reportId, QList<quint32> *on)
{
	on->clear();
	const auto *p = reinterpret_cast<const quint8 *>(report.constData());
	qsizetype len = report.size();
	quint8 id = 0;
	if (desc.numbered) {
		if (len < 1)
			return false;
		// Stepping past the id makes p[0] the first data byte, which is what bitOffset and
		// inputBytes count from.
		id = *p++;
		len--;
	}
	*reportId = id;
	// This length check is what keeps readBits inside the report for the fields below; a report
	// longer than its layout is accepted and the surplus ignored.
	const auto bytes = desc.inputBytes.constFind(id);
	if (bytes == desc.inputBytes.cend() || len < bytes.value())
		return false;
	for (const HidField &f : desc.inputFields) {
		if (f.reportId != id)
			continue;
		for (quint32 k = 0; k < f.count; k++) {
			const quint32 v = readBits(p, f.bitOffset + k * f.bitSize, f.bitSize);
			quint32 usage = 0;
			if (f.array) {
				// Widened to 64 bits so that the subtraction cannot wrap; only a full 32-bit
				// element is reinterpreted as signed. With logicalMin 1, value 0 gives index -1
				// and is skipped, while value 3 gives usages[2].
				const qint64 index = qint64(f.bitSize < 32 ? v : qint32(v)) - f.logicalMin;
				if (index < 0 || index >= f.usages.size())
					continue;  // out of range: no control pressed
				usage = f.usages.at(index);
			} else {
				if (v == 0)
					continue;
				// With two usages and a count of 4, elements 1, 2 and 3 all name usages[1]. The
				// list must not be empty here.
				usage = f.usages.at(std::min<qsizetype>(k, f.usages.size() - 1));
			}
			// Several elements can name the same usage, so it is listed once, at its first place.
			if (usage >> 16 == HidPageTelephony && !on->contains(usage))
				on->append(usage);
		}
	}
	return true;
}

QByteArray encodeOutput(const HidDescriptor &desc, quint8 reportId,
			const QList<quint32> &lamps)
{
	const auto bytes = desc.outputBytes.constFind(reportId);
	if (bytes == desc.outputBytes.cend())
		return QByteArray();
	// The id byte is there even for unnumbered reports, so the buffer is one byte longer than the
	// data.
	QByteArray out(1 + bytes.value(), '\0');
	out[0] = char(desc.numbered ? reportId : 0);
	auto *data = reinterpret_cast<quint8 *>(out.data()) + 1;
	for (const HidField &f : desc.outputFields) {
		if (f.reportId != reportId)
			continue;
		quint32 slot = 0;  // next free element of an array field
		for (quint32 k = 0; k < f.count; k++) {
			if (f.array)
				break;
			const quint32 usage = f.usages.at(std::min<qsizetype>(k, f.usages.size() - 1));
			// Only one-bit elements are lamps, hence the offset of plain k; wider elements stay
			// zero.
			if (f.bitSize == 1 && lamps.contains(usage))
				writeBits(data, f.bitOffset + k, 1, 1);
		}
		if (!f.array)
			continue;
		// An array field lists the lit lamps by value, packed from its first element. With
		// logicalMin 1, usages 0 and 2 lit and a count of 3, the elements become 1, 3, 0. Lamps
		// beyond count are dropped.
		for (qsizetype u = 0; u < f.usages.size() && slot < f.count; u++)
			if (lamps.contains(f.usages.at(u)))
				writeBits(data, f.bitOffset + slot++ * f.bitSize, f.bitSize,
					  quint32(f.logicalMin + qint32(u)));
	}
	return out;
}

QString hidCapsSummary(const HidDescriptor &desc)
{
	QString out;
	for (const auto *caps : {&desc.inputButtons, &desc.outputButtons})
		for (const HidButtonCap &c : *caps) {
			const quint32 page = c.usage >> 16;
			if (page != HidPageTelephony && page != HidPageLed)
				continue;
			// The blank precedes each name, so a non-empty summary starts with one.
			out += QLatin1Char(' ') + hidUsageName(c.usage);
			if (c.relative)
				out += QStringLiteral("(rel)");
		}
	return out;
}

QString hidUsageName(quint32 usage)
{
	struct Name {
		quint32 usage;
		const char *name;
	};
	static const Name names[] = {
		{0x000B0001, "Telephony/Phone"},
		{0x000B0005, "Telephony/Headset"},
		{0x000B0020, "Telephony/Hook Switch"},
		{0x000B0021, "Telephony/Flash"},
		{0x000B0024, "Telephony/Redial"},
		{0x000B002A, "Telephony/Line"},
		{0x000B002F, "Telephony/Phone Mute"},
		{0x000B0097, "Telephony/Line Busy Tone"},
		{0x000B009E, "Telephony/Ringer"},
		{0x00080009, "LED/Mute"},
		{0x00080017, "LED/Off-Hook"},
		{0x00080018, "LED/Ring"},
		{0x00080020, "LED/Hold"},
		{0x00080021, "LED/Microphone"},
		{0x000C0001, "Consumer/Consumer Control"},
		{0x000C00E9, "Consumer/Volume Up"},
		{0x000C00EA, "Consumer/Volume Down"},
	};
	for (const Name &n : names)
		if (n.usage == usage)
			return QString::fromLatin1(n.name);
	return QString::asprintf("0x%04x/0x%04x", usage >> 16, usage & 0xffff);
}
