/**
 * @file tst_qmlmodule.cpp  The QML module is built into the program under the
 * resource paths the program loads it from.
 */
#include "qt_tests.h"

#include <QFile>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickWindow>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(OrKivPlugin)

class TstQmlModule : public QObject
{
    Q_OBJECT

private slots:
    void resourcesSitUnderTheModulePrefix_data()
    {
    	QTest::addColumn<QString>("path");
    	QTest::newRow("main component") << QStringLiteral(":/qt/qml/OrKiv/qml/Main.qml");
    	QTest::newRow("module qmldir") << QStringLiteral(":/qt/qml/OrKiv/qmldir");
    }

    void resourcesSitUnderTheModulePrefix()
    {
    	QFETCH(QString, path);
    	QVERIFY2(QFile::exists(path), qPrintable(path));
    }

    void mainLoadsByItsResourceUrl()
    {
    	QQmlApplicationEngine engine;
    	engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    	engine.load(QUrl(QStringLiteral("qrc:/qt/qml/OrKiv/qml/Main.qml")));
    	QCOMPARE(engine.rootObjects().size(), 1);

    	auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    	QVERIFY(window);
    	QCOMPARE(window->title(), QStringLiteral("Orvane Kiv"));
    	/* Until the core reports ready, a busy cover lies over the window. */
    	QObject *cover = window->findChild<QObject *>(QStringLiteral("busyCover"));
    	QVERIFY(cover);
    }
};

QTTESTS_MAIN(TstQmlModule)
#include "tst_qmlmodule.moc"
