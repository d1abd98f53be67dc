/**
 * @file tst_hiddescriptor.cpp  The report-descriptor parser over hand-written
 * telephony headset descriptors: what it keeps, the bit layout it finds, the
 * input reports it decodes, the output reports it builds and the device data
 * it refuses.
 */
#include "headsets/HidDescriptor.h"
#include "qt_tests.h"

#include <QtTest>

namespace {

/* "05 0B 09 05" to bytes. */
QByteArray hex(const char *text)
{
	return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

/* Absolute Hook Switch and relative Phone Mute in report 2, with the
 * Off-Hook and Mute lamps in output report 2. */
const char *const numberedHeadset =
	"05 0B 09 05 A1 01"        // Telephony / Headset, application
	"85 02 15 00 25 01"        // report 2, logical 0..1
	"09 20 75 01 95 01 81 02"  // Hook Switch, 1 bit, Data Var Abs
	"09 2F 81 06"              // Phone Mute, Data Var Rel
	"75 06 95 01 81 03"        // 6 bits of padding
	"05 08 09 17 09 09"        // LED: Off-Hook, Mute
	"75 01 95 02 91 02"        // 2 bits, Output Data Var Abs
	"75 06 95 01 91 03"        // padding
	"C0";

/* The same headset without report ids. */
const char *const unnumberedHeadset =
	"05 0B 09 05 A1 01 15 00 25 01"
	"09 20 75 01 95 01 81 02 09 2F 81 06 75 06 95 01 81 03"
	"05 08 09 17 09 09 75 01 95 02 91 02 75 06 95 01 91 03"
	"C0";

/* Telephony collection with Flash only. */
const char *const flashOnly =
	"05 0B 09 05 A1 01 15 00 25 01 09 21 75 01 95 01 81 02"
	"75 07 95 01 81 03 C0";

/* Volume keys only. */
const char *const consumerOnly =
	"05 0C 09 01 A1 01 15 00 25 01 09 E9 09 EA 75 01 95 02 81 02"
	"75 06 95 01 81 03 C0";

/* An array of two one-byte slots naming Telephony 0x20..0x2F (values 1..16),
 * in report 1. */
const char *const arrayHeadset =
	"05 0B 09 05 A1 01 85 01 15 01 25 10 19 20 29 2F 75 08 95 02 81 00 C0";

/* A Consumer collection in report 1, then the Telephony one in report 3
 * with Ring, Off-Hook and Hold lamps in one output byte after padding. */
const char *const composite =
	"05 0C 09 01 A1 01 85 01 15 00 25 01 09 E9 09 EA 75 01 95 02 81 02"
	"75 06 95 01 81 03 C0"
	"05 0B 09 05 A1 01 85 03 09 20 09 21 09 2F 75 01 95 03 81 02"
	"75 05 95 01 81 01"
	"75 03 95 01 91 01"        // 3 bits of constant output
	"05 08 09 18 09 17 09 20 75 01 95 03 91 22"
	"75 02 95 01 91 01 C0";

using Caps = QList<HidButtonCap>;

QString describe(const Caps &caps)
{
	QStringList out;
	for (const HidButtonCap &c : caps)
		out << QStringLiteral("%1:%2%3@%4").arg(c.reportId).arg(hidUsageName(c.usage))
				.arg(c.relative ? QStringLiteral("(rel)") : QString()).arg(c.bitPos);
	return out.join(QLatin1Char(' '));
}

} // namespace

class TstHidDescriptor : public QObject
{
	Q_OBJECT

private slots:
	/* Each row: a descriptor, its top-level usage, whether it is kept (a
	 * Telephony collection with call buttons), its numbering and its input
	 * and output buttons as "id:name(rel)@bit". */
	void layout_data()
	{
		QTest::addColumn<QByteArray>("raw");
		QTest::addColumn<QString>("top");
		QTest::addColumn<bool>("kept");
		QTest::addColumn<bool>("numbered");
		QTest::addColumn<QString>("inputs");
		QTest::addColumn<QString>("outputs");

		QTest::newRow("numbered") << hex(numberedHeadset) << "Telephony/Headset" << true << true
			<< "2:Telephony/Hook Switch@0 2:Telephony/Phone Mute(rel)@1"
			<< "2:LED/Off-Hook@0 2:LED/Mute@1";
		QTest::newRow("unnumbered") << hex(unnumberedHeadset) << "Telephony/Headset" << true << false
			<< "0:Telephony/Hook Switch@0 0:Telephony/Phone Mute(rel)@1"
			<< "0:LED/Off-Hook@0 0:LED/Mute@1";
		QTest::newRow("flash only") << hex(flashOnly) << "Telephony/Headset" << false << false
			<< "0:Telephony/Flash@0" << "";
		QTest::newRow("consumer only") << hex(consumerOnly) << "Consumer/Consumer Control" << false
			<< false << "0:Consumer/Volume Up@0 0:Consumer/Volume Down@1" << "";
		QTest::newRow("composite") << hex(composite) << "Telephony/Headset" << true << true
			<< "1:Consumer/Volume Up@0 1:Consumer/Volume Down@1 3:Telephony/Hook Switch@0 "
			   "3:Telephony/Flash@1 3:Telephony/Phone Mute@2"
			<< "3:LED/Ring@3 3:LED/Off-Hook@4 3:LED/Hold@5";
		// A usage page given after the usages of its main item still applies.
		QTest::newRow("late usage page")
			<< hex("05 0B 09 05 A1 01 05 08 09 20 05 0B 15 00 25 01 75 01 95 01 81 02"
			       "75 07 81 03 C0")
			<< "Telephony/Headset" << true << false << "0:Telephony/Hook Switch@0" << "";
		QTest::newRow("late usage page, range")
			<< hex("05 0B 09 05 A1 01 05 08 19 20 29 21 05 0B 15 00 25 01 75 01 95 02 81 02"
			       "75 06 81 03 C0")
			<< "Telephony/Headset" << true << false
			<< "0:Telephony/Hook Switch@0 0:Telephony/Flash@1" << "";
		// One usage for several one-bit elements: the last usage repeats.
		QTest::newRow("repeated usage")
			<< hex("05 0B 09 05 A1 01 15 00 25 01 09 21 09 2F 75 01 95 03 81 02 75 05 81 03 C0")
			<< "Telephony/Headset" << true << false
			<< "0:Telephony/Flash@0 0:Telephony/Phone Mute@1 0:Telephony/Phone Mute@2" << "";
		// Push keeps report 4's globals while a long item passes unread.
		QTest::newRow("push pop long item")
			<< hex("05 0B 09 05 A1 01 85 04 15 00 25 01 75 01 95 01 A4 75 07 81 03 B4"
			       "FE 02 10 AA BB 09 2F 81 02 C0")
			<< "Telephony/Headset" << true << true << "4:Telephony/Phone Mute@7" << "";
	}

	void layout()
	{
		QFETCH(QByteArray, raw);
		QString error;
		const auto d = parseDescriptor(raw, &error);
		QVERIFY2(d, qPrintable(error));
		QTEST(hidUsageName(d->topUsage), "top");
		QTEST(d->isTelephony() && d->hasCallButtons(), "kept");
		QTEST(d->numbered, "numbered");
		QTEST(describe(d->inputButtons), "inputs");
		QTEST(describe(d->outputButtons), "outputs");
	}

	/* The array field: caps for every usage of its range, not one per slot. */
	void arrayField()
	{
		const auto d = parseDescriptor(hex(arrayHeadset));
		QVERIFY(d);
		QCOMPARE(d->inputButtons.size(), 16);
		QVERIFY(d->hasInput(HidHookSwitch) && d->hasInput(HidPhoneMute));
		QCOMPARE(d->inputFields.size(), 1);
		QVERIFY(d->inputFields.first().array);
		QCOMPARE(d->inputBytes.value(1), 2);
	}

	/* Each row: a descriptor, a raw input report as hidraw gives it, the
	 * report id and Telephony usages on, or "refused". */
	void decode_data()
	{
		QTest::addColumn<QByteArray>("raw");
		QTest::addColumn<QByteArray>("report");
		QTest::addColumn<QString>("expected");

		const QByteArray num = hex(numberedHeadset), unnum = hex(unnumberedHeadset);
		QTest::newRow("numbered hook") << num << hex("02 01") << "2: Telephony/Hook Switch";
		QTest::newRow("numbered mute") << num << hex("02 02") << "2: Telephony/Phone Mute";
		QTest::newRow("numbered both") << num << hex("02 03")
			<< "2: Telephony/Hook Switch Telephony/Phone Mute";
		QTest::newRow("numbered none, padding set") << num << hex("02 FC") << "2:";
		QTest::newRow("numbered short") << num << hex("02") << "refused";
		QTest::newRow("numbered unknown id") << num << hex("05 01") << "refused";
		QTest::newRow("numbered empty") << num << QByteArray() << "refused";
		// Without ids the first byte is data, not an id.
		QTest::newRow("unnumbered hook") << unnum << hex("01") << "0: Telephony/Hook Switch";
		QTest::newRow("unnumbered mute") << unnum << hex("02") << "0: Telephony/Phone Mute";
		QTest::newRow("unnumbered empty") << unnum << QByteArray() << "refused";
		const QByteArray arr = hex(arrayHeadset);
		QTest::newRow("array two") << arr << hex("01 01 10")
			<< "1: Telephony/Hook Switch Telephony/Phone Mute";
		QTest::newRow("array flash") << arr << hex("01 00 02") << "1: Telephony/Flash";
		QTest::newRow("array idle") << arr << hex("01 00 00") << "1:";
		QTest::newRow("array out of range") << arr << hex("01 11 FF") << "1:";
		const QByteArray comp = hex(composite);
		QTest::newRow("composite consumer") << comp << hex("01 03") << "1:";
		QTest::newRow("composite flash") << comp << hex("03 02") << "3: Telephony/Flash";
	}

	void decode()
	{
		QFETCH(QByteArray, raw);
		QFETCH(QByteArray, report);
		const auto d = parseDescriptor(raw);
		QVERIFY(d);
		quint8 id = 0xEE;
		QList<quint32> on;
		QString got = QStringLiteral("refused");
		if (decodeInput(*d, report, &id, &on)) {
			got = QString::number(id) + QLatin1Char(':');
			for (quint32 u : on)
				got += QLatin1Char(' ') + hidUsageName(u);
		}
		QTEST(got, "expected");
	}

	/* Each row: a descriptor, the output report id, the lamps, the bytes
	 * to write (empty when there is no such output report). */
	void encode_data()
	{
		QTest::addColumn<QByteArray>("raw");
		QTest::addColumn<int>("reportId");
		QTest::addColumn<QList<quint32>>("lamps");
		QTest::addColumn<QByteArray>("expected");

		const QByteArray num = hex(numberedHeadset), unnum = hex(unnumberedHeadset);
		QTest::newRow("numbered off-hook") << num << 2 << QList<quint32>{HidLedOffHook} << hex("02 01");
		QTest::newRow("numbered both") << num << 2 << QList<quint32>{HidLedMute, HidLedOffHook}
			<< hex("02 03");
		QTest::newRow("numbered all off") << num << 2 << QList<quint32>{} << hex("02 00");
		// Lamps the headset lacks are left out, not misplaced.
		QTest::newRow("numbered ring hold absent") << num << 2
			<< QList<quint32>{HidLedRing, HidLedHold, HidLedMute} << hex("02 02");
		QTest::newRow("numbered unknown id") << num << 3 << QList<quint32>{HidLedMute} << QByteArray();
		QTest::newRow("unnumbered leading zero") << unnum << 0 << QList<quint32>{HidLedMute}
			<< hex("00 02");
		QTest::newRow("composite after padding") << hex(composite) << 3
			<< QList<quint32>{HidLedRing, HidLedHold} << hex("03 28");
		QTest::newRow("no outputs") << hex(flashOnly) << 0 << QList<quint32>{HidLedMute} << QByteArray();
	}

	void encode()
	{
		QFETCH(QByteArray, raw);
		QFETCH(int, reportId);
		QFETCH(QList<quint32>, lamps);
		const auto d = parseDescriptor(raw);
		QVERIFY(d);
		QTEST(encodeOutput(*d, quint8(reportId), lamps), "expected");
	}

	/* Device data that breaks the item grammar or a bound is refused. */
	void refused_data()
	{
		QTest::addColumn<QByteArray>("raw");

		QTest::newRow("empty") << QByteArray();
		QTest::newRow("truncated item") << hex("05 0B 09");
		QTest::newRow("truncated long item") << hex("05 0B FE 05 10 AA");
		QTest::newRow("end without collection") << hex("C0");
		QTest::newRow("unclosed collection") << hex("05 0B 09 05 A1 01");
		QTest::newRow("too large") << QByteArray(HidMaxDescriptor + 1, '\0');
		QTest::newRow("huge usage range") << hex("05 0B A1 01 19 00 2A FF FF 75 01 95 01 81 00 C0");
		QTest::newRow("extended range") << hex("A1 01 1B 00 00 0B 00 2B FF FF 0B 00 81 00 C0");
		QTest::newRow("maximum without minimum") << hex("05 0B A1 01 29 20 C0");
		QTest::newRow("pop without push") << hex("B4");
		QTest::newRow("report id zero") << hex("85 00");
		QTest::newRow("report size 33") << hex("75 21");
		QTest::newRow("report too long") << hex("A1 01 09 20 75 20 96 01 04 81 02 C0");
		QTest::newRow("id after unnumbered")
			<< hex("05 0B A1 01 09 20 75 01 95 01 81 02 85 01 09 2F 81 02 C0");
		QByteArray deep, pushes;
		for (int i = 0; i <= HidMaxDepth; i++)
			deep += hex("A1 00");
		for (int i = 0; i <= HidMaxDepth; i++)
			deep += hex("C0");
		QTest::newRow("nested too deep") << deep;
		for (int i = 0; i <= HidMaxPush; i++)
			pushes += hex("A4");
		QTest::newRow("push too deep") << pushes;
	}

	void refused()
	{
		QFETCH(QByteArray, raw);
		QString error;
		QVERIFY(!parseDescriptor(raw, &error));
		QVERIFY(!error.isEmpty());
	}

	/* Limits hold exactly at their bound. */
	void atBounds()
	{
		QByteArray deep;
		for (int i = 0; i < HidMaxDepth; i++)
			deep += hex("A1 00");
		for (int i = 0; i < HidMaxDepth; i++)
			deep += hex("C0");
		QVERIFY(parseDescriptor(deep));
		QByteArray pad = hex(numberedHeadset);
		pad += QByteArray(HidMaxDescriptor - pad.size(), '\0');  // reserved main items
		QVERIFY(parseDescriptor(pad));
		const auto range = parseDescriptor(hex("05 0B A1 01 15 00 26 FF 03 1A 00 00 2A FF 03"
						       "75 10 95 01 81 00 C0"));
		QVERIFY(range);
		QCOMPARE(range->inputButtons.size(), HidMaxUsages);
		QCOMPARE(range->inputFields.first().logicalMax, 0x3FF);
	}

	/* The controls named in the log: Telephony and LED only. */
	void summary_data()
	{
		QTest::addColumn<QByteArray>("raw");
		QTest::addColumn<QString>("expected");
		QTest::newRow("numbered") << hex(numberedHeadset)
			<< " Telephony/Hook Switch Telephony/Phone Mute(rel) LED/Off-Hook LED/Mute";
		QTest::newRow("composite") << hex(composite)
			<< " Telephony/Hook Switch Telephony/Flash Telephony/Phone Mute LED/Ring LED/Off-Hook LED/Hold";
		QTest::newRow("consumer only") << hex(consumerOnly) << "";
	}

	void summary()
	{
		QFETCH(QByteArray, raw);
		const auto d = parseDescriptor(raw);
		QVERIFY(d);
		QTEST(hidCapsSummary(*d), "expected");
	}

	void usageNames_data()
	{
		QTest::addColumn<quint32>("usage");
		QTest::addColumn<QString>("name");
		QTest::newRow("hook") << quint32(0x000B0020) << "Telephony/Hook Switch";
		QTest::newRow("microphone") << quint32(0x00080021) << "LED/Microphone";
		QTest::newRow("volume down") << quint32(0x000C00EA) << "Consumer/Volume Down";
		QTest::newRow("unnamed") << quint32(0x000B0099) << "0x000b/0x0099";
		QTest::newRow("wide") << quint32(0xFF00ABCD) << "0xff00/0xabcd";
	}

	void usageNames()
	{
		QFETCH(quint32, usage);
		QTEST(hidUsageName(usage), "name");
	}
};

QTTESTS_GUILESS_MAIN(TstHidDescriptor)
#include "tst_hiddescriptor.moc"
