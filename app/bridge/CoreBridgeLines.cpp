/**
 * @file CoreBridgeLines.cpp  Lines, their registration summaries, the manual
 * account and the voicemail counters
 */
#include "CoreBridge.h"

#include <QRegularExpression>
#include <QTimer>

namespace {

// Serves both as the id of the manual account and as the value of m_mode when that account is in
// use.
const QString kManual = QStringLiteral("manual");
// The prefix is what tells a provisioned line from the manual one throughout; "managed" in the
// rows is derived from it.
const QString kProv = QStringLiteral("prov:");

// "prov:abc" becomes "abc"; an id without the prefix comes back unchanged.
QString withoutProv(const QString &id)
{
	return id.startsWith(kProv) ? id.mid(kProv.size()) : id;
}

}

/* Registration events */

void CoreBridge::onAccountState(const QJsonObject &ev)
{
	const QString id = ev.value(QStringLiteral("account")).toString();
	/* A provisioned line's last words after the managed setup was left
	 * must not bring it back. */
	const bool stale = id.startsWith(kProv) && m_mode != QLatin1String("managed");
	// A stale event changes no row, but the number waiting to be dialled below is still handled.
	if (!id.isEmpty() && !stale) {
		// Read before the update, because the label and the backup state below depend on what was
		// known until now.
		const QJsonObject stored = m_accounts->objectById(id);
		QJsonObject row{{QStringLiteral("id"), id},
				{QStringLiteral("state"), ev.value(QStringLiteral("state")).toString()},
				{QStringLiteral("reason"), ev.value(QStringLiteral("reason")).toString()},
				{QStringLiteral("managed"), id.startsWith(kProv)}};
		if (stored.value(QStringLiteral("label")).toString().isEmpty())
			row.insert(QStringLiteral("label"), withoutProv(id));
		if (ev.contains(QStringLiteral("display_name")))
			row.insert(QStringLiteral("display_name"), ev.value(QStringLiteral("display_name")).toString());
		const QJsonValue line = ev.value(QStringLiteral("line"));
		// Accepts a whole number above zero only. 2 is kept; 0, 2.5 and the text "2" are ignored
		// and leave the row without a new number.
		if (line.isDouble() && line.toDouble() == double(line.toInteger()) && line.toInteger() > 0)
			row.insert(QStringLiteral("line"), line.toInteger());
		// The presence of the field counts, not its value: false still means that the line has a
		// backup, one that is not registered.
		row.insert(QStringLiteral("has_backup"), ev.contains(QStringLiteral("backup_registered")));

		/* A failed backup stays failed until the backup registers. */
		QString backup;
		// The order carries the rule. After an event with failed_server "backup", a later event
		// that says nothing about the backup still gives "failed"; only backup_registered true
		// ends it.
		if (ev.value(QStringLiteral("backup_registered")).toBool())
			backup = QStringLiteral("registered");
		else if (ev.value(QStringLiteral("failed_server")).toString() == QLatin1String("backup"))
			backup = QStringLiteral("failed");
		else if (stored.value(QStringLiteral("backup_state")).toString() == QLatin1String("failed"))
			backup = QStringLiteral("failed");
		else
			backup = QStringLiteral("registering");
		row.insert(QStringLiteral("backup_state"), backup);

		m_accounts->upsert(row);
		emit linesChanged();
		emit forwardChanged();
		// Needs the updated row, so it comes after the upsert.
		updateRegistration();
		// Sent even when the summaries did not move, a case in which updateRegistration stays
		// silent: the reason or state of this one line may have changed.
		emit registrationChanged();
	}

	/* A number handed in before any line existed leaves on the first
	 * account event, whatever the line's state. */
	if (m_pendingDial.isEmpty())
		return;
	// Copied and cleared before dialling, so that a second account event cannot dial the same
	// number again.
	const QString target = m_pendingDial;
	m_pendingDial.clear();
	// Dialled from the event loop once this handler has returned, with its own copy of the number.
	QTimer::singleShot(0, this, [this, target] { dial(target); });
}

// Reduces all lines to one state for the main servers and one for the backups, and signals only
// when either differs from before.
void CoreBridge::updateRegistration()
{
	QString reg = QStringLiteral("none");
	QString backup = QStringLiteral("none");
	const QList<QJsonObject> &rows = m_accounts->rows();
	// The worst state wins: one failed line among registered ones gives "failed", one still
	// pending gives "registering", and "registered" needs all the counted lines. With no line
	// counted the result is "none".
	const auto summary = [&rows](const char *key, bool onlyBackup) {
		bool any = false, failed = false, pending = false;
		for (const QJsonObject &r : rows) {
			// Lines without a backup are left out, or their backup state would hold the summary at
			// "registering".
			if (onlyBackup && !r.value(QStringLiteral("has_backup")).toBool())
				continue;
			any = true;
			const QString s = r.value(QLatin1String(key)).toString();
			// Any state other than these two, an empty one included, counts as still registering.
			if (s == QLatin1String("failed"))
				failed = true;
			else if (s != QLatin1String("registered"))
				pending = true;
		}
		if (!any)
			return QStringLiteral("none");
		if (failed)
			return QStringLiteral("failed");
		return pending ? QStringLiteral("registering") : QStringLiteral("registered");
	};
	reg = summary("state", false);
	backup = summary("backup_state", true);
	if (reg == m_registration && backup == m_backupRegistration)
		return;
	m_registration = reg;
	m_backupRegistration = backup;
	emit registrationChanged();
}

/* What the pages read */

QVariantList CoreBridge::lines() const
{
	QVariantList out;
	int managedCounter = 0;
	for (const QJsonObject &r : m_accounts->rows()) {
		const QString id = r.value(QStringLiteral("id")).toString();
		int line = r.value(QStringLiteral("line")).toInt();
		// A line without a number of its own gets one by its place among such managed lines:
		// managed rows with 0, 3 and 0 come out as 1, 3 and 2. The manual account without a number
		// stays at 0.
		if (line <= 0)
			line = r.value(QStringLiteral("managed")).toBool() ? ++managedCounter : 0;
		out.append(QVariantMap{{QStringLiteral("account"), id},
				       {QStringLiteral("line"), line},
				       {QStringLiteral("label"), lineName(id)},
				       {QStringLiteral("state"), r.value(QStringLiteral("state")).toString()},
				       {QStringLiteral("caller_id"), r.value(QStringLiteral("caller_id")).toString()},
				       {QStringLiteral("caller_ids"), r.value(QStringLiteral("caller_ids")).toArray().toVariantList()}});
	}
	return out;
}

// Speaks only of the most pressing group: with one line failed and two registered, the text names
// the failed one alone. A line with no state yet counts as connecting.
QString CoreBridge::lineStatus() const
{
	QStringList failed, connecting, connected;
	for (const QJsonObject &r : m_accounts->rows()) {
		const QString state = r.value(QStringLiteral("state")).toString();
		const QString label = r.value(QStringLiteral("label")).toString();
		if (state == QLatin1String("failed"))
			failed << label;
		else if (state == QLatin1String("registered"))
			connected << label;
		else
			connecting << label;
	}
	const QString sep = QStringLiteral(", ");
	if (!failed.isEmpty())
		return tr("Line %1 not connected, retrying…").arg(failed.join(sep));
	if (!connecting.isEmpty())
		return tr("Line %1 connecting…").arg(connecting.join(sep));
	if (!connected.isEmpty())
		return tr("Line %1").arg(connected.join(sep));
	return tr("No line set up");
}

// Gives "Reception (204)" for a line labelled 204 with that display name, and the label alone when
// the display name is empty or the same. An account not in the list is named by its id without the
// prefix.
QString CoreBridge::lineName(const QString &account) const
{
	const int row = m_accounts->indexOfId(account);
	if (row < 0)
		return withoutProv(account);
	const QJsonObject r = m_accounts->objectById(account);
	const QString base = r.value(QStringLiteral("label")).toString();
	const QString display = r.value(QStringLiteral("display_name")).toString();
	if (!display.isEmpty() && display != base)
		return QStringLiteral("%1 (%2)").arg(display, base);
	return base;
}

// Finds the line to call a number back on: the one its most recent incoming call came in on. An
// empty result means there is no line to suggest.
QString CoreBridge::lineForNumber(const QString &number) const
{
	QString n = CoreBridge::stripSipScheme(number.trimmed());
	// Spaces typed in the number are dropped, so "555 0100" finds a row holding "5550100". Other
	// separators stay and must match.
	n.remove(QRegularExpression(QStringLiteral("\\s")));
	if (n.isEmpty())
		return QString();
	for (const QJsonObject &r : history()->rows()) {
		// The comparison is exact, and the first match ends the search, so the result depends on
		// the history listing the latest calls first.
		if (r.value(QStringLiteral("dir")).toString() != QLatin1String("in") ||
		    r.value(QStringLiteral("number")).toString() != n)
			continue;
		/* The latest incoming call decides, even when its line is gone. */
		const QString account = r.value(QStringLiteral("account")).toString();
		// The account is checked against the current lines, so that the caller never gets one that
		// was removed since.
		return m_accounts->indexOfId(account) >= 0 ? account : QString();
	}
	return QString();
}

// Turns the reason of a failed registration into a short text. The tests run in order and the
// first match decides.
QString CoreBridge::registrationReason(const QString &reason, const QString &lang) const
{
	Q_UNUSED(lang);
	// The lower-case copy is for matching only; the last case shows the reason as it was received.
	const QString r = reason.toLower();
	// Status codes are looked for at the start only, so the same digits further on in a message do
	// not count.
	const auto begins = [&r](std::initializer_list<const char *> prefixes) {
		for (const char *p : prefixes) {
			if (r.startsWith(QLatin1String(p)))
				return true;
		}
		return false;
	};
	const auto has = [&r](std::initializer_list<const char *> words) {
		for (const char *w : words) {
			if (r.contains(QLatin1String(w)))
				return true;
		}
		return false;
	};
	if (begins({"401", "403", "407"}))
		return tr("wrong credentials");
	// Has to come before the search for "not found" below: "404 Not Found" would otherwise be
	// reported as an unreachable server.
	if (begins({"404"}))
		return tr("unknown account");
	if (has({"timed out"}) || begins({"408"}))
		return tr("no answer from the server");
	if (has({"refused", "unreachable", "reset", "not found"}) || begins({"503"}))
		return tr("server unreachable");
	if (r.isEmpty())
		return tr("unknown error");
	return tr("error: %1").arg(reason);
}

// Choosing the line that is already the default writes no setting.
void CoreBridge::setDefaultLine(const QString &value)
{
	if (value == defaultLine())
		return;
	setSetting(QStringLiteral("calls.default_account"), value);
}

/* The manual account */

void CoreBridge::addManualAccount()
{
	// Without a stored address there is no manual account, and nothing is sent.
	const QVariantMap stored = m_prefs->value(QStringLiteral("manual/account")).toMap();
	if (stored.value(QStringLiteral("uri")).toString().isEmpty())
		return;
	QJsonObject acc = QJsonObject::fromVariantMap(stored);
	// Whatever was stored, the id is set here, as the other methods find and remove this account
	// by it.
	acc.insert(QStringLiteral("id"), kManual);
	acc.insert(QStringLiteral("register"), true);
	// An empty proxy or user name is left out altogether, so the core gets no field rather than an
	// empty one.
	if (acc.value(QStringLiteral("proxy")).toString().isEmpty())
		acc.remove(QStringLiteral("proxy"));
	if (acc.value(QStringLiteral("auth_user")).toString().isEmpty())
		acc.remove(QStringLiteral("auth_user"));
	// The line enters the list only when the reply comes, in onAccountAdded.
	sendCommand(QStringLiteral("account.add"), {{QStringLiteral("account"), acc}},
		    [this](const QJsonObject &res) { onAccountAdded(res); });
}

void CoreBridge::onAccountAdded(const QJsonObject &res)
{
	if (res.value(QStringLiteral("ok")).toBool()) {
		const QVariantMap m = m_prefs->value(QStringLiteral("manual/account")).toMap();
		// The row starts as "registering"; the events received by onAccountState then move it on.
		m_accounts->upsert({{QStringLiteral("id"), kManual},
				    {QStringLiteral("state"), QStringLiteral("registering")},
				    {QStringLiteral("managed"), false},
				    {QStringLiteral("label"), CoreBridge::stripSipScheme(m.value(QStringLiteral("uri")).toString())},
				    {QStringLiteral("caller_id"), m.value(QStringLiteral("caller_id")).toString()},
				    {QStringLiteral("caller_ids"),
				     QJsonArray::fromVariantList(m.value(QStringLiteral("caller_ids")).toList())}});
	} else {
		showNotice(tr("Account rejected: %1").arg(res.value(QStringLiteral("error")).toString()));
	}
	// Done after a refusal too: saveManualAccount may have removed the previous row, and the
	// summaries must follow.
	updateRegistration();
}

// Replaces the manual account: the old one is removed, the new one is stored, then it is added
// from what was stored.
void CoreBridge::saveManualAccount(const QVariantMap &acc)
{
	const auto trimmed = [&acc](const char *key) { return acc.value(QLatin1String(key)).toString().trimmed(); };
	QString uri = trimmed("uri");
	if (uri.isEmpty() && !trimmed("username").isEmpty() && !trimmed("domain").isEmpty())
		uri = QStringLiteral("sip:%1@%2").arg(trimmed("username"), trimmed("domain"));
	if (!uri.isEmpty() && !uri.startsWith(QLatin1String("sip")))
		uri.prepend(QStringLiteral("sip:"));
	// The password and the display name are kept exactly as typed, while the other text fields
	// lose their outer spaces. Without a transport, "tcp" is stored.
	const QVariantMap record{
		{QStringLiteral("uri"), uri},
		{QStringLiteral("auth_user"), trimmed("auth_user")},
		{QStringLiteral("password"), acc.value(QStringLiteral("password")).toString()},
		{QStringLiteral("proxy"), trimmed("proxy")},
		{QStringLiteral("transport"), acc.contains(QStringLiteral("transport"))
						      ? acc.value(QStringLiteral("transport")).toString()
						      : QStringLiteral("tcp")},
		{QStringLiteral("display_name"), acc.value(QStringLiteral("display_name")).toString()}};

	// The new account takes the same id, so the old one has to leave the core and the list first.
	sendCommand(QStringLiteral("account.remove"), {{QStringLiteral("account"), kManual}});
	m_accounts->removeById(kManual);

	// Must precede addManualAccount, which reads the account back from the preferences and not
	// from the argument.
	m_prefs->setValue(QStringLiteral("manual/account"), record);
	syncPrefs();

	m_mode = kManual;
	m_prefs->setValue(QStringLiteral("mode"), m_mode);
	emit modeChanged();
	addManualAccount();
}

void CoreBridge::leaveSetup()
{
	if (m_mode == QLatin1String("managed")) {
		sendCommand(QStringLiteral("prov.stop"));
		// The ids are gathered first, because removing rows while walking through the same list
		// would upset the loop.
		QStringList ids;
		for (const QJsonObject &r : m_accounts->rows()) {
			const QString id = r.value(QStringLiteral("id")).toString();
			if (id.startsWith(kProv))
				ids << id;
		}
		for (const QString &id : ids) {
			sendCommand(QStringLiteral("account.remove"), {{QStringLiteral("account"), id}});
			m_accounts->removeById(id);
		}
		emit linesChanged();
	}
	// Done in either mode, so no manual account stays behind when a managed setup is left.
	sendCommand(QStringLiteral("account.remove"), {{QStringLiteral("account"), kManual}});
	if (m_accounts->removeById(kManual))
		emit linesChanged();
	// From here on, onAccountState and onAccountList turn away late news of provisioned lines,
	// since both check for "managed".
	m_mode.clear();
	m_prefs->remove(QStringLiteral("mode"));
	emit modeChanged();
	/* The summaries must not speak for lines that are gone. */
	updateRegistration();
}

/* Provisioned lines, listed again after each configuration */

void CoreBridge::onAccountList(const QJsonObject &res)
{
	/* A listing asked for before the managed setup was left would bring
	 * its lines back. */
	if (m_mode != QLatin1String("managed"))
		return;
	const QJsonObject data = res.value(QStringLiteral("data")).toObject();
	for (const QJsonValue &v : data.value(QStringLiteral("accounts")).toArray()) {
		const QJsonObject a = v.toObject();
		const QString id = a.value(QStringLiteral("id")).toString();
		const QString aor = a.value(QStringLiteral("aor")).toString();
		// The row says nothing of the registration state, which comes from onAccountState alone.
		// The label is the address without its scheme, or the id without its prefix when there is
		// no address.
		QJsonObject row{{QStringLiteral("id"), id},
				{QStringLiteral("aor"), aor},
				{QStringLiteral("managed"), id.startsWith(kProv)},
				{QStringLiteral("label"), aor.isEmpty() ? withoutProv(id) : CoreBridge::stripSipScheme(aor)}};
		if (a.contains(QStringLiteral("display_name")))
			row.insert(QStringLiteral("display_name"), a.value(QStringLiteral("display_name")).toString());
		const int line = a.value(QStringLiteral("line")).toInt();
		// Zero or a missing number is left out, so lines() can give the line a number by its
		// place.
		if (line > 0)
			row.insert(QStringLiteral("line"), line);
		row.insert(QStringLiteral("caller_id"), a.value(QStringLiteral("caller_id")).toString());
		row.insert(QStringLiteral("caller_ids"), a.value(QStringLiteral("caller_ids")).toArray());
		m_accounts->upsert(row);
	}
	emit linesChanged();
	emit forwardChanged();
	emit registrationChanged();
}

/* Message waiting */

void CoreBridge::onVoicemailState(const QJsonObject &ev)
{
	const QString account = ev.value(QStringLiteral("account")).toString();
	if (account.isEmpty())
		return;
	// Replaces what this account said before, and the totals are then summed afresh, so a repeated
	// event is not counted twice. With 2 new on one line and 1 on another the total is 3; when the
	// first reports 1, it becomes 2.
	m_voicemailStates.insert(account, ev.toVariantMap());
	int newTotal = 0;
	int oldTotal = 0;
	for (const QVariantMap &s : std::as_const(m_voicemailStates)) {
		newTotal += s.value(QStringLiteral("new")).toInt();
		oldTotal += s.value(QStringLiteral("old")).toInt();
	}
	m_voicemailNew = newTotal;
	m_voicemailOld = oldTotal;
	emit voicemailChanged();

	/* Announced once across runs: a drop (heard or deleted) is kept silently. */
	const int last = m_prefs->value(QStringLiteral("voicemail/last_new"), 0).toInt();
	// The counters above are signalled in any case; only the announcement depends on the stored
	// total.
	if (newTotal == last)
		return;
	// A drop is stored too, as the base for the next comparison: from 3 to 2 nothing is announced,
	// then back to 3 is an arrival.
	m_prefs->setValue(QStringLiteral("voicemail/last_new"), newTotal);
	syncPrefs();
	if (newTotal > last)
		emit voicemailArrived(newTotal);
}
