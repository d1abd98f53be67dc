/**
 * @file tst_corebridge_chat.cpp  The conversation list against fakecore:
 * chat and text lists from the core, filters, search and order, placeholder
 * take-over, read marks, search hits, names of chat addresses and numbers,
 * and opening conversations.
 */
#include "bridge_env.h"
#include "qt_tests.h"

#include <QSignalSpy>

namespace {

// Lists the row ids in model order, so comparing the result with a list checks both which rows are
// shown and how they are sorted.
QStringList ids(const JsonListModel *m)
{
	QStringList out;
	for (const QJsonObject &r : m->rows())
		out.append(r.value(QStringLiteral("id")).toString());
	return out;
}

/* Own company "co", own address ext:co/100, a second own ext:co/101; a
 * partner company "pa" with one listed extension. */
const char *kChatList = R"({"me":"ext:co/100","mine":["ext:co/100","ext:co/101"],"enabled":true,"files":true,"unread":3,
  "partners":[{"name":"Partner Inc","company":"pa","entries":[{"name":"Paula","extension":"7","address":"ext:pa/7"}]}],
  "conversations":[
    {"id":"c-team","kind":"group","peer":"grp:1","title":"Team","last_at":50,"unread":0,"last":{"body":"hi all"}},
    {"id":"c-514","kind":"direct","peer":"ext:co/514","title":"Marc","last_at":20,"unread":2,"last":{"body":"x","mine":true}},
    {"id":"c-elise","kind":"direct","peer":"ext:co/201","as":"ext:co/101","last_at":10,"unread":1,"last":{"deleted":true,"body":"gone","attachments":[{"name":"a.pdf"}]}}
  ]})";

/* Two mailboxes; one text conversation at the time of the chat "c-514". */
const char *kSmsList = R"({"unread":4,"conversations":[
    {"id":"sms:15145550000/15145551234","did":"15145550000","remote":"15145551234","last_at":20,"unread":3,"last":{"body":"","out":false,"attachments":[{"name":"one.jpg"},{"name":"two.jpg"}]}},
    {"id":"sms:14385550000/14385559999","did":"14385550000","remote":"14385559999","last_at":5,"unread":1,"last":{"body":"late","out":true}}
  ]})";

// A syntax error in a literal does not stop the test here: fromJson() then gives a null document
// and object() an empty object, so a broken fixture shows up later as missing rows.
QJsonObject parse(const char *json)
{
	return QJsonDocument::fromJson(QByteArray(json)).object();
}

}

// Qt Test runs init() and cleanup() around each test function and each data row, so every case
// starts its own bridge. The tests fill it with loadLists() and compare rows straight away;
// settleBridge() comes in where a command, a reply or an event has to travel first.
class TstCoreBridgeChat : public QObject
{
	Q_OBJECT

	BridgeCase env;

	// Shorthand for the bridge that init() starts; it dereferences env.b, so it must not be called
	// before startBridge().
	CoreBridge &b() { return *env.b; }

	/* Contacts: Elise at the extension 201, a short code and a look-alike
	 * that shares all but its first digit. */
	void loadLists()
	{
		// k1 gives c-elise its name, as that conversation carries no title. k3's number 2345 is
		// the last four digits of k2's 12345, so a lookup that shortens the number would land on
		// the wrong contact.
		b().setContactRows({{{QStringLiteral("id"), QStringLiteral("k1")},
				     {QStringLiteral("name"), QStringLiteral("Elise Roy")},
				     {QStringLiteral("number"), QStringLiteral("201")}},
				    {{QStringLiteral("id"), QStringLiteral("k2")},
				     {QStringLiteral("name"), QStringLiteral("Shortcode Co")},
				     {QStringLiteral("number"), QStringLiteral("12345")}},
				    {{QStringLiteral("id"), QStringLiteral("k3")},
				     {QStringLiteral("name"), QStringLiteral("Wrong Person")},
				     {QStringLiteral("number"), QStringLiteral("2345")}}},
				   {});
		/* Refreshes (opening a conversation asks for the chat list) get
		 * the same lists. */
		fakecore::script(QStringLiteral("chat.list"), fakecore::ok(parse(kChatList)));
		fakecore::script(QStringLiteral("sms.list"), fakecore::ok(parse(kSmsList)));
		// Applied directly instead of fetched, so the rows are in place when loadLists() returns
		// and can be compared without running the event loop.
		b().applyChatList(parse(kChatList));
		b().applySmsList(parse(kSmsList));
	}

private slots:
	void init()
	{
		env.setUp();
		env.startBridge();
	}

	void cleanup() { env.tearDown(); }

	void rowsFromTheLists()
	{
		loadLists();
		// The conversation has no title, so its name comes from the peer: ext:co/201 gives the
		// extension 201, which is the number of contact k1.
		const QJsonObject elise = b().conversations()->objectById(QStringLiteral("c-elise"));
		QCOMPARE(elise.value(QStringLiteral("name")).toString(), QStringLiteral("Elise Roy"));
		// The deleted flag wins over the body "gone" and the attachment a.pdf, which are both
		// still in the message.
		QCOMPARE(elise.value(QStringLiteral("last_body")).toString(), QStringLiteral("Message deleted"));
		QCOMPARE(elise.value(QStringLiteral("as_ext")).toString(), QStringLiteral("101"));
		const QJsonObject team = b().conversations()->objectById(QStringLiteral("c-team"));
		// c-team has no "as" of its own, so the list's "me" is filled in; the filter on ext:co/100
		// finds the row through it.
		QCOMPARE(team.value(QStringLiteral("as")).toString(), QStringLiteral("ext:co/100"));
		const QJsonObject sms = b().conversations()->objectById(QStringLiteral("sms:15145550000/15145551234"));
		// No contact has this number, so the formatted remote number is the name, without its
		// leading 1.
		QCOMPARE(sms.value(QStringLiteral("name")).toString(), QStringLiteral("(514) 555-1234"));
		// The body is empty, so the first attachment stands for it; the second one, two.jpg, is
		// not mentioned.
		QCOMPARE(sms.value(QStringLiteral("last_body")).toString(), QStringLiteral("File: one.jpg"));
		QCOMPARE(sms.value(QStringLiteral("as_ext")).toString(), QStringLiteral("(514) 555-0000"));
		// 3 unread chats plus 4 unread texts. The next two checks count texts alone: an empty
		// mailbox means both of them (3 + 1), a named one gives just its own count.
		QCOMPARE(b().chatUnread(), 7);
		QCOMPARE(b().smsUnreadOf(QString()), 4);
		QCOMPARE(b().smsUnreadOf(QStringLiteral("14385550000")), 1);
		QCOMPARE(b().chatMine().size(), 2);
		QCOMPARE(b().chatMine().first().toMap().value(QStringLiteral("ext")).toString(), QStringLiteral("100"));

		/* An empty "mine" gives the own address alone. */
		b().applyChatList(parse(R"({"me":"ext:co/100","conversations":[]})"));
		// This list has no "mine" key at all. The two addresses from loadLists() must be replaced
		// by "me", not kept.
		QCOMPARE(b().chatMine().size(), 1);
	}

	void filtersSearchAndOrder_data()
	{
		// An empty column leaves that restriction off. "filter" is an own address, "shown" is
		// either "chats" or the number of one mailbox, and "search" is the typed text; a row must
		// pass all three to be listed.
		QTest::addColumn<QString>("filter");
		QTest::addColumn<QString>("shown");
		QTest::addColumn<QString>("search");
		QTest::addColumn<QStringList>("expected");
		const QString smsA = QStringLiteral("sms:15145550000/15145551234");
		const QString smsB = QStringLiteral("sms:14385550000/14385559999");
		/* Equal last_at: the chat row comes before the text row. */
		QTest::newRow("all") << "" << "" << "" << QStringList{"c-team", "c-514", smsA, "c-elise", smsB};
		// c-team and c-514 count as ext:co/100 because they name no "as", which leaves c-elise.
		QTest::newRow("own extension hides every text") << "ext:co/101" << "" << "" << QStringList{"c-elise"};
		QTest::newRow("chats") << "" << "chats" << "" << QStringList{"c-team", "c-514", "c-elise"};
		QTest::newRow("one mailbox") << "" << "14385550000" << "" << QStringList{smsB};
		// c-514 is found by its peer's extension, since its title holds no digits, and the text
		// row by its number.
		QTest::newRow("514 matches peers") << "" << "" << "514" << QStringList{"c-514", smsA};
		// The extension 514 contains "51" too, yet c-514 stays out. The text row remains because
		// its shown name, (514) 555-1234, contains the typed digits.
		QTest::newRow("51 matches names only") << "" << "" << "51" << QStringList{smsA};
		QTest::newRow("élise finds Elise") << "" << "" << "élise" << QStringList{"c-elise"};
		QTest::newRow("filter and search") << "ext:co/100" << "" << "team" << QStringList{"c-team"};
	}

	void filtersSearchAndOrder()
	{
		QFETCH(QString, filter);
		QFETCH(QString, shown);
		QFETCH(QString, search);
		QFETCH(QStringList, expected);
		// The lists go in before the restrictions, so the setters themselves must rebuild the
		// rows; no later list does it for them.
		loadLists();
		b().setChatFilter(filter);
		b().setSmsShown(shown);
		b().setMessageSearch(search);
		QCOMPARE(ids(b().conversations()), expected);
	}

	void filterNoLongerOwnIsCleared()
	{
		loadLists();
		b().setChatFilter(QStringLiteral("ext:co/101"));
		QCOMPARE(b().chatFilter(), QStringLiteral("ext:co/101"));
		// The new "mine" lacks ext:co/101. A filter kept on that address would hide the
		// conversations of the remaining one.
		b().applyChatList(parse(R"({"me":"ext:co/100","mine":["ext:co/100"],"conversations":[]})"));
		QCOMPARE(b().chatFilter(), QString());
	}

	void placeholdersTakeTheRealId()
	{
		loadLists();
		QSignalSpy open(&b(), &CoreBridge::chatOpenChanged);

		/* A chat with extension 300 from the second own address. */
		b().setChatFilter(QStringLiteral("ext:co/101"));
		// No conversation with extension 300 exists yet, so a placeholder is opened. Its id holds
		// the peer before the bar and the own address, taken here from the filter, after it.
		b().openChatWith(QStringLiteral("300"));
		QCOMPARE(b().chatOpen(), QStringLiteral("new:ext:co/300|ext:co/101"));
		// Both conversations have the same peer. The first names no "as" and so belongs to
		// ext:co/100; it is listed first so that a match on the peer alone would pick the wrong
		// one.
		b().applyChatList(parse(R"({"me":"ext:co/100","mine":["ext:co/100","ext:co/101"],"conversations":[
		  {"id":"c-300-other","kind":"direct","peer":"ext:co/300","last_at":1,"last":{}},
		  {"id":"c-300","kind":"direct","peer":"ext:co/300","as":"ext:co/101","last_at":1,"last":{}}]})"));
		QCOMPARE(b().chatOpen(), QStringLiteral("c-300"));

		/* A text placeholder without the country digit. */
		b().setOpenConversation(QStringLiteral("smsnew:5145551234"));
		// Drops the signals of the steps so far, so that the count below covers the take-over
		// alone.
		open.clear();
		// The same list as in loadLists(): applying it is what swaps the id. 5145551234 and the
		// remote 15145551234 agree in their last ten digits.
		b().applySmsList(parse(kSmsList));
		QCOMPARE(b().chatOpen(), QStringLiteral("sms:15145550000/15145551234"));
		QCOMPARE(open.size(), 1);
	}

	void readMarks_data()
	{
		QTest::addColumn<QString>("open");
		QTest::addColumn<bool>("visible");
		QTest::addColumn<QString>("shown");
		QTest::addColumn<QString>("sent");
		// An empty "sent" means that no read command may go out. The rows take away one condition
		// at a time: a real conversation, something unread, a visible view, and a row that the
		// list shows.
		QTest::newRow("unread text, shown") << "sms:15145550000/15145551234" << true << "" << "sms.read";
		QTest::newRow("unread chat, shown") << "c-514" << true << "" << "chat.read";
		QTest::newRow("placeholder") << "smsnew:15145557777" << true << "" << "";
		QTest::newRow("chat placeholder") << "new:ext:co/300" << true << "" << "";
		QTest::newRow("nothing unread") << "c-team" << true << "" << "";
		QTest::newRow("view hidden") << "c-514" << false << "" << "";
		// The conversation is open and has 3 unread texts, but showing chats alone takes its row
		// out of the list, so it is not marked.
		QTest::newRow("filtered out") << "sms:15145550000/15145551234" << true << "chats" << "";
	}

	void readMarks()
	{
		QFETCH(QString, open);
		QFETCH(bool, visible);
		QFETCH(QString, shown);
		QFETCH(QString, sent);
		loadLists();
		b().setSmsShown(shown);
		b().setOpenConversation(open);
		// Commands sent while loading and opening are left out; the check starts with what the
		// visible view causes.
		const int from = int(fakecore::commands().size());
		b().setChatVisible(visible);
		// A second list that still reports unread messages may cause another mark, which is why
		// the check below asks for at least one command and not for exactly one.
		b().applySmsList(parse(kSmsList));
		settleBridge();
		// Text marks come first in the joined list, so a stray sms.read for a chat would be the
		// first entry and fail the name check.
		const QList<QJsonObject> reads = sentNamed(QStringLiteral("sms.read"), from) + sentNamed(QStringLiteral("chat.read"), from);
		if (sent.isEmpty()) {
			QVERIFY2(reads.isEmpty(), qPrintable(QString::number(reads.size())));
		} else {
			QVERIFY(!reads.isEmpty());
			QCOMPARE(reads.first().value(QStringLiteral("cmd")).toString(), sent);
			QCOMPARE(reads.first().value(QStringLiteral("conversation")).toString(), open);
		}
	}

	void markAllReadPerMailbox()
	{
		loadLists();
		int from = int(fakecore::commands().size());
		// Both text conversations have unread messages. With one mailbox shown, the other
		// mailbox's conversation must keep its 3.
		b().setSmsShown(QStringLiteral("14385550000"));
		b().smsMarkAllRead();
		QList<QJsonObject> reads = sentNamed(QStringLiteral("sms.read"), from);
		QCOMPARE(reads.size(), 1);
		QCOMPARE(reads.first().value(QStringLiteral("conversation")).toString(), QStringLiteral("sms:14385550000/14385559999"));
		from = int(fakecore::commands().size());
		// With chats alone shown there is no text row to mark, so the call sends nothing.
		b().setSmsShown(QStringLiteral("chats"));
		b().smsMarkAllRead();
		QVERIFY(sentNamed(QStringLiteral("sms.read"), from).isEmpty());
	}

	void searchHits()
	{
		loadLists();
		/* The core searches only while text messages are on. */
		fakecore::script(QStringLiteral("sms.state"), fakecore::ok(obj(R"({"enabled":true,"mailboxes":[{"did":"15145550000","can_send":true}]})")));
		// Asks for the scripted state; the reply has to arrive before the search text is set,
		// hence the settling.
		b().refreshSms();
		settleBridge();
		QSignalSpy changed(&b(), &CoreBridge::messageSearchChanged);
		// The blanks around the text are cut off at once, and the bridge reports that it is
		// searching before the command is looked for.
		b().setMessageSearch(QStringLiteral("  pizza "));
		QCOMPARE(b().messageSearch(), QStringLiteral("pizza"));
		QVERIFY(b().smsSearching());
		settleBridge();
		QCOMPARE(sentNamed(QStringLiteral("sms.search")).last().value(QStringLiteral("q")).toString(), QStringLiteral("pizza"));

		/* Hits of an older text change nothing. */
		b().onSmsFound(obj(R"({"q":"pizz","results":[{"id":"old","conversation":"sms:1/2"}],"done":true})"));
		// The answer is for "pizz" while "pizza" is wanted. Its "done" must be ignored as well, or
		// the search would seem finished with no hits.
		QCOMPARE(b().smsFound()->count(), 0);
		QVERIFY(b().smsSearching());

		// h2 is newer (9 against 5), so it comes first although it is listed second. h1 has a body
		// but no snippet, and the body takes the snippet's place.
		b().onSmsFound(obj(R"({"q":"pizza","done":true,"results":[
		  {"id":"h1","conversation":"sms:15145550000/15145551234","body":"pizza?","created_at":5},
		  {"id":"h2","conversation":"sms:15145550000/12345","snippet":"pizza deal","created_at":9,"out":true}]})"));
		QCOMPARE(ids(b().smsFound()), QStringList({QStringLiteral("h2"), QStringLiteral("h1")}));
		const QVariantMap shortCode = b().smsFound()->item(0);
		/* The whole short code names it, not its last four digits. */
		QCOMPARE(shortCode.value(QStringLiteral("name")).toString(), QStringLiteral("Shortcode Co"));
		// The mailbox is read from the conversation id, the part between "sms:" and the slash, and
		// is left unformatted here.
		QCOMPARE(shortCode.value(QStringLiteral("as")).toString(), QStringLiteral("15145550000"));
		QCOMPARE(b().smsFound()->item(1).value(QStringLiteral("snippet")).toString(), QStringLiteral("pizza?"));
		QCOMPARE(b().smsFound()->item(1).value(QStringLiteral("name")).toString(), QStringLiteral("(514) 555-1234"));
		QVERIFY(!b().smsSearching());
		QVERIFY(changed.size() >= 2);

		/* A short text ends the core's search. */
		b().setMessageSearch(QStringLiteral("p"));
		settleBridge();
		// One letter is too short to search for. An empty "q" is sent so that the core drops the
		// earlier text, and the old hits are cleared.
		QCOMPARE(sentNamed(QStringLiteral("sms.search")).last().value(QStringLiteral("q")).toString(), QString());
		QCOMPARE(b().smsFound()->count(), 0);
	}

	void openSearchHitAsksForOlderPages()
	{
		loadLists();
		// The scripted page holds m9 and says that there is more, but the wanted m1 is not in it.
		// That makes the bridge ask for an older page with sms.more.
		fakecore::script(QStringLiteral("sms.messages"), fakecore::ok(obj(R"({"more":true,"messages":[{"id":"m9"}]})")));
		b().openSearchHit(QStringLiteral("sms:14385550000/14385559999"), QStringLiteral("m1"));
		settleBridge();
		QCOMPARE(b().chatOpen(), QStringLiteral("sms:14385550000/14385559999"));
		QCOMPARE(b().chatOpenName(), QStringLiteral("(438) 555-9999"));
		QVERIFY(!sentNamed(QStringLiteral("sms.more")).isEmpty());
	}

	void chatNames_data()
	{
		QTest::addColumn<QString>("address");
		QTest::addColumn<QString>("name");
		// The columns follow the lookup order: a contact or a listed partner entry gives a name,
		// otherwise the extension stands for it. Outside the own company a company part follows.
		QTest::newRow("own company, in the contacts") << "ext:co/201" << "Elise Roy";
		QTest::newRow("own company, unknown") << "ext:co/555" << "555";
		QTest::newRow("partner, listed") << "ext:pa/7" << "Paula  ·  Partner Inc";
		QTest::newRow("partner, not listed") << "ext:pa/8" << "8  ·  Partner Inc";
		// This company is not among the partners, so its code from the address is shown in place
		// of a name.
		QTest::newRow("other company") << "ext:zz/9" << "9  ·  zz";
	}

	void chatNames()
	{
		QFETCH(QString, address);
		QFETCH(QString, name);
		loadLists();
		QCOMPARE(b().chatName(address), name);
	}

	void openingByNumber()
	{
		loadLists();
		/* An existing conversation, found by its ten digits. */
		b().openSmsWith(QStringLiteral("(514) 555-1234"));
		QCOMPARE(b().chatOpen(), QStringLiteral("sms:15145550000/15145551234"));
		// The mailbox comes from the conversation that was found, not from a choice in the list.
		QCOMPARE(b().chatOpenFrom(), QStringLiteral("15145550000"));

		/* Six digits: nothing. */
		b().openSmsWith(QStringLiteral("123456"));
		// The refused number leaves the earlier conversation open instead of closing it.
		QCOMPARE(b().chatOpen(), QStringLiteral("sms:15145550000/15145551234"));

		/* A new seven-digit number is named by all its digits. */
		b().setContactRows({{{QStringLiteral("id"), QStringLiteral("k")},
				     {QStringLiteral("name"), QStringLiteral("Seven")},
				     {QStringLiteral("number"), QStringLiteral("5550123")}},
				    {{QStringLiteral("id"), QStringLiteral("j")},
				     {QStringLiteral("name"), QStringLiteral("Six")},
				     {QStringLiteral("number"), QStringLiteral("550123")}}},
				   {});
		// With no conversation to take the mailbox from, the one shown in the list becomes the
		// sender, as chatOpenFrom() confirms below.
		b().setSmsShown(QStringLiteral("14385550000"));
		b().openSmsWith(QStringLiteral("555-0123"));
		// The dash is dropped. "Six" has the last six of these seven digits, so a shortened
		// comparison could name the wrong contact.
		QCOMPARE(b().chatOpen(), QStringLiteral("smsnew:5550123"));
		QCOMPARE(b().chatOpenName(), QStringLiteral("Seven"));
		QCOMPARE(b().chatOpenFrom(), QStringLiteral("14385550000"));
		QVERIFY(b().chatOpenSms());

		b().closeChat();
		QCOMPARE(b().chatOpen(), QString());
		QVERIFY(b().chatPeerDetails().isEmpty());
	}

	void openingByIdFindsHiddenRows()
	{
		loadLists();
		// Hides the text rows, so opening by id has to look beyond the rows on show.
		b().setMessageSearch(QStringLiteral("team"));
		const int from = int(fakecore::commands().size());
		b().openChat(QStringLiteral("sms:14385550000/14385559999"));
		QCOMPARE(b().chatOpenName(), QStringLiteral("(438) 555-9999"));
		/* A text conversation goes from a mailbox, not as an extension:
		   its header names no "as". */
		QCOMPARE(b().chatOpenAs(), QString());
		settleBridge();
		// The messages of the opened conversation are asked for before the list is refreshed.
		// Later commands are cut off by mid() and do not matter here.
		QCOMPARE(namesFrom(from).mid(0, 2), QStringList({QStringLiteral("sms.messages"), QStringLiteral("chat.list")}));

		/* An existing direct conversation is opened, not a placeholder. */
		b().setMessageSearch(QString());
		b().openChatWith(QStringLiteral("514"));
		QCOMPARE(b().chatOpen(), QStringLiteral("c-514"));
		// c-514 names no "as", so it is opened from the own address, shown as its extension.
		QCOMPARE(b().chatOpenAs(), QStringLiteral("100"));
	}

	void peerDetails()
	{
		loadLists();
		b().openChat(QStringLiteral("c-elise"));
		QVariantMap d = b().chatPeerDetails();
		QCOMPARE(d.value(QStringLiteral("number")).toString(), QStringLiteral("201"));
		QCOMPARE(d.value(QStringLiteral("name")).toString(), QStringLiteral("Elise Roy"));
		b().openChat(QStringLiteral("c-team"));
		// A group has no single peer to describe, so the map is empty.
		QVERIFY(b().chatPeerDetails().isEmpty());
		b().openChat(QStringLiteral("sms:15145550000/15145551234"));
		d = b().chatPeerDetails();
		// The plain number comes as ten digits without the leading 1, and the formatted one under
		// its own key.
		QCOMPARE(d.value(QStringLiteral("number")).toString(), QStringLiteral("5145551234"));
		QCOMPARE(d.value(QStringLiteral("pretty")).toString(), QStringLiteral("(514) 555-1234"));
		QVERIFY(!d.contains(QStringLiteral("contact")));
	}

	void chatArrivedOnlyWhenNotInView()
	{
		loadLists();
		QSignalSpy arrived(&b(), &CoreBridge::chatArrived);
		// Open and visible together make a conversation count as in view; its message then raises
		// no signal.
		b().openChat(QStringLiteral("c-514"));
		b().setChatVisible(true);
		emitAndSettle(R"({"ev":"chat.message","conversation":"c-514","message":{"from":"ext:co/514","body":"a"}})");
		QCOMPARE(arrived.size(), 0);
		emitAndSettle(R"({"ev":"chat.message","conversation":"c-team","message":{"from":"ext:pa/7","body":"b"}})");
		QCOMPARE(arrived.size(), 1);
		// The sender's address is turned into a name in the same form as chatName() gives for a
		// listed partner.
		QCOMPARE(arrived[0][0].toString(), QStringLiteral("Paula  ·  Partner Inc"));
	}
};

// The class with Q_OBJECT is defined in a .cpp, so the moc output has to be included below it for
// the meta-object to be built.
QTTESTS_MAIN(TstCoreBridgeChat)
#include "tst_corebridge_chat.moc"
