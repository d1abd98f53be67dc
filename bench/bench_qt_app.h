/**
 * @file bench_qt_app.h  The one QGuiApplication of a bridge benchmark: the
 * offscreen platform with the software scene graph, and the standard
 * locations in a private temporary folder.
 */
#pragma once

#include <QGuiApplication>
#include <QTemporaryDir>

/** @return The program's application object, made on the first call */
inline QGuiApplication &benchApp()
{
	static int argc = 1;
	static char name[] = "bench";
	static char *argv[] = {name, nullptr};
	static QTemporaryDir home;
	static bool env = [] {
		qputenv("QT_QPA_PLATFORM", "offscreen");
		qputenv("QT_QUICK_BACKEND", "software");
		qputenv("XDG_DATA_HOME", home.path().toUtf8());
		qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
		qputenv("XDG_CACHE_HOME", home.path().toUtf8());
		return true;
	}();
	(void)env;
	static QGuiApplication a(argc, argv);
	QCoreApplication::setApplicationName(QStringLiteral("Orvane Kiv"));
	QCoreApplication::setOrganizationName(QStringLiteral("Orvane"));
	return a;
}
