/**
 * @file e2e_calls_panel.cpp  The calls panel over the bridge and the real
 * core, against an orkiv-core-cli far end, both registered on Kamailio.
 *
 * Started by tests/integration/test_calls_panel_e2e.py, which runs the
 * registrar and hands in E2E_SIP_DOMAIN, E2E_SIP_PROXY and E2E_CORE_CLI (see
 * e2e_farend.h). The panel is made offscreen with the program's own QML
 * module, the bridge as `Core` and the diagnostics object as `Diag`; the
 * card is read through its own derived values and the statistics panel's
 * texts.
 */
#include "bridge/CoreBridge.h"
#include "objects/Diagnostics.h"
#include "e2e_farend.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

Q_IMPORT_QML_PLUGIN(OrKivPlugin)

using e2e::FarEnd;
using e2e::kWait;

class E2eCallsPanel : public QObject
{
	Q_OBJECT

	std::unique_ptr<CoreBridge> b;
	std::unique_ptr<Diagnostics> diag;
	std::unique_ptr<FarEnd> far;
	std::unique_ptr<QQmlEngine> engine;
	std::unique_ptr<QQuickWindow> window;
	std::unique_ptr<QObject> panel;
	QTemporaryDir farFolder;

	/* The card of @p call, made by the panel's repeater (walked as items:
	 * what a repeater makes is not always a QObject child). */
	QQuickItem *cardOf(const QString &call) const
	{
		QList<QQuickItem *> todo{window->contentItem()};
		while (!todo.isEmpty()) {
			QQuickItem *item = todo.takeFirst();
			if (item->property("stateText").isValid() && item->property("callId").toString() == call)
				return item;
			todo.append(item->childItems());
		}
		return nullptr;
	}

	static QString textOf(QQuickItem *root, const char *name)
	{
		QObject *o = root ? root->findChild<QObject *>(QLatin1String(name)) : nullptr;
		return o ? o->property("text").toString() : QString();
	}

private slots:
	void initTestCase()
	{
		QCoreApplication::setApplicationName(QStringLiteral("Orvane Kiv"));
		QCoreApplication::setOrganizationName(QStringLiteral("Orvane"));
		QVERIFY(farFolder.isValid());
		far = std::make_unique<FarEnd>();
		QVERIFY(far->startRegistered(qEnvironmentVariable("E2E_CORE_CLI"), farFolder.path(), "alice"));

		b = std::make_unique<CoreBridge>();
		diag = std::make_unique<Diagnostics>(b.get());
		QVERIFY(b->startCore());
		QTRY_VERIFY_WITH_TIMEOUT(b->ready(), kWait);
		QVERIFY(e2e::bobOnRegistrar(*b));

		engine = std::make_unique<QQmlEngine>();
		engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
		engine->rootContext()->setContextProperty(QStringLiteral("Core"), b.get());
		engine->rootContext()->setContextProperty(QStringLiteral("Diag"), diag.get());
		QQmlComponent c(engine.get());
		c.setData("import QtQuick\nimport OrKiv\nCallsPanel { width: 380; height: 1400 }\n",
			  QUrl(QStringLiteral("qrc:/e2e/Scene.qml")));
		panel.reset(c.create());
		QVERIFY2(panel, qPrintable(c.errorString()));
		window = std::make_unique<QQuickWindow>();
		window->resize(380, 1400);
		qobject_cast<QQuickItem *>(panel.get())->setParentItem(window->contentItem());
		window->show();
	}

	void cleanupTestCase()
	{
		panel.reset();
		window.reset();
		engine.reset();
		if (b)
			b->stopCore();
		diag.reset();
		b.reset();
		far.reset();
	}

	/* A call to the far end: live statistics with the codec and the MOS,
	 * "On hold" once the core confirmed the hold, and the far end's own hold. */
	void statisticsAndHold()
	{
		const int mark = far->mark();
		b->dial(QStringLiteral("alice"));
		const QJsonObject farCall = far->callState("incoming", mark);
		QVERIFY(!farCall.isEmpty());
		const QJsonValue farId = farCall.value(QStringLiteral("call"));
		QVERIFY(far->call(QStringLiteral("call.answer"), {{QStringLiteral("call"), farId}})
				.value(QStringLiteral("ok"))
				.toBool());
		QTRY_VERIFY_WITH_TIMEOUT(!b->answeredCall().isEmpty(), kWait);
		const QString call = b->answeredCall();
		QTRY_VERIFY_WITH_TIMEOUT(cardOf(call), kWait);
		QQuickItem *card = cardOf(call);
		card->setProperty("statsShown", true);

		/* The core reports once a second: two samples show the graphs. */
		QTRY_VERIFY_WITH_TIMEOUT(b->callStats(call).size() >= 2, kWait);
		QTRY_VERIFY_WITH_TIMEOUT(textOf(card, "quality").contains(QStringLiteral(" / 5 \u00b7 ")), kWait);
		const QString codec = textOf(card, "codec");
		QVERIFY2(codec.contains(QLatin1Char('/')) && codec != QStringLiteral("\u2013"), qPrintable(codec));
		QVERIFY2(textOf(card, "local").contains(QStringLiteral("127.0.0.1:")), qPrintable(textOf(card, "local")));
		QVERIFY(card->property("detail").toString().contains(QRegularExpression(QStringLiteral("\\d:\\d\\d$"))));

		b->setHold(call, true);
		QTRY_VERIFY_WITH_TIMEOUT(card->property("held").toBool(), kWait);
		QVERIFY2(card->property("detail").toString().endsWith(QStringLiteral("On hold")),
			 qPrintable(card->property("detail").toString()));
		b->setHold(call, false);
		QTRY_VERIFY_WITH_TIMEOUT(!card->property("held").toBool(), kWait);

		QVERIFY(far->call(QStringLiteral("call.hold"), {{QStringLiteral("call"), farId}, {QStringLiteral("hold"), true}})
				.value(QStringLiteral("ok"))
				.toBool());
		QTRY_VERIFY_WITH_TIMEOUT(card->property("detail").toString().endsWith(
						 QStringLiteral("Put on hold by the other party")),
					 kWait);

		b->hangup(call);
		QVERIFY(!far->callState("ended", mark).isEmpty());
		QTRY_COMPARE_WITH_TIMEOUT(b->calls()->count(), 0, kWait);
	}
};

QTEST_MAIN(E2eCallsPanel)
#include "e2e_calls_panel.moc"
