/**
 * @file PopupHelper.cpp  The incoming-call popup process ("--incoming-popup")
 *
 * Lines in: {"show":{...}} and {"close":call}. Lines out: {"ready":true} once
 * the window is loaded, then {"answer":call} or {"decline":call} (written by
 * the Bridge). Every line is one compact JSON object ended by a line feed.
 */
#include "PopupHelper.h"

#include "shell/AppTheme.h"
#include "bridge/Bridge.h"
#include "shell/TintedSvgProvider.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QSocketNotifier>
#include <QTranslator>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

/* What the helper applies of a "show" besides the card's texts. */
class PopupSession
{
public:
	PopupSession(QQmlApplicationEngine *engine, AppTheme *theme, Bridge *bridge)
		: m_engine(engine), m_theme(theme), m_bridge(bridge)
	{
	}

	// Lines that are not valid JSON, or whose value has the wrong type, fall through both tests
	// and are ignored.
	void handleLine(const QByteArray &line)
	{
		const QJsonObject object = QJsonDocument::fromJson(line).object();
		if (object.value(QLatin1String("show")).isObject())
			show(object.value(QLatin1String("show")).toObject());
		else if (object.value(QLatin1String("close")).isString())
			m_bridge->withdraw(object.value(QLatin1String("close")).toString());
	}

private:
	void show(const QJsonObject &s)
	{
		const QString call = s.value(QLatin1String("call")).toString();
		// The call text is what later "close" lines and the answers refer to, so a show without it
		// could not be matched.
		if (call.isEmpty())
			return;
		// Language and theme are set before present(), so the card does not first appear in those
		// of the previous call.
		setLanguage(s.value(QLatin1String("lang")).toString());
		m_theme->applySettingMode(s.value(QLatin1String("dark")).toBool() ? QStringLiteral("dark")
										 : QStringLiteral("light"));
		m_bridge->present({call, s.value(QLatin1String("display")).toString(),
				   s.value(QLatin1String("number")).toString(),
				   s.value(QLatin1String("place")).toString(),
				   s.value(QLatin1String("keys")).toString(),
				   s.value(QLatin1String("mode")).toString()});
	}

	void setLanguage(const QString &lang)
	{
		// Anything other than "fr", including an absent value, selects English.
		const QString wanted = lang == QLatin1String("fr") ? lang : QStringLiteral("en");
		// m_language starts empty, so the first show gets past this test and loads a translator;
		// repeats of the same language stop here.
		if (wanted == m_language)
			return;
		if (m_translator)
			QCoreApplication::removeTranslator(m_translator.get());
		m_translator = std::make_unique<QTranslator>();
		// If loading fails, the texts stay as written in the source. The language is still
		// recorded below, so the load is not retried for each call.
		if (m_translator->load(QStringLiteral(":/i18n/orkiv_%1.qm").arg(wanted)))
			QCoreApplication::installTranslator(m_translator.get());
		m_language = wanted;
		// Texts already bound in the loaded window change only when the engine evaluates them
		// again.
		m_engine->retranslate();
	}

	QQmlApplicationEngine *m_engine;
	AppTheme *m_theme;
	Bridge *m_bridge;
	std::unique_ptr<QTranslator> m_translator;
	QString m_language;
};

}

int runIncomingPopupHelper(int argc, char *argv[])
{
	// Must precede the QGuiApplication constructor, which picks the platform plugin. A value
	// already in the environment is kept.
	if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
		qputenv("QT_QPA_PLATFORM", "xcb");
	QGuiApplication app(argc, argv);
	QGuiApplication::setApplicationName(QStringLiteral("or-kiv"));
	// The process has to outlive its window being closed between calls; the end of standard input
	// is what makes it quit.
	QGuiApplication::setQuitOnLastWindowClosed(false);

	// Declared before the engine and so destroyed after it, because the loaded QML refers to both
	// objects.
	AppTheme theme;
	Bridge bridge;
	QQmlApplicationEngine engine;
	engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
	// The engine takes ownership of the provider.
	engine.addImageProvider(QStringLiteral("tinted"), new TintedSvgProvider);
	// Context properties are set before load(), so that the window's bindings find them on first
	// evaluation.
	engine.rootContext()->setContextProperty(QStringLiteral("AppTheme"), &theme);
	engine.rootContext()->setContextProperty(QStringLiteral("Popup"), &bridge);
	PopupSession session(&engine, &theme, &bridge);
	engine.load(QUrl(QStringLiteral("qrc:/qt/qml/OrKiv/qml/IncomingPopupWindow.qml")));
	// load() returns nothing; an empty root list is the sign of failure. Returning before "ready"
	// lets the application count this exit as a failure.
	if (engine.rootObjects().isEmpty()) {
		std::fprintf(stderr, "orkiv: the incoming-call popup window could not be loaded\n");
		return 1;
	}

	/* Standard input, line by line; its end ends the helper. */
	QByteArray input;
	QSocketNotifier notifier(STDIN_FILENO, QSocketNotifier::Read);
	QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&input, &session, &notifier] {
		char buf[4096];
		// One read may hold part of a line or several lines; the loop below handles the whole
		// ones, and the rest stays in input.
		const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
		if (n < 0 && (errno == EINTR || errno == EAGAIN))
			return;
		if (n <= 0) {
			// At its end the descriptor stays readable, so the notifier would keep firing until
			// the event loop stops.
			notifier.setEnabled(false);
			QCoreApplication::quit();
			return;
		}
		input.append(buf, n);
		qsizetype end;
		while ((end = input.indexOf('\n')) >= 0) {
			const QByteArray line = input.left(end);
			input.remove(0, end + 1);
			session.handleLine(line);
		}
	});

	std::fputs("{\"ready\":true}\n", stdout);
	// Standard output to a pipe is buffered in full, so without the flush the application would
	// not see "ready" in time.
	std::fflush(stdout);
	return app.exec();
}
