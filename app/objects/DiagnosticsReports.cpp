/**
 * @file DiagnosticsReports.cpp  Support reports, the audio-quality report,
 * the logs a notice asks for, and the folder openers
 *
 * The core writes each bundle ("diag.report") and uploads it ("prov.report");
 * this side decides what goes in, where it is written and what the user sees.
 */
#include "Diagnostics.h"
#include "bridge/Keys.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>

namespace {

// Collects logs, system facts and test results into a bundle for three senders: the support
// report, the audio report and the logs for a notice. Each sends "diag.report" with its own output
// file, and when the bundle is written its reply handler calls upload() with a tag.
// onReportEvent() uses that tag to tell whose upload has ended. A support report that can't be
// uploaded is saved as an archive instead and ends with the first reply. m_reportState follows the
// support report, and m_noticeLogsSending holds the notice under way.
const QString kTag = QStringLiteral("tag");
using keys::kOk;

bool okOf(const QJsonObject &o)
{
	// A missing field reads as false, so a reply without it counts as a failure.
	return o.value(kOk).toBool();
}

/* The archive's path in @p folder: a report saved earlier in the same
 * minute keeps its file, the next one gets "-2", "-3", … before ".zip". */
QString freeArchiveName(const QString &folder, const QString &minute)
{
	const QString base = folder + QStringLiteral("/orkiv-rapport-") + minute;
	QString path = base + QStringLiteral(".zip");
	for (int n = 2; QFileInfo::exists(path); ++n)
		path = base + QStringLiteral("-%1.zip").arg(n);
	return path;
}

}

// Looks for a fixed set of names and returns only those that exist, so older numbered logs may be
// absent. Without a core the list is empty.
QStringList Diagnostics::logFiles() const
{
	static const char *const names[] = {"orkiv.log", "orkiv.log.1", "core.log", "core.log.1",
					    "core.log.2", "sip-trace.log", "sip-trace.log.1"};
	QStringList out;
	if (!m_core)
		return out;
	const QString folder = m_core->dataDir() + QStringLiteral("/logs");
	for (const char *name : names) {
		const QString path = folder + QLatin1Char('/') + QLatin1String(name);
		if (QFileInfo::exists(path))
			out.append(path);
	}
	return out;
}

QJsonObject Diagnostics::reportInfo() const
{
	QJsonObject info;
	if (!m_core)
		return info;
	info.insert(QStringLiteral("app_version"), m_core->appVersion());
	info.insert(QStringLiteral("os"), QSysInfo::prettyProductName());
	info.insert(QStringLiteral("kernel"), QSysInfo::kernelType() + QLatin1Char(' ') + QSysInfo::kernelVersion());
	info.insert(QStringLiteral("cpu"), QSysInfo::currentCpuArchitecture());
	info.insert(QStringLiteral("qt"), QString::fromLatin1(qVersion()));
	info.insert(QStringLiteral("language"), m_core->language());
	info.insert(QStringLiteral("mode"), m_core->mode());
	info.insert(QStringLiteral("provisioning"), m_core->provState());
	info.insert(QStringLiteral("device_id"), m_core->deviceId());

	QJsonArray lines;
	for (const QJsonObject &row : m_core->accounts()->rows()) {
		QJsonObject line;
		// Each pair is the name in the report, then the name in the account row. Only these three
		// fields are copied; the row's "aor", for one, stays out.
		const std::pair<const char *, const char *> keys[] = {
			{"line", "label"}, {"state", "state"}, {"reason", "reason"}};
		for (const auto &[to, from] : keys) {
			const QJsonValue v = row.value(QLatin1String(from));
			// Absent and null values are left out of the line. A row with none of the fields still
			// adds an empty object, so the count of lines matches the accounts.
			if (!v.isUndefined() && !v.isNull())
				line.insert(QLatin1String(to), v);
		}
		lines.append(line);
	}
	info.insert(QStringLiteral("lines"), lines);
	info.insert(QStringLiteral("audio"),
		    QJsonObject::fromVariantMap(m_core->audioDevices().value(QStringLiteral("selected")).toMap()));

	QJsonArray network;
	// Takes the raw status and result, not the translated text of stepView(). A report made during
	// a test shows steps as "running".
	for (const Step &step : m_steps) {
		network.append(QJsonObject{{QStringLiteral("id"), step.id},
					   {QStringLiteral("status"), step.status},
					   {QStringLiteral("result"), step.result}});
	}
	info.insert(QStringLiteral("network_test"), network);
	info.insert(QStringLiteral("quality_test"), m_quality);
	info.insert(QStringLiteral("created"), m_core->now().toString(Qt::ISODate));
	return info;
}

// One line per step, such as "[running] Audio path (UDP) Testing…". The status is the raw word,
// while title and detail come translated from stepView().
QString Diagnostics::reportSummary() const
{
	QStringList lines;
	for (const Step &step : m_steps) {
		const QVariantMap v = stepView(step);
		// The three values go into one arg() call, which fills them in a single pass. With chained
		// calls, a "%2" inside a line's label would be taken for a place marker.
		lines.append(QStringLiteral("[%1] %2 %3")
				     .arg(step.status, v.value(QStringLiteral("title")).toString(),
					  v.value(QStringLiteral("detail")).toString()));
	}
	// A quality result without "mos" adds no line.
	if (m_quality.contains(QStringLiteral("mos"))) {
		const auto num = [this](const char *key) {
			return QString::number(m_quality.value(QLatin1String(key)).toDouble());
		};
		lines.append(QStringLiteral("quality: MOS %1 rtt %2 ms loss %3% jitter %4 ms")
				     .arg(num("mos"))
				     .arg(qint64(m_quality.value(QStringLiteral("rtt_ms")).toDouble()))
				     .arg(num("loss_pct"), num("jitter_ms")));
	}
	return lines.join(QLatin1Char('\n'));
}

/* Hand a written bundle to the core's upload */
void Diagnostics::upload(const QString &gz, const QString &note, const QString &summary, const QString &tag,
			 CoreBridge::ReplyHandler handler)
{
	// Needs a core, which the callers' reply handlers rely on too. The tag is what onReportEvent()
	// later sorts by, and the handler only learns whether the command was accepted.
	const QJsonObject args{{QStringLiteral("file"), gz},
			       {QStringLiteral("note"), note},
			       {QStringLiteral("summary"), summary},
			       {QStringLiteral("app_version"), m_core->appVersion()},
			       {kTag, tag}};
	m_core->sendCommand(QStringLiteral("prov.report"), args, std::move(handler));
}

/* The support report */

void Diagnostics::sendReport(const QString &note)
{
	if (!m_core)
		return;
	const QStringList files = logFiles();
	// The previous report's reference and path go first, so openReportFolder() can't open the
	// folder of an older archive while this report is being made.
	m_reportRef.clear();
	m_reportPath.clear();
	m_reportState = QStringLiteral("working");
	emit reportChanged();

	const QString trimmed = note.trimmed();
	QJsonObject info = reportInfo();
	if (!trimmed.isEmpty())
		info.insert(QStringLiteral("note"), trimmed);

	QJsonObject args{{QStringLiteral("files"), QJsonArray::fromStringList(files)}, {QStringLiteral("info"), info}};
	// Uploading needs a managed device whose provisioning is active. Otherwise the bundle becomes
	// an archive in the downloads folder, or in the home folder when the system names no such
	// place.
	if (m_core->mode() == QLatin1String("managed") && m_core->provState() == QLatin1String("active")) {
		const QString gz = m_core->dataDir() + QStringLiteral("/report.gz");
		args.insert(QStringLiteral("gz"), gz);
		m_core->sendCommand(QStringLiteral("diag.report"), args, [this, gz, trimmed](const QJsonObject &reply) {
			onReportBundle(reply, gz, trimmed);
		});
		return;
	}

	QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
	if (folder.isEmpty())
		folder = QDir::homePath();
	(void)QDir().mkpath(folder);
	const QString zip = freeArchiveName(folder, m_core->now().toString(QStringLiteral("yyyyMMdd-HHmm")));
	args.insert(QStringLiteral("zip"), zip);
	m_core->sendCommand(QStringLiteral("diag.report"), args, [this, zip](const QJsonObject &reply) {
		// The path is set before reportDone() emits reportChanged(), so whoever reacts to the
		// signal already finds it.
		if (okOf(reply))
			m_reportPath = zip;
		reportDone(okOf(reply) ? QStringLiteral("saved") : QStringLiteral("failed"));
	});
}

// A written bundle is only half the way: the state stays "working" until onReportEvent() brings
// the outcome. Only a failed bundle or a refused upload ends the report here.
void Diagnostics::onReportBundle(const QJsonObject &reply, const QString &gz, const QString &note)
{
	if (!okOf(reply)) {
		reportDone(QStringLiteral("failed"));
		return;
	}
	// The summary is built now, after the bundle, so it can show a network test further along than
	// the one inside the bundle.
	upload(gz, note, reportSummary(), QStringLiteral("support"), [this](const QJsonObject &res) {
		if (!okOf(res))
			reportDone(QStringLiteral("failed"));
	});
}

void Diagnostics::reportDone(const QString &state)
{
	m_reportState = state;
	emit reportChanged();
}

/* The audio-quality report: nothing is shown unless it was sent */

void Diagnostics::sendAudioReport(const QString &summary)
{
	if (!m_core || !m_core->canReportAudio())
		return;
	QJsonObject info = reportInfo();
	info.insert(QStringLiteral("note"), QStringLiteral("poor audio"));
	const QString gz = m_core->dataDir() + QStringLiteral("/audio-report.gz");
	const QJsonObject args{{QStringLiteral("files"), QJsonArray::fromStringList(logFiles())},
			       {QStringLiteral("info"), info},
			       {QStringLiteral("gz"), gz}};
	m_core->sendCommand(QStringLiteral("diag.report"), args, [this, gz, summary](const QJsonObject &reply) {
		onAudioBundle(reply, gz, summary);
	});
}

void Diagnostics::onAudioBundle(const QJsonObject &reply, const QString &gz, const QString &summary)
{
	// Fails silently, as the user sees nothing of this report until it has arrived. A refused
	// upload below leaves only a log line.
	if (!okOf(reply))
		return;
	upload(gz, QStringLiteral("Poor audio"), summary, QStringLiteral("audio"), [this](const QJsonObject &res) {
		if (!okOf(res))
			m_core->writeLog(QStringLiteral("warn"), QStringLiteral("audio report not sent: ") +
									 res.value(QStringLiteral("error")).toString());
	});
}

/* The logs a notice asks for: one notice at a time */

void Diagnostics::sendNoticeLogs(const QString &notice)
{
	// A request made while another notice is under way is dropped, not queued. An empty id is
	// turned away because an empty m_noticeLogsSending means nothing is being sent.
	if (!m_core || !m_noticeLogsSending.isEmpty() || notice.isEmpty())
		return;
	const QString note = QStringLiteral("notice ") + notice;
	QJsonObject info = reportInfo();
	info.insert(QStringLiteral("note"), note);
	// Marked before the command leaves, so a second call in the meantime stops at the check above.
	m_noticeLogsSending = notice;
	emit noticeLogsChanged();
	const QString gz = m_core->dataDir() + QStringLiteral("/notice-report.gz");
	const QJsonObject args{{QStringLiteral("files"), QJsonArray::fromStringList(logFiles())},
			       {QStringLiteral("info"), info},
			       {QStringLiteral("gz"), gz}};
	m_core->sendCommand(QStringLiteral("diag.report"), args, [this, gz, notice](const QJsonObject &reply) {
		onNoticeBundle(reply, gz, notice);
	});
}

void Diagnostics::onNoticeBundle(const QJsonObject &reply, const QString &gz, const QString &notice)
{
	if (!okOf(reply)) {
		noticeLogsFailed();
		return;
	}
	/* A refused upload sends no "prov.report" event: without this the
	 * notice would hold every later send until the program restarts. */
	upload(gz, QStringLiteral("notice ") + notice, reportSummary(), QStringLiteral("notice"),
	       [this, notice](const QJsonObject &res) {
		// The comparison protects a newer notice: if this one has already ended and another has
		// begun, a late refusal must not clear the other's mark.
		if (!okOf(res) && m_noticeLogsSending == notice)
			noticeLogsFailed();
	});
}

void Diagnostics::noticeLogsFailed()
{
	// Cleared before the signals go out, so a listener that tries again at once isn't turned away.
	m_noticeLogsSending.clear();
	emit noticeLogsChanged();
	emit m_core->notice(tr("The logs couldn't be sent to Orvane. Try again."));
}

// Sorts the outcome of an upload by its tag. "audio" and "notice" have their own branches; any
// other tag, "support" included, ends the support report.
void Diagnostics::onReportEvent(const QJsonObject &ev)
{
	const QString tag = ev.value(kTag).toString();
	const bool ok = okOf(ev);
	if (tag == QLatin1String("audio")) {
		if (ok)
			emit m_core->notice(tr("Thank you: the audio quality report was sent."));
	} else if (tag == QLatin1String("notice")) {
		// The id is copied first because the member is cleared next, and a listener to
		// noticeLogsChanged() may already start another notice. The command below must still name
		// the one that was uploaded.
		const QString id = m_noticeLogsSending;
		m_noticeLogsSending.clear();
		emit noticeLogsChanged();
		if (ok && !id.isEmpty())
			m_core->sendCommand(QStringLiteral("notice.logs"),
					    {{QStringLiteral("notice"), id}, {QStringLiteral("ref"), ev.value(QStringLiteral("ref"))}});
		else if (!ok)
			emit m_core->notice(tr("The logs couldn't be sent to Orvane. Try again."));
	} else {
		// Set before reportDone() emits, so the reference is there when the state turns to "sent".
		// On failure it stays as sendReport() cleared it.
		if (ok)
			m_reportRef = ev.value(QStringLiteral("ref")).toString();
		reportDone(ok ? QStringLiteral("sent") : QStringLiteral("failed"));
	}
}

/* Folders, opened by the desktop's file manager */

void Diagnostics::openFolder(const QString &folder) const
{
	QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void Diagnostics::openLogsFolder()
{
	if (m_core)
		openFolder(m_core->dataDir() + QStringLiteral("/logs"));
}

void Diagnostics::openReportFolder()
{
	// Only a report saved as an archive has a path; after an upload this does nothing. The folder
	// is opened, not the archive itself.
	if (!m_reportPath.isEmpty())
		openFolder(QFileInfo(m_reportPath).absolutePath());
}
