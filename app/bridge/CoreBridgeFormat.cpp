/**
 * @file CoreBridgeFormat.cpp  Dates, times, durations and sizes in the
 * interface language
 *
 * Times are Unix seconds shown in the local time zone. The last argument of
 * the formatters only makes QML bindings follow the language.
 */
#include <limits>
#include "CoreBridge.h"

namespace {

QDateTime localTime(double epochSec)
{
	return QDateTime::fromSecsSinceEpoch(qint64(epochSec));
}

/*
 * A time @p days away from today (either way): its time of day today,
 * @p nextDay (with the time) one day away, the short date seven or more days
 * away, else the weekday.
 */
QString dayAndTime(const QLocale &loc, const QDateTime &t, qint64 days, const QString &nextDay)
{
	const QString time = loc.toString(t.time(), QLocale::ShortFormat);
	if (days == 0)
		return time;
	if (days == 1)
		return nextDay.arg(time);
	if (days >= 7)
		return loc.toString(t.date(), QLocale::ShortFormat) + QStringLiteral(", ") + time;
	return loc.toString(t.date(), QStringLiteral("dddd")) + QStringLiteral(", ") + time;
}

}

QString CoreBridge::formatDay(double epochSec, const QString &lang) const
{
	Q_UNUSED(lang);
	const QDate day = localTime(epochSec).date();
	const QDate today = now().date();
	if (day == today)
		return tr("Today");
	if (day == today.addDays(-1))
		return tr("Yesterday");
	return uiLocale().toString(day, day.year() == today.year() ? QStringLiteral("dddd d MMMM")
								   : QStringLiteral("dddd d MMMM yyyy"));
}

QString CoreBridge::formatTime(double epochSec, const QString &lang) const
{
	const QDateTime t = localTime(epochSec);
	if (t.date() == now().date())
		return formatWhen(epochSec, lang);
	return uiLocale().toString(t.time(), QLocale::ShortFormat);
}

QString CoreBridge::formatWhen(double epochSec, const QString &lang) const
{
	Q_UNUSED(lang);
	const QDateTime current = now();
	const QDateTime t = localTime(epochSec);
	const qint64 s = current.toSecsSinceEpoch() - t.toSecsSinceEpoch();
	if (s >= 0 && s <= 59)
		return tr("just now");
	if (s >= 60 && s <= 3599)
		return tr("%n min ago", nullptr, int(s / 60));
	return dayAndTime(uiLocale(), t, t.date().daysTo(current.date()), tr("yesterday, %1"));
}

QString CoreBridge::formatUntil(double epochSec, const QString &lang) const
{
	Q_UNUSED(lang);
	const QDateTime t = localTime(epochSec);
	return dayAndTime(uiLocale(), t, now().date().daysTo(t.date()), tr("tomorrow, %1"));
}

double CoreBridge::nowMs() const
{
	return double(now().toMSecsSinceEpoch());
}

void CoreBridge::setTestClock(const QString &epochSec)
{
	if (!probing())
		return;
	bool ok = false;
	const qint64 sec = epochSec.toLongLong(&ok);
	if (ok)
		setClock([sec] { return QDateTime::fromSecsSinceEpoch(sec); });
	else
		setClock({});
	emit clockChanged();
}

QString CoreBridge::formatDuration(int seconds, const QString &lang) const
{
	Q_UNUSED(lang);
	const int n = qMax(seconds, 0);
	const int h = n / 3600;
	const int m = (n - 3600 * h) / 60;
	const int s = n % 60;
	const auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
	if (h > 0)
		return QStringLiteral("%1:%2:%3").arg(h).arg(two(m), two(s));
	return QStringLiteral("%1:%2").arg(m).arg(two(s));
}

QString CoreBridge::formatSize(double bytes) const
{
	const QLocale loc(m_language == QLatin1String("en") ? QStringLiteral("en_CA") : QStringLiteral("fr_CA"));
	qint64 n = qint64(bytes);
	/* A count just below a unit would round up to "1,024.0" of the one
	 * under it: it is shown as 1.0 of the next. */
	qint64 unit = 1024;
	while (unit <= n / 1024)
		unit *= 1024;
	if (n >= unit && unit <= std::numeric_limits<qint64>::max() / 1024 &&
	    double(n) / double(unit) >= 1023.95)
		n = unit * 1024;
	return loc.formattedDataSize(n, 1, QLocale::DataSizeTraditionalFormat);
}
