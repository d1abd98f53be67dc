/**
 * @file tst_corebridge_books.cpp  Whole books arriving faster than they can
 * be shown, and files the core could not save or read: what the window's
 * lists and its problem list hold, against fakecore.
 */
#include "bridge_env.h"
#include "qt_tests.h"

#include <QSignalSpy>

namespace {

QByteArray incoming(const char *call, const char *peer)
{
	return QByteArray("{\"ev\":\"call.state\",\"call\":\"") + call +
	       "\",\"state\":\"incoming\",\"dir\":\"in\",\"account\":\"a1\",\"peer\":\"sip:" + peer +
	       "@example.com\"}";
}

QByteArray storeEvent(const char *ev, const char *file, const char *op, const char *what)
{
	QByteArray t = QByteArray("{\"ev\":\"") + ev + "\",\"file\":\"" + file + "\",\"what\":\"" + what + '"';
	if (op)
		t += QByteArray(",\"op\":\"") + op + "\",\"message\":\"No space left on device\"";
	return t + '}';
}

QStringList problemKeys(const CoreBridge &b)
{
	QStringList out;
	for (const QVariant &p : b.storeProblems())
		out.append(p.toMap().value(QStringLiteral("key")).toString());
	return out;
}

}

class TstCoreBridgeBooks : public QObject
{
	Q_OBJECT

	BridgeCase env;

private slots:
	void init()
	{
		env.setUp();
		env.startBridge(false);
	}


	void cleanup() { env.tearDown(); }

	/* The name an event is routed by, read from its first bytes: only the
	   top-level member counts, wherever it stands. */
	void sniffName_data()
	{
		QTest::addColumn<QByteArray>("text");
		QTest::addColumn<QString>("name");
		QTest::newRow("first") << QByteArray("{\"ev\":\"contacts.changed\",\"contacts\":[]}") << "contacts.changed";
		QTest::newRow("blanks") << QByteArray("{ \"ev\" : \"call.state\" }") << "call.state";
		QTest::newRow("after a nested one")
			<< QByteArray("{\"data\":{\"ev\":\"contacts.changed\",\"x\":[{\"ev\":\"y\"}]},\"ev\":\"result\",\"id\":3}")
			<< "result";
		QTest::newRow("a value ev") << QByteArray("{\"kind\":\"ev\",\"ev\":\"notice.new\"}") << "notice.new";
		QTest::newRow("escaped quote before")
			<< QByteArray("{\"name\":\"a \\\",\\\"ev\\\":\\\"x\",\"ev\":\"chat.changed\"}") << "chat.changed";
		QTest::newRow("none") << QByteArray("{\"id\":1}") << "";
		QTest::newRow("not an object") << QByteArray("[1,2") << "";
		QTest::newRow("cut") << QByteArray("{\"ev\":\"contac") << "";
	}
	void sniffName()
	{
		QFETCH(QByteArray, text);
		QFETCH(QString, name);
		QCOMPARE(ListWorker::sniffName(text.constData(), text.size()), name);
	}

	/* A large result whose data holds a member "ev" naming a book is still
	   a result: its handler gets it, the contact list is untouched. */
	void resultHoldingABookNameIsAResult()
	{
		QByteArray filler(80000, 'x');
		fakecore::script(QStringLiteral("contacts.export"),
				 fakecore::ok({{QStringLiteral("ev"), QStringLiteral("contacts.changed")},
					       {QStringLiteral("blob"), QString::fromLatin1(filler)}}));
		bool answered = false;
		env.b->sendCommand(QStringLiteral("contacts.export"), {}, [&](const QJsonObject &res) {
			answered = res.value(QStringLiteral("data")).toObject().value(QStringLiteral("blob")).toString().size() == 80000;
		});
		settleBridge();
		QVERIFY(answered);
		QCOMPARE(env.b->contacts()->count(), 0);
	}

	/* Books queued one behind the other, as a sync's pages come: the list
	   ends with the last one, and the older ones are not shown on the way
	   (each shown book is a whole rebuild of the window's list). */
	void queuedBooksShowOnlyTheNewest()
	{
		QList<QByteArray> books;
		for (int i = 1; i <= 24; i++)
			books.append(bookEvent(250 * i, "p"));
		QList<int> shownCounts;
		connect(env.b->contacts(), &JsonListModel::countChanged, this,
			[&] { shownCounts.append(env.b->contacts()->count()); });

		for (const QByteArray &b : books)
			fakecore::emitRaw(b);
		settleBridge();

		QCOMPARE(env.b->contacts()->count(), 6000);
		QCOMPARE(env.b->contacts()->objectById(QStringLiteral("p5999")).value(QStringLiteral("name")).toString(),
			 QStringLiteral("Person p 5999"));
		QVERIFY2(shownCounts.size() <= 4, qPrintable(QStringLiteral("books shown: %1").arg(shownCounts.size())));
		QCOMPARE(shownCounts.last(), 6000);
		/* the caller look-up answers from the book shown */
		QVERIFY(env.b->hasContact(QStringLiteral("+1 514 555 5999")));
		QCOMPARE(env.b->contactFor(QStringLiteral("5145555999")).value(QStringLiteral("id")).toString(),
			 QStringLiteral("p5999"));
		QCOMPARE(env.b->person(QStringLiteral("514-555-5999")).value(QStringLiteral("name")).toString(),
			 QStringLiteral("Person p 5999"));
	}

	/* An incoming call that comes after large books is handled before they
	   are shown: the window rings without waiting for the book. Its end,
	   behind it, still comes after it. */
	void callBehindBooksIsHandledFirst()
	{
		for (int i = 1; i <= 12; i++)
			fakecore::emitRaw(bookEvent(500 * i, "q"));
		fakecore::emitRaw(incoming("in1", "5145550100"));
		fakecore::emitRaw(R"({"ev":"call.state","call":"in1","state":"ended","code":487,"reason":"Request Terminated"})");

		int shownAtCall = -1;
		QStringList seen;
		connect(env.b.get(), &CoreBridge::incomingCall, this, [&](const QString &call) {
			shownAtCall = env.b->contacts()->count();
			seen << QStringLiteral("incoming ") + call;
		});
		connect(env.b.get(), &CoreBridge::callEnded, this, [&](const QVariantMap &) { seen << QStringLiteral("ended"); });
		settleBridge();

		QCOMPARE(seen, QStringList({"incoming in1", "ended"}));
		QVERIFY2(shownAtCall < 6000, qPrintable(QStringLiteral("rows shown at the call: %1").arg(shownAtCall)));
		QCOMPARE(env.b->contacts()->count(), 6000);
	}

	/* The newest book wins whatever the sizes and the order they finish
	   in: a large one then a small one, a small one then a large one, and a
	   small change alone shows at once. */
	void newestBookWins_data()
	{
		QTest::addColumn<QList<int>>("sizes");
		QTest::newRow("large then small") << QList<int>{4000, 3};
		QTest::newRow("small then large") << QList<int>{3, 4000};
		QTest::newRow("large, small, large") << QList<int>{5000, 2, 3000};
		QTest::newRow("one small") << QList<int>{4};
	}
	void newestBookWins()
	{
		QFETCH(QList<int>, sizes);
		const char *tags[] = {"a", "b", "c", "d"};
		for (int i = 0; i < sizes.size(); i++)
			fakecore::emitRaw(bookEvent(sizes[i], tags[i]));
		settleBridge();
		const int last = sizes.last();
		const QString tag = QLatin1String(tags[sizes.size() - 1]);
		QCOMPARE(env.b->contacts()->count(), last);
		QCOMPARE(env.b->contacts()->objectById(tag + QString::number(last - 1)).value(QStringLiteral("name")).toString(),
			 QStringLiteral("Person %1 %2").arg(tag).arg(last - 1));
		/* nothing older comes in afterwards */
		QTest::qWait(200);
		QCOMPARE(env.b->contacts()->count(), last);
	}

	/* The book of the start-up reply, delivered just before a newer
	   "contacts.changed", does not replace it, though the reply is large
	   and read apart while the small event is not. */
	void olderReplyBookDoesNotReplaceNewerEvent()
	{
		env.tearDown();
		env.setUp();
		fakecore::Answer held = fakecore::ok(QJsonDocument::fromJson(bookEvent(3000, "r")).object());
		held.held = true;
		fakecore::script(QStringLiteral("contacts.list"), held);
		env.startBridge(true);
		QCOMPARE(env.b->contacts()->count(), 0);

		env.b->sendCommand(QStringLiteral("test.release"), {{QStringLiteral("target"), QStringLiteral("contacts.list")}});
		fakecore::emitOnCoreThread(QJsonDocument::fromJson(bookEvent(2, "n")).object());
		settleBridge();
		QTest::qWait(200);
		QCOMPARE(env.b->contacts()->count(), 2);
		QVERIFY(!env.b->contacts()->objectById(QStringLiteral("n1")).isEmpty());
	}

	/* A failed save is listed once, however often it is told, and leaves
	   when that file is saved again; a file that could not be read at start
	   stays until the user dismisses it. */
	void storeProblemsShowAndClear()
	{
		QSignalSpy changed(env.b.get(), &CoreBridge::storeProblemsChanged);
		emitAndSettle(storeEvent("store.error", "contacts.json", "save", "contacts"));
		emitAndSettle(storeEvent("store.error", "contacts.json", "save", "contacts"));
		emitAndSettle(storeEvent("store.error", "calllog.json", "load", "calllog"));
		QCOMPARE(problemKeys(*env.b), QStringList({"save:contacts.json", "load:calllog.json"}));
		QCOMPARE(changed.size(), 2);
		const QVariantMap first = env.b->storeProblems().first().toMap();
		QCOMPARE(first.value(QStringLiteral("what")).toString(), QStringLiteral("contacts"));
		QCOMPARE(first.value(QStringLiteral("op")).toString(), QStringLiteral("save"));
		QCOMPARE(first.value(QStringLiteral("message")).toString(), QStringLiteral("No space left on device"));

		/* another file saved: nothing changes */
		emitAndSettle(storeEvent("store.saved", "chat.json", nullptr, "chat"));
		QCOMPARE(problemKeys(*env.b), QStringList({"save:contacts.json", "load:calllog.json"}));
		/* the file saved again: its line leaves; a read failure stays */
		emitAndSettle(storeEvent("store.saved", "contacts.json", nullptr, "contacts"));
		emitAndSettle(storeEvent("store.saved", "calllog.json", nullptr, "calllog"));
		QCOMPARE(problemKeys(*env.b), QStringList({"load:calllog.json"}));
		env.b->dismissStoreProblem(QStringLiteral("load:calllog.json"));
		QVERIFY(env.b->storeProblems().isEmpty());
		/* failing again after it worked: listed again */
		emitAndSettle(storeEvent("store.error", "contacts.json", "save", "contacts"));
		QCOMPARE(problemKeys(*env.b), QStringList({"save:contacts.json"}));
	}
};

QTTESTS_MAIN(TstCoreBridgeBooks)
#include "tst_corebridge_books.moc"
