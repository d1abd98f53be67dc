/**
 * @file tst_corebridge_format.cpp  Dates, times, durations and sizes in both
 * interface languages, in Toronto's time zone, read on a fixed clock.
 */
#include "bridge_env.h"
#include "qt_tests.h"

#include <ctime>

namespace {

// Feeds fixed moments to a CoreBridge whose language and clock are set by the test, and compares
// the text it returns. The time zone is set once before the first case, since the moments built
// here are local times. The bridge() helper stores the language, loads it and pins the clock, and
// the data tables then supply the moment, the method and the expected text. The last case leaves
// the clock alone and reads the system's.
QDateTime at(int month, int day, int h, int m)
{
	return QDateTime(QDate(2026, month, day), QTime(h, m));
}

/* Wednesday 17 June 2026, five past midnight and two in the afternoon,
 * local time (built after the time zone is set). */
QDateTime justAfterMidnight()
{
	return at(6, 17, 0, 5);
}

QDateTime afternoon()
{
	return at(6, 17, 14, 0);
}

}

class TstCoreBridgeFormat : public QObject
{
	Q_OBJECT

	std::unique_ptr<TempHome> home;

	// The language must be stored before loadLanguage() is called. The clock holds its own copy of
	// the moment, because the bridge outlives this call and its reference parameter.
	std::unique_ptr<CoreBridge> bridge(const QString &lang, const QDateTime &now)
	{
		home->setPref(QStringLiteral("ui/language"), lang);
		auto b = std::make_unique<CoreBridge>();
		b->loadLanguage();
		b->setClock([now] { return now; });
		return b;
	}

private slots:
	void initTestCase()
	{
		// Has to come before any local QDateTime is built. Qt Test runs initTestCase() ahead of
		// the data functions, so their moments are already in this zone.
		qputenv("TZ", "America/Toronto");
		tzset();
	}

	void init() { home = std::make_unique<TempHome>(); }
	void cleanup() { home.reset(); }

	void formats_data()
	{
		QTest::addColumn<QString>("lang");
		QTest::addColumn<QDateTime>("now");
		QTest::addColumn<QString>("method");
		QTest::addColumn<QDateTime>("t");
		QTest::addColumn<QString>("expected");

		// Five past midnight puts a moment only 15 minutes old on the previous date, which
		// separates rules based on elapsed time from rules based on the calendar day.
		const QDateTime n = justAfterMidnight();
		const QDateTime pm = afternoon();
		struct Row
		{
			const char *name;
			QDateTime now;
			const char *method;
			QDateTime t;
			const char *en;
			const char *fr;
		};
		// For "when", elapsed time goes before the date: 30 s gives "just now", 60 s "1 min ago",
		// 3599 s "59 min ago", and 3600 s before 14:00 the clock time 1:00 P.M. Three days away
		// gives a weekday and eight days back a full date. "time" differs across midnight: 23:50
		// read at 00:05 is "11:50 P.M.", not "15 min ago".
		const Row rows[] = {
			{"30 s ago", n, "when", n.addSecs(-30), "just now", "à l'instant"},
			{"now", n, "when", n, "just now", "à l'instant"},
			{"23:50 read at 00:05", n, "when", at(6, 16, 23, 50), "15 min ago", "il y a 15 min"},
			{"one minute", n, "when", n.addSecs(-60), "1 min ago", "il y a 1 min"},
			{"59:59 ago", n, "when", n.addSecs(-3599), "59 min ago", "il y a 59 min"},
			{"one hour ago today", pm, "when", pm.addSecs(-3600), "1:00 P.M.", "13 h 00"},
			{"5 min ahead", pm, "when", pm.addSecs(300), "2:05 P.M.", "14 h 05"},
			{"yesterday", n, "when", at(6, 16, 10, 0), "yesterday, 10:00 A.M.", "hier, 10 h 00"},
			{"three days back", n, "when", at(6, 14, 9, 0), "Sunday, 9:00 A.M.", "dimanche, 09 h 00"},
			{"eight days back", n, "when", at(6, 9, 9, 0), "2026-06-09, 9:00 A.M.", "2026-06-09, 09 h 00"},
			{"three days ahead", n, "when", at(6, 20, 9, 0), "Saturday, 9:00 A.M.", "samedi, 09 h 00"},
			{"day of 23:50 read at 00:05", n, "day", at(6, 16, 23, 50), "Yesterday", "Hier"},
			{"day today", n, "day", n, "Today", "Aujourd'hui"},
			{"day this year", n, "day", at(6, 9, 9, 0), "Tuesday 9 June", "mardi 9 juin"},
			{"day last year", n, "day", QDateTime(QDate(2025, 12, 31), QTime(9, 0)), "Wednesday 31 December 2025",
			 "mercredi 31 décembre 2025"},
			{"time today", pm, "time", pm.addSecs(-600), "10 min ago", "il y a 10 min"},
			{"time yesterday", n, "time", at(6, 16, 23, 50), "11:50 P.M.", "23 h 50"},
			{"until later today", n, "until", at(6, 17, 18, 30), "6:30 P.M.", "18 h 30"},
			{"until tomorrow", n, "until", at(6, 18, 9, 0), "tomorrow, 9:00 A.M.", "demain, 09 h 00"},
			{"until in ten days", n, "until", at(6, 27, 9, 0), "2026-06-27, 9:00 A.M.", "2026-06-27, 09 h 00"},
			{"until in three days", n, "until", at(6, 20, 9, 0), "Saturday, 9:00 A.M.", "samedi, 09 h 00"},
			{"until in the past", n, "until", at(6, 15, 9, 0), "Monday, 9:00 A.M.", "lundi, 09 h 00"},
		};
		// Each row becomes two cases, one per language, with the language in front of its name so
		// that a failure shows which one broke. The texts are decoded as UTF-8 for the French
		// accents.
		for (const Row &r : rows) {
			QTest::addRow("en %s", r.name) << "en" << r.now << r.method << r.t << QString::fromUtf8(r.en);
			QTest::addRow("fr %s", r.name) << "fr" << r.now << r.method << r.t << QString::fromUtf8(r.fr);
		}
	}

	void formats()
	{
		QFETCH(QString, lang);
		QFETCH(QDateTime, now);
		QFETCH(QString, method);
		QFETCH(QDateTime, t);
		QFETCH(QString, expected);
		const auto b = bridge(lang, now);
		// Confirms that the language was really loaded, so that a wrong text below can be blamed
		// on the formatting.
		QCOMPARE(b->language(), lang);
		/* Fractions of a second are cut off. */
		const double sec = double(t.toSecsSinceEpoch()) + 0.75;
		QString got;
		// A method name other than the three tested here falls through to formatUntil(), so a
		// misspelt name in the table would run that method.
		if (method == QLatin1String("when"))
			got = b->formatWhen(sec, lang);
		else if (method == QLatin1String("day"))
			got = b->formatDay(sec, lang);
		else if (method == QLatin1String("time"))
			got = b->formatTime(sec, lang);
		else
			got = b->formatUntil(sec, lang);
		QCOMPARE(got, expected);
	}

	void durations_data()
	{
		QTest::addColumn<int>("seconds");
		QTest::addColumn<QString>("expected");
		// A negative duration is shown as zero, without a minus sign.
		QTest::newRow("negative") << -5 << "0:00";
		QTest::newRow("zero") << 0 << "0:00";
		QTest::newRow("65") << 65 << "1:05";
		QTest::newRow("3599") << 3599 << "59:59";
		// 3605 s is 1 h, 0 min and 5 s. Minutes get two digits once there is an hour in front of
		// them, while 65 s stays "1:05".
		QTest::newRow("3605") << 3605 << "1:00:05";
		QTest::newRow("7200") << 7200 << "2:00:00";
		QTest::newRow("36061") << 36061 << "10:01:01";
	}

	void durations()
	{
		QFETCH(int, seconds);
		QFETCH(QString, expected);
		// Durations read the same in both languages, so one expected text serves for the two.
		for (const char *lang : {"en", "fr"})
			QCOMPARE(bridge(QLatin1String(lang), afternoon())->formatDuration(seconds), expected);
	}

	void sizes()
	{
		const auto en = bridge(QStringLiteral("en"), afternoon());
		// Units step by 1024: 1536 / 1024 = 1.5. The fraction of a byte in the next check doesn't
		// change the rounded result.
		QCOMPARE(en->formatSize(1536), QStringLiteral("1.5 kB"));
		QCOMPARE(en->formatSize(1536.9), QStringLiteral("1.5 kB"));
		QCOMPARE(en->formatSize(10 * 1024 * 1024), QStringLiteral("10.0 MB"));
		// just below a unit: 1.0 of the next one, never "1,024.0" of this
		QCOMPARE(en->formatSize(1048575), QStringLiteral("1.0 MB"));
		QCOMPARE(en->formatSize(1024.0 * 1024 * 1024 - 1), QStringLiteral("1.0 GB"));
		// The counterpart to the two checks above: 1,023.9 still rounds to less than 1,024, so it
		// stays in kB.
		QCOMPARE(en->formatSize(1023.9 * 1024), QStringLiteral("1,023.9 kB"));
		// Plain bytes have no decimal, but the thousands are still grouped.
		QCOMPARE(en->formatSize(1023), QStringLiteral("1,023 bytes"));
		// French changes both the unit names and the decimal sign, which is a comma.
		const auto fr = bridge(QStringLiteral("fr"), afternoon());
		QCOMPARE(fr->formatSize(1536), QStringLiteral("1,5 ko"));
		QCOMPARE(fr->formatSize(1048575), QStringLiteral("1,0 Mo"));
	}

	void systemClockWithoutASeam()
	{
		home->setPref(QStringLiteral("ui/language"), QStringLiteral("en"));
		CoreBridge b;
		b.loadLanguage();
		// Read once, so both ages start from the same second. 125 s is 2 min 5 s, which leaves 55
		// s before a slow run would tip the text to 3 minutes.
		const double now = double(QDateTime::currentSecsSinceEpoch());
		QCOMPARE(b.formatWhen(now - 5), QStringLiteral("just now"));
		QCOMPARE(b.formatWhen(now - 125), QStringLiteral("2 min ago"));
	}
};

QTTESTS_MAIN(TstCoreBridgeFormat)
#include "tst_corebridge_format.moc"
