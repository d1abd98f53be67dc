/**
 * @file tst_headsets.cpp  Headsets on fake hidraw nodes (raw ptys with their
 * descriptor and name beside them) and the fake core: discovery, the call
 * buttons, the lamps, unplugging, and asking for access.
 */
#include "headsets/Headsets.h"
#include "headsets/HidDescriptor.h"
#include "bridge_env.h"
#include "qt_tests.h"

#include <QProcess>
#include <QSignalSpy>

#include <list>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Spaces are dropped before decoding, so bytes can be written apart as in a HID listing: "02 12"
// gives the two bytes 0x02 and 0x12.
QByteArray hex(const char *text)
{
	return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

/* Report 1 in: Hook Switch (absolute or relative), Phone Mute (relative),
 * Flash, padding. Report 2 out: LED Off-Hook, Ring, Mute, Hold, then the
 * Telephony Ringer, padding. */
QByteArray numberedHeadset(bool relativeHook = false)
{
	// Bit 2 of an Input item's data marks the field as relative, so 81 06 and 81 02 differ only in
	// how the hook bit is to be read. The layout stays the same: hook is bit 0, mute bit 1 and
	// flash bit 2 of the byte after the report id.
	return hex("05 0B 09 05 A1 01 85 01 15 00 25 01 75 01 95 01"
		   "09 20") + hex(relativeHook ? "81 06" : "81 02") +
	       hex("09 2F 81 06 09 21 81 02 95 05 81 01"
		   "85 02 05 08 09 17 09 18 09 09 09 20 95 04 91 02"
		   "05 0B 09 9E 95 01 91 02 95 03 91 01 C0");
}

/* Unnumbered: Hook Switch in; only the Off-Hook and Mute lamps out. */
const QByteArray twoLamps = hex("05 0B 09 05 A1 01 15 00 25 01 75 01 95 01 09 20 81 02 95 07 81 01"
				"05 08 09 17 09 09 95 02 91 02 95 06 91 01 C0");
/* A Telephony collection with Flash only, and a Consumer one. */
const QByteArray flashOnly = hex("05 0B 09 05 A1 01 15 00 25 01 75 01 95 01 09 21 81 02 95 07 81 01 C0");
// Two volume keys on the Consumer page and no Telephony collection, so discovery has to pass this
// node over.
const QByteArray consumer = hex("05 0C 09 01 A1 01 15 00 25 01 75 01 95 02 09 E9 09 EA 81 02 95 06 81 01 C0");

// Builds one entry of the bridge's call list. The id is what the expected commands name in their
// "call" member, and the defaults describe a call that is neither held nor muted.
QJsonObject call(const char *id, const char *state, bool held = false, bool muted = false)
{
	return QJsonObject{{QStringLiteral("call"), QString::fromLatin1(id)},
			   {QStringLiteral("state"), QString::fromLatin1(state)},
			   {QStringLiteral("on_hold"), held},
			   {QStringLiteral("muted"), muted}};
}

using Calls = QList<QJsonObject>;

/* The call actions sent since @p from, without their ids. */
QStringList actionsFrom(int from)
{
	// Other commands may reach the fake core during a test. Only these five can come from a
	// headset button here, so the rest are skipped rather than compared.
	static const QStringList names{QStringLiteral("call.answer"), QStringLiteral("call.hangup"),
				       QStringLiteral("conference.end"), QStringLiteral("call.hold"),
				       QStringLiteral("call.mute")};
	QStringList out;
	const QList<QJsonObject> all = fakecore::commandObjects();
	// The start index is the command count taken just before the reports were sent, which leaves
	// out what was sent while the bridge and the headset were set up.
	for (qsizetype i = from; i < all.size(); i++) {
		QJsonObject o = all[i];
		if (!names.contains(o.value(QStringLiteral("cmd")).toString()))
			continue;
		// The id is removed so that the text can be compared with a fixed string. QJsonObject
		// keeps its keys sorted, so the expected strings must list theirs alphabetically: "call",
		// "cmd", then "hold" or "mute".
		o.remove(QStringLiteral("id"));
		out.append(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
	}
	return out;
}

/* A pty standing in for one hidraw node. */
struct FakeNode {
	// The device's end: the test writes input reports here and reads back the lamp reports. -1
	// means not open.
	int master = -1;
	int slave = -1;  // kept open to see how much the headset left unread
	QString path;

	~FakeNode() { close(); }
	// May be called more than once: the descriptors go back to -1, so the destructor closes
	// nothing a second time.
	void close()
	{
		if (master >= 0)
			::close(master);
		if (slave >= 0)
			::close(slave);
		master = slave = -1;
	}
};

} // namespace

// Lets the data tables carry a list of calls through QTest::addColumn and QFETCH.
Q_DECLARE_METATYPE(Calls)

class TstHeadsets : public QObject
{
	Q_OBJECT

	BridgeCase env;
	std::unique_ptr<QTemporaryDir> nodes;
	std::unique_ptr<Headsets> hs;
	// A list, because plug() hands out pointers to its elements and those must stay valid when
	// another node is added. A container that moved its elements would also run the destructor of
	// the old ones and close their descriptors.
	std::list<FakeNode> plugged;

	QStringList log() { return logBodies(env.home->logPath()); }

	void write(const QString &path, const QByteArray &data)
	{
		QFile f(path);
		QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
		f.write(data);
	}

	/* A raw pty as node "hidraw<n>", described by its side files. */
	FakeNode *plug(int n, const QByteArray &descriptor, const QByteArray &name)
	{
		// The node is stored before anything can fail, so descriptors that are already open are
		// closed by cleanup() even when nullptr is returned.
		FakeNode &node = plugged.emplace_back();
		if (openpty(&node.master, &node.slave, nullptr, nullptr, nullptr) != 0)
			return nullptr;
		// Raw mode turns off echo, line buffering and control characters. Without it the terminal
		// layer would act on report bytes: 0x04 in the flash report "01 04" would count as end of
		// file, and 0x03 as an interrupt.
		termios t{};
		tcgetattr(node.slave, &t);
		cfmakeraw(&t);
		tcsetattr(node.slave, TCSANOW, &t);
		// Lets written() poll this end: with nothing to read, read() returns at once with an error
		// instead of stopping the event loop.
		fcntl(node.master, F_SETFL, fcntl(node.master, F_GETFL) | O_NONBLOCK);
		node.path = nodes->path() + QStringLiteral("/hidraw%1").arg(n);
		// The node is a link to the slave terminal, so opening "hidraw<n>" opens the other end of
		// this pty.
		if (!QFile::link(QString::fromLocal8Bit(ttyname(node.slave)), node.path))
			return nullptr;
		write(node.path + QStringLiteral(".descriptor"), descriptor);
		write(node.path + QStringLiteral(".name"), name);
		return &node;
	}

	/* What the headset writes to a node: the first bytes within @p waitMs,
	 * the event loop running meanwhile, then all that follows them. */
	QByteArray written(FakeNode *node, int waitMs = 10000)
	{
		QByteArray out;
		settleBridge();
		QElapsedTimer clock;
		clock.start();
		qint64 quietFrom = 0;
		// Two limits in one loop. Until the first byte comes, the whole of waitMs may pass; after
		// that the loop ends once 30 ms go by without data. Tests that expect silence pass 300 and
		// compare with an empty array, so they take that full time.
		while (out.isEmpty() ? clock.elapsed() < waitMs : clock.elapsed() - quietFrom < 30) {
			QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
			char buf[256];
			const ssize_t n = ::read(node->master, buf, sizeof(buf));
			if (n > 0) {
				out.append(buf, n);
				quietFrom = clock.elapsed();
			} else {
				QTest::qWait(2);
			}
		}
		return out;
	}

	/* One input report, handled before this returns. */
	void report(FakeNode *node, const QByteArray &bytes)
	{
		// Taken before the write, since the headset may read the report as soon as the event loop
		// runs. A count taken later could already include it and the wait would then time out.
		const int reads = hs->readCount();
		QCOMPARE(::write(node->master, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
		QTRY_VERIFY_WITH_TIMEOUT(hs->readCount() > reads, 20000);
		// A higher read count alone could mean that only part of the report was taken, so the
		// queue must be empty too.
		QCOMPARE(unread(node), 0);
		settleBridge();
	}

	static int unread(FakeNode *node)
	{
		// Both the test's slave descriptor and the one the headset opened refer to the same
		// terminal, so this counts the bytes the headset has yet to read.
		int n = 0;
		ioctl(node->slave, FIONREAD, &n);
		return n;
	}

	// Scans at once, so nodes, preferences and calls that a test wants present from the beginning
	// must be set up before this. It does not call start(); the test that needs that does so
	// itself.
	void makeHeadsets()
	{
		hs = std::make_unique<Headsets>(env.b.get(), env.home->configFile());
		hs->rescan();
		settleBridge();
	}

private slots:
	void init()
	{
		env.setUp();
		env.startBridge();
		nodes = std::make_unique<QTemporaryDir>();
		// Set before any Headsets object exists, so that its first scan looks in the temporary
		// directory and not at the machine's own devices.
		qputenv("ORKIV_HIDRAW_DIR", nodes->path().toUtf8());
	}

	void cleanup()
	{
		// The order matters: the headset object goes first, while the nodes it has open and the
		// bridge it points to still exist. Then the ptys are closed, their directory is removed
		// and the bridge is taken down.
		hs.reset();
		plugged.clear();
		nodes.reset();
		env.tearDown();
	}

	void discovery()
	{
		// The name holds an escape character, two newlines and a tab. They are expected to be
		// dropped while the printable rest stays, giving "Desk[2JHeadset", which fits on one log
		// line.
		FakeNode *h = plug(3, numberedHeadset(), "Desk\x1b[2J\nHead\tset\n");
		QVERIFY(h);
		QVERIFY(plug(1, flashOnly, "Flash only"));
		QVERIFY(plug(2, consumer, "Keyboard"));
		makeHeadsets();

		const QStringList lines = log();
		// Inputs come first and outputs after them, in descriptor order. Only Phone Mute is marked
		// "(rel)", because the hook is absolute in this variant.
		QVERIFY2(lines.contains(QStringLiteral("headset Desk[2JHeadset [%1] Telephony/Hook Switch "
						       "Telephony/Phone Mute(rel) Telephony/Flash LED/Off-Hook "
						       "LED/Ring LED/Mute LED/Hold Telephony/Ringer")
						.arg(h->path)),
			 qPrintable(lines.join(QLatin1Char('\n'))));
		QVERIFY(lines.contains(QStringLiteral("headset Desk[2JHeadset ready")));
		// Nodes that are no usable headset are passed over silently: their names must not appear
		// in the log at all.
		QVERIFY(!lines.join(QLatin1Char('\n')).contains(QStringLiteral("Flash only")));
		QVERIFY(!lines.join(QLatin1Char('\n')).contains(QStringLiteral("Keyboard")));
		QCOMPARE(hs->state(), QStringLiteral("ready"));
		QCOMPARE(hs->name(), QStringLiteral("Desk[2JHeadset"));
		QCOMPARE(hs->devices(), (QVariantList{QVariantMap{{QStringLiteral("id"), h->path},
								  {QStringLiteral("name"), QStringLiteral("Desk[2JHeadset")},
								  {QStringLiteral("state"), QStringLiteral("ready")}}}));
		// Ready forces a first write: every lamp off.
		QCOMPARE(written(h), hex("02 00"));

		// A scan that finds the same nodes changes nothing.
		QSignalSpy changed(hs.get(), &Headsets::devicesChanged);
		hs->rescan();
		QCOMPARE(changed.count(), 0);
	}

	/* devices and name walk the table in ascending id text order. */
	void tableOrder()
	{
		// Node 9 is plugged first and has the lower number, yet "hidraw10" sorts before "hidraw9"
		// as text because '1' is less than '9'. So neither plug order nor numeric order would
		// pass.
		QVERIFY(plug(9, twoLamps, "Nine"));
		QVERIFY(plug(10, twoLamps, "Ten"));
		makeHeadsets();
		QStringList names;
		for (const QVariant &d : hs->devices())
			names.append(d.toMap().value(QStringLiteral("name")).toString());
		QCOMPARE(names, (QStringList{QStringLiteral("Ten"), QStringLiteral("Nine")}));
		QCOMPARE(hs->name(), QStringLiteral("Ten"));
	}

	void buttons_data()
	{
		QTest::addColumn<Calls>("calls");
		QTest::addColumn<bool>("relativeHook");
		QTest::addColumn<QByteArrayList>("reports");
		QTest::addColumn<QStringList>("sent");
		QTest::addColumn<QString>("logged");
		// Each is report id 1 followed by its button bits: hook 1, mute 2, flash 4.
		const QByteArray hook = hex("01 01"), none = hex("01 00"), flash = hex("01 04"), mute = hex("01 02");
		const Calls ringing{call("c1", "incoming")};
		const Calls one{call("c1", "established")};
		QTest::newRow("hook answers the ringing call")
			<< ringing << false << QByteArrayList{hook} << QStringList{R"({"call":"c1","cmd":"call.answer"})"}
			<< "answer c1";
		// With a call already up, lifting the hook sends nothing; the single hang-up comes from
		// the change back to 0.
		QTest::newRow("hook up then down hangs up one call")
			<< one << false << QByteArrayList{hook, none} << QStringList{R"({"call":"c1","cmd":"call.hangup"})"}
			<< "hang up c1";
		QTest::newRow("hook down ends a conference of two")
			<< Calls{call("c1", "established"), call("c2", "established")} << false << QByteArrayList{hook, none}
			<< QStringList{R"({"cmd":"conference.end"})"} << "end conference";
		QTest::newRow("hook down with only an outgoing call")
			<< Calls{call("c1", "outgoing")} << false << QByteArrayList{hook, none}
			<< QStringList{R"({"call":"c1","cmd":"call.hangup"})"} << "hang up c1";
		// Held calls are not ended together: one hang-up for the first in the list, and no
		// conference.end as with two active calls.
		QTest::newRow("hook down with held calls only: the first")
			<< Calls{call("c1", "established", true), call("c2", "established", true)} << false
			<< QByteArrayList{hook, none} << QStringList{R"({"call":"c1","cmd":"call.hangup"})"} << "hang up c1";
		QTest::newRow("off-hook with no call sends nothing") << Calls{} << false << QByteArrayList{hook}
								      << QStringList{} << "";
		QTest::newRow("relative hook answers, its release does nothing")
			<< ringing << true << QByteArrayList{hook, none} << QStringList{R"({"call":"c1","cmd":"call.answer"})"}
			<< "answer c1";
		// A relative bit reports a press, not a position. The press ends the call and the
		// following 0 must not send a second command.
		QTest::newRow("relative hook toggles a live call down")
			<< one << true << QByteArrayList{hook, none} << QStringList{R"({"call":"c1","cmd":"call.hangup"})"}
			<< "hang up c1";
		QTest::newRow("flash answers a waiting call")
			<< Calls{call("c1", "established"), call("c2", "incoming")} << false << QByteArrayList{flash}
			<< QStringList{R"({"call":"c2","cmd":"call.answer"})"} << "answer waiting c2";
		// One command is enough for the swap: c2 is taken off hold and no separate hold is sent
		// for c1.
		QTest::newRow("flash swaps to the held call")
			<< Calls{call("c1", "established"), call("c2", "established", true)} << false << QByteArrayList{flash}
			<< QStringList{R"({"call":"c2","cmd":"call.hold","hold":false})"} << "swap to c2";
		QTest::newRow("flash holds the one active call")
			<< one << false << QByteArrayList{flash} << QStringList{R"({"call":"c1","cmd":"call.hold","hold":true})"}
			<< "";
		QTest::newRow("flash resumes the one held call")
			<< Calls{call("c1", "established", true)} << false << QByteArrayList{flash}
			<< QStringList{R"({"call":"c1","cmd":"call.hold","hold":false})"} << "";
		QTest::newRow("flash with only a ringing call") << ringing << false << QByteArrayList{flash}
								 << QStringList{} << "";
		// The second report repeats a bit that is already set. Only the change from 0 to 1 counts,
		// or c1 would be held and then resumed.
		QTest::newRow("flash held down acts once") << one << false << QByteArrayList{flash, flash, none}
							   << QStringList{R"({"call":"c1","cmd":"call.hold","hold":true})"}
							   << "";
		QTest::newRow("mute with no active call") << ringing << false << QByteArrayList{mute} << QStringList{}
							  << "";
		QTest::newRow("mute one active call")
			<< one << false << QByteArrayList{mute} << QStringList{R"({"call":"c1","cmd":"call.mute","mute":true})"}
			<< "mute on";
		// While any active call is unmuted the button mutes, and every active call gets the
		// command, even c1 which is muted already. They all end up in the same state.
		QTest::newRow("mute two active calls, one muted")
			<< Calls{call("c1", "established", false, true), call("c2", "established")} << false
			<< QByteArrayList{mute}
			<< QStringList{R"({"call":"c1","cmd":"call.mute","mute":true})",
				       R"({"call":"c2","cmd":"call.mute","mute":true})"}
			<< "mute on";
		// Both active calls are muted, so the button unmutes them. The held c3 is unmuted but does
		// not count; otherwise the result would be "mute on".
		QTest::newRow("unmute two muted calls, held one left alone")
			<< Calls{call("c1", "established", false, true), call("c2", "established", false, true),
				 call("c3", "established", true)}
			<< false << QByteArrayList{mute}
			<< QStringList{R"({"call":"c1","cmd":"call.mute","mute":false})",
				       R"({"call":"c2","cmd":"call.mute","mute":false})"}
			<< "mute off";
		// The descriptor defines input report 1 only. The bytes are still read, which report()
		// waits for, but they must not press anything.
		QTest::newRow("unknown report id") << ringing << false << QByteArrayList{hex("03 01")} << QStringList{}
						   << "";
		QTest::newRow("short report reads released") << ringing << false << QByteArrayList{hex("01")}
							     << QStringList{} << "";
	}
	void buttons()
	{
		QFETCH(Calls, calls);
		QFETCH(bool, relativeHook);
		QFETCH(QByteArrayList, reports);
		QFETCH(QStringList, sent);
		QFETCH(QString, logged);
		FakeNode *h = plug(0, numberedHeadset(relativeHook), "Headset");
		QVERIFY(h);
		env.b->calls()->setItems(calls);
		makeHeadsets();
		QCOMPARE(hs->state(), QStringLiteral("ready"));
		// An empty "logged" column means that the row makes no claim about the log, not that
		// nothing was logged.
		const int from = int(fakecore::commands().size());
		for (const QByteArray &r : std::as_const(reports))
			report(h, r);
		QCOMPARE(actionsFrom(from), sent);
		if (!logged.isEmpty())
			QVERIFY(log().contains(QStringLiteral("headset ") + logged));
	}

	void disabledButtonsOnlyLog()
	{
		// Stored before the object is made, so it starts switched off instead of being switched
		// off later.
		env.home->setPref(QStringLiteral("headset/buttons"), false);
		FakeNode *h = plug(0, numberedHeadset(), "Headset");
		QVERIFY(h);
		env.b->calls()->setItems(Calls{call("c1", "incoming")});
		makeHeadsets();
		QVERIFY(!hs->enabled());
		QCOMPARE(written(h, 300), QByteArray());  // lamps not driven while off
		const int from = int(fakecore::commands().size());
		report(h, hex("01 01"));
		QCOMPARE(actionsFrom(from), QStringList());
		const QStringList lines = log();
		// Switching the buttons off stops the commands and the lamps, but what the device reports
		// is still logged.
		QVERIFY(lines.contains(QStringLiteral("headset %1 Telephony/Hook Switch = 1").arg(h->path)));
		if (env.b->probing())
			QVERIFY(lines.contains(QStringLiteral(R"(probe headset {"device":"%1","usage":"Telephony/Hook Switch","value":1})")
						       .arg(h->path)));

		// The same value again stores, logs and emits nothing.
		QSignalSpy spy(hs.get(), &Headsets::enabledChanged);
		const qsizetype before = log().size();
		hs->setEnabled(false);
		QCOMPARE(spy.count(), 0);
		QCOMPARE(log().size(), before);
		// On again: the lamps are forced to the calls.
		hs->setEnabled(true);
		QCOMPARE(spy.count(), 1);
		QVERIFY(log().contains(QStringLiteral("headset call buttons on")));
		// c1 is still ringing, so Ring (2) and Ringer (16) are lit: 18, or 0x12.
		QCOMPARE(written(h), hex("02 12"));
	}

	void lamps_data()
	{
		// An empty "bytes" means that nothing may be written. "leds" names each lamp with its
		// state; its order is free, since the check looks lamps up by name.
		QTest::addColumn<Calls>("calls");
		QTest::addColumn<QByteArray>("bytes");
		QTest::addColumn<QString>("leds");
		// Bits of report 2: Off-Hook 1, Ring 2, Mute 4, Hold 8, Ringer 16.
		QTest::newRow("ringing, no call up") << Calls{call("c1", "incoming")} << hex("02 12")
						     << "LED/Off-Hook:0 LED/Ring:1 Telephony/Ringer:1 LED/Mute:0 LED/Hold:0";
		QTest::newRow("call waiting") << Calls{call("c1", "established"), call("c2", "incoming")} << hex("02 13")
					      << "LED/Off-Hook:1 LED/Ring:1 Telephony/Ringer:1 LED/Mute:0 LED/Hold:0";
		QTest::newRow("one call, muted") << Calls{call("c1", "established", false, true)} << hex("02 05")
						 << "LED/Off-Hook:1 LED/Ring:0 Telephony/Ringer:0 LED/Mute:1 LED/Hold:0";
		// The mute lamp needs every active call muted. c2 is not, so only Off-Hook remains.
		QTest::newRow("two calls, one muted")
			<< Calls{call("c1", "established", false, true), call("c2", "established")} << hex("02 01")
			<< "LED/Off-Hook:1 LED/Ring:0 Telephony/Ringer:0 LED/Mute:0 LED/Hold:0";
		// The hold lamp follows the same rule: with both calls held it is Off-Hook 1 plus Hold 8,
		// or 9. One talking call, as in the next row, puts it out.
		QTest::newRow("every call held") << Calls{call("c1", "established", true), call("c2", "established", true)}
						 << hex("02 09")
						 << "LED/Off-Hook:1 LED/Ring:0 Telephony/Ringer:0 LED/Mute:0 LED/Hold:1";
		QTest::newRow("one held, one talking")
			<< Calls{call("c1", "established", true), call("c2", "established")} << hex("02 01")
			<< "LED/Off-Hook:1 LED/Ring:0 Telephony/Ringer:0 LED/Mute:0 LED/Hold:0";
		QTest::newRow("ringing out") << Calls{call("c1", "outgoing")} << hex("02 01")
					     << "LED/Off-Hook:1 LED/Ring:0 Telephony/Ringer:0 LED/Mute:0 LED/Hold:0";
		QTest::newRow("only ended calls: nothing changed") << Calls{call("c1", "ended")} << QByteArray() << "";
	}
	void lamps()
	{
		QFETCH(Calls, calls);
		QFETCH(QByteArray, bytes);
		QFETCH(QString, leds);
		FakeNode *h = plug(0, numberedHeadset(), "Headset");
		QVERIFY(h);
		makeHeadsets();
		// The first write must be read before the calls change, or its bytes would run together
		// with those of the new state.
		QCOMPARE(written(h), hex("02 00"));
		env.b->calls()->setItems(calls);
		QCOMPARE(written(h, bytes.isEmpty() ? 300 : 10000), bytes);
		if (!leds.isEmpty() && env.b->probing()) {
			// The first all-off write can leave a probe line too, so the last one is kept. 19 is
			// the length of the prefix "probe headset-leds ".
			QString last;
			for (const QString &l : log())
				if (l.startsWith(QStringLiteral("probe headset-leds ")))
					last = l.mid(19);
			const QJsonObject probe = QJsonDocument::fromJson(last.toUtf8()).object();
			QCOMPARE(probe.value(QStringLiteral("device")).toString(), h->path);
			QStringList got;
			const QJsonObject map = probe.value(QStringLiteral("leds")).toObject();
			for (const QString &lamp : leds.split(QLatin1Char(' ')))
				got.append(QStringLiteral("%1:%2").arg(lamp.section(QLatin1Char(':'), 0, 0))
						   .arg(map.value(lamp.section(QLatin1Char(':'), 0, 0)).toBool() ? 1 : 0));
			QCOMPARE(got.join(QLatin1Char(' ')), leds);
			// The loop looks only at the lamps it expects; the size shows that no other lamp was
			// reported.
			QCOMPARE(map.size(), 5);
		}
		// A change of the list that leaves every lamp as it was writes nothing.
		if (!calls.isEmpty()) {
			QJsonObject first = calls.first();
			first.insert(QStringLiteral("display"), QStringLiteral("Someone"));
			env.b->calls()->upsert(first);
			QCOMPARE(written(h, 300), QByteArray());
		}
		// The last call ends: every lamp off; switching the buttons off
		// then writes nothing more, and neither does a new ringing call.
		env.b->calls()->setItems(Calls{});
		// In the row where nothing was lit there is nothing to put out, so no write is awaited.
		if (!bytes.isEmpty())
			QCOMPARE(written(h), hex("02 00"));
		hs->setEnabled(false);
		env.b->calls()->setItems(Calls{call("c9", "incoming")});
		QCOMPARE(written(h, 300), QByteArray());
	}

	void twoLampHeadset()
	{
		FakeNode *h = plug(0, twoLamps, "Small");
		QVERIFY(h);
		env.b->calls()->setItems(Calls{call("c1", "established", false, true)});
		makeHeadsets();
		// Unnumbered: a leading 0, then Off-Hook (bit 0) and Mute (bit 1).
		QCOMPARE(written(h), hex("00 03"));
		if (env.b->probing())
			QVERIFY(log().contains(QStringLiteral(R"(probe headset-leds {"device":"%1","leds":{"LED/Mute":true,"LED/Off-Hook":true}})")
						       .arg(h->path)));
		// Unnumbered input: the report has no id byte.
		const int from = int(fakecore::commands().size());
		// Lifting the hook during a call sends nothing; the 0 that follows gives the one hang-up.
		report(h, hex("01"));
		report(h, hex("00"));
		QCOMPARE(actionsFrom(from), QStringList{R"({"call":"c1","cmd":"call.hangup"})"});
		// Destroyed: the lamps go off first.
		hs.reset();
		// The node belongs to the test and not to the headset object, so the last bytes can still
		// be read after that object is gone.
		QCOMPARE(written(h), hex("00 00"));
	}

	void offHookWithoutCallForcesLamps()
	{
		FakeNode *h = plug(0, numberedHeadset(), "Headset");
		QVERIFY(h);
		makeHeadsets();
		QCOMPARE(written(h), hex("02 00"));
		report(h, hex("01 01"));
		// This 300 ms window ends well before the delayed write, so it shows that the report
		// itself does not trigger one.
		QCOMPARE(written(h, 300), QByteArray());
		// 800 ms later the lamps are written again, forced: still off.
		QCOMPARE(written(h), hex("02 00"));
	}

	void unplugAndRescans()
	{
		FakeNode *h = plug(0, numberedHeadset(), "Headset");
		QVERIFY(h);
		makeHeadsets();
		QCOMPARE(hs->devices().size(), 1);
		QSignalSpy changed(hs.get(), &Headsets::devicesChanged);
		const int scans = hs->scanCount();
		QElapsedTimer clock;
		// The link goes first, so that a scan after the hang-up cannot find the node again.
		// Closing the master then makes the headset's end fail, as pulling the plug would.
		QFile::remove(h->path);
		::close(h->master);
		// Keeps FakeNode::close() from closing this number again, when it may already belong to
		// another open file.
		h->master = -1;
		clock.start();
		QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral("headset Headset gone")), 20000);
		QCOMPARE(changed.count(), 1);
		QCOMPARE(hs->devices().size(), 0);
		QCOMPARE(hs->state(), QStringLiteral("none"));
		QTRY_COMPARE_WITH_TIMEOUT(hs->scanCount(), scans + 1, 5000);
		// Two scans follow the unplugging, and both have a lower bound counted from the close: the
		// first no sooner than 370 ms, the second no sooner than 1850 ms.
		QVERIFY2(clock.elapsed() >= 370, qPrintable(QString::number(clock.elapsed())));
		QTRY_COMPARE_WITH_TIMEOUT(hs->scanCount(), scans + 2, 5000);
		QVERIFY2(clock.elapsed() >= 1850, qPrintable(QString::number(clock.elapsed())));
	}

	void audioDeviceEventRescans()
	{
		makeHeadsets();
		hs->start();
		const int scans = hs->scanCount();
		// Plugged after the first scan and without calling rescan(), so it can only be found by a
		// scan the object starts itself.
		FakeNode *h = plug(4, numberedHeadset(), "Late");
		QVERIFY(h);
		QElapsedTimer clock;
		clock.start();
		emitAndSettle(R"({"ev":"audio.device","action":"added","device":"usb"})");
		QTRY_COMPARE_WITH_TIMEOUT(hs->state(), QStringLiteral("ready"), 4500);
		// The event must not scan at once: a delay of at least 370 ms is expected before the new
		// headset is ready.
		QVERIFY(clock.elapsed() >= 370);
		QVERIFY(hs->scanCount() > scans);
	}

	/* Run as a user that may not open the node: as root the test reruns
	 * itself under setpriv. */
	void needsAccess()
	{
		// Root passes file permission checks, so a node with mode 0 would still open. The child
		// runs only this function, and as its user id is not 0 it goes on to the real test below.
		if (::geteuid() == 0) {
			if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
				QSKIP("setpriv is not installed");
			QProcess child;
			child.setProcessChannelMode(QProcess::ForwardedChannels);
			child.start(QStringLiteral("setpriv"),
				    QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
						QStringLiteral("--clear-groups")}
					    + qttests::self() + QStringList{QStringLiteral("needsAccess")});
			QVERIFY(child.waitForFinished(60000));
			// By shell custom, 126 means that a program was found but could not be run and 127
			// that it was not found. Neither says anything about the headset code.
			if (child.exitCode() == 126 || child.exitCode() == 127)
				QSKIP("this test program cannot run as another user here");
			QCOMPARE(child.exitCode(), 0);
			return;
		}
		FakeNode *h = plug(5, numberedHeadset(), "Locked");
		QVERIFY(h);
		// Mode 0 shuts out even the owner for new opens, while the descriptors the test already
		// holds keep working. As owner, the user can change the mode back later.
		QCOMPARE(::chmod(ttyname(h->slave), 0), 0);
		makeHeadsets();
		QCOMPARE(hs->state(), QStringLiteral("needs_access"));
		QCOMPARE(hs->name(), QStringLiteral("Locked"));
		QVERIFY(log().contains(QStringLiteral("headset Locked no access")));

		// A pkexec on PATH that records what it was given.
		const QString bin = nodes->path() + QStringLiteral("/bin");
		QVERIFY(QDir().mkpath(bin));
		const QString args = nodes->path() + QStringLiteral("/args"), input = nodes->path() + QStringLiteral("/stdin");
		write(bin + QStringLiteral("/pkexec"),
		      QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1'\ncat > '%2'\n"
				     "[ \"$FAKE_PKEXEC_EXIT\" = 0 ] && chmod 600 '%3'\nexit $FAKE_PKEXEC_EXIT\n")
			      .arg(args, input, QString::fromLocal8Bit(ttyname(h->slave)))
			      .toUtf8());
		QFile::setPermissions(bin + QStringLiteral("/pkexec"), QFile::ReadOwner | QFile::ExeOwner);
		const QByteArray oldPath = qgetenv("PATH");
		// Put in front, so that this pkexec is found before a real one; the rest of PATH stays
		// because the script needs cat and chmod.
		qputenv("PATH", bin.toUtf8() + ':' + oldPath);

		// Cancelled at the password prompt.
		qputenv("FAKE_PKEXEC_EXIT", "126");
		QSignalSpy changed(hs.get(), &Headsets::devicesChanged);
		hs->enableButtons();
		// Checked before the event loop runs again, so the state must change within the call
		// itself and not when the process answers.
		QCOMPARE(hs->state(), QStringLiteral("installing"));
		QTRY_COMPARE_WITH_TIMEOUT(hs->state(), QStringLiteral("needs_access"), 10000);
		// At least two changes: one into "installing" and one back to "needs_access".
		QVERIFY(changed.count() >= 2);
		QFile a(args);
		QVERIFY(a.open(QIODevice::ReadOnly));
		const QStringList argv = QString::fromUtf8(a.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
		QCOMPARE(argv, Headsets::accessCommand());
		QVERIFY(argv.last().contains(QStringLiteral("/etc/udev/rules.d")));
		QVERIFY(argv.last().contains(QStringLiteral("udevadm trigger --subsystem-match=hidraw")));
		// The rule text reaches the command on standard input, so what the script saved must equal
		// the built-in resource byte for byte.
		QFile rule(QStringLiteral(":/linux/70-or-kiv-headsets.rules")), got(input);
		QVERIFY(rule.open(QIODevice::ReadOnly) && got.open(QIODevice::ReadOnly));
		const QByteArray text = rule.readAll();
		QCOMPARE(got.readAll(), text);
		QVERIFY(text.contains(R"(SUBSYSTEM=="hidraw", ATTRS{idVendor}=="0b0e", TAG+="uaccess")"));

		// Given: the rule lets the user in, the scan after it finds the node.
		qputenv("FAKE_PKEXEC_EXIT", "0");
		hs->enableButtons();
		QCOMPARE(hs->state(), QStringLiteral("installing"));
		QTRY_COMPARE_WITH_TIMEOUT(hs->state(), QStringLiteral("ready"), 10000);
		QVERIFY(log().contains(QStringLiteral("headset Locked ready")));
		// Restored because the environment belongs to the whole process and would otherwise
		// outlive this test.
		qputenv("PATH", oldPath);
	}
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// here, after the class.
QTTESTS_MAIN(TstHeadsets)
#include "tst_headsets.moc"
