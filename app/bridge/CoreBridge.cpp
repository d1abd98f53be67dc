/**
 * @file CoreBridge.cpp  Construction, teardown and the core's lifecycle
 */
#include "CoreBridge.h"
#include "shell/PrivateFile.h"

#include "core.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QTimer>

namespace {

// Builds the bridge between the GUI and the core: settings, list models, log file, ring tone and
// history in the constructor, then the core itself in startCore. startCore collects the options,
// writes the CA bundle and passes the options as JSON text along with a callback for events.
// Results of the list worker are posted to the bridge's own event loop and applied there. The
// network watcher runs only while the core does, and both are stopped by stopCore or by the
// destructor.
const char *const kVersion = "0.1.92";
/* The provider's hosted provisioning service. */
const char *const kDefaultProvUrl = "https://prov.orvane.com/sf";

QString dataFolder()
{
	return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString configFile()
{
	return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
	       QStringLiteral("/or-kiv.conf");
}

// One shared list, so local and server history rows have the same fields.
const QStringList &historyRoles()
{
	static const QStringList roles{
		QStringLiteral("id"),	   QStringLiteral("number"),   QStringLiteral("name"),
		QStringLiteral("dir"),	   QStringLiteral("missed"),   QStringLiteral("started"),
		QStringLiteral("duration"), QStringLiteral("account"),  QStringLiteral("dnd"),
		QStringLiteral("elsewhere"), QStringLiteral("outcome"), QStringLiteral("queue"),
		QStringLiteral("clipLabels"), QStringLiteral("pending"), QStringLiteral("interrupted")};
	return roles;
}

// Splits a space-separated list. Where a list spans several string literals, each piece needs a
// trailing space: without it "on_hold" and "remote_hold" would join into one word.
QStringList words(const char *list)
{
	return QString::fromLatin1(list).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

/* Certificates a test adds to the trust of its own core, from the PEM file
 * ORKIV_EXTRA_CA_FILE names (a CA made at test time). They only add roots:
 * verification itself stays as it is. Anything in the file that is not a
 * certificate is left out. */
QList<QSslCertificate> extraCaCertificates()
{
	const QString path = qEnvironmentVariable("ORKIV_EXTRA_CA_FILE");
	if (path.isEmpty())
		return {};
	QFile f(path);
	if (!f.open(QIODevice::ReadOnly))
		return {};
	QList<QSslCertificate> certs = QSslCertificate::fromData(f.readAll(), QSsl::Pem);
	certs.removeIf([](const QSslCertificate &c) { return c.isNull(); });
	return certs;
}

}

namespace {

/* The bridges alive, GUI thread only. */
QSet<CoreBridge *> &liveBridges()
{
	// Created on first use, so it exists before the first bridge registers.
	static QSet<CoreBridge *> all;
	return all;
}

}

// True as soon as one live bridge still has list changes on the way; false when there is no
// bridge.
bool CoreBridge::anyListsSettling()
{
	for (const CoreBridge *b : liveBridges()) {
		if (b->listsSettling())
			return true;
	}
	return false;
}

CoreBridge::CoreBridge(QObject *parent) : QObject(parent), m_netWatch(nullptr)
{
	liveBridges().insert(this);
	/* The local settings hold live photo-link addresses among others. */
	(void)keepToOwner(configFile());
	// Opened only after the line above has dealt with the file.
	m_prefs = std::make_unique<QSettings>(configFile(), QSettings::IniFormat);

	m_calls = new JsonListModel(QStringLiteral("call"),
				    words("call account state dir peer peer_name display number on_hold "
					  "remote_hold conference muted established_at reason code "
					  "display_name display_number voicemail mic_failed speaker_failed "
					  "audio_back audio_back_at"),
				    this);
	m_accounts = new JsonListModel(QStringLiteral("id"),
				       words("id aor state reason managed label display_name line"), this);
	m_contacts = new JsonListModel(QStringLiteral("id"),
				       words("id name number source favorite bookName contact"), this);
	m_listWorker = std::make_unique<ListWorker>(
		[this](std::shared_ptr<ContactBuild> build) {
			// Counted before posting and taken back when the posted call runs, so a value above
			// zero means results are still waiting. Each increment needs its matching decrement.
			m_listsQueued++;
			QMetaObject::invokeMethod(
				this, [this, build = std::move(build)]() mutable {
					m_listsQueued--;
					applyContactBuild(build);
					// The build goes back to the worker only after it has been applied; its
					// pointer is moved away here and must not be used afterwards.
					m_listWorker->discard(std::move(build));
				},
				Qt::QueuedConnection);
		},
		[this](quint64 seq, QJsonObject ev, QString line) {
			m_listsQueued++;
			QMetaObject::invokeMethod(
				this, [this, seq, ev = std::move(ev), line = std::move(line)] {
					m_listsQueued--;
					handleEvent(ev, line, seq, QByteArray());
				},
				Qt::QueuedConnection);
		});
	/* The rows of a large list left behind are given back to the system
	 * once the lists stop changing. */
	m_trimTimer.setSingleShot(true);
	// Single shot, so starting it again within the 2 seconds pushes the trim back.
	m_trimTimer.setInterval(2000);
	connect(&m_trimTimer, &QTimer::timeout, this, [this] { m_listWorker->trim(); });
	m_localHistory = new JsonListModel(QStringLiteral("id"), historyRoles(), this);
	m_serverCallLog = new JsonListModel(QStringLiteral("id"), historyRoles(), this);
	m_conversations = new JsonListModel(QStringLiteral("id"),
					    words("id kind peer name last_body last_at last_mine "
						  "last_pending unread as as_ext"),
					    this);
	m_chatMessages = new JsonListModel(QStringLiteral("id"),
					   words("id seq from body mine pending deleted edited created_at "
						 "seen attachments failed"),
					   this);
	m_smsFound = new JsonListModel(QStringLiteral("id"),
				       words("id conversation name snippet created_at out as"), this);

	m_translator = std::make_unique<QTranslator>();

	// Insertions, removals and changed fields can each alter the answer, so all three are
	// forwarded.
	connect(m_calls, &QAbstractItemModel::rowsInserted, this, &CoreBridge::callElsewhereChanged);
	connect(m_calls, &QAbstractItemModel::rowsRemoved, this, &CoreBridge::callElsewhereChanged);
	connect(m_calls, &QAbstractItemModel::dataChanged, this, &CoreBridge::callElsewhereChanged);
	connect(&m_netWatch, &NetWatch::changed, this, &CoreBridge::onNetworkChanged);

	m_provUrl = m_prefs->value(QStringLiteral("prov/url"), QString::fromLatin1(kDefaultProvUrl)).toString();
	// The variable beats the saved address, which beats the default. It counts even when set to an
	// empty text.
	if (qEnvironmentVariableIsSet("OR_PROV_URL"))
		m_provUrl = qEnvironmentVariable("OR_PROV_URL");

	m_mode = m_prefs->value(QStringLiteral("mode")).toString();
	m_localDnd = m_prefs->value(QStringLiteral("dnd"), false).toBool();
	m_ringtoneEnabled = m_prefs->value(QStringLiteral("cache/audio.ring"), true).toBool();

	// Until the settings are marked as moved, the old keys are collected in m_legacyPrefs. Only
	// keys that exist are taken, so a missing one is not mistaken for an empty or false value.
	if (!m_prefs->value(QStringLiteral("settings/moved"), false).toBool()) {
		for (const QString &key : words("ringtone log/debug log/sip_trace diag/echo_number "
						"diag/stun_server ui/theme")) {
			if (m_prefs->contains(key))
				m_legacyPrefs.insert(key, m_prefs->value(key));
		}
		if (m_legacyPrefs.contains(QStringLiteral("ringtone")))
			m_ringtoneEnabled = m_legacyPrefs.value(QStringLiteral("ringtone")).toBool();
	}

	m_missedCalls = m_prefs->value(QStringLiteral("missed"), 0).toInt();

	const QString data = dataFolder();
	QDir().mkpath(data);
	QDir().mkpath(data + QStringLiteral("/logs"));
	// Only the owner can list, read or write the log folder.
	QFile::setPermissions(data + QStringLiteral("/logs"),
			      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

	m_logFile.setFileName(data + QStringLiteral("/logs/orkiv.log"));
	if (qEnvironmentVariableIsSet("ORKIV_LOG_MAX")) {
		bool ok = false;
		const qint64 v = qEnvironmentVariable("ORKIV_LOG_MAX").trimmed().toLongLong(&ok);
		// The limit never falls below 1024: "500" and text that is no number both give 1024, while
		// "4096" is kept. Without the variable the member's default stays.
		m_logLimit = ok ? qMax<qint64>(v, 1024) : 1024;
	}
	// Needs the file name and the limit set above.
	rotateLog();

	m_ringtonePath = data + QStringLiteral("/ringtone.wav");
	// QFile::copy refuses to overwrite, so an earlier copy has to go first.
	QFile::remove(m_ringtonePath);
	// A file copied out of Qt resources is read-only; the permissions set next make it writable
	// for its owner.
	if (QFile::copy(QStringLiteral(":/assets/ringtone.wav"), m_ringtonePath))
		QFile::setPermissions(m_ringtonePath, QFile::ReadOwner | QFile::WriteOwner);
	else
		writeLog(QStringLiteral("warn"),
			 QStringLiteral("cannot copy the ring tone to %1: calls ring with the core's own tones")
				 .arg(m_ringtonePath));

	rebuildContactIndex();
	loadLocalHistory();
}

// The watcher stops first, so that no network change is sent to a core that is going down. The
// core holds a pointer to this object for its events and must stop while the members still exist.
// The worker is closed after that, since its callbacks use this object as well.
CoreBridge::~CoreBridge()
{
	if (m_coreRunning) {
		m_netWatch.stop();
		core_stop();
		m_coreRunning = false;
		m_ready = false;
	}
	m_listWorker->close();
	liveBridges().remove(this);
}

// Builds the JSON settings for core_start: fixed defaults first, then environment variables on
// top.
QJsonObject CoreBridge::startOptions() const
{
	const QString data = dataFolder();
	QJsonObject o{
		{QStringLiteral("user_agent"), QStringLiteral("Orvane Kiv/%1").arg(QLatin1String(kVersion))},
		{QStringLiteral("sip_listen"), QStringLiteral("0.0.0.0:0")},
		{QStringLiteral("data_dir"), data + QStringLiteral("/core")},
		{QStringLiteral("log_level"), qEnvironmentVariableIsSet("ORKIV_LOG_LEVEL")
						      ? qEnvironmentVariable("ORKIV_LOG_LEVEL")
						      : QStringLiteral("info")},
		{QStringLiteral("stats_interval"), 1},
		{QStringLiteral("language"), languageTag()},
		{QStringLiteral("chat_poll_s"), 15},
		{QStringLiteral("platform_settings"),
		 QJsonObject{{QStringLiteral("sip.transport"), QStringLiteral("tcp")},
			     {QStringLiteral("media.encryption"), QStringLiteral("none")},
			     {QStringLiteral("ui.hide_sip_addresses"), true},
			     {QStringLiteral("ui.exit_on_close"), false}}},
	};
	// insert replaces an existing key, so ORKIV_SIP_LISTEN takes the place of the default address.
	// An unset variable adds nothing, while one set to an empty text is passed on as such.
	const auto env = [&o](const char *var, const char *key) {
		if (qEnvironmentVariableIsSet(var))
			o.insert(QLatin1String(key), qEnvironmentVariable(var));
	};
	env("ORKIV_IAM_URL", "iam_url");
	env("ORKIV_SMS_API_URL", "sms_api_url");
	env("ORKIV_SMS_MMS_URL", "sms_mms_url");
	// The driver decides whether the audio block exists at all; source and player are empty texts
	// when their variables are unset.
	if (qEnvironmentVariableIsSet("ORKIV_AUDIO_DRIVER")) {
		o.insert(QStringLiteral("audio"),
			 QJsonObject{{QStringLiteral("driver"), qEnvironmentVariable("ORKIV_AUDIO_DRIVER")},
				     {QStringLiteral("source"), qEnvironmentVariable("ORKIV_AUDIO_SOURCE")},
				     {QStringLiteral("player"), qEnvironmentVariable("ORKIV_AUDIO_PLAYER")}});
	}
	env("ORKIV_SIP_LISTEN", "sip_listen");
	env("ORKIV_NET_INTERFACE", "net_interface");
	return o;
}

// Returns false when the core refuses to start, leaving m_coreRunning untouched and the watcher
// off.
bool CoreBridge::startCore()
{
	QJsonObject opts = startOptions();

	const QString data = dataFolder();
	QDir().mkpath(data + QStringLiteral("/core"));
	int extra = 0;
	const QString ca = writeCaBundle(data + QStringLiteral("/core/cacerts.pem"), &extra);
	// A failed bundle is logged but does not stop the start; the core then gets no ca_file option.
	if (ca.isEmpty())
		writeLog(QStringLiteral("error"), QStringLiteral("cannot write the CA bundle"));
	else
		opts.insert(QStringLiteral("ca_file"), ca);
	if (qEnvironmentVariableIsSet("ORKIV_EXTRA_CA_FILE"))
		writeLog(QStringLiteral("warn"),
			 QStringLiteral("%1 extra CA certificates from ORKIV_EXTRA_CA_FILE").arg(extra));

	// Kept in a variable because constData points into it and must stay valid during core_start.
	const QByteArray text = QJsonDocument(opts).toJson(QJsonDocument::Compact);
	const int err = core_start(text.constData(), &CoreBridge::forwardCoreEvent, this);
	if (err) {
		writeLog(QStringLiteral("error"), QStringLiteral("core start failed: %1").arg(err));
		return false;
	}
	m_coreRunning = true;

	/* A pinned interface needs no watcher, unless a test feeds it a file. */
	const bool pinned = !qEnvironmentVariable("ORKIV_NET_INTERFACE").isEmpty();
	// With ORKIV_NET_INTERFACE=eth0 and no watch file the watcher stays off. An empty interface
	// name counts as not pinned.
	if (!pinned || !qEnvironmentVariable("ORKIV_NETWATCH_FILE").isEmpty())
		m_netWatch.start();
	return true;
}

void CoreBridge::stopCore()
{
	// Makes a second call harmless: core_stop runs once per successful start.
	if (!m_coreRunning)
		return;
	m_netWatch.stop();
	core_stop();
	m_coreRunning = false;
	m_ready = false;
}

// Returns the path on success and an empty text on failure, which startCore takes as no bundle.
QString CoreBridge::writeCaBundle(const QString &path, int *extraCount) const
{
	QByteArray out;
	QFile res(QStringLiteral(":/certs/cacert.pem"));
	if (res.open(QIODevice::ReadOnly))
		out = res.readAll();

	/* The system's trusted roots follow the built-in bundle, one PEM block
	 * each, then a test's own CA when it names one. */
	const QList<QSslCertificate> extra = extraCaCertificates();
	// Set before the steps that can fail, so the caller gets the count even when the result is
	// empty.
	if (extraCount)
		*extraCount = int(extra.size());
	const QList<QSslCertificate> roots = QSslConfiguration::systemCaCertificates() + extra;
	// Either source alone is enough; it gives up only when both are empty.
	if (roots.isEmpty() && out.isEmpty())
		return {};
	for (const QSslCertificate &cert : roots) {
		const QByteArray b64 = cert.toDer().toBase64();
		out += "-----BEGIN CERTIFICATE-----\n";
		// PEM text has 64 characters a line. A certificate of 1000 bytes gives 1336 base64
		// characters: 20 full lines and one of 56.
		for (qsizetype i = 0; i < b64.size(); i += 64) {
			out += b64.mid(i, 64);
			out += '\n';
		}
		out += "-----END CERTIFICATE-----\n";
	}

	// QSaveFile writes to a temporary file and replaces the target on commit, so a failed write
	// leaves the previous bundle in place.
	QSaveFile f(path);
	if (!f.open(QIODevice::WriteOnly))
		return {};
	if (f.write(out) != out.size()) {
		f.cancelWriting();
		return {};
	}
	if (!f.commit())
		return {};
	return path;
}

void CoreBridge::onNetworkChanged(const QString &reason)
{
	writeLog(QStringLiteral("info"), QStringLiteral("network changed (%1): net.changed").arg(reason));
	sendCommand(QStringLiteral("net.changed"));
}

// Accepts plain text or a tel: or callto: link, in any letter case. "tel:+1 202-555-0100" becomes
// "+12025550100"; text without such a prefix is only trimmed.
void CoreBridge::dialUri(const QString &text)
{
	QString t = text.trimmed();
	if (t.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive) ||
	    t.startsWith(QLatin1String("callto:"), Qt::CaseInsensitive)) {
		t = t.mid(t.indexOf(QLatin1Char(':')) + 1);
		t.remove(QRegularExpression(QStringLiteral("[^0-9+*#]")));
	}
	if (t.isEmpty())
		return;
	// Dialing needs a ready core and at least one account. Otherwise the number is kept, and a
	// later request replaces it, so only the last one waits.
	if (m_ready && m_accounts->count() > 0) {
		dial(t);
		return;
	}
	m_pendingDial = t;
}

QString CoreBridge::dataDir() const
{
	return dataFolder();
}

QString CoreBridge::clipboardText() const
{
	const QClipboard *cb = QGuiApplication::clipboard();
	// The clipboard pointer is tested before use; without one the result is an empty text.
	return cb ? cb->text(QClipboard::Clipboard) : QString();
}

void CoreBridge::copyText(const QString &text)
{
	if (QClipboard *cb = QGuiApplication::clipboard())
		cb->setText(text, QClipboard::Clipboard);
}

// Fills the local history from history.json. A missing, unreadable or malformed file is no error:
// the parsed document is then not an array and the list starts empty.
void CoreBridge::loadLocalHistory()
{
	QFile f(dataFolder() + QStringLiteral("/history.json"));
	QByteArray bytes;
	if (f.open(QIODevice::ReadOnly))
		bytes = f.readAll();
	const QJsonDocument doc = QJsonDocument::fromJson(bytes);
	QList<QJsonObject> rows;
	if (doc.isArray()) {
		for (const QJsonValue &v : doc.array())
			rows.append(v.toObject());
	}
	bool completed = false;
	m_localHistory->setItems(completeOpenCalls(rows, &completed));
	// Written back only when completeOpenCalls changed a row, so an ordinary start leaves the file
	// alone.
	if (completed)
		saveLocalHistory();
}
