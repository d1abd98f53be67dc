/**
 * @file tst_corebridge_lists.cpp  Orderings of the contact, conversation,
 * search-hit and clip lists, the conversation search and the number index.
 */
#include "bridge_env.h"
#include "qt_tests.h"

#include <QSignalSpy>

namespace {

QList<QJsonObject> parseRows(const char *json)
{
	QList<QJsonObject> out;
	for (const QJsonValue &v : QJsonDocument::fromJson(QByteArray(json)).array())
		out.append(v.toObject());
	return out;
}

QStringList ids(const JsonListModel *m)
{
	QStringList out;
	for (const QJsonObject &r : m->rows())
		out.append(r.value(QStringLiteral("id")).toString());
	return out;
}

}

class TstCoreBridgeLists : public QObject
{
	Q_OBJECT

	std::unique_ptr<TempHome> home;

private slots:
	void initTestCase()
	{
		QLocale::setDefault(QLocale(QLocale::French, QLocale::Canada));
	}

	void init()
	{
		home = std::make_unique<TempHome>();
	}

	void cleanup()
	{
		home.reset();
	}

	void contactsFavouritesFirstThenByName()
	{
		CoreBridge b;
		QSignalSpy memo(&b, &CoreBridge::memoChanged);
		b.setContactRows(parseRows(R"([{"id":"alain","name":"Alain","number":"5145550101"},{"id":"zoe","name":"Zoé","favorite":true,"numbers":["514-555-0102","+1 (514) 555-0103"]},{"id":"bob","name":"Bob","favorite":true,"number":"5145550104"},{"id":"noname","favorite":"yes","number":"5145550105"}])"),
				 parseRows(R"([{"id":"dir:200","name":"Accueil","number":"200"},{"id":"dir:5145550101","name":"Other name","number":"5145550101"}])"));
		QCOMPARE(memo.size(), 1);
		const QStringList order = ids(b.contacts());
		QCOMPARE(order.mid(0, 2), QStringList({QStringLiteral("bob"), QStringLiteral("zoe")}));
		/* A favourite flag that is no bool counts as none; no name sorts first. */
		QCOMPARE(order.mid(2), QStringList({QStringLiteral("noname"), QStringLiteral("dir:200"), QStringLiteral("alain"),
						    QStringLiteral("dir:5145550101")}));

		QVERIFY(b.hasContact(QStringLiteral("+1 514 555 0103")));
		QVERIFY(b.hasContact(QStringLiteral("(514) 555-0102")));
		QVERIFY(b.hasContact(QStringLiteral("200")));
		QVERIFY(!b.hasContact(QStringLiteral("abc")));
		QVERIFY(!b.hasContact(QStringLiteral("5145559999")));
	}

	void numberKeys()
	{
		QCOMPARE(CoreBridge::numberKey(QStringLiteral("+1 (514) 555-0100")), QStringLiteral("5145550100"));
		QCOMPARE(CoreBridge::numberKey(QStringLiteral("*98#")), QStringLiteral("*98#"));
		QCOMPARE(CoreBridge::numberKey(QStringLiteral("sip:alice@x")), QString());
	}

	void fold()
	{
		QCOMPARE(CoreBridge::foldForConversationSearch(QStringLiteral("Émilie")), QStringLiteral("emilie"));
		QCOMPARE(CoreBridge::foldForConversationSearch(QStringLiteral("EMILE")), QStringLiteral("emile"));
		QCOMPARE(CoreBridge::foldForConversationSearch(QStringLiteral("Ça va")), QStringLiteral("ca va"));
	}

	void conversationMatch_data()
	{
		QTest::addColumn<QString>("search");
		QTest::addColumn<QString>("name");
		QTest::addColumn<QString>("peer");
		QTest::addColumn<bool>("match");
		QTest::newRow("emi in Émilie") << "emi" << "Émilie" << "" << true;
		QTest::newRow("emi in EMILE") << "emi" << "EMILE" << "" << true;
		QTest::newRow("Émi in emilie") << "Émi" << "emilie" << "" << true;
		QTest::newRow("area code and two digits") << "(514) 55" << "Bob" << "5145550100" << true;
		QTest::newRow("two digits match by name only") << "55" << "Bob" << "5145550100" << false;
		QTest::newRow("search reduced to digits, peer is not") << "514-55" << "Bob" << "514-550100" << false;
		QTest::newRow("no match") << "zz" << "Bob" << "123" << false;
	}

	void conversationMatch()
	{
		QFETCH(QString, search);
		QFETCH(QString, name);
		QFETCH(QString, peer);
		QFETCH(bool, match);
		const QJsonObject row{{QStringLiteral("name"), name}, {QStringLiteral("peer"), peer}};
		QCOMPARE(CoreBridge::conversationMatches(row, search), match);
	}

	void conversationsFilterAndOrder()
	{
		CoreBridge b;
		const QList<QJsonObject> chats = parseRows(R"([{"id":"c1","name":"Team","last_at":50,"as":"ext:co/100"},{"id":"c2","name":"Émilie","last_at":20,"as":"ext:co/100"},{"id":"c3","name":"Old","as":"ext:co/100"}])");
		const QList<QJsonObject> sms = parseRows(R"([{"id":"sms:1/2","name":"Bob","peer":"5145550100","last_at":20,"as":"111"},{"id":"sms:9/3","name":"Carl","peer":"4385550100","last_at":60,"as":"999"}])");
		b.setConversationRows(chats, sms);
		/* Equal times keep chat before text message; a missing time goes last. */
		QCOMPARE(ids(b.conversations()), QStringList({QStringLiteral("sms:9/3"), QStringLiteral("c1"), QStringLiteral("c2"),
							      QStringLiteral("sms:1/2"), QStringLiteral("c3")}));

		b.setSmsShown(QStringLiteral("chats"));
		QCOMPARE(ids(b.conversations()), QStringList({QStringLiteral("c1"), QStringLiteral("c2"), QStringLiteral("c3")}));
		b.setSmsShown(QStringLiteral("111"));
		QCOMPARE(ids(b.conversations()), QStringList(QStringLiteral("sms:1/2")));
		b.setSmsShown(QString());

		QSignalSpy search(&b, &CoreBridge::messageSearchChanged);
		b.setMessageSearch(QStringLiteral("emi"));
		QCOMPARE(search.size(), 1);
		QCOMPARE(ids(b.conversations()), QStringList(QStringLiteral("c2")));
		b.setMessageSearch(QStringLiteral("(514) 55"));
		QCOMPARE(ids(b.conversations()), QStringList(QStringLiteral("sms:1/2")));
		b.setMessageSearch(QString());
		QCOMPARE(b.conversations()->count(), 5);
	}

	void searchHitsNewestFirstStable()
	{
		CoreBridge b;
		QSignalSpy search(&b, &CoreBridge::messageSearchChanged);
		b.onSmsFound(QJsonDocument::fromJson(R"({"ev":"sms.found","results":[{"id":"a","created_at":5},{"id":"b","created_at":9},{"id":"c","created_at":5},{"id":"d"},{"id":"e","created_at":5}]})").object());
		QCOMPARE(ids(b.smsFound()), QStringList({QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c"),
							 QStringLiteral("e"), QStringLiteral("d")}));
		QCOMPARE(search.size(), 1);
	}
};

QTTESTS_MAIN(TstCoreBridgeLists)
#include "tst_corebridge_lists.moc"
