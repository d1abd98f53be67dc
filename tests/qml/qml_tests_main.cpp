/**
 * @file qml_tests_main.cpp  Runner for the QML unit tests, with the program's
 * own QML module linked in.
 */
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(OrKivPlugin)

class Setup : public QObject
{
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
    	engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(orkiv_qml, Setup)
#include "qml_tests_main.moc"
