/**
 * @file CoreBridgeProv.cpp  Provisioning, the sign-in enrolment and the
 * provider account's sign-in state
 */
#include "CoreBridge.h"

#include <QDesktopServices>
#include <QHostAddress>
#include <QSaveFile>
#include <QSysInfo>

namespace {

// A reply without an "ok" field counts as failed.
bool okOf(const QJsonObject &res)
{
	return res.value(QStringLiteral("ok")).toBool();
}

}

/* Enrolment */

QJsonObject CoreBridge::deviceDescription() const
{
	QString user = qEnvironmentVariable("USER");
	// USERNAME is the fallback when USER isn't set at all; a USER that is set but empty stays
	// empty.
	if (!qEnvironmentVariableIsSet("USER"))
		user = qEnvironmentVariable("USERNAME");
	return {{QStringLiteral("hostname"), QSysInfo::machineHostName()},
		{QStringLiteral("os"), QSysInfo::productType() + QLatin1Char('/') + QSysInfo::productVersion()},
		{QStringLiteral("os_user"), user},
		{QStringLiteral("app_version"), appVersion()},
		{QStringLiteral("platform"), QStringLiteral("linux")}};
}

void CoreBridge::startProvisioning()
{
	// An accepted command changes nothing here, since what follows arrives as "prov.*" events in
	// onProv(). Only a refusal is handled at once, as a bad address.
	sendCommand(QStringLiteral("prov.start"),
		    {{QStringLiteral("url"), m_provUrl}, {QStringLiteral("device"), deviceDescription()}},
		    [this](const QJsonObject &res) {
			    if (okOf(res))
				    return;
			    m_provReason = QStringLiteral("bad_url");
			    emit provChanged();
		    });
}

// The mode is stored and announced without waiting for the core's answer. If the address is then
// refused, the phone stays in managed mode and provNotice() tells why.
void CoreBridge::chooseManaged()
{
	m_mode = QStringLiteral("managed");
	m_prefs->setValue(QStringLiteral("mode"), m_mode);
	emit modeChanged();
	startProvisioning();
}

void CoreBridge::enrollToken(const QString &token)
{
	// Other failures are left alone here; onProv() sets the same reason when a "prov.error" for
	// "enroll" comes in.
	sendCommand(QStringLiteral("prov.enroll"), {{QStringLiteral("token"), token.trimmed()}},
		    [this](const QJsonObject &res) {
			    /* A key the core refuses before asking the service (empty,
			     * too long, odd characters) is as bad as one the service refuses. */
			    if (okOf(res) || res.value(QStringLiteral("error")).toString() != QLatin1String("invalid"))
				    return;
			    m_provReason = QStringLiteral("bad_token");
			    emit provChanged();
		    });
}

// A good reply only means that the sync was accepted: m_syncRequested stays set until
// "prov.config" or a "config" error arrives in onProv(). The flag is raised before sending so that
// it is in place whichever answers first.
void CoreBridge::syncProvisioning()
{
	m_syncRequested = true;
	m_syncError.clear();
	emit syncStateChanged();
	sendCommand(QStringLiteral("prov.sync"), {}, [this](const QJsonObject &res) {
		if (okOf(res))
			return;
		m_syncRequested = false;
		m_syncError = res.value(QStringLiteral("error")).toString();
		emit syncStateChanged();
	});
}

void CoreBridge::resetProvisioning()
{
	sendCommand(QStringLiteral("prov.reset"));
}

/* Signing in and picking a softphone */

void CoreBridge::setSignin(const QString &state, const QString &error)
{
	// State and error change together under one signal, so an old error text goes as soon as the
	// flow moves on.
	m_signinState = state;
	m_signinError = error;
	emit signinChanged();
}

// Runs twice for a user who isn't signed in. The first pass sets "login" and starts the browser
// sign-in; onIamState() then calls again, and this pass asks for the softphones. The change to
// "loading" keeps further account events from starting it once more.
void CoreBridge::signinStart()
{
	if (m_iamSignedIn) {
		setSignin(QStringLiteral("loading"), QString());
		sendCommand(QStringLiteral("prov.signin.list"));
		return;
	}
	/* The browser opens; "iam.state" comes back here once signed in. */
	setSignin(QStringLiteral("login"), QString());
	sendCommand(QStringLiteral("iam.login"), {}, [this](const QJsonObject &res) { onIamLogin(res); });
}

void CoreBridge::signinEnroll(const QString &endpointId)
{
	// No reply is looked at: an "active" state ends the flow in onProv(), and a "signin" error
	// puts its text in place of "enrolling".
	sendCommand(QStringLiteral("prov.signin.enroll"), {{QStringLiteral("endpoint_id"), endpointId}});
	setSignin(QStringLiteral("enrolling"), QString());
}

void CoreBridge::signinCancel()
{
	// Only the local state is dropped; nothing is sent to the core. With the state empty, a later
	// account event doesn't continue the flow and a late "signin" error isn't shown.
	m_signinSoftphones.clear();
	setSignin(QString(), QString());
}

void CoreBridge::iamLogin()
{
	// Leaves m_signinState alone, so signing in to the account by itself doesn't lead on to the
	// softphone list.
	sendCommand(QStringLiteral("iam.login"), {}, [this](const QJsonObject &res) { onIamLogin(res); });
}

// Accepts https to any host, and http to this machine only. An address without a host, such as
// "mailto:someone", is refused first.
bool CoreBridge::isSignInUrl(const QUrl &url)
{
	if (!url.isValid() || url.host().isEmpty())
		return false;
	if (url.scheme() == QLatin1String("https"))
		return true;
	/* Plain HTTP only to this machine: a local identity service in tests. */
	const QHostAddress host(url.host());
	return url.scheme() == QLatin1String("http") &&
	       (url.host() == QLatin1String("localhost") || (!host.isNull() && host.isLoopback()));
}

void CoreBridge::onIamLogin(const QJsonObject &res)
{
	const QString url = res.value(QStringLiteral("data")).toObject().value(QStringLiteral("url")).toString();
	if (!okOf(res) || url.isEmpty()) {
		showNotice(tr("The Orvane account sign-in could not start."));
		return;
	}
	// Strict parsing makes a malformed address invalid instead of repairing it, so it is refused.
	// The check stands before the file hook, which therefore gets the same addresses as the
	// browser would.
	if (!isSignInUrl(QUrl(url, QUrl::StrictMode))) {
		/* The browser gets the user's credentials: never over plain
		 * HTTP to a host of the network, nor to another scheme. */
		writeLog(QStringLiteral("warn"), QStringLiteral("sign-in: not opened: %1").arg(url));
		showNotice(tr("The Orvane account sign-in could not start."));
		return;
	}
	/* Tests read the page address from a file instead of a browser. */
	const QString hook = qEnvironmentVariable("ORKIV_OPEN_URL_FILE");
	if (!hook.isEmpty()) {
		// QSaveFile puts the text in place on commit(), so a test that waits for the file never
		// reads half an address.
		QSaveFile f(hook);
		if (!f.open(QIODevice::WriteOnly) || f.write(url.toUtf8()) < 0 || !f.commit())
			writeLog(QStringLiteral("warn"), QStringLiteral("cannot write the sign-in address to %1").arg(hook));
		return;
	}
	QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode));
}

void CoreBridge::iamLogout()
{
	sendCommand(QStringLiteral("iam.logout"));
}

// Each event replaces the whole account state; a field it lacks becomes false or empty.
void CoreBridge::onIamState(const QJsonObject &state)
{
	m_iamKnown = true;
	m_iamSignedIn = state.value(QStringLiteral("signed_in")).toBool();
	m_iamPending = state.value(QStringLiteral("pending")).toBool();
	m_iamEmail = state.value(QStringLiteral("email")).toString();
	emit iamChanged();
	// m_iamSignedIn must be up to date by now, since signinStart() reads it; with the old value it
	// would start another browser sign-in.
	if (m_signinState == QLatin1String("login") && m_iamSignedIn)
		signinStart();
}

/* Events */

void CoreBridge::onProv(const QString &name, const QJsonObject &ev)
{
	const auto str = [&ev](const char *key) { return ev.value(QLatin1String(key)).toString(); };

	if (name == QLatin1String("prov.state")) {
		m_provState = str("state");
		// An event without the field leaves the known id alone; reading it regardless would blank
		// the id.
		if (ev.contains(QStringLiteral("device_id")))
			m_deviceId = str("device_id");
		// Once active, the pairing code and any earlier failure no longer apply. A sign-in flow
		// still under way is closed, but without one no needless signinChanged() goes out.
		if (m_provState == QLatin1String("active")) {
			if (!m_signinState.isEmpty())
				signinCancel();
			m_pairingCode.clear();
			m_provReason.clear();
		}
	} else if (name == QLatin1String("prov.signin.softphones")) {
		m_signinSoftphones = ev.value(QStringLiteral("softphones")).toArray().toVariantList();
		setSignin(QStringLiteral("list"), QString());
	} else if (name == QLatin1String("prov.pairing")) {
		m_pairingCode = str("code");
		m_pairingSignin = ev.value(QStringLiteral("signin")).toBool();
		// The event gives a duration in seconds, stored here as a moment in milliseconds: 300
		// becomes now plus 300000.
		m_pairingExpiresAt = now().toMSecsSinceEpoch() + ev.value(QStringLiteral("expires_in")).toInteger() * 1000;
	} else if (name == QLatin1String("prov.revoked")) {
		// Any reason other than "device_replaced", a missing one included, is shown as a
		// deactivation.
		m_provReason = str("reason") == QLatin1String("device_replaced") ? QStringLiteral("replaced")
										  : QStringLiteral("revoked");
		m_deviceId.clear();
		// The ids are gathered first and the rows removed afterwards, so the list isn't changed
		// while it is being walked. Lines without the "managed" flag stay.
		QStringList managed;
		for (const QJsonObject &r : m_accounts->rows()) {
			if (r.value(QStringLiteral("managed")).toBool())
				managed << r.value(QStringLiteral("id")).toString();
		}
		for (const QString &id : managed)
			m_accounts->removeById(id);
		if (!managed.isEmpty()) {
			/* the lines, their forwarding and the status line lose
			 * the managed lines at once */
			emit linesChanged();
			emit forwardChanged();
			emit registrationChanged();
		}
		updateRegistration();
	} else if (name == QLatin1String("prov.error")) {
		const QString op = str("op");
		const QString code = str("code");
		const int status = ev.value(QStringLiteral("status")).toInt();
		// A failed configuration fetch is shown only if syncProvisioning() asked for it; otherwise
		// it is just logged below.
		if (op == QLatin1String("config") && m_syncRequested) {
			m_syncRequested = false;
			// The most telling value wins: the code if there is one, else the status, so an empty
			// code with 503 gives "503", and "network" if both are missing.
			m_syncError = !code.isEmpty() ? code : status != 0 ? QString::number(status) : QStringLiteral("network");
			emit syncStateChanged();
		}
		// With the state empty the user has left the sign-in, and the error isn't brought up any
		// more.
		if (op == QLatin1String("signin") && !m_signinState.isEmpty()) {
			QString text;
			if (code == QLatin1String("signed_out") || status == 401)
				text = tr("Your Orvane account session ended. Sign in again.");
			else if (status == 403)
				text = tr("This softphone isn't given to you. Ask your administrator.");
			else if (status == 404)
				text = tr("Signing in isn't available yet. Use the activation code.");
			else
				text = tr("Orvane couldn't be reached. Try again in a moment.");
			setSignin(QStringLiteral("error"), text);
		}
		// These reasons become the texts of provNotice(). Other operations, such as "config",
		// leave the reason as it was.
		if (op == QLatin1String("enroll"))
			m_provReason = QStringLiteral("bad_token");
		else if (op == QLatin1String("pairing"))
			m_provReason = QStringLiteral("unreachable");
		writeLog(QStringLiteral("warn"),
			 QStringLiteral("provisioning %1 failed: %2 %3").arg(op, code, QString::number(status)));
	} else if (name == QLatin1String("prov.config")) {
		// In seconds, unlike m_pairingExpiresAt, which is in milliseconds.
		m_lastSyncAt = now().toSecsSinceEpoch();
		// Has to come before the flag is cleared: the notice is for a sync that was asked for, not
		// for a configuration that arrives by itself.
		if (m_syncRequested)
			showNotice(tr("Synced with Orvane."));
		m_syncRequested = false;
		m_syncError.clear();
		emit syncStateChanged();
		// The event's content isn't read here; the call list and the accounts are asked for anew
		// instead.
		refreshCallLog();
		sendCommand(QStringLiteral("account.list"), {}, [this](const QJsonObject &res) { onAccountList(res); });
	}
	emit provChanged();
}

/* Reads */

QString CoreBridge::provNotice() const
{
	// The reason is kept as a code and translated on each call, so the text follows the current
	// language. No reason, or an unlisted one, gives an empty text.
	if (m_provReason == QLatin1String("replaced"))
		return tr("This phone was replaced by another computer. Activate it again to use it here.");
	if (m_provReason == QLatin1String("revoked"))
		return tr("This phone was deactivated by the administrator.");
	if (m_provReason == QLatin1String("bad_token"))
		return tr("This activation key is invalid, expired or already used.");
	if (m_provReason == QLatin1String("unreachable"))
		return tr("Activation server unreachable, retrying shortly.");
	if (m_provReason == QLatin1String("bad_url"))
		return tr("Invalid activation server address.");
	return QString();
}

QVariantMap CoreBridge::syncState() const
{
	return {{QStringLiteral("syncing"), m_syncRequested},
		{QStringLiteral("error"), m_syncError},
		{QStringLiteral("last"), m_lastSyncAt}};
}
