/**
 * @file tst_apptheme.cpp  Theme: the tokens file, modes, the override and the
 * desktop's scheme values.
 */
#include "shell/AppTheme.h"
#include "qt_tests.h"

#include <QDBusVariant>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPalette>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// WCAG relative luminance: each sRGB channel is made linear, then weighted. The weights add up to
// 1, so black gives 0 and white gives 1.
double luminance(const QColor &c)
{
	const auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
	return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}

// Ratio from 1 for equal colours to 21 for black and white (1.05 / 0.05). Taking the larger
// luminance as the numerator makes the order of the arguments irrelevant.
double contrast(const QColor &a, const QColor &b)
{
	const double la = luminance(a), lb = luminance(b);
	return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}

// Every AppTheme here is built on a settings file in a temporary directory, so the user's own
// settings are neither read nor changed.
class TstAppTheme : public QObject
{
	Q_OBJECT

	QTemporaryDir dir;
	// The directory lives as long as the test object, so the file outlasts a test function unless
	// init() removes it.
	QString conf() const { return dir.path() + QStringLiteral("/or-kiv.conf"); }

private slots:
	// QTest calls this before each test function and again before each data row. A stored mode or
	// an override left by one row would otherwise decide the next one.
	void init()
	{
		QFile::remove(conf());
		qunsetenv("ORKIV_COLOR_SCHEME");
		/* No desktop bus: the portal gives nothing. */
		qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
	}

	void tokensFileHasBothVariantsWithTheSameKeys()
	{
		QFile f(QStringLiteral(":/theme/tokens.json"));
		QVERIFY(f.open(QIODevice::ReadOnly));
		const QJsonObject doc = QJsonDocument::fromJson(f.readAll()).object();
		const QJsonObject light = doc.value(QStringLiteral("light")).toObject();
		const QJsonObject dark = doc.value(QStringLiteral("dark")).toObject();
		// The count includes the keys that start with an underscore. A new token changes this
		// number and the one in modeDecidesTheVariant().
		QCOMPARE(light.size(), 47);
		// QJsonObject gives its keys sorted, so the order in the file doesn't matter.
		QCOMPARE(light.keys(), dark.keys());
		const QRegularExpression hex(QStringLiteral("^#[0-9a-f]{6}$"));
		for (const QString &k : light.keys()) {
			// Such keys must exist in both variants but need not hold a colour.
			if (k.startsWith(QLatin1Char('_')))
				continue;
			// The pattern takes six lowercase digits only: "#f5f7fa" passes, while "#F5F7FA" or a
			// short "#fff" fails.
			QVERIFY2(hex.match(light.value(k).toString()).hasMatch(), qPrintable(k));
			QVERIFY2(hex.match(dark.value(k).toString()).hasMatch(), qPrintable(k));
		}
		/* Text on the main action's fill stays readable (WCAG AA). */
		for (const QJsonObject &v : {light, dark})
			QVERIFY(contrast(QColor(v.value(QStringLiteral("textOnFill")).toString()),
					 QColor(v.value(QStringLiteral("accentFill")).toString())) >= 4.5);
	}

	/* The pairs the interface draws besides the main action, in both variants:
	   texts 4.5:1, rings and handles 3:1 (WCAG AA). */
	void drawnPairsAreReadable_data()
	{
		// The first two columns hold token names, not colours, so one row tests the pair in the
		// light and in the dark variant.
		QTest::addColumn<QString>("fg");
		QTest::addColumn<QString>("bg");
		QTest::addColumn<double>("least");
		/* A chosen do-not-disturb day and a selected notice row. */
		QTest::newRow("day on its pill") << "textOnFill" << "accentFill" << 4.5;
		QTest::newRow("selected text") << "selectionText" << "selection" << 4.5;
		/* A closed notice's muted pill. */
		QTest::newRow("closed pill") << "textSecondary" << "surfaceSunken" << 4.5;
		/* A radio button's ring on a panel and on a card. */
		QTest::newRow("radio ring on a panel") << "textSecondary" << "surfaceSunken" << 3.0;
		QTest::newRow("radio ring on a card") << "textSecondary" << "surface" << 3.0;
		/* The file dialog's chosen file and its folder path. */
		QTest::newRow("chosen file") << "text" << "surface" << 4.5;
		QTest::newRow("folder path") << "buttonText" << "inputBg" << 4.5;
		/* A picture that could not be shown says so on its chip. */
		QTest::newRow("picture error") << "danger" << "surfaceSunken" << 4.5;
	}

	void drawnPairsAreReadable()
	{
		QFETCH(QString, fg);
		QFETCH(QString, bg);
		QFETCH(double, least);
		QFile f(QStringLiteral(":/theme/tokens.json"));
		QVERIFY(f.open(QIODevice::ReadOnly));
		const QJsonObject doc = QJsonDocument::fromJson(f.readAll()).object();
		for (const char *variant : {"light", "dark"}) {
			const QJsonObject v = doc.value(QLatin1String(variant)).toObject();
			const double c = contrast(QColor(v.value(fg).toString()), QColor(v.value(bg).toString()));
			// A failure names the variant and the measured ratio, for example "dark: 4.31".
			QVERIFY2(c >= least, qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(variant)).arg(c, 0, 'f', 2)));
		}
	}

	void modeDecidesTheVariant_data()
	{
		QTest::addColumn<QString>("stored");
		QTest::addColumn<QString>("override");
		QTest::addColumn<bool>("dark");
		// An empty stored or override cell means that the value is not set at all, rather than set
		// to an empty string.
		QTest::newRow("system, desktop unknown") << QString() << QString() << false;
		QTest::newRow("system, override dark") << QString() << QStringLiteral("dark") << true;
		QTest::newRow("override with a capital is no override") << QString() << QStringLiteral("Dark") << false;
		QTest::newRow("dark mode on a light desktop") << QStringLiteral("dark") << QStringLiteral("light") << true;
		QTest::newRow("light mode on a dark desktop") << QStringLiteral("light") << QStringLiteral("dark") << false;
		// The dark override has no effect here: a stored mode, even one that isn't recognized,
		// keeps the override from being used. It decides just in the rows with nothing stored.
		QTest::newRow("unknown stored mode shows light") << QStringLiteral("purple") << QStringLiteral("dark") << false;
	}

	void modeDecidesTheVariant()
	{
		QFETCH(QString, stored);
		QFETCH(QString, override);
		QFETCH(bool, dark);
		// Both inputs must be in place before the theme is built, because the checks follow
		// straight after construction with no further call on it.
		if (!stored.isEmpty())
			QSettings(conf(), QSettings::IniFormat).setValue(QStringLiteral("ui/theme"), stored);
		if (!override.isEmpty())
			qputenv("ORKIV_COLOR_SCHEME", override.toUtf8());
		AppTheme theme(conf());
		QCOMPARE(theme.dark(), dark);
		QCOMPARE(theme.tokens().size(), 47);
		QCOMPARE(theme.tokens().value(QStringLiteral("bg")).toString(),
			 dark ? QStringLiteral("#10161f") : QStringLiteral("#f5f7fa"));
		// Building the theme must also set the application's palette, so ordinary Qt controls take
		// the token colours. Disabled text is checked on its own because it uses textSecondary.
		const QPalette pal = QGuiApplication::palette();
		QCOMPARE(pal.color(QPalette::Window), QColor(theme.tokens().value(QStringLiteral("bg")).toString()));
		QCOMPARE(pal.color(QPalette::Disabled, QPalette::Text),
			 QColor(theme.tokens().value(QStringLiteral("textSecondary")).toString()));
	}

	void settersStoreEmitAndIgnore()
	{
		AppTheme theme(conf());
		// The spies are attached after construction, so they count just what the setters emit.
		QSignalSpy changed(&theme, &AppTheme::changed);
		QSignalSpy chosen(&theme, &AppTheme::modeChosen);

		theme.setMode(QStringLiteral("dark"));
		QVERIFY(theme.dark());
		QCOMPARE(chosen.size(), 1);
		QCOMPARE(changed.size(), 1);
		// Read through a QSettings of its own, which shows that the mode reached the settings and
		// not only the theme object.
		QCOMPARE(QSettings(conf(), QSettings::IniFormat).value(QStringLiteral("ui/theme")).toString(),
			 QStringLiteral("dark"));

		theme.setMode(QStringLiteral("dark"));   /* already in force */
		theme.setMode(QStringLiteral("Dark"));   /* not a mode */
		// Both counts stay at 1: repeating the current mode and passing a wrongly capitalized one
		// emit nothing.
		QCOMPARE(changed.size(), 1);
		QCOMPARE(chosen.size(), 1);

		/* From the core setting: applied and stored, not sent back. */
		theme.applySettingMode(QStringLiteral("light"));
		QVERIFY(!theme.dark());
		QCOMPARE(theme.mode(), QStringLiteral("light"));
		QCOMPARE(chosen.size(), 1);
		// This second change comes from applySettingMode(), while modeChosen stays at 1. Listeners
		// to modeChosen therefore hear of setMode() calls and not of values that came from the
		// core.
		QCOMPARE(changed.size(), 2);
		QCOMPARE(QSettings(conf(), QSettings::IniFormat).value(QStringLiteral("ui/theme")).toString(),
			 QStringLiteral("light"));
	}

	void portalValues_data()
	{
		// The value is a QVariant so that rows can hold a plain number, a nested D-Bus variant or
		// a wrong type.
		QTest::addColumn<QVariant>("value");
		QTest::addColumn<QString>("name");
		QTest::newRow("no preference") << QVariant(0u) << QStringLiteral("unknown");
		QTest::newRow("dark") << QVariant(1u) << QStringLiteral("dark");
		QTest::newRow("light") << QVariant(2u) << QStringLiteral("light");
		QTest::newRow("other") << QVariant(7u) << QStringLiteral("unknown");
		// Two QDBusVariant layers have to be peeled off before the number 1 appears; removing just
		// one would leave something that is no number.
		QTest::newRow("wrapped twice, as Read gives it")
			<< QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(1u)))))
			<< QStringLiteral("dark");
		// The text "dark" is a name this function returns, yet it isn't accepted as input.
		QTest::newRow("not a number") << QVariant(QStringLiteral("dark")) << QStringLiteral("unknown");
	}

	void portalValues()
	{
		QFETCH(QVariant, value);
		QFETCH(QString, name);
		// Called on the class, so no theme is built and neither settings nor palette play a part.
		QCOMPARE(AppTheme::colorSchemeName(value), name);
	}
};

// Registers the class as "tst_apptheme", the file name without folder and extension. The moc file
// is included after it because the Q_OBJECT class is declared in a .cpp file.
QTTESTS_MAIN(TstAppTheme)
#include "tst_apptheme.moc"
