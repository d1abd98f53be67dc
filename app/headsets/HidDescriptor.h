/**
 * @file HidDescriptor.h  HID report descriptors: parsing, decoding input
 * reports and building output reports
 *
 * A hidraw node hands over the raw report descriptor and raw reports; this
 * is what turns them into button usages and lamp bits. A usage is one 32-bit
 * number, usage page << 16 | usage id. The descriptor is device data: every
 * size, range, depth and total is bounded and a descriptor that breaks a
 * bound is refused as a whole.
 *
 * Any thread: plain values and pure functions.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

enum HidPage : quint16 {
	HidPageLed = 0x08,
	HidPageTelephony = 0x0B,
	HidPageConsumer = 0x0C,
};

enum HidUsage : quint32 {
	HidHookSwitch = 0x000B0020,
	HidFlash = 0x000B0021,
	HidPhoneMute = 0x000B002F,
	HidLedMute = 0x00080009,
	HidLedOffHook = 0x00080017,
	HidLedRing = 0x00080018,
	HidLedHold = 0x00080020,
	HidLedMicrophone = 0x00080021,
};

/* Bounds on device data. */
enum HidLimits : int {
	HidMaxDescriptor = 4096,   // [bytes]
	HidMaxReportBytes = 4096,  // one report's data, id byte excluded [bytes]
	HidMaxFields = 256,        // main items with data, all reports together
	HidMaxUsages = 1024,       // usages of one field, ranges expanded
	HidMaxButtons = 4096,      // button capabilities, all reports together
	HidMaxDepth = 16,          // collection nesting
	HidMaxPush = 8,            // global item stack
};

enum class HidReportType { Input, Output, Feature };

/* One main item that carries data: @c count elements of @c bitSize bits at
 * @c bitOffset of its report's data (the id byte not counted). */
struct HidField {
	HidReportType type = HidReportType::Input;
	quint8 reportId = 0;
	bool relative = false;
	bool array = false;
	quint32 bitOffset = 0;
	quint32 bitSize = 0;
	quint32 count = 0;
	qint32 logicalMin = 0;
	qint32 logicalMax = 0;
	/* Variable field: the usage of each element (the last one repeats when
	 * the list is shorter than @c count). Array field: the usage that each
	 * element value names, from @c logicalMin on. */
	QList<quint32> usages;
};

/* One button usage of a report: a one-bit element of a variable field, or
 * a usage an array field can name. */
struct HidButtonCap {
	quint8 reportId = 0;
	bool relative = false;
	quint32 usage = 0;
	int field = -1;      // index into the fields of its report type
	quint32 bitPos = 0;  // variable fields: the bit in the report's data
};

struct HidDescriptor {
	/* The first top-level collection on the Telephony page, else the first
	 * top-level collection; 0 without any. */
	quint32 topUsage = 0;
	QList<quint32> topLevel;  // every top-level collection, in order
	bool numbered = false;    // reports carry a leading report id byte
	QList<HidField> inputFields;
	QList<HidField> outputFields;
	QList<HidButtonCap> inputButtons;
	QList<HidButtonCap> outputButtons;
	QMap<quint8, int> inputBytes;   // data bytes per input report id
	QMap<quint8, int> outputBytes;  // data bytes per output report id

	quint16 usagePage() const { return quint16(topUsage >> 16); }
	quint16 usageId() const { return quint16(topUsage & 0xffff); }
	bool isTelephony() const;
	bool hasInput(quint32 usage) const;
	bool hasOutput(quint32 usage) const;
	/* Hook Switch or Phone Mute among the inputs: worth keeping. */
	bool hasCallButtons() const;
};

/**
 * Parse a raw report descriptor.
 *
 * @param raw    The descriptor as the device gives it
 * @param error  Set to the reason when parsing fails (may be null)
 * @return The layout, or nothing for a malformed or out-of-bounds descriptor
 */
std::optional<HidDescriptor> parseDescriptor(const QByteArray &raw,
					     QString *error = nullptr);

/**
 * The Telephony-page usages that are on in one raw input report.
 *
 * @param desc      The parsed descriptor
 * @param report    The report as read from hidraw: the id byte first only
 *                  for numbered reports
 * @param reportId  Set to the report's id (0 when unnumbered)
 * @param on        Set to the usages that are on, in layout order
 * @return false when the report's id is unknown or it is shorter than its
 *         layout
 */
bool decodeInput(const HidDescriptor &desc, const QByteArray &report,
		 quint8 *reportId, QList<quint32> *on);

/**
 * A zeroed output report with the bits of @p lamps set, ready for write(2):
 * the report id first, or 0 for an unnumbered report.
 *
 * @return Empty when the descriptor has no output report @p reportId
 */
QByteArray encodeOutput(const HidDescriptor &desc, quint8 reportId,
			const QList<quint32> &lamps);

/* The log summary of a headset's controls: for every input and then every
 * output button on the Telephony or LED page, in layout order, a blank, its
 * name and "(rel)" when it is relative. */
QString hidCapsSummary(const HidDescriptor &desc);

/* The name of a usage for logs and probes ("Telephony/Hook Switch"), or
 * "0x000b/0x0099" for one without a name. */
QString hidUsageName(quint32 usage);
