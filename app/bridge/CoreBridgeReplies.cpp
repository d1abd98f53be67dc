/**
 * @file CoreBridgeReplies.cpp  Commands whose replies the bridge acts on
 */
#include "CoreBridge.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <QTimer>

namespace {

// A reply without "data" gives an empty object, so the handlers below read empty texts, zeros and
// false from it.
QJsonObject dataOf(const QJsonObject &res)
{
	return res.value(QStringLiteral("data")).toObject();
}

bool okOf(const QJsonObject &res)
{
	return res.value(QStringLiteral("ok")).toBool();
}

}

/* Dialling */

void CoreBridge::dial(const QString &target, const QString &account, const QString &callerId)
{
	// Dialling takes several steps: the target is tidied and matched with the history,
	// "caller_id.suggest" is asked, and onCallerIdSuggest() then dials through dialWith() or has
	// the user choose. A blank target ends it without a notice.
	QString t = target.trimmed();
	t.remove(QLatin1Char(' '));
	if (t.isEmpty())
		return;
	t = reachableNumber(t);
	if (m_accounts->count() == 0) {
		showNotice(tr("No line is set up."));
		return;
	}
	// An id that isn't among the lines is dropped, and the request then goes out without an
	// account instead of with an unknown one.
	const QString line = m_accounts->indexOfId(account) >= 0 ? account : QString();
	QJsonObject params{{QStringLiteral("to"), t}};
	if (!line.isEmpty())
		params.insert(QStringLiteral("account"), line);
	// Target, line and caller id are captured by value because dial() may have returned by the
	// time the reply comes.
	sendCommand(QStringLiteral("caller_id.suggest"), params, [this, t, line, callerId](const QJsonObject &res) {
		onCallerIdSuggest(res, t, line, callerId);
	});
}

/*
 * The contact books keep North American numbers as "+1" and ten digits, also
 * a number saved from a history row that reached its party as ten digits. A
 * plain SIP server knows that party only by the form its calls came and went
 * with, so that form, the newest in the history, is dialled instead.
 */
QString CoreBridge::reachableNumber(const QString &target) const
{
	// The area code and the three digits after it must each start with 2 to 9: "+15145550100"
	// fits, "+11145550100" doesn't. Any other target is dialled as it stands.
	static const QRegularExpression booksForm(QStringLiteral("^\\+1[2-9][0-9]{2}[2-9][0-9]{6}$"));
	if (!booksForm.match(target).hasMatch())
		return target;
	const QString key = numberKey(target);
	// The first row with the same key decides, even if its form can't be used; older rows aren't
	// tried. With "514 555 0100" in that row, "+15145550100" is dialled as "5145550100".
	for (const QJsonObject &row : history()->rows()) {
		const QString n = row.value(QStringLiteral("number")).toString();
		if (numberKey(n) != key)
			continue;
		/* Only a plain number: a row's own form, never a SIP address. */
		return isNumberLike(n) ? QString(n).remove(QLatin1Char(' ')) : target;
	}
	return target;
}

// Ends in one of two ways: the interface is asked through callerIdAsk(), or dialWith() places the
// call. A failed suggestion or an empty list of choices doesn't hold the call up; it goes out
// without a caller id.
void CoreBridge::onCallerIdSuggest(const QJsonObject &res, const QString &target, const QString &account,
				   const QString &callerId)
{
	const QJsonObject data = dataOf(res);
	if (!okOf(res) || data.value(QStringLiteral("choices")).toArray().isEmpty()) {
		dialWith(target, account, QString());
		return;
	}
	const bool emergency = data.value(QStringLiteral("emergency")).toBool();
	const bool ask = data.value(QStringLiteral("ask")).toBool();
	// A caller id handed in has already answered the question, except for an emergency call, where
	// the user is asked all the same.
	if (ask && (emergency || callerId.isEmpty())) {
		QVariantMap askMap = data.toVariantMap();
		askMap.insert(QStringLiteral("to"), target);
		const QString dataAccount = data.value(QStringLiteral("account")).toString();
		// The account named in the reply comes first, so that the question carries the line the
		// choices were made for; the one dialled with is the fallback.
		askMap.insert(QStringLiteral("account"), dataAccount.isEmpty() ? account : dataAccount);
		emit callerIdAsk(askMap);
		return;
	}
	// For an emergency call no caller id is passed on, neither the suggested one nor the one
	// handed in. Otherwise the caller's own choice goes before the suggested "pick".
	QString cid;
	if (!emergency)
		cid = callerId.isEmpty() ? data.value(QStringLiteral("pick")).toString() : callerId;
	dialWith(target, account, cid);
}

void CoreBridge::dialWith(const QString &to, const QString &account, const QString &callerId)
{
	QJsonObject params{{QStringLiteral("to"), to}};
	// Checked again although dial() did so: a reply lies between the two, and onProv() can have
	// removed the managed lines meanwhile.
	if (!account.isEmpty() && m_accounts->indexOfId(account) >= 0)
		params.insert(QStringLiteral("account"), account);
	if (!callerId.isEmpty())
		params.insert(QStringLiteral("caller_id"), callerId);
	writeLog(QStringLiteral("info"),
		 QStringLiteral("dial %1 on %2 caller_id %3")
			 .arg(to, account.isEmpty() ? QStringLiteral("-") : account,
			      callerId.isEmpty() ? QStringLiteral("-") : callerId));
	sendCommand(QStringLiteral("call.dial"), params, [this](const QJsonObject &res) {
		if (!okOf(res))
			showNotice(tr("Could not place the call (%1).").arg(res.value(QStringLiteral("error")).toString()));
	});
}

/* Calls and keys */

void CoreBridge::pressKey(int slot, const QString &call)
{
	QJsonObject params{{QStringLiteral("slot"), slot}};
	// The call is sent along only if there is one, so a key pressed outside a call carries just
	// its slot.
	if (!call.isEmpty())
		params.insert(QStringLiteral("call"), call);
	sendCommand(QStringLiteral("keys.press"), params, [this](const QJsonObject &res) { onKeysPress(res); });
}

void CoreBridge::onKeysPress(const QJsonObject &res)
{
	// Of the successful actions only two need something from the interface: a line key passes its
	// account on, and parking tells where the call went. The others pass silently.
	if (okOf(res)) {
		const QJsonObject data = dataOf(res);
		const QString action = data.value(QStringLiteral("action")).toString();
		if (action == QLatin1String("line"))
			emit lineKeyPressed(data.value(QStringLiteral("account")).toString());
		else if (action == QLatin1String("park"))
			showNotice(tr("Call parked. It waits on the Park key in Keys, where you or a colleague take it back."));
		return;
	}
	// Known codes get a text of their own; any other code is shown as it came, so the user can
	// pass it on.
	const QString error = res.value(QStringLiteral("error")).toString();
	if (error == QLatin1String("empty"))
		showNotice(tr("No call is parked there."));
	else if (error == QLatin1String("park_unavailable"))
		showNotice(tr("The park isn't available right now, so the call stays here: a parked call couldn't be taken back."));
	else if (error == QLatin1String("not_established"))
		showNotice(tr("Answer the call first."));
	else if (error == QLatin1String("no_account"))
		showNotice(tr("This line isn't connected."));
	else
		showNotice(tr("The key didn't work (%1).").arg(error));
}

/* History, clips, spam and places */

void CoreBridge::refreshCallLog()
{
	// The reply brings the list anew up to the limit, and onCallLogList() replaces what it held
	// instead of appending.
	sendCommand(QStringLiteral("calllog.list"), {{QStringLiteral("limit"), m_callLogLimit}},
		    [this](const QJsonObject &res) { onCallLogList(res); });
}

void CoreBridge::onCallLogList(const QJsonObject &res)
{
	m_callLogData = dataOf(res);
	const bool was = m_callLogEnabled;
	// A failed reply counts as switched off, and history() then falls back to the local list.
	m_callLogEnabled = okOf(res) && m_callLogData.value(QStringLiteral("enabled")).toBool();
	m_callLogOlder = m_callLogData.value(QStringLiteral("older")).toBool();
	// The rows are worked out after the data and both flags are set and before the signals go out,
	// so a reader of history() on the signal doesn't meet the old rows.
	callLogToRows();
	// Logged on a change only, since this runs on every refresh.
	if (was != m_callLogEnabled)
		writeLog(QStringLiteral("info"),
			 QStringLiteral("call list %1").arg(m_callLogEnabled ? QStringLiteral("on") : QStringLiteral("off")));
	emit historySourceChanged();
	emit memoChanged();
}

void CoreBridge::refreshMemo()
{
	sendCommand(QStringLiteral("memo.list"), {}, [this](const QJsonObject &res) { onMemoList(res); });
}

void CoreBridge::onMemoList(const QJsonObject &res)
{
	const QJsonObject data = dataOf(res);
	QVariantList clips = data.value(QStringLiteral("clips")).toArray().toVariantList();
	sortClipsNewestFirst(clips);
	// Keyed by number, so if two notes name the same number the later one in the reply is kept.
	QVariantMap notes;
	for (const QJsonValue &v : data.value(QStringLiteral("notes")).toArray()) {
		const QJsonObject n = v.toObject();
		notes.insert(n.value(QStringLiteral("number")).toString(), n.value(QStringLiteral("text")).toString());
	}
	m_memo = QVariantMap{{QStringLiteral("clips"), clips}, {QStringLiteral("notes"), notes}};
	emit memoChanged();
}

void CoreBridge::refreshSpam()
{
	sendCommand(QStringLiteral("spam.list"), {}, [this](const QJsonObject &res) { onSpamList(res); });
}

void CoreBridge::onSpamList(const QJsonObject &res)
{
	const QJsonObject data = dataOf(res);
	// Both lists are replaced as a whole, so a number taken off the server's list disappears here
	// too.
	m_spamMine.clear();
	m_spamConfirmed.clear();
	for (const QJsonValue &v : data.value(QStringLiteral("mine")).toArray()) {
		const QJsonObject e = v.toObject();
		// Stored under spamNumberKey() and not the number as written, so a lookup has to pass
		// through the same function. This map holds the entry's reference, the one below its
		// label.
		m_spamMine.insert(spamNumberKey(e.value(QStringLiteral("number")).toString()), e.value(QStringLiteral("ref")).toString());
	}
	for (const QJsonValue &v : data.value(QStringLiteral("confirmed")).toArray()) {
		const QJsonObject e = v.toObject();
		m_spamConfirmed.insert(spamNumberKey(e.value(QStringLiteral("number")).toString()),
				       e.value(QStringLiteral("label")).toString());
	}
	// Raised before the signal, so that a listener already reads the new value.
	m_spamRevision++;
	emit spamChanged();
}

void CoreBridge::lookupPlaces(const QStringList &numbers)
{
	// Numbers are added to those still unanswered, without doubles, and the request covers them
	// all. A call with an empty list therefore asks again for what is left.
	for (const QString &n : numbers) {
		if (!m_placesPending.contains(n))
			m_placesPending.append(n);
	}
	if (m_placesPending.isEmpty())
		return;
	// A copy, because more numbers can join m_placesPending before the reply comes; the reply must
	// settle only those it was asked about.
	const QStringList asked = m_placesPending;
	sendCommand(QStringLiteral("places.lookup"), {{QStringLiteral("numbers"), QJsonArray::fromStringList(asked)}},
		    [this, asked](const QJsonObject &res) { onPlacesLookup(res, asked); });
}

void CoreBridge::onPlacesLookup(const QJsonObject &res, const QStringList &asked)
{
	const QJsonObject data = dataOf(res);
	const QJsonObject places = data.value(QStringLiteral("places")).toObject();
	const int pending = data.value(QStringLiteral("pending")).toInt();
	bool changed = false;
	for (const QString &n : asked) {
		// Say A, B and C were asked and only A has a place. With "pending" at 1, B and C stay on
		// the list for the next lookup. With "pending" at 0 no more is to come, and both get an
		// empty label and leave the list.
		if (places.contains(n)) {
			m_placeLabels.insert(n, places.value(n).toObject().value(QStringLiteral("label")).toString());
			m_placesPending.removeAll(n);
			changed = true;
		} else if (pending <= 0) {
			m_placeLabels.insert(n, QString());
			m_placesPending.removeAll(n);
		}
	}
	// An empty label gives the interface nothing new to show, so it doesn't raise the revision.
	if (changed) {
		m_placesRevision++;
		emit placesChanged();
	}
}

/* Messages */

void CoreBridge::refreshSms()
{
	sendCommand(QStringLiteral("sms.state"), {}, [this](const QJsonObject &res) { onSmsState(res); });
	sendCommand(QStringLiteral("sms.list"), {}, [this](const QJsonObject &res) { applySmsList(dataOf(res)); });
	// The colon leaves out "smsnew:" drafts, which have no messages to load yet.
	if (m_chatOpen.startsWith(QLatin1String("sms:")))
		loadChatMessages();
	settlePictureCopies();
}

/* Picture messages sent from a conversation that is no longer open are
 * settled from that conversation's listing, without showing it: the
 * re-encoded copies of the ones the server took go now, not when the user
 * happens to open the conversation again. */
void CoreBridge::settlePictureCopies()
{
	// Several picture messages can wait in one conversation; the set makes sure its listing is
	// asked for once, not once per message.
	QSet<QString> asked;
	for (const auto &copy : std::as_const(m_mmsCopies)) {
		const QString conv = copy.first;
		// The open conversation is settled by onSmsMessages(), which gets its listing anyway.
		if (conv == m_chatOpen || !conv.startsWith(QLatin1String("sms:")) || asked.contains(conv))
			continue;
		asked.insert(conv);
		sendCommand(QStringLiteral("sms.messages"), {{QStringLiteral("conversation"), conv}},
			    [this, conv](const QJsonObject &res) {
				    // Without this check a failed reply would look like an empty listing: no
				    // client id would be found in it, and the pictures of unsent messages would be
				    // deleted.
				    if (!okOf(res))
					    return;
				    QList<QJsonObject> rows;
				    for (const QJsonValue &v : dataOf(res).value(QStringLiteral("messages")).toArray())
					    rows.append(v.toObject());
				    dropSentPictureCopies(conv, rows);
			    });
	}
}

void CoreBridge::onSmsState(const QJsonObject &res)
{
	const QJsonObject data = dataOf(res);
	const bool enabled = data.value(QStringLiteral("enabled")).toBool();
	QVariantList boxes;
	for (const QJsonValue &v : data.value(QStringLiteral("mailboxes")).toArray())
		boxes.append(v.toObject().toVariantMap());
	// An unchanged state ends here, so a plain refresh doesn't make the interface rebuild its
	// mailboxes.
	if (enabled == m_smsEnabled && boxes == m_smsBoxes)
		return;
	m_smsEnabled = enabled;
	m_smsBoxes = boxes;
	emit smsChanged();
}

void CoreBridge::setOpenConversation(const QString &id, const QString &as)
{
	// Both are set before the signal, so a listener doesn't see the new conversation with the old
	// sender. The sender is kept in full; chatOpenAs() shortens it for display.
	m_chatOpen = id;
	m_chatOpenAsFull = as;
	emit chatOpenChanged();
}

void CoreBridge::loadChatMessages()
{
	// The id goes along with the request, and the reply handlers compare it with m_chatOpen: a
	// reply that arrives after the user moved on is dropped instead of filling the wrong
	// conversation.
	const QString conv = m_chatOpen;
	if (conv.isEmpty() || conv.startsWith(QLatin1String("smsnew:")))
		return;
	if (conv.startsWith(QLatin1String("sms:"))) {
		sendCommand(QStringLiteral("sms.messages"), {{QStringLiteral("conversation"), conv}},
			    [this, conv](const QJsonObject &res) { onSmsMessages(res, conv); });
	} else {
		sendCommand(QStringLiteral("chat.messages"),
			    {{QStringLiteral("conversation"), conv}, {QStringLiteral("limit"), 200}},
			    [this, conv](const QJsonObject &res) { onChatMessages(res, conv); });
	}
}

/* A picture message whose server copy took its place (its client id is no
 * longer listed) was sent: its re-encoded pictures are not needed now. A
 * failed one keeps them, to be sent again. */
void CoreBridge::dropSentPictureCopies(const QString &conversation, const QList<QJsonObject> &rows)
{
	QSet<QString> ids;
	for (const QJsonObject &r : rows)
		ids.insert(r.value(QStringLiteral("id")).toString());
	// The entries are keyed by client message id and hold the conversation and the picture files.
	// erase() returns the next entry, so the iterator is advanced by hand only where an entry
	// stays.
	for (auto it = m_mmsCopies.begin(); it != m_mmsCopies.end();) {
		if (it->first != conversation || ids.contains(it.key())) {
			++it;
			continue;
		}
		// The files go before the entry, which holds their paths.
		for (const QString &f : it->second)
			QFile::remove(f);
		it = m_mmsCopies.erase(it);
	}
}

// Brings text messages into the row shape that onChatMessages() builds, so one model serves both
// kinds. What text messages lack is filled in with fixed values, such as a "seq" of 0 and "seen"
// false.
void CoreBridge::onSmsMessages(const QJsonObject &res, const QString &conversation)
{
	if (conversation != m_chatOpen || !okOf(res))
		return;
	const QJsonObject data = dataOf(res);
	QList<QJsonObject> rows;
	for (const QJsonValue &v : data.value(QStringLiteral("messages")).toArray()) {
		const QJsonObject m = v.toObject();
		const QString status = m.value(QStringLiteral("status")).toString();
		QJsonArray atts;
		for (const QJsonValue &a : m.value(QStringLiteral("attachments")).toArray()) {
			const QJsonObject ao = a.toObject();
			QJsonObject copy;
			// Only these fields are passed on, and only if present, so a missing "path" stays
			// missing instead of turning into an empty value.
			for (const char *k : {"url", "name", "type", "size", "path"}) {
				if (ao.contains(QLatin1String(k)))
					copy.insert(QLatin1String(k), ao.value(QLatin1String(k)));
			}
			atts.append(copy);
		}
		rows.append({{QStringLiteral("id"), m.value(QStringLiteral("id")).toString()},
			     {QStringLiteral("seq"), 0},
			     {QStringLiteral("from"), QString()},
			     {QStringLiteral("body"), m.value(QStringLiteral("body")).toString()},
			     {QStringLiteral("mine"), m.value(QStringLiteral("out")).toBool()},
			     {QStringLiteral("pending"), m.value(QStringLiteral("pending")).toBool() ||
							 status == QLatin1String("pending") ||
							 status == QLatin1String("sending")},
			     {QStringLiteral("failed"), status == QLatin1String("failed")},
			     {QStringLiteral("deleted"), false},
			     {QStringLiteral("edited"), false},
			     {QStringLiteral("created_at"), m.value(QStringLiteral("created_at")).toDouble()},
			     {QStringLiteral("attachments"), atts},
			     {QStringLiteral("seen"), false}});
	}
	m_chatMessages->setItems(rows);
	dropSentPictureCopies(conversation, rows);

	// From here on it is about a message that a search wants shown: it is reported if the listing
	// has it, and more messages are asked for if not.
	if (m_searchTarget.isEmpty())
		return;
	const int row = m_chatMessages->indexOfId(m_searchTarget);
	if (row >= 0) {
		const QString id = m_searchTarget;
		// Cleared before the signal, so a listing that arrives later doesn't report the same
		// target again; the copy in "id" is what the signal carries.
		m_searchTarget.clear();
		// The row is an index into the list set above, which is why setItems() has to come first.
		emit chatTargetFound(row, id);
	} else if (data.value(QStringLiteral("more")).toBool() && m_searchMoreCount < 40) {
		// At most 40 further requests are made for one count, which keeps a message that is never
		// found from loading on without end. After that, or when there is no more, the target is
		// given up.
		m_searchMoreCount++;
		sendCommand(QStringLiteral("sms.more"), {{QStringLiteral("conversation"), m_chatOpen}});
	} else {
		m_searchTarget.clear();
	}
}

void CoreBridge::onChatMessages(const QJsonObject &res, const QString &conversation)
{
	if (conversation != m_chatOpen || !okOf(res))
		return;
	// The furthest any other member has read; the user's own entry is skipped, or reading one's
	// own message would mark it seen. With members at 12 and 7 this is 12, so in a group one
	// reader is enough.
	qint64 peerRead = 0;
	for (const QJsonValue &v : m_openChatMembers) {
		const QJsonObject member = v.toObject();
		if (member.value(QStringLiteral("address")).toString() != m_chatAddress)
			peerRead = qMax<qint64>(peerRead, member.value(QStringLiteral("read_seq")).toInteger());
	}
	QList<QJsonObject> rows;
	for (const QJsonValue &v : dataOf(res).value(QStringLiteral("messages")).toArray()) {
		const QJsonObject m = v.toObject();
		const qint64 seq = m.value(QStringLiteral("seq")).toInteger();
		const bool mine = m.value(QStringLiteral("mine")).toBool();
		// "seen" applies to the user's own messages: with peerRead at 12, number 10 is seen and 13
		// isn't. The test for a positive "seq" matters for a message without a number yet, as 0 >=
		// 0 would mark it seen before anyone read it.
		rows.append({{QStringLiteral("id"), m.value(QStringLiteral("id")).toString()},
			     {QStringLiteral("seq"), seq},
			     {QStringLiteral("from"), m.value(QStringLiteral("from")).toString()},
			     {QStringLiteral("body"), m.value(QStringLiteral("body")).toString()},
			     {QStringLiteral("mine"), mine},
			     {QStringLiteral("pending"), m.value(QStringLiteral("pending")).toBool()},
			     {QStringLiteral("deleted"), m.value(QStringLiteral("deleted")).toBool()},
			     {QStringLiteral("edited"), m.value(QStringLiteral("edited_at")).toDouble() > 0},
			     {QStringLiteral("created_at"), m.value(QStringLiteral("created_at")).toDouble()},
			     {QStringLiteral("attachments"), m.value(QStringLiteral("attachments")).toArray()},
			     {QStringLiteral("seen"), mine && seq > 0 && peerRead >= seq}});
	}
	m_chatMessages->setItems(rows);
}

void CoreBridge::onSmsSend(const QJsonObject &res, bool wasNew)
{
	if (okOf(res)) {
		// The first message of a draft creates the conversation, and its real id replaces the
		// "smsnew:" one. This must precede loadChatMessages(), which skips drafts.
		if (wasNew) {
			m_chatOpen = dataOf(res).value(QStringLiteral("conversation")).toString();
			emit chatOpenChanged();
		}
		loadChatMessages();
		return;
	}
	// The open conversation is left as it is, a draft included; only a notice tells of the
	// failure. A code not listed gets the general text.
	const QString error = res.value(QStringLiteral("error")).toString();
	if (error == QLatin1String("not_allowed"))
		showNotice(tr("This number can't send text messages."));
	else if (error == QLatin1String("signed_out"))
		showNotice(tr("Sign in to your Orvane account to send text messages."));
	else if (error == QLatin1String("too_large"))
		showNotice(tr("A text message carries 5 files at most, 10 MB in all."));
	else if (error == QLatin1String("unsupported_type"))
		showNotice(tr("A text message can carry pictures, videos, sound, PDF and contact cards."));
	else
		showNotice(tr("Text message not sent."));
}
