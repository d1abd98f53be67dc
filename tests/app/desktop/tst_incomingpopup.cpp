/**
 * @file tst_incomingpopup.cpp  IncomingPopup against stand-in helper programs:
 * shell scripts that play the helper's side of the line protocol.
 */
#include "desktop/IncomingPopup.h"
#include "qt_tests.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

int g_warnings = 0;
QtMessageHandler g_previous = nullptr;

void countWarnings(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
	if (type == QtWarningMsg && text.startsWith(QLatin1String("incoming popup:")))
		++g_warnings;
	g_previous(type, context, text);
}

}

class TestIncomingPopup : public QObject
{
	Q_OBJECT

private:
	QTemporaryDir m_dir;

	/* A helper script; $D is the test's folder, $N counts its starts. */
	QString script(const QString &name, const QByteArray &body)
	{
		const QString path = m_dir.filePath(name);
		QFile f(path);
		f.open(QIODevice::WriteOnly);
		f.write("#!/bin/sh\nD='" + m_dir.path().toUtf8() + "'\n"
			"N=$(($(cat \"$D/" + name.toUtf8() + ".n\" 2>/dev/null || echo 0) + 1))\n"
			"echo $N > \"$D/" + name.toUtf8() + ".n\"\n" + body);
		f.close();
		f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
		return path;
	}

	QByteArray readFile(const QString &name)
	{
		QFile f(m_dir.filePath(name));
		return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
	}

	std::unique_ptr<IncomingPopup> popupWith(const QString &program)
	{
		auto popup = std::make_unique<IncomingPopup>();
		popup->setHelperProgram(program);
		return popup;
	}

private slots:
	void initTestCase()
	{
		QVERIFY(m_dir.isValid());
		g_previous = qInstallMessageHandler(countWarnings);
	}

	void aLineInTwoPiecesEmitsOnceWhenComplete()
	{
		auto popup = popupWith(script(QStringLiteral("split"), "printf '{\"answ'\nsleep 0.3\n"
								     "printf 'er\":\"c1\"}\\n'\ncat >/dev/null\n"));
		QSignalSpy answered(popup.get(), &IncomingPopup::answered);
		popup->show("c1", "Alice", "100", "", "", "window_center", "en", false);
		QTRY_COMPARE(readFile("split.n").trimmed(), QByteArray("1"));
		QTest::qWait(150);
		QCOMPARE(answered.count(), 0);
		QTRY_COMPARE(answered.count(), 1);
		QCOMPARE(answered.at(0).at(0).toString(), QStringLiteral("c1"));
		QTest::qWait(100);
		QCOMPARE(answered.count(), 1);
	}

	void aLineWithBothMembersOnlyAnswers()
	{
		auto popup = popupWith(script(QStringLiteral("both"), "printf 'not json\\n[1]\\n{\"other\":1}\\n'\n"
								    "printf '{\"decline\":\"c2\",\"answer\":\"c1\"}\\n'\n"
								    "printf '{\"decline\":\"c3\"}\\n'\ncat >/dev/null\n"));
		QSignalSpy answered(popup.get(), &IncomingPopup::answered);
		QSignalSpy declined(popup.get(), &IncomingPopup::declined);
		popup->show("c1", "", "", "", "", "", "en", false);
		QTRY_COMPARE(declined.count(), 1);
		QCOMPARE(declined.at(0).at(0).toString(), QStringLiteral("c3"));
		QCOMPARE(answered.count(), 1);
		QCOMPARE(answered.at(0).at(0).toString(), QStringLiteral("c1"));
	}

	void closeWithoutHelperStartsNothing()
	{
		auto popup = popupWith(script(QStringLiteral("idle"), "cat >/dev/null\n"));
		popup->close("c1");
		QTest::qWait(200);
		QVERIFY(readFile("idle.n").isEmpty());
	}

	void showLinesAreCompactAndSorted()
	{
		auto popup = popupWith(script(QStringLiteral("log"), "cat >> \"$D/log.in\"\n"));
		popup->show("c1", "A \"B\"", "100", "Québec", "k", "window_corner", "fr", true);
		popup->show("c2", "", "", "", "", "window_center", "en", false);
		popup->close("c1");
		const QByteArray expected =
			"{\"show\":{\"call\":\"c1\",\"dark\":true,\"display\":\"A \\\"B\\\"\",\"keys\":\"k\","
			"\"lang\":\"fr\",\"mode\":\"window_corner\",\"number\":\"100\",\"place\":\"Québec\"}}\n"
			"{\"show\":{\"call\":\"c2\",\"dark\":false,\"display\":\"\",\"keys\":\"\",\"lang\":\"en\","
			"\"mode\":\"window_center\",\"number\":\"\",\"place\":\"\"}}\n"
			"{\"close\":\"c1\"}\n";
		QTRY_COMPARE(readFile("log.in"), expected);
		QCOMPARE(readFile("log.n").trimmed(), QByteArray("1"));
	}

	/* Ready, then three exits in a row: the third gives the helper up. */
	void threeExitsWithoutReadyGiveUp()
	{
		qputenv("DISPLAY", ":99");
		qputenv("ORKIV_POPUP_HELPER", "1");
		auto popup = popupWith(script(QStringLiteral("dies"),
					      "[ $N = 1 ] && printf '{\"ready\":true}\\n' && sleep 0.2\nexit 3\n"));
		QSignalSpy changed(popup.get(), &IncomingPopup::availableChanged);
		QVERIFY(popup->startIfWanted());
		QTRY_VERIFY(popup->available());
		QCOMPARE(changed.count(), 1);
		changed.clear();
		g_warnings = 0;
		QTRY_COMPARE(readFile("dies.n").trimmed(), QByteArray("1"));
		QTest::qWait(400); // the first exit
		QVERIFY(popup->available());
		popup->show("c1", "", "", "", "", "", "en", false); // the second, then a restart: the third
		QTRY_VERIFY(!popup->available());
		QTest::qWait(300);
		QCOMPARE(changed.count(), 1);
		QCOMPARE(g_warnings, 1);
		QCOMPARE(readFile("dies.n").trimmed(), QByteArray("3"));
		qunsetenv("ORKIV_POPUP_HELPER");
	}

	void noStartWithoutWaylandOrTheSwitch()
	{
		qputenv("DISPLAY", ":99");
		qunsetenv("ORKIV_POPUP_HELPER");
		auto popup = popupWith(script(QStringLiteral("never"), "cat >/dev/null\n"));
		QVERIFY(!popup->startIfWanted());
	}

	/* A helper that dies with calls on show: the next one shows them again,
	 * but not the calls closed meanwhile. */
	void aCrashResendsTheCallsOnShow()
	{
		auto popup = popupWith(script(QStringLiteral("crash"),
					      "printf '{\"ready\":true}\\n'\n"
					      "if [ $N = 1 ]; then head -n 3 >> \"$D/crash.in\"; exit 1; fi\n"
					      "cat >> \"$D/crash.in\"\n"));
		popup->show("c1", "", "", "", "", "", "en", false);
		popup->show("c2", "", "", "", "", "", "en", false);
		popup->close("c1");
		QTRY_COMPARE(readFile("crash.n").trimmed(), QByteArray("2"));
		QTRY_COMPARE(readFile("crash.in").count('\n'), 4);
		const QList<QByteArray> lines = readFile("crash.in").split('\n');
		QVERIFY(lines.at(1).contains("\"call\":\"c2\""));
		QCOMPARE(lines.at(3), lines.at(1));
		QVERIFY(popup->available());
	}

	/* The X server goes away while a call rings: every new helper dies
	 * before it is ready, and the calls on show come back to the
	 * application once, the closed one not among them. */
	void callsComeBackWhenTheHelperCannotShowThem_data()
	{
		QTest::addColumn<QByteArray>("body");
		QTest::addColumn<QByteArray>("starts");
		/* Ready once, then no display: the third exit gives the helper up. */
		QTest::newRow("display gone") << QByteArray("[ $N = 1 ] && printf '{\"ready\":true}\\n' && sleep 0.3\nexit 1\n")
					      << QByteArray("3");
		/* Ready each time, killed each time: the resends run out. */
		QTest::newRow("killed each time") << QByteArray("printf '{\"ready\":true}\\n'\nsleep 0.3\nexit 1\n")
						  << QByteArray("3");
	}

	void callsComeBackWhenTheHelperCannotShowThem()
	{
		QFETCH(QByteArray, body);
		QFETCH(QByteArray, starts);
		const QString name = QStringLiteral("gone%1").arg(QTest::currentDataTag()[0] == 'd' ? 1 : 2);
		auto popup = popupWith(script(name, body));
		QSignalSpy lost(popup.get(), &IncomingPopup::lost);
		popup->show("c1", "", "", "", "", "", "en", false);
		popup->show("c2", "", "", "", "", "", "en", false);
		popup->close("c1");
		QTRY_COMPARE(lost.count(), 1);
		QCOMPARE(lost.at(0).at(0).toStringList(), QStringList{QStringLiteral("c2")});
		QTest::qWait(500);
		QCOMPARE(lost.count(), 1);
		QCOMPARE(readFile(name + QStringLiteral(".n")).trimmed(), starts);
	}

	/* A helper that ignores the end of its input is killed after 500 ms. */
	void destructionStopsAStubbornHelper()
	{
		auto popup = popupWith(script(QStringLiteral("stubborn"), "echo $$ > \"$D/stubborn.pid\"\n"
									 "exec sleep 30\n"));
		popup->show("c1", "", "", "", "", "", "en", false);
		QTRY_VERIFY(!readFile("stubborn.pid").isEmpty());
		const QByteArray pid = readFile("stubborn.pid").trimmed();
		QVERIFY(QFile::exists("/proc/" + pid));
		popup.reset();
		QVERIFY(!QFile::exists("/proc/" + pid));
	}
};

QTTESTS_MAIN(TestIncomingPopup)
#include "tst_incomingpopup.moc"
