/**
 * @file tst_corebridge_history.cpp  The call history against fakecore: local
 * rows from scripted call sequences and do-not-disturb refusals, the file
 * history.json, the server call log's rows and tail, paging, deletions.
 */
#include "bridge_env.h"
#include "qt_tests.h"

#include <QDateTime>
#include <QDir>
#include <QSignalSpy>

namespace {

// Builds one "call.state" event as raw JSON. The five-argument arg() fills all the markers in one
// pass, so a "%" inside a peer or an extra is not taken for another marker. Nothing is escaped: a
// value with a quote in it would break the JSON. The extra text is pasted straight after the last
// field, so it must start with its own comma, as in ,"code":486.
QByteArray callEvent(const QString &call, const QString &state, const QString &dir, const QString &peer,
		     const QString &extra = QString())
{
	return QStringLiteral(R"({"ev":"call.state","call":"%1","state":"%2","dir":"%3","peer":"%4","peer_name":"","account":"acc1","did":"5145550000"%5})")
		.arg(call, state, dir, peer, extra)
		.toUtf8();
}

// Reads the file from disk on each call, so a test sees what was really written and not what the
// model holds. A missing file, broken JSON and a top level that isn't an array all give an empty
// array; a size of 0 alone therefore doesn't prove that the file exists.
QJsonArray readFile(const QString &path)
{
	QFile f(path);
	if (!f.open(QIODevice::ReadOnly))
		return {};
	return QJsonDocument::fromJson(f.readAll()).array();
}

// Counts the rows flagged as missed, to compare the badge with what the list shows. Each true adds
// 1; a row without the flag counts as not missed.
int missedRows(const JsonListModel *m)
{
	int missed = 0;
	for (const QJsonObject &r : m->rows())
		missed += r.value(QStringLiteral("missed")).toBool();
	return missed;
}

// One field of each row as text, in the model's order, so a single comparison checks content and
// sorting together. A row without the key gives an empty string instead of being skipped, which
// keeps positions aligned with the rows.
QStringList column(const JsonListModel *m, const char *key)
{
	QStringList out;
	for (const QJsonObject &r : m->rows())
		out.append(r.value(QLatin1String(key)).toVariant().toString());
	return out;
}

}

// Drives a CoreBridge with scripted events and replies, then checks the result in up to three
// places: the history model, history.json and the commands sent to the core. Each test gets a
// fresh environment from init() and starts the bridge itself, because some must first write a
// history file or set a preference that the bridge reads as it starts. Restart tests destroy the
// bridge with env.b.reset() and build another over the same home directory. Local rows carry times
// in seconds, server entries in milliseconds.
class TstCoreBridgeHistory : public QObject
{
	Q_OBJECT

	BridgeCase env;

	QString historyPath() const { return env.home->dataDir() + QStringLiteral("/history.json"); }

	void start() { env.startBridge(true); }

	/* Script a "calllog.list" answer and have the bridge ask for it. */
	void serverLog(const QByteArray &data, bool ok = true)
	{
		// The reply has to be scripted before the event goes out, since the event is what makes
		// the bridge ask. With ok false the data is ignored and the request fails with "off".
		fakecore::script(QStringLiteral("calllog.list"),
				 ok ? fakecore::ok(QJsonDocument::fromJson(data).object())
				    : fakecore::failed(QStringLiteral("off")));
		emitAndSettle(R"({"ev":"calllog.changed"})");
	}

private slots:
	void init()
	{
		env.setUp();
		fakecore::setAnnounceReady(false);
	}

	void cleanup() { env.tearDown(); }

	void rowsFromCallSequences()
	{
		start();
		// The spies count from here on, so they must be attached before the first event for the
		// totals at the end to be exact.
		QSignalSpy ended(env.b.get(), &CoreBridge::callEnded);
		QSignalSpy missed(env.b.get(), &CoreBridge::missedCallsChanged);
		const QString peer = QStringLiteral("sip:5145550100@example.net");

		emitAndSettle(callEvent("m", "incoming", "in", peer));
		emitAndSettle(callEvent("m", "ended", "in", peer));
		/* the same end told again, before and after its row left the
		 * call list: still one row and one missed call */
		emitAndSettle(callEvent("m", "ended", "in", peer));
		// Long enough for the ended call to leave the call list. With a shorter wait the next
		// event would only repeat the case just tested.
		QTest::qWait(1700);
		emitAndSettle(callEvent("m", "ended", "in", peer));
		emitAndSettle(callEvent("d", "incoming", "in", peer));
		// Declining comes before the end is told, so that the row is written as declined and not
		// as missed.
		env.b->decline(QStringLiteral("d"));
		emitAndSettle(callEvent("d", "ended", "in", peer));
		emitAndSettle(callEvent("e", "incoming", "in", peer));
		emitAndSettle(callEvent("e", "ended", "in", peer, QStringLiteral(R"(,"elsewhere":true)")));
		// Taken just before the outgoing call starts, as the lower bound for both its start time
		// and the time inside its row id.
		const qint64 before = QDateTime::currentSecsSinceEpoch();
		emitAndSettle(callEvent("o", "outgoing", "out", peer));
		emitAndSettle(callEvent("o", "ended", "out", peer, QStringLiteral(R"(,"code":486)")));
		emitAndSettle(callEvent("a", "incoming", "in", peer));
		emitAndSettle(callEvent("a", "established", "in", peer));
		/* A declined flag on an answered call does not make it declined. */
		env.b->decline(QStringLiteral("a"));
		emitAndSettle(callEvent("a", "ended", "in", peer));
		/* Voicemail and a call without a number: recorded, no callEnded. */
		emitAndSettle(callEvent("v", "ended", "out", QStringLiteral("sip:*98@example.net")));
		emitAndSettle(callEvent("n", "ended", "in", QString()));

		// Seven rows from seven calls: m, d, e, o, a, v and n. The repeated ends of m add none,
		// and v and n get a row although only their end was ever told.
		const QList<QJsonObject> &rows = env.b->history()->rows();
		QCOMPARE(rows.size(), 7);
		// A row id is the call id, a colon and a time, so the lookup matches on "m:" and not on
		// "m" alone. An unknown call gives an empty object, which the checks below turn into a
		// failure.
		const auto row = [&rows](const char *call) {
			for (const QJsonObject &r : rows) {
				if (r.value(QStringLiteral("id")).toString().startsWith(QLatin1String(call) + QLatin1Char(':')))
					return r;
			}
			return QJsonObject();
		};
		// Each flag is checked for true and for false, so a call that lands in two categories
		// fails too. The voicemail call is left out; only the presence of its row is checked
		// further down.
		struct {
			const char *call;
			bool missed, declined, elsewhere;
		} const table[] = {
			{"m", true, false, false}, {"d", false, true, false}, {"e", false, false, true},
			{"o", false, false, false}, {"a", false, false, false}, {"n", true, false, false},
		};
		for (const auto &t : table) {
			const QJsonObject r = row(t.call);
			QVERIFY2(!r.isEmpty(), t.call);
			QCOMPARE(r.value(QStringLiteral("missed")).toBool(), t.missed);
			QCOMPARE(r.value(QStringLiteral("declined")).toBool(), t.declined);
			QCOMPARE(r.value(QStringLiteral("elsewhere")).toBool(), t.elsewhere);
		}
		const QJsonObject out = row("o");
		QCOMPARE(out.value(QStringLiteral("dir")).toString(), QStringLiteral("out"));
		QCOMPARE(out.value(QStringLiteral("duration")).toInt(), 0);
		QVERIFY(out.value(QStringLiteral("started")).toInteger() >= before);
		QCOMPARE(out.value(QStringLiteral("number")).toString(), QStringLiteral("5145550100"));
		QCOMPARE(out.value(QStringLiteral("did")).toString(), QStringLiteral("5145550000"));
		QCOMPARE(out.value(QStringLiteral("account")).toString(), QStringLiteral("acc1"));
		// The part after the first colon is in milliseconds while "before" is in seconds: with
		// before at 1700000000, the id must hold at least 1700000000000.
		QVERIFY(out.value(QStringLiteral("id")).toString().section(QLatin1Char(':'), 1).toLongLong() >= before * 1000);
		QCOMPARE(row("a").value(QStringLiteral("duration")).toInt(), 0);
		// Fails when the row is absent, because a lookup in an empty object gives no string.
		QVERIFY(row("v").value(QStringLiteral("id")).isString());

		/* Newest first; callEnded for the five with a number, not voicemail. */
		QVERIFY(rows.first().value(QStringLiteral("id")).toString().startsWith(QLatin1String("n:")));
		// The five are m, d, e, o and a. The last signal belongs to a, since v and n came later
		// and sent none.
		QCOMPARE(ended.size(), 5);
		QCOMPARE(ended.last().first().toMap().value(QStringLiteral("id")).toString(), row("a").value(QStringLiteral("id")).toString());
		// Missed calls are m and n: the declined call, the one taken elsewhere and the outgoing
		// one don't count. The signal also came just twice, so the repeated ends of m did not
		// raise it again.
		QCOMPARE(env.b->missedCalls(), 2);
		QCOMPARE(missed.size(), 2);
		// A separate QSettings object reads the count back from the configuration file, which
		// shows that it is stored and not only held in memory.
		QCOMPARE(QSettings(env.home->configFile(), QSettings::IniFormat).value(QStringLiteral("missed")).toInt(), 2);
		QCOMPARE(readFile(historyPath()).size(), 7);

		// The second clear finds the count already at 0 and must stay silent: two signals from the
		// calls plus one from the first clear make 3.
		env.b->clearMissedCalls();
		env.b->clearMissedCalls();
		QCOMPARE(missed.size(), 3);
		QCOMPARE(env.b->missedCalls(), 0);
	}

	void dndRefusals()
	{
		start();
		QSignalSpy ended(env.b.get(), &CoreBridge::callEnded);
		emitAndSettle(R"({"ev":"call.dnd","account":"acc1","peer":"sip:4385550199@x","peer_name":"Bob Lee","at":1700000000})");
		// The same refusal twice. The row id is made of "dnd", the time and the number, so both
		// share one row, yet each counts as a missed call: 3 missed but 2 rows.
		emitAndSettle(R"({"ev":"call.dnd","account":"acc1","peer":"sip:4385550199@x","peer_name":"Bob Lee","at":1700000000})");
		// Without "at" the row takes the current time, and without a name it shows the number,
		// 204. Both are checked on the first row, as this one is the newest.
		emitAndSettle(R"({"ev":"call.dnd","account":"acc1","peer":"sip:204@x"})");
		QCOMPARE(ended.size(), 0);
		QCOMPARE(env.b->missedCalls(), 3);
		QCOMPARE(env.b->history()->count(), 2);
		const QJsonObject r = env.b->history()->objectById(QStringLiteral("dnd:1700000000:4385550199"));
		QCOMPARE(r.value(QStringLiteral("name")).toString(), QStringLiteral("Bob Lee"));
		QCOMPARE(r.value(QStringLiteral("dnd")).toBool(), true);
		QCOMPARE(r.value(QStringLiteral("missed")).toBool(), true);
		QCOMPARE(r.value(QStringLiteral("started")).toInteger(), 1700000000LL);
		const QJsonObject now = env.b->history()->rows().first();
		QCOMPARE(now.value(QStringLiteral("name")).toString(), QStringLiteral("204"));
		QVERIFY(now.value(QStringLiteral("started")).toInteger() > 1700000000LL);
	}

	/* A call is in history.json from its start: a program that stops
	 * during a call (no end ever told) leaves it, and the next start lists
	 * it as cut off with who, which way, when, and whether it was answered,
	 * and no duration it cannot know. A call that ends leaves its ended row
	 * alone. */
	void callUpWhenTheProgramStopsIsCompletedAtTheNextStart()
	{
		start();
		const QString peer = QStringLiteral("sip:5145550100@example.net");
		const qint64 before = QDateTime::currentSecsSinceEpoch();
		emitAndSettle(callEvent("up", "incoming", "in", peer));
		emitAndSettle(callEvent("up", "established", "in", peer));
		emitAndSettle(callEvent("ring", "outgoing", "out", QStringLiteral("sip:4385550199@example.net")));
		emitAndSettle(callEvent("done", "incoming", "in", peer));
		emitAndSettle(callEvent("done", "established", "in", peer));
		emitAndSettle(callEvent("done", "ended", "in", peer));
		// Calls still up are in the file but not in the history model: 1 row shown against 3
		// stored.
		QCOMPARE(env.b->history()->count(), 1);   // the ended call alone is shown
		QCOMPARE(readFile(historyPath()).size(), 3);

		// The first bridge has to be gone before the next one is built, since both use the same
		// history.json.
		env.b.reset();   // no end told: the program stopped with two calls up
		CoreBridge again;
		const JsonListModel *h = again.history();
		QCOMPARE(h->count(), 3);
		// Looks rows up by their "call" field, unlike the id prefix used for the first test.
		const auto rowOf = [h](const char *call) {
			for (const QJsonObject &r : h->rows()) {
				if (r.value(QStringLiteral("call")).toString() == QLatin1String(call))
					return r;
			}
			return QJsonObject();
		};
		// Only "up" and "ring" are cut off. "up" was established before the stop and so counts as
		// answered, while "ring" never was. "done" ended normally and must not be marked.
		struct {
			const char *call, *dir, *number;
			bool interrupted, answered;
		} const table[] = {
			{"up", "in", "5145550100", true, true},
			{"ring", "out", "4385550199", true, false},
			{"done", "in", "5145550100", false, false},
		};
		for (const auto &t : table) {
			const QJsonObject r = rowOf(t.call);
			QVERIFY2(!r.isEmpty(), t.call);
			QCOMPARE(r.value(QStringLiteral("interrupted")).toBool(), t.interrupted);
			// "open" marks a call whose end isn't known yet. A row that kept it would be taken for
			// unfinished again at each later start.
			QVERIFY(!r.contains(QStringLiteral("open")));
			QCOMPARE(r.value(QStringLiteral("dir")).toString(), QLatin1String(t.dir));
			QCOMPARE(r.value(QStringLiteral("number")).toString(), QLatin1String(t.number));
			QVERIFY(r.value(QStringLiteral("started")).toInteger() >= before);
			// A cut-off incoming call isn't a missed one, so it must not reach the missed flag.
			QVERIFY(!r.value(QStringLiteral("missed")).toBool());
			if (t.interrupted) {
				QCOMPARE(r.value(QStringLiteral("answered")).toBool(), t.answered);
				QCOMPARE(r.value(QStringLiteral("duration")).toInt(), 0);
			}
		}
		/* Completed once: the file says so, and a third start changes nothing. */
		const QJsonArray file = readFile(historyPath());
		QCOMPARE(file.size(), 3);
		for (const QJsonValue &v : file)
			QVERIFY(!v.toObject().contains(QStringLiteral("open")));
		// Compares whole rows, so a third start that completed them again with any different value
		// would fail.
		CoreBridge third;
		QCOMPARE(third.history()->rows(), h->rows());
	}

	/* With the provider's call log shown, a call held back by
	 * do-not-disturb is listed at once, as missed, and stays listed after
	 * a restart, until the provider lists it: then its row alone shows.
	 * The badge counts what the list shows. */
	void dndCallListedWithTheServerLog()
	{
		start();
		const QByteArray before = R"({"enabled":true,"older":false,"entries":[
 {"id":"s1","at":1700000000000,"dir":"out","number":"5145550100","outcome":"answered","sip_call_ids":["a"]}]})";
		serverLog(before);
		emitAndSettle(R"({"ev":"call.dnd","account":"acc1","peer":"sip:4385550199@x","at":1800000000,"sip_call_id":"inv-1"})");
		// The refusal's time is in seconds and the entry's in milliseconds. On one scale
		// 1800000000 is later than 1700000000, so the refused call comes first.
		const QStringList shown{"dnd:1800000000:4385550199", "s1"};
		QCOMPARE(column(env.b->history(), "id"), shown);
		QVERIFY(env.b->history()->rows().first().value(QStringLiteral("dnd")).toBool());
		QCOMPARE(env.b->missedCalls(), missedRows(env.b->history()));

		// The new bridge has seen no refusal event, so the row can only come from history.json.
		env.b.reset();
		start();
		serverLog(before);
		QCOMPARE(column(env.b->history(), "id"), shown);
		QCOMPARE(env.b->missedCalls(), missedRows(env.b->history()));

		// s2 names the refusal's Call-ID, inv-1, so it is the same call although it is stamped 400
		// ms later. The local row disappears and s2 takes its place at the top.
		serverLog(R"({"enabled":true,"older":false,"entries":[
 {"id":"s2","at":1800000000400,"dir":"in","number":"4385550199","outcome":"missed","sip_call_ids":["inv-1"]},
 {"id":"s1","at":1700000000000,"dir":"out","number":"5145550100","outcome":"answered","sip_call_ids":["a"]}]})");
		QCOMPARE(column(env.b->history(), "id"), QStringList({"s2", "s1"}));
		QCOMPARE(env.b->missedCalls(), missedRows(env.b->history()));
	}

	void fileKeepsNewest500Private()
	{
		start();
		// The events go out in a burst without settling in between, which is why the count is
		// polled afterwards.
		for (int i = 0; i < 520; i++)
			fakecore::emitRaw(callEvent(QStringLiteral("c%1").arg(i), "ended", "out", QStringLiteral("sip:5145550100@x")));
		settleBridge();
		QTRY_COMPARE(env.b->history()->count(), 520);
		// The model keeps all 520 while the file is cut to 500. Newest first, that is c519 down to
		// c20: 519 - 20 + 1 = 500, with c0 to c19 dropped.
		const QJsonArray file = readFile(historyPath());
		QCOMPARE(file.size(), 500);
		QVERIFY(file.first().toObject().value(QStringLiteral("id")).toString().startsWith(QLatin1String("c519:")));
		QVERIFY(file.last().toObject().value(QStringLiteral("id")).toString().startsWith(QLatin1String("c20:")));
		// Qt reports the owner's rights a second time as those of the current user, hence four
		// flags for plain read and write by the owner. An exact match also rules out any right for
		// group or others.
		QCOMPARE(QFile::permissions(historyPath()),
			 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
		QFile f(historyPath());
		QVERIFY(f.open(QIODevice::ReadOnly));
		QVERIFY(f.readAll().contains("\n    {")); /* indented */

		/* A new start loads what the file holds. */
		env.b.reset();
		CoreBridge again;
		QCOMPARE(again.history()->count(), 500);
		QCOMPARE(again.history()->rows().first(), file.first().toObject());
	}

	void corruptFileLoadsEmpty()
	{
		// The bridge hasn't started yet, so the test creates the directory itself. The file must
		// be complete and closed before start(), which is when the history is loaded.
		QDir().mkpath(env.home->dataDir());
		QFile f(historyPath());
		QVERIFY(f.open(QIODevice::WriteOnly));
		// An array cut off in the middle of its first object, as a partly written file would be.
		f.write("[{\"id\":\"x\",");
		f.close();
		start();
		QCOMPARE(env.b->history()->count(), 0);
		emitAndSettle(R"({"ev":"call.dnd","peer":"sip:204@x","at":5})");
		// The next row replaces the broken content. Had it been kept, the file would still fail to
		// parse and the size would be 0.
		QCOMPARE(readFile(historyPath()).size(), 1);
	}

	void serverCallLogRows()
	{
		env.home->setPref(QStringLiteral("mode"), QStringLiteral("managed"));
		start();
		// The lines must be known before the call log arrives, because the "as" field of an entry
		// is matched against them. Two lines share the user 5145550001, which tests the choice
		// between them.
		fakecore::script(QStringLiteral("account.list"),
				 fakecore::ok(obj(R"({"accounts":[{"id":"prov:1","aor":"sip:5145550000@pbx"},{"id":"manual","aor":"sip:5145550001@pbx"},{"id":"prov:2","aor":"sips:5145550001@pbx"}]})")));
		emitAndSettle(R"({"ev":"prov.config"})");
		emitAndSettle(R"({"ev":"directory.changed","entries":[{"name":"Alice","number":"204"}]})");
		QSignalSpy source(env.b.get(), &CoreBridge::historySourceChanged);
		QSignalSpy memo(env.b.get(), &CoreBridge::memoChanged);
		// Each entry covers one wording. s1 was answered on dev1, the device named at the top of
		// the reply, hence "this computer"; s2 falls back on the kind, s3 on the name, and s4 has
		// neither. s5 to s7 go from an extension with a directory name, to one without, to none at
		// all. s11 has an unknown outcome, which gives an empty text and not an error.
		serverLog(R"({"device":"dev1","enabled":true,"older":true,"entries":[
 {"id":"s1","call":"c1","dir":"in","outcome":"answered","number":"sip:5145550100@x","name":"ACME","at":1700000100999,"talk_s":42,"answered_on":{"device":"dev1","kind":"desktop"}},
 {"id":"s2","dir":"in","outcome":"answered","number":"5145550100","answered_on":{"device":"","kind":"desk"}},
 {"id":"s3","dir":"in","outcome":"answered","answered_on":{"kind":"other","name":"Tablet"}},
 {"id":"s4","dir":"in","outcome":"answered","answered_on":{"kind":"other"}},
 {"id":"s5","dir":"in","outcome":"elsewhere","answered_by":{"extension":"204"}},
 {"id":"s6","dir":"in","outcome":"elsewhere","answered_by":{"extension":"205"}},
 {"id":"s7","dir":"in","outcome":"elsewhere"},
 {"id":"s8","dir":"in","outcome":"forwarded","forwarded_to":"5145559999"},
 {"id":"s9","dir":"out","outcome":"answered","as":"company/5145550001","clips":[{"device":"dev1","clip":"k1"},{"device":"d2","kind":"desk"},{"device":"d3","kind":"x","name":"Lab"},{"device":"d4"}]},
 {"id":"s10","dir":"in","outcome":"missed","as":"5145550000"},
 {"id":"s11","dir":"out","outcome":"weird","pending":true,"queue":"Sales"}
]})");
		QVERIFY(env.b->callLogEnabled());
		QVERIFY(env.b->callLogOlder());
		QCOMPARE(source.size(), 1);
		QCOMPARE(memo.size(), 1);
		const JsonListModel *m = env.b->history();
		QCOMPARE(column(m, "outcome"),
			 QStringList({"Answered on this computer", "Answered on the desk phone", "Answered on Tablet", "Answered",
				      "Answered by 204 (Alice)", "Answered by 205", "Answered by someone else", "Forwarded to 5145559999",
				      "Outgoing", "Missed", ""}));
		const QJsonObject s1 = m->objectById(QStringLiteral("s1"));
		// Milliseconds are cut down to seconds, not rounded: 1700000100999 gives 1700000100.
		QCOMPARE(s1.value(QStringLiteral("started")).toInteger(), 1700000100LL);
		QCOMPARE(s1.value(QStringLiteral("duration")).toInt(), 42);
		QCOMPARE(s1.value(QStringLiteral("number")).toString(), QStringLiteral("5145550100"));
		QCOMPARE(s1.value(QStringLiteral("name")).toString(), QStringLiteral("ACME"));
		QCOMPARE(m->objectById(QStringLiteral("s5")).value(QStringLiteral("elsewhere")).toBool(), true);
		QCOMPARE(m->objectById(QStringLiteral("s10")).value(QStringLiteral("missed")).toBool(), true);
		QCOMPARE(m->objectById(QStringLiteral("s11")).value(QStringLiteral("pending")).toBool(), true);
		QCOMPARE(m->objectById(QStringLiteral("s11")).value(QStringLiteral("queue")).toString(), QStringLiteral("Sales"));
		const QJsonObject s9 = m->objectById(QStringLiteral("s9"));
		// The text before the slash is dropped and 5145550001 is looked up. Both "manual" and
		// "prov:2" have that user, and the provisioned line is chosen although it comes later in
		// the list.
		QCOMPARE(s9.value(QStringLiteral("account")).toString(), QStringLiteral("prov:2"));
		// Four clips give three labels: the one on dev1 is local and gets none. The others are
		// worded by kind, then by name, then with a general text when neither is there.
		QCOMPARE(s9.value(QStringLiteral("clipLabels")).toArray().toVariantList(),
			 QVariantList({"Clip on the desk phone", "Clip on Lab", "Clip on another device"}));
		QCOMPARE(s9.value(QStringLiteral("clips")).toArray().first().toObject().value(QStringLiteral("local")).toBool(), true);
		QCOMPARE(s9.value(QStringLiteral("clips")).toArray().last().toObject().value(QStringLiteral("local")).toBool(), false);
		QCOMPARE(m->objectById(QStringLiteral("s10")).value(QStringLiteral("account")).toString(), QString());

		/* The names follow a new contact list without another request. */
		const int sent = int(sentNamed(QStringLiteral("calllog.list")).size());
		// The contact's number is written with spaces and still matches 5145550100. Its name also
		// wins over "ACME", the one sent by the server.
		emitAndSettle(R"({"ev":"contacts.changed","contacts":[{"id":"k","name":"Carole","phones":[{"number":"514 555 0100"}]}]})");
		QCOMPARE(env.b->history()->objectById(QStringLiteral("s1")).value(QStringLiteral("name")).toString(), QStringLiteral("Carole"));
		QCOMPARE(int(sentNamed(QStringLiteral("calllog.list")).size()), sent);

		/* A failed list turns the server view off. */
		serverLog("", false);
		QVERIFY(!env.b->callLogEnabled());
		QVERIFY(!env.b->callLogOlder());
		QCOMPARE(source.size(), 2);
		QVERIFY(logBodies(env.home->logPath()).contains(QStringLiteral("info call list off")));
	}

	/* Every call this computer saw stays listed until the provider lists
	 * it: a local row gives way to the server entry that names its
	 * Call-ID, or, where one of them has none, to an entry of the same
	 * number and direction at its time; the others stand at their time
	 * among the server's rows. */
	void localRowsStayUntilTheServerListsThem()
	{
		QDir().mkpath(env.home->dataDir());
		QFile f(historyPath());
		QVERIFY(f.open(QIODevice::WriteOnly));
		// "c1" pairs with s2 (listed in its ids, same number, 10 s apart), "inv-4" with s3 by
		// Call-ID, and the 204 refusal, which has no Call-ID, with s4 by number, direction and a 2
		// s gap. "x" is also only 10 s from s5 with the same number, but both have Call-IDs and
		// these differ, so both stay.
		f.write(R"([
 {"id":"new:1000900000","call":"new","number":"5145550109","dir":"in","missed":true,"started":1000900},
 {"id":"c1:1000500000","number":"5145550101","dir":"in","started":1000450},
 {"id":"dnd:1000400:5145550104","call":"inv-4","number":"5145550104","dir":"in","missed":true,"dnd":true,"started":1000400},
 {"id":"dnd:1000300:204","number":"sip:204@pbx","dir":"in","missed":true,"dnd":true,"started":1000300},
 {"id":"x:1000200000","call":"x","number":"5145550105","dir":"in","started":1000200},
 {"id":"old:990000000","call":"old","number":"5145550106","dir":"out","started":990000}
])");
		f.close();
		start();
		const QByteArray entries = R"([
 {"id":"s1","at":1000800000,"dir":"out","number":"5145550199","sip_call_ids":["zz"]},
 {"id":"s2","at":1000440000,"dir":"in","number":"5145550101","sip_call_ids":["c0","c1"]},
 {"id":"s3","at":1000400000,"dir":"in","number":"5145550104","call":"inv-4","outcome":"missed"},
 {"id":"s4","at":1000298000,"dir":"in","number":"204","outcome":"missed"},
 {"id":"s5","at":1000190000,"dir":"in","number":"5145550105","sip_call_ids":["y"]}
])";
		const QStringList all{"new:1000900000", "s1", "s2", "s3", "s4", "x:1000200000", "s5", "old:990000000"};
		serverLog(R"({"enabled":true,"older":false,"entries":)" + entries + "}");
		QCOMPARE(column(env.b->history(), "id"), all);
		/* The provider has older pages: a local row older than all it listed waits for them. */
		serverLog(R"({"enabled":true,"older":true,"entries":)" + entries + "}");
		// The oldest entry listed, s5, is at 1000190. "old" at 990000 lies before it and is held
		// back, while "x" at 1000200 is newer and stays.
		QCOMPARE(column(env.b->history(), "id"), all.mid(0, all.size() - 1));
		/* Nothing listed yet: every local row, each at its time. */
		serverLog(R"({"enabled":true,"older":true,"entries":[]})");
		QCOMPARE(column(env.b->history(), "id"),
			 QStringList({"new:1000900000", "c1:1000500000", "dnd:1000400:5145550104", "dnd:1000300:204",
				      "x:1000200000", "old:990000000"}));

		/* Deleting a call the provider lists takes its local row too: it
		 * does not come back in the server row's place. */
		serverLog(R"({"enabled":true,"older":false,"entries":)" + entries + "}");
		env.b->deleteHistory(QStringLiteral("s2"));
		settleBridge();
		QCOMPARE(sentNamed(QStringLiteral("calllog.delete")).last().value(QStringLiteral("entry")).toString(),
			 QStringLiteral("s2"));
		const QJsonArray file = readFile(historyPath());
		QCOMPARE(file.size(), 5);
		for (const QJsonValue &v : file)
			QVERIFY(v.toObject().value(QStringLiteral("id")).toString() != QLatin1String("c1:1000500000"));
		// An empty server list brings back the local rows that remain, so the deleted one would
		// show up here if it were still stored.
		serverLog(R"({"enabled":true,"older":true,"entries":[]})");
		QVERIFY(!column(env.b->history(), "id").contains(QStringLiteral("c1:1000500000")));
	}

	void morePagesNeverAskAbove2000()
	{
		start();
		env.b->callLogMore(); /* off: nothing */
		QCOMPARE(sentNamed(QStringLiteral("calllog.more")).size(), 0);
		serverLog(R"({"enabled":true,"older":false,"entries":[]})");
		env.b->callLogMore(); /* nothing older: nothing */
		QCOMPARE(sentNamed(QStringLiteral("calllog.more")).size(), 0);
		serverLog(R"({"enabled":true,"older":true,"entries":[]})");
		// Marks the place in the command record, so that the list requests caused by the earlier
		// events aren't counted.
		const int from = int(fakecore::commands().size());
		for (int i = 0; i < 21; i++)
			env.b->callLogMore();
		settleBridge();
		QCOMPARE(sentNamed(QStringLiteral("calllog.more"), from).size(), 21);
		QList<int> limits;
		for (const QJsonObject &c : sentNamed(QStringLiteral("calllog.list"), from))
			limits.append(c.value(QStringLiteral("limit")).toInt());
		// Each press sends one "calllog.more" and one new list request, even at the ceiling.
		// Limits go from 200 to 2000 in 18 steps, which fits 100 a press (200 + 18 × 100), and the
		// two presses after that stay at 2000.
		QCOMPARE(limits.size(), 21);
		QCOMPARE(limits.first(), 200);
		QCOMPARE(limits.at(18), 2000);
		QCOMPARE(limits.last(), 2000);
	}

	void deleteAndClear()
	{
		start();
		emitAndSettle(R"({"ev":"call.dnd","peer":"sip:204@x","at":1})");
		emitAndSettle(R"({"ev":"call.dnd","peer":"sip:205@x","at":2})");
		/* Off: only local rows, no command. */
		env.b->deleteHistory(QStringLiteral("dnd:1:204"));
		env.b->deleteHistory(QStringLiteral("nothing"));
		QCOMPARE(env.b->history()->count(), 1);
		QCOMPARE(readFile(historyPath()).size(), 1);
		QCOMPARE(sentNamed(QStringLiteral("calllog.delete")).size(), 0);

		serverLog(R"({"enabled":true,"older":false,"entries":[{"id":"s1","at":5000},{"id":"s2","at":4000}]})");
		// Server times are in milliseconds: 5000 and 4000 are seconds 5 and 4, so the refusal at
		// second 2 comes last.
		QCOMPARE(column(env.b->history(), "id"), QStringList({"s1", "s2", "dnd:2:205"}));
		env.b->deleteHistory(QStringLiteral("s1"));
		// With the server log on, an id that matches no local row is still sent as a delete
		// command. With it off, the same call above did nothing.
		env.b->deleteHistory(QStringLiteral("nothing"));
		settleBridge();
		QCOMPARE(column(env.b->history(), "id"), QStringList({"s2", "dnd:2:205"}));
		QStringList deleted;
		for (const QJsonObject &c : sentNamed(QStringLiteral("calllog.delete")))
			deleted << c.value(QStringLiteral("entry")).toString();
		QCOMPARE(deleted, QStringList({"s1", "nothing"}));

		/* A local row in the server view goes from both lists, without a command. */
		serverLog(R"({"enabled":true,"older":false,"entries":[{"id":"s2","at":40000}]})");
		QCOMPARE(column(env.b->history(), "id"), QStringList({"s2", "dnd:2:205"}));
		env.b->deleteHistory(QStringLiteral("dnd:2:205"));
		settleBridge();
		QCOMPARE(column(env.b->history(), "id"), QStringList({"s2"}));
		QCOMPARE(readFile(historyPath()).size(), 0);
		// Still the two commands from before: deleting the local row sent none.
		QCOMPARE(sentNamed(QStringLiteral("calllog.delete")).size(), 2);

		emitAndSettle(R"({"ev":"call.dnd","peer":"sip:206@x","at":3})");
		// Three refusals were told in this test, and deleting rows has not lowered the count.
		// Clearing the whole history does.
		QCOMPARE(env.b->missedCalls(), 3);
		env.b->clearHistory();
		settleBridge();
		QCOMPARE(env.b->history()->count(), 0);
		QCOMPARE(env.b->missedCalls(), 0);
		QCOMPARE(sentNamed(QStringLiteral("calllog.clear")).size(), 1);
		// Checked separately, because an absent file would also read as an empty array.
		QVERIFY(QFile::exists(historyPath()));
		QCOMPARE(readFile(historyPath()).size(), 0);
	}
};

QTTESTS_MAIN(TstCoreBridgeHistory)
#include "tst_corebridge_history.moc"
