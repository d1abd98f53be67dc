/**
 * @file HidDescriptor.cpp  Parsing HID report descriptors
 */
#include "HidDescriptor.h"

#include <algorithm>

namespace {

// Parses a raw HID report descriptor into fields, buttons and report sizes. Parser::run cuts the
// bytes into items and item sends each to the main, global or local handler. Global values stay in
// force until changed or popped, while local ones collect usages for the next main item and are
// then cleared. addField joins both into one field and advances the bit offset of its report. Any
// failure leaves its reason in m_error and ends the parse without a partial result.
enum ItemType { Main = 0, Global = 1, Local = 2 };

enum MainTag { TagInput = 0x8, TagOutput = 0x9, TagCollection = 0xA,
	       TagFeature = 0xB, TagEndCollection = 0xC };

enum GlobalTag { TagUsagePage = 0x0, TagLogicalMin = 0x1, TagLogicalMax = 0x2,
		 TagReportSize = 0x7, TagReportId = 0x8, TagReportCount = 0x9,
		 TagPush = 0xA, TagPop = 0xB };

enum LocalTag { TagUsage = 0x0, TagUsageMin = 0x1, TagUsageMax = 0x2 };

/* Main item data bits. */
enum MainFlags { FlagConstant = 0x1, FlagVariable = 0x2, FlagRelative = 0x4 };

struct Globals {
	quint32 usagePage = 0;
	qint32 logicalMin = 0;
	// Kept raw with its size, because whether it is signed depends on the logical minimum in force
	// when addField runs.
	quint32 logicalMaxRaw = 0;
	int logicalMaxSize = 0;
	quint32 reportSize = 0;
	quint32 reportCount = 0;
	quint8 reportId = 0;
};

/* A usage of a local item; the page is resolved at the main item, so that
 * a Usage Page given after the usages still applies to them. */
struct LocalUsage {
	quint32 value;
	bool extended;  // four data bytes: the page is in the value
};

struct Locals {
	QList<LocalUsage> usages;
	// Waits for its Usage Maximum; a collection with no other usage takes it as its own.
	std::optional<LocalUsage> min;
	qsizetype rangeCount = 0;  // usages expanded from ranges so far
};

class Parser
{
public:
	explicit Parser(const QByteArray &raw) : m_raw(raw) {}
	std::optional<HidDescriptor> run(QString *error);

private:
	bool fail(const QString &why)
	{
		m_error = why;
		return false;
	}
	bool item(int type, int tag, quint32 data, int size);
	bool mainItem(int tag, quint32 data);
	bool globalItem(int tag, quint32 data, int size);
	bool localItem(int tag, quint32 data, int size);
	bool addField(HidReportType type, quint32 flags);
	quint32 resolve(const LocalUsage &u) const
	{
		return u.extended ? u.value : (m_g.usagePage << 16 | (u.value & 0xffff));
	}

	// Only a reference: the bytes must outlive the parser, as they do within the single expression
	// in parseDescriptor.
	const QByteArray &m_raw;
	HidDescriptor m_d;
	Globals m_g;
	QList<Globals> m_stack;
	Locals m_l;
	int m_depth = 0;
	int m_buttons = 0;
	bool m_sawReport = false;
	QMap<quint8, quint32> m_bits[3];  // running bit offset per type and id
	QString m_error;
};

// Widens by the item's data size: 0xFF in one byte is -1, but 0x00FF in two bytes is 255.
qint32 signExtend(quint32 data, int size)
{
	switch (size) {
	case 1: return qint32(qint8(data));
	case 2: return qint32(qint16(data));
	default: return qint32(data);
	}
}

std::optional<HidDescriptor> Parser::run(QString *error)
{
	auto failed = [&]() -> std::optional<HidDescriptor> {
		if (error)
			*error = m_error;
		return std::nullopt;
	};
	if (m_raw.isEmpty()) {
		fail(QStringLiteral("empty descriptor"));
		return failed();
	}
	if (m_raw.size() > HidMaxDescriptor) {
		fail(QStringLiteral("descriptor of %1 bytes").arg(m_raw.size()));
		return failed();
	}
	const auto *p = reinterpret_cast<const quint8 *>(m_raw.constData());
	const qsizetype n = m_raw.size();
	qsizetype i = 0;
	while (i < n) {
		const quint8 prefix = p[i++];
		if (prefix == 0xFE) {  // long item: no defined tags, skipped
			if (n - i < 2) {
				fail(QStringLiteral("truncated long item"));
				return failed();
			}
			// The length byte is followed by a tag byte, so two bytes are passed before the data
			// itself.
			const int len = p[i];
			i += 2;
			if (n - i < len) {
				fail(QStringLiteral("truncated long item"));
				return failed();
			}
			i += len;
			continue;
		}
		// Size code 3 stands for four bytes. The bytes 05 0B, for example, give size 1, type 1
		// (Global), tag 0 (Usage Page) and data 0x0B.
		const int size = (prefix & 3) == 3 ? 4 : prefix & 3;
		if (n - i < size) {
			fail(QStringLiteral("truncated item at byte %1").arg(i - 1));
			return failed();
		}
		// Data is little-endian: 2E 01 becomes 0x012E.
		quint32 data = 0;
		for (int k = 0; k < size; k++)
			data |= quint32(p[i + k]) << (8 * k);
		i += size;
		if (!item((prefix >> 2) & 3, prefix >> 4, data, size))
			return failed();
	}
	if (m_depth != 0) {
		fail(QStringLiteral("unclosed collection"));
		return failed();
	}
	for (int t = 0; t < 3; t++)
		for (auto it = m_bits[t].cbegin(); it != m_bits[t].cend(); ++it) {
			// Rounded up, so 9 bits take 2 bytes. The report id byte is not counted; a reader of
			// numbered reports has to add it.
			const int bytes = int((it.value() + 7) / 8);
			if (bytes > HidMaxReportBytes) {
				fail(QStringLiteral("report %1 of %2 bytes").arg(it.key()).arg(bytes));
				return failed();
			}
			if (t == int(HidReportType::Input))
				m_d.inputBytes.insert(it.key(), bytes);
			else if (t == int(HidReportType::Output))
				m_d.outputBytes.insert(it.key(), bytes);
		}
	// The first Telephony collection wins even when another page's collection comes before it;
	// otherwise the first collection counts, or 0 if there is none.
	m_d.topUsage = m_d.topLevel.isEmpty() ? 0 : m_d.topLevel.first();
	for (quint32 u : std::as_const(m_d.topLevel))
		if (u >> 16 == HidPageTelephony) {
			m_d.topUsage = u;
			break;
		}
	return m_d;
}

bool Parser::item(int type, int tag, quint32 data, int size)
{
	switch (type) {
	case Main: return mainItem(tag, data);
	case Global: return globalItem(tag, data, size);
	case Local: return localItem(tag, data, size);
	default: return true;  // reserved item type: skipped
	}
}

bool Parser::mainItem(int tag, quint32 data)
{
	bool ok = true;
	switch (tag) {
	case TagInput: ok = addField(HidReportType::Input, data); break;
	case TagOutput: ok = addField(HidReportType::Output, data); break;
	case TagFeature: ok = addField(HidReportType::Feature, data); break;
	case TagCollection:
		// Only outermost collections are recorded; nested ones just change the depth.
		if (m_depth == 0) {
			const quint32 usage = m_l.usages.isEmpty()
				? (m_l.min ? resolve(*m_l.min) : 0) : resolve(m_l.usages.first());
			m_d.topLevel.append(usage);
		}
		if (++m_depth > HidMaxDepth)
			ok = fail(QStringLiteral("collections nested too deep"));
		break;
	case TagEndCollection:
		if (m_depth == 0)
			ok = fail(QStringLiteral("end collection without collection"));
		else
			m_depth--;
		break;
	default: break;
	}
	// Without this, the usage naming a collection would also be given to the first field inside
	// it.
	m_l = Locals();  // local items last until the next main item
	return ok;
}

bool Parser::globalItem(int tag, quint32 data, int size)
{
	switch (tag) {
	case TagUsagePage: m_g.usagePage = data & 0xffff; break;
	case TagLogicalMin: m_g.logicalMin = signExtend(data, size); break;
	case TagLogicalMax:
		m_g.logicalMaxRaw = data;
		m_g.logicalMaxSize = size;
		break;
	case TagReportSize:
		if (data == 0 || data > 32)
			return fail(QStringLiteral("report size %1").arg(data));
		m_g.reportSize = data;
		break;
	case TagReportCount:
		if (data > quint32(HidMaxReportBytes) * 8)
			return fail(QStringLiteral("report count %1").arg(data));
		m_g.reportCount = data;
		break;
	case TagReportId:
		if (data == 0 || data > 0xff)
			return fail(QStringLiteral("report id %1").arg(data));
		// Earlier fields were laid out under id 0 with no id byte, which cannot be mixed with
		// numbered reports.
		if (!m_d.numbered && m_sawReport)
			return fail(QStringLiteral("report id after unnumbered reports"));
		m_d.numbered = true;
		m_g.reportId = quint8(data);
		break;
	case TagPush:
		if (m_stack.size() >= HidMaxPush)
			return fail(QStringLiteral("push too deep"));
		// Push copies the globals and leaves them in force; Pop replaces them all, including usage
		// page and report id.
		m_stack.append(m_g);
		break;
	case TagPop:
		if (m_stack.isEmpty())
			return fail(QStringLiteral("pop without push"));
		m_g = m_stack.takeLast();
		break;
	default: break;
	}
	return true;
}

bool Parser::localItem(int tag, quint32 data, int size)
{
	const LocalUsage u{data, size == 4};
	switch (tag) {
	case TagUsage:
		if (m_l.usages.size() >= HidMaxUsages)
			return fail(QStringLiteral("too many usages"));
		m_l.usages.append(u);
		break;
	case TagUsageMin: m_l.min = u; break;
	case TagUsageMax: {
		if (!m_l.min)
			return fail(QStringLiteral("usage maximum without minimum"));
		// Without an explicit page on either end, the range's usages
		// take their page at the main item like single usages do.
		const bool extended = m_l.min->extended || u.extended;
		// If either end carries a page, the other takes the current one now, and the expanded
		// usages are stored as extended so that resolve leaves them alone.
		const quint32 first = extended ? resolve(*m_l.min) : m_l.min->value & 0xffff;
		const quint32 last = extended ? resolve(u) : u.value & 0xffff;
		m_l.min.reset();
		if (last < first)
			break;  // an empty range names no usage
		// The range includes both ends, hence the + 1. The width is tested first, so a huge range
		// is refused before anything is expanded.
		if (last - first >= quint32(HidMaxUsages) ||
		    m_l.usages.size() + qsizetype(last - first) + 1 > HidMaxUsages)
			return fail(QStringLiteral("usage range too large"));
		// The end is tested inside the loop because v <= last would never turn false for a last of
		// 0xFFFFFFFF.
		for (quint32 v = first;; v++) {
			m_l.usages.append(LocalUsage{v, extended});
			if (v == last)
				break;
		}
		break;
	}
	default: break;
	}
	return true;
}

bool Parser::addField(HidReportType type, quint32 flags)
{
	m_sawReport = true;
	const int t = int(type);
	// The lookup creates the entry at 0, so a report is listed even if its only field has no bits.
	quint32 &offset = m_bits[t][m_g.reportId];
	const quint64 bits = quint64(m_g.reportSize) * m_g.reportCount;
	if (offset + bits > quint64(HidMaxReportBytes) * 8)
		return fail(QStringLiteral("report %1 too long").arg(m_g.reportId));
	HidField f;
	f.type = type;
	f.reportId = m_g.reportId;
	f.relative = flags & FlagRelative;
	f.array = !(flags & FlagVariable);
	f.bitOffset = offset;
	f.bitSize = m_g.reportSize;
	f.count = m_g.reportCount;
	f.logicalMin = m_g.logicalMin;
	// A maximum that would read negative over a non-negative minimum is
	// meant unsigned (0xFF in one byte is 255).
	f.logicalMax = m_g.logicalMin >= 0 ? qint32(m_g.logicalMaxRaw)
					   : signExtend(m_g.logicalMaxRaw, m_g.logicalMaxSize);
	// Advanced before the early returns, since padding also takes up room: after a 1-bit switch
	// and 7 constant bits, the next field starts at bit 8.
	offset += quint32(bits);
	if ((flags & FlagConstant) || bits == 0 || m_l.usages.isEmpty())
		return true;  // padding, or data no usage names
	if (type == HidReportType::Feature)
		return true;
	for (const LocalUsage &u : std::as_const(m_l.usages))
		f.usages.append(resolve(u));

	auto &fields = type == HidReportType::Input ? m_d.inputFields : m_d.outputFields;
	auto &buttons = type == HidReportType::Input ? m_d.inputButtons : m_d.outputButtons;
	if (m_d.inputFields.size() + m_d.outputFields.size() >= HidMaxFields)
		return fail(QStringLiteral("too many fields"));
	const int index = int(fields.size());
	// One-bit variable elements and the usages of arrays are buttons;
	// wider variable elements are values, which no headset control uses.
	const bool isButton = f.array || f.bitSize == 1;
	if (isButton) {
		// An array yields one button per usage, all at the field's start because its slots hold
		// selections rather than fixed bits. A variable field yields one per element, each at its
		// own bit.
		const qsizetype caps = f.array ? f.usages.size()
					       : std::min<qsizetype>(f.count, HidMaxButtons);
		if (m_buttons + caps > HidMaxButtons)
			return fail(QStringLiteral("too many buttons"));
		m_buttons += int(caps);
		for (qsizetype k = 0; k < caps; k++) {
			HidButtonCap c;
			c.reportId = f.reportId;
			c.relative = f.relative;
			c.field = index;
			if (f.array) {
				c.usage = f.usages.at(k);
				c.bitPos = f.bitOffset;
			} else {
				// When elements outnumber usages the last usage repeats: three bits with usages A
				// and B become A, B, B.
				c.usage = f.usages.at(std::min(k, f.usages.size() - 1));
				c.bitPos = f.bitOffset + quint32(k);
			}
			buttons.append(c);
		}
	}
	// Lands at the index already stored in the buttons, so nothing may be appended to this list in
	// between.
	fields.append(f);
	return true;
}

} // namespace

// The error text is written only on failure, and a null pointer is accepted.
std::optional<HidDescriptor> parseDescriptor(const QByteArray &raw, QString *error)
{
	return Parser(raw).run(error);
}
