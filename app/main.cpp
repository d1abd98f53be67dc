/**
 * @file main.cpp  Program entry
 */
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QUrl>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(OrKivPlugin)

namespace {

// A desktop program needs a display; say so plainly instead of letting the
// platform plugin abort. An explicit QT_QPA_PLATFORM (offscreen, or xcb with a
// display given on the command line) is trusted as it is.
bool displayAvailable()
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return true;
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char *argv[])
{
    if (!displayAvailable()) {
        std::fprintf(stderr,
                     "orkiv: no display available: DISPLAY and WAYLAND_DISPLAY are not set.\n"
                     "Start it from a desktop session, or set QT_QPA_PLATFORM=offscreen to run without one.\n");
        return 1;
    }

    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Orvane Kiv"));
    QGuiApplication::setOrganizationName(QStringLiteral("Orvane"));
    QGuiApplication::setApplicationVersion(QStringLiteral(ORKIV_VERSION));

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app,
        [] { QCoreApplication::exit(2); }, Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/OrKiv/qml/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 2;
    return app.exec();
}
