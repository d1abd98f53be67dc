/**
 * @file tst_corebridge_notices.cpp  The provider's notices and the user's
 * suggestions against fakecore: texts by language, the commands sent, the
 * messages shown for answers and log decisions, refusals of the commands
 * themselves, and suggestions sent and listed.
 */
#include "bridge_env.h"
#include "qt_tests.h"

#include <QSignalSpy>

// Unlike the memo tests, the bridge is already running when a test begins, so commands sent at
// startup are in the log. Tests that count commands note the length of the log first.
class TstCoreBridgeNotices : public QObject
{
	Q_OBJECT

	BridgeCase env;

	// A new bridge is made for each test, so this looks it up on every use. It is valid only
	// between init() and cleanup().
	CoreBridge &b() { return *env.b; }

private slots:
	void init()
	{
		env.setUp();
		// The expected messages are in English, so the language is fixed before the bridge starts
		// and the system's language can't change them.
		env.home->setPref(QStringLiteral("ui/language"), QStringLiteral("en"));
		env.startBridge();
	}

	void cleanup() { env.tearDown(); }

	// A notice text is either a plain string or a map from language to text. Anything else, such
	// as a number or nothing at all, gives an empty string instead of a converted value.
	void noticeTextByLanguage()
	{
		b().loadLanguage();
		QCOMPARE(b().language(), QStringLiteral("en"));
		QCOMPARE(b().noticeText(QStringLiteral("plain")), QStringLiteral("plain"));
		QCOMPARE(b().noticeText(QVariantMap{{QStringLiteral("en"), QStringLiteral("Hello")},
						    {QStringLiteral("fr"), QStringLiteral("Bonjour")}}),
			 QStringLiteral("Hello"));
		/* An empty English text falls back to the French one. */
		QCOMPARE(b().noticeText(QVariantMap{{QStringLiteral("en"), QString()},
						    {QStringLiteral("fr"), QStringLiteral("Bonjour")}}),
			 QStringLiteral("Bonjour"));
		QCOMPARE(b().noticeText(QVariant(42)), QString());
		QCOMPARE(b().noticeText(QVariant()), QString());
	}

	// Six calls, five commands: the blank answer is dropped. The list of names is compared as a
	// whole, so an extra command or another order fails as well.
	void commandsSent()
	{
		const int from = int(fakecore::commands().size());
		b().readNotice(QStringLiteral("n1"), 3);
		// Only blanks, so nothing remains after trimming and no notice.answer is sent.
		b().answerNotice(QStringLiteral("n1"), QStringLiteral("   "));
		b().answerNotice(QStringLiteral("n1"), QStringLiteral(" Yes please "));
		b().declineNoticeLogs(QStringLiteral("n2"));
		b().syncNotices();
		b().sendSuggestion(QStringLiteral(" feature "), QStringLiteral(" Dark mode "), QStringLiteral(" please \n"));
		settleBridge();
		QCOMPARE(namesFrom(from), QStringList({QStringLiteral("notice.read"), QStringLiteral("notice.answer"),
						       QStringLiteral("notice.logs"), QStringLiteral("notices.sync"),
						       QStringLiteral("feedback.send")}));
		QCOMPARE(sentNamed(QStringLiteral("notice.read"), from).first().value(QStringLiteral("seq")).toInt(), 3);
		QCOMPARE(sentNamed(QStringLiteral("notice.answer"), from).first().value(QStringLiteral("text")).toString(),
			 QStringLiteral("Yes please"));
		// Declining sends no log reference at all, not even an empty one.
		QVERIFY(!sentNamed(QStringLiteral("notice.logs"), from).first().contains(QStringLiteral("ref")));
		const QJsonObject s = sentNamed(QStringLiteral("feedback.send"), from).first();
		// The kind is passed through untouched, blanks included, because it is a fixed word chosen
		// by the interface. Title and body are typed by the user and are trimmed, the line break
		// too.
		QCOMPARE(s.value(QStringLiteral("kind")).toString(), QStringLiteral(" feature "));
		QCOMPARE(s.value(QStringLiteral("title")).toString(), QStringLiteral("Dark mode"));
		QCOMPARE(s.value(QStringLiteral("body")).toString(), QStringLiteral("please"));
		QCOMPARE(s.value(QStringLiteral("app_version")).toString(), QStringLiteral("0.1.92"));
		QCOMPARE(s.value(QStringLiteral("platform")).toString(), QStringLiteral("linux"));
	}

	// An empty "shown" means that no message may appear. That is the case for a successful answer
	// and for declined logs, which the user needs no word about.
	void outcomes_data()
	{
		QTest::addColumn<QByteArray>("event");
		QTest::addColumn<QString>("shown");
		QTest::addColumn<int>("answered"); /* -1: no noticeAnswered; else its ok */
		QTest::newRow("answered") << QByteArray(R"({"ev":"notice.answered","id":"n1","ok":true})") << "" << 1;
		// This error code has a text of its own, because trying again wouldn't help. Other codes
		// get the general text, which suggests another try.
		QTest::newRow("closed") << QByteArray(R"({"ev":"notice.answered","id":"n1","ok":false,"error":"notice_closed"})")
					<< "This message is closed: it takes no more answers" << 0;
		QTest::newRow("answer failed") << QByteArray(R"({"ev":"notice.answered","id":"n1","ok":false,"error":"unreachable"})")
					       << "Your answer couldn't be sent to Orvane. Try again." << 0;
		QTest::newRow("logs sent") << QByteArray(R"({"ev":"notice.logs","id":"n1","ok":true,"logs":"sent"})")
					   << "Thank you: the logs were sent to Orvane." << -1;
		QTest::newRow("logs declined") << QByteArray(R"({"ev":"notice.logs","id":"n1","ok":true,"logs":"declined"})") << ""
					       << -1;
		QTest::newRow("logs failed") << QByteArray(R"({"ev":"notice.logs","id":"n1","ok":false,"error":"x"})")
					     << "Your choice couldn't be sent to Orvane. Try again." << -1;
	}

	void outcomes()
	{
		QFETCH(QByteArray, event);
		QFETCH(QString, shown);
		QFETCH(int, answered);
		QSignalSpy notices(&b(), &CoreBridge::notice);
		QSignalSpy answers(&b(), &CoreBridge::noticeAnswered);
		emitAndSettle(event);
		// Both signals are counted before they are read. For "closed", one message and one
		// noticeAnswered carrying false are expected; for "logs sent", one message and no
		// noticeAnswered.
		QCOMPARE(notices.size(), shown.isEmpty() ? 0 : 1);
		if (!shown.isEmpty())
			QCOMPARE(notices[0][0].toString(), shown);
		QCOMPARE(answers.size(), answered < 0 ? 0 : 1);
		if (answered >= 0) {
			QCOMPARE(answers[0][0].toString(), QStringLiteral("n1"));
			QCOMPARE(answers[0][1].toBool(), answered == 1);
		}
	}

	// Here the command itself is refused, so no event follows and the bridge has to act on the
	// reply alone.
	void refusedCommands_data()
	{
		QTest::addColumn<QString>("cmd");
		QTest::addColumn<QString>("error");
		QTest::newRow("answer, unknown notice") << "notice.answer" << "not_found";
		QTest::newRow("answer, offline") << "notice.answer" << "not_connected";
		QTest::newRow("logs, unknown notice") << "notice.logs" << "not_found";
	}

	void refusedCommands()
	{
		QFETCH(QString, cmd);
		QFETCH(QString, error);
		fakecore::script(cmd, fakecore::failed(error));
		QSignalSpy notices(&b(), &CoreBridge::notice);
		QSignalSpy answers(&b(), &CoreBridge::noticeAnswered);
		// Whichever command is refused, the user sees the same text as for a failure that arrives
		// later as an event. Only an answer also reports back through noticeAnswered, so that its
		// form can react.
		if (cmd == QLatin1String("notice.answer"))
			b().answerNotice(QStringLiteral("n9"), QStringLiteral("hello"));
		else
			b().declineNoticeLogs(QStringLiteral("n9"));
		settleBridge();
		QCOMPARE(notices.size(), 1);
		if (cmd == QLatin1String("notice.answer")) {
			QCOMPARE(notices[0][0].toString(), QStringLiteral("Your answer couldn't be sent to Orvane. Try again."));
			QCOMPARE(answers.size(), 1);
			QCOMPARE(answers[0][0].toString(), QStringLiteral("n9"));
			QCOMPARE(answers[0][1].toBool(), false);
		} else {
			QCOMPARE(notices[0][0].toString(), QStringLiteral("Your choice couldn't be sent to Orvane. Try again."));
			QCOMPARE(answers.size(), 0);
		}
	}

	void listsAndNewPosts()
	{
		QSignalSpy changed(&b(), &CoreBridge::noticesChanged);
		QSignalSpy arrived(&b(), &CoreBridge::noticeArrived);
		emitAndSettle(R"({"ev":"notices.changed","notices":[{"id":"n1"},{"id":"n2"}],"unread":1})");
		QCOMPARE(changed.size(), 1);
		QCOMPARE(b().notices().size(), 2);
		QCOMPARE(b().noticesUnread(), 1);
		// The title exists only in French while the interface is in English, so the French text is
		// shown. The other field is a plain string and is used as it is.
		emitAndSettle(R"({"ev":"notice.new","id":"n3","title":{"fr":"Panne"},"text":"Down"})");
		QCOMPARE(arrived.size(), 1);
		QCOMPARE(arrived[0][0].toString(), QStringLiteral("Panne"));
		QCOMPARE(arrived[0][1].toString(), QStringLiteral("Down"));
		// A new post is announced but not added to the list, which changes only when the next
		// notices.changed brings it whole.
		QCOMPARE(b().notices().size(), 2);
	}

	void suggestions()
	{
		QSignalSpy sent(&b(), &CoreBridge::suggestionSent);
		QSignalSpy listed(&b(), &CoreBridge::suggestionsChanged);
		int from = int(fakecore::commands().size());
		// A suggestion that went through makes the bridge ask for the list again, so the new entry
		// shows up without any action by the user.
		emitAndSettle(R"({"ev":"feedback.sent","ok":true,"ref":"S-1"})");
		QCOMPARE(sent.size(), 1);
		QCOMPARE(sent[0], QVariantList({true, QStringLiteral("S-1"), QString()}));
		QCOMPARE(namesFrom(from), QStringList(QStringLiteral("feedback.list")));

		emitAndSettle(R"({"ev":"feedback.list","ok":true,"items":[{"ref":"S-1","title":"Dark mode"}]})");
		QCOMPARE(listed.size(), 1);
		QCOMPARE(b().suggestions().size(), 1);
		// A failed listing keeps the last good list and emits nothing, so the view doesn't go
		// blank while the service can't be reached.
		emitAndSettle(R"({"ev":"feedback.list","ok":false,"error":"unreachable"})");
		QCOMPARE(listed.size(), 1);
		QCOMPARE(b().suggestions().size(), 1);

		/* A refused command: the reply carries the code; later failures
		 * arrive as "feedback.sent". */
		fakecore::script(QStringLiteral("feedback.send"), fakecore::failed(QStringLiteral("invalid")));
		// Taken again, because the success above already asked for the list and would spoil the
		// last check.
		from = int(fakecore::commands().size());
		b().sendSuggestion(QStringLiteral("other"), QString(), QString());
		settleBridge();
		QCOMPARE(sent.size(), 2);
		// The failure arrives in the same form as a success: the flag, then an empty reference,
		// then the error code.
		QCOMPARE(sent[1], QVariantList({false, QString(), QStringLiteral("invalid")}));
		emitAndSettle(R"({"ev":"feedback.sent","ok":false,"error":"rate_limited"})");
		QCOMPARE(sent[2], QVariantList({false, QString(), QStringLiteral("rate_limited")}));
		// Neither failure asks for the list, since nothing was added to it.
		QVERIFY(!namesFrom(from).contains(QStringLiteral("feedback.list")));
	}
};

QTTESTS_MAIN(TstCoreBridgeNotices)
#include "tst_corebridge_notices.moc"
