/**
 * @file Updater.cpp  Self-update, the check half: feed, offers, scheduling
 * and release notes
 */
#include "Updater.h"
#include "shell/PrivateFile.h"

#include <QDateTime>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace {

// Decides when to look for a newer release and when to tell the user about it. The timer drives
// tick(), which starts a nightly or daily check(); the reply goes to onFeed(), which either calls
// install() at once or passes the version to offer(). m_state gates these steps, so a check cannot
// start while another check, a download or a finished install is in place. During a call, work is
// parked in flags such as m_pendingAfterCall, and setInCall(false) picks it up. The times of the
// last check, prompt and snooze live in the settings file and so survive a restart.
const int transferTimeoutMs = 30000;

}

Updater::Updater(const UpdateConfig &config, QObject *parent)
	: QObject(parent), m_config(config),
	  m_settings(std::make_unique<QSettings>(config.configPath, QSettings::IniFormat)),
	  m_net(new QNetworkAccessManager(this)), m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
	(void)keepToOwner(m_config.configPath);
	if (!m_config.caFile.isEmpty()) {
		/* Every later TLS request of the program trusts these too. */
		const auto certs = QSslCertificate::fromPath(m_config.caFile, QSsl::Pem,
							     QSslCertificate::PatternSyntax::FixedString);
		// Starting from the default configuration adds the extra certificates to those already
		// accepted instead of replacing them.
		QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
		tls.addCaCertificates(certs);
		QSslConfiguration::setDefaultConfiguration(tls);
	}
	m_timer.setInterval(m_config.tickMs);
	connect(&m_timer, &QTimer::timeout, this, &Updater::tick);
	if (m_config.enabled)
		m_timer.start();
}

Updater::~Updater()
{
	// abort() can emit finished synchronously, which runs onPackageDone() and drops the part file
	// there; the call below then finds m_part empty and returns.
	if (m_download)
		m_download->abort();
	dropPartFile();
}

bool Updater::canInstall() const
{
	return !m_config.appImagePath.isEmpty() || !m_config.installedPath.isEmpty();
}

qint64 Updater::settingMs(const char *key) const
{
	// A missing entry reads as 0, the epoch, so a check or prompt that never happened counts as
	// long overdue.
	return m_settings->value(QLatin1String(key), 0).toLongLong();
}

void Updater::store(const char *key, const QVariant &value)
{
	m_settings->setValue(QLatin1String(key), value);
	// Written out at once, so a crash later on does not lose the time of a check or prompt.
	m_settings->sync();
}

// Only the start is anchored: "1.4.2-rc1" gives 1×10000 + 4×100 + 2 = 10402. Codes sort like
// versions while the second and third numbers stay below 100. Text that does not match or a code
// beyond int gives 0, which onFeed() treats as not newer.
int Updater::versionCode(const QString &version)
{
	static const QRegularExpression re(QStringLiteral("^(\\d+)\\.(\\d+)\\.(\\d+)"));
	const auto m = re.match(version.trimmed());
	if (!m.hasMatch())
		return 0;
	bool ok1 = false, ok2 = false, ok3 = false;
	const qint64 code = m.captured(1).toLongLong(&ok1) * 10000 + m.captured(2).toLongLong(&ok2) * 100 +
			    m.captured(3).toLongLong(&ok3);
	if (!ok1 || !ok2 || !ok3 || code < 0 || code > std::numeric_limits<int>::max())
		return 0;
	return int(code);
}

// Used before a request and again on the final address of the feed and package replies, because a
// redirect may lead to another host. With the entry "a.test", "x.a.test" passes through the suffix
// test, but "xa.test" does not, since the dot is part of the suffix.
bool Updater::urlAllowed(const QUrl &url) const
{
	if (!url.isValid())
		return false;
	const QString scheme = url.scheme().toLower();
	if (scheme != QLatin1String("https") && !(m_config.allowPlainScheme && scheme == QLatin1String("http")))
		return false;
	const QString host = url.host(QUrl::FullyDecoded).toLower();
	if (host.isEmpty())
		return false;
	/* An address literal names one machine: no "subdomain" of it exists. */
	const bool literal = !QHostAddress(host).isNull();
	for (const QString &entry : m_config.allowedHosts) {
		const QString allowed = entry.trimmed().toLower();
		if (allowed.isEmpty())
			continue;
		if (host == allowed)
			return true;
		if (!literal && QHostAddress(allowed).isNull() && host.endsWith(QLatin1Char('.') + allowed))
			return true;
	}
	return false;
}

QNetworkReply *Updater::get(const QUrl &url)
{
	QNetworkRequest req(url);
	req.setHeader(QNetworkRequest::UserAgentHeader,
		      QStringLiteral("Orvane Kiv/%1").arg(m_config.version).toUtf8());
	req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
	// Limits the time without any data moving, not the whole transfer, so a long download can run
	// on as long as bytes arrive.
	req.setTransferTimeout(transferTimeoutMs);
	return m_net->get(req);
}

// The error code is set before the signal, so a listener that sees the state "error" can read the
// reason. Apart from "verify_failed", a failure leaves m_offering as it was.
void Updater::fail(const QString &code)
{
	m_error = code;
	if (code == QLatin1String("verify_failed"))
		m_offering = false;
	emit log(QStringLiteral("update: %1").arg(code));
	m_state = QStringLiteral("error");
	emit changed();
}

// Takes effect with the next nightly check(), which copies the choice into m_installTonight.
void Updater::setAutoInstall(bool value)
{
	if (value == m_autoInstall)
		return;
	m_autoInstall = value;
	emit changed();
}

void Updater::check(const QString &reason)
{
	if (!m_config.enabled)
		return;
	if (m_state == QLatin1String("checking") || m_state == QLatin1String("downloading") ||
	    m_state == QLatin1String("ready"))
		return;
	m_manualCheck = reason == QLatin1String("manual");
	// Set anew on every check that gets this far, so a manual or daily check cancels an unattended
	// install planned by an earlier one.
	m_installTonight = reason == QLatin1String("nightly") && m_autoInstall && canInstall();
	if (m_inCall) {
		m_pendingAfterCall = true;
		// Remembers the kind of check, because the one repeated after the call must still be
		// nightly to install unattended.
		m_deferredNightly = reason == QLatin1String("nightly");
		emit log(QStringLiteral("update: check deferred, in a call"));
		return;
	}
	const QUrl feed = QUrl::fromUserInput(m_config.feedUrl);
	if (!urlAllowed(feed)) {
		fail(QStringLiteral("feed_not_allowed"));
		return;
	}
	emit log(QStringLiteral("update: check (%1) %2").arg(reason, feed.toString()));
	// Stored before the request, so an unreachable feed is not asked again on every tick.
	store("update/last_check", now());
	m_error.clear();
	m_state = QStringLiteral("checking");
	emit changed();
	QNetworkReply *reply = get(feed);
	connect(reply, &QNetworkReply::finished, this, [this, reply] { onFeed(reply); });
}

// The first line holds tab-separated fields: version, package URL, then optionally a code and
// "mandatory" or "1". Further lines are ignored.
void Updater::onFeed(QNetworkReply *reply)
{
	reply->deleteLater();
	if (reply->error() != QNetworkReply::NoError || !urlAllowed(reply->url())) {
		fail(QStringLiteral("feed_unreachable"));
		return;
	}
	const QString body = QString::fromUtf8(reply->readAll());
	const QString line = body.section(QLatin1Char('\n'), 0, 0).trimmed();
	QStringList fields = line.split(QLatin1Char('\t'));
	for (QString &f : fields)
		f = f.trimmed();
	if (line.isEmpty() || fields.size() < 2) {
		fail(QStringLiteral("feed_invalid"));
		return;
	}
	const QString feedVersion = fields[0];
	const QUrl package = QUrl::fromUserInput(fields[1]);
	int code = versionCode(feedVersion);
	// A stated code overrides the one derived from the version; an unreadable one becomes 0 and
	// ends as "is current" below.
	if (fields.size() > 2 && !fields[2].isEmpty()) {
		bool ok = false;
		code = fields[2].toInt(&ok);
		if (!ok)
			code = 0;
	}
	const bool required = fields.size() > 3 &&
			      (fields[3] == QLatin1String("mandatory") || fields[3] == QLatin1String("1"));

	if (code <= currentCode()) {
		emit log(QStringLiteral("update: %1 is current (feed %2)").arg(m_config.version, feedVersion));
		m_state = QStringLiteral("idle");
		emit changed();
		return;
	}
	if (!urlAllowed(package)) {
		fail(QStringLiteral("package_not_allowed"));
		return;
	}
	m_version = feedVersion;
	m_code = code;
	m_packageUrl = package;
	m_mandatory = required;
	// Must come before install(), which returns unless the state is "available" or a retry after
	// an error.
	m_state = QStringLiteral("available");
	emit changed();
	loadNotes();
	if (m_installTonight) {
		emit log(QStringLiteral("update: %1 installs tonight").arg(m_version));
		install();
	} else {
		offer(m_manualCheck);
	}
}

// A manual check skips both the snooze and the prompt gap; a mandatory version skips only the
// snooze.
void Updater::offer(bool manual)
{
	if (m_inCall) {
		m_pendingAfterCall = true;
		return;
	}
	const qint64 t = now();
	// The snooze belongs to one code, so a newer version is not held back by it. With the default
	// of 36 hours, postponing on Monday at noon keeps that version quiet until Wednesday 00:00.
	if (!manual && !m_mandatory && m_code == m_settings->value(QStringLiteral("update/snooze_code"), 0).toInt() &&
	    t < settingMs("update/snooze_until")) {
		emit log(QStringLiteral("update: %1 postponed").arg(m_version));
		return;
	}
	if (!manual && t - settingMs("update/last_prompt") < m_config.promptGapMs) {
		emit log(QStringLiteral("update: prompted less than an hour ago"));
		return;
	}
	store("update/last_prompt", t);
	m_offering = true;
	emit changed();
	emit offered();
}

void Updater::postpone()
{
	if (m_mandatory)
		return;
	store("update/snooze_code", m_code);
	store("update/snooze_until", now() + m_config.snoozeMs);
	m_offering = false;
	emit changed();
}

int Updater::nightMinute() const
{
	const int first = m_config.nightStartMinute;
	const int end = first + m_config.nightWindowMinutes;
	int minute = m_settings->value(QStringLiteral("update/night_minute"), -1).toInt();
	// The valid range is half open, by default 180 to 299, that is 03:00 to 04:59. A stored minute
	// outside it, for example after the window was reconfigured, is drawn again.
	if (minute < first || minute >= end) {
		minute = first + int(QRandomGenerator::global()->bounded(qMax(1, m_config.nightWindowMinutes)));
		m_settings->setValue(QStringLiteral("update/night_minute"), minute);
		m_settings->sync();
	}
	return minute;
}

// With night minute 200 the nightly check is due from 03:20 to 05:20, and "last < start" lets it
// run once in that span. The daily check is for computers that were off then: by default it waits
// 24 + 2 hours, so it does not come before the next nightly one.
void Updater::tick()
{
	const qint64 t = now();
	const qint64 last = settingMs("update/last_check");
	const QDateTime local = QDateTime::fromMSecsSinceEpoch(t);
	const qint64 midnight = QDateTime(local.date(), QTime(0, 0)).toMSecsSinceEpoch();
	const qint64 start = midnight + qint64(nightMinute()) * 60000;
	const qint64 window = qint64(m_config.nightWindowMinutes) * 60000;
	if (t >= start && t < start + window && last < start)
		check(QStringLiteral("nightly"));
	else if (t - last >= m_config.dailyMs + window)
		check(QStringLiteral("daily"));
}

void Updater::setInCall(bool inCall)
{
	if (inCall == m_inCall)
		return;
	m_inCall = inCall;
	if (inCall) {
		// Withdraws a visible offer for the length of the call and marks it to be shown again.
		if (m_offering) {
			m_offering = false;
			m_pendingAfterCall = true;
			emit changed();
		}
		return;
	}
	if (m_restartAfterCall) {
		m_restartAfterCall = false;
		emit autoRestartWanted();
	}
	if (!m_pendingAfterCall)
		return;
	m_pendingAfterCall = false;
	// The version is already known or installed, so the offer returns directly, without a new
	// check and without the snooze or gap tests of offer().
	if (m_state == QLatin1String("ready") || m_state == QLatin1String("available")) {
		m_offering = true;
		emit changed();
		emit offered();
		return;
	}
	const bool nightly = m_deferredNightly;
	m_deferredNightly = false;
	check(nightly ? QStringLiteral("nightly") : QStringLiteral("call_ended"));
}

// The lower bound is excluded and the upper included: 10400 and 10402 return the notes of 10401
// and 10402.
QVariantList Updater::notesBetween(int after, int upto) const
{
	QVariantList out;
	for (const QVariant &v : m_notes) {
		const int c = v.toMap().value(QStringLiteral("code")).toInt();
		if (c > after && c <= upto)
			out << v;
	}
	return out;
}

void Updater::loadNotes()
{
	if (!m_config.enabled)
		return;
	QUrl notes = QUrl::fromUserInput(m_config.feedUrl);
	if (!notes.isValid())
		return;
	QString path = notes.path();
	// Replaces the last path segment: "/kiv/feed.txt" becomes "/kiv/notes.json".
	path = path.left(path.lastIndexOf(QLatin1Char('/')) + 1) + QStringLiteral("notes.json");
	notes.setPath(path);
	if (!urlAllowed(notes))
		return;
	QNetworkReply *reply = get(notes);
	connect(reply, &QNetworkReply::finished, this, [this, reply] {
		reply->deleteLater();
		if (reply->error() != QNetworkReply::NoError)
			return;
		QVariantList releases;
		const QJsonArray arr =
			QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("releases")).toArray();
		for (const QJsonValue &v : arr) {
			if (!v.isObject())
				continue;
			QVariantMap r = v.toObject().toVariantMap();
			// The code is computed here, so notesBetween() can compare numbers; an unreadable
			// version gets 0.
			r.insert(QStringLiteral("code"), versionCode(r.value(QStringLiteral("version")).toString()));
			releases << r;
		}
		m_notes = releases;
		emit notesChanged();
		if (m_sinceCode) {
			const int since = m_sinceCode;
			// Cleared before the signal, so later loads of the notes do not announce the same
			// update again.
			m_sinceCode = 0;
			if (!notesBetween(since, currentCode()).isEmpty())
				emit whatsNew(since);
		}
	});
}

void Updater::start()
{
	const int seen = m_settings->value(QStringLiteral("update/notes_seen"), 0).toInt();
	// Stored whether or not the notes load, so the next start does not repeat the announcement. A
	// first run reads 0 and announces nothing.
	store("update/notes_seen", currentCode());
	if (seen > 0 && seen < currentCode()) {
		m_sinceCode = seen;
		loadNotes();
	}
}
