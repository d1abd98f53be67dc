/**
 * @file CoreBridgeLanguage.cpp  Interface language: choice and translation
 */
#include "CoreBridge.h"

#include <QCoreApplication>
#include <QLocale>

// Chooses between French and English and switches the running application over. loadLanguage()
// reads the local preference, effectiveLanguage() weighs it against the core setting and the
// system locale, and applyLanguage() swaps the translator, then informs QML and, if it runs, the
// core.
void CoreBridge::loadLanguage()
{
	m_languageMode = m_prefs->value(QStringLiteral("ui/language")).toString();
	applyLanguage();
}

QString CoreBridge::effectiveLanguage() const
{
	const QVariantMap entry = m_settings.value(QStringLiteral("ui.language")).toMap();
	const QString v = entry.value(QStringLiteral("v")).toString();
	const bool known = v == QLatin1String("fr") || v == QLatin1String("en");
	// A locked core value beats the local choice: with v "fr" and lock true, a preference of "en"
	// is passed over.
	if (known && entry.value(QStringLiteral("lock")).toBool())
		return v;
	if (m_languageMode == QLatin1String("fr") || m_languageMode == QLatin1String("en"))
		return m_languageMode;
	// Only an empty preference lets an unlocked core value decide, and not when its src is
	// "default". Any other text in the preference goes on to the system locale.
	if (m_languageMode.isEmpty() && known &&
	    entry.value(QStringLiteral("src")).toString() != QLatin1String("default"))
		return v;
	// Every system language except English ends up as French, German for example.
	return QLocale::system().language() == QLocale::English ? QStringLiteral("en") : QStringLiteral("fr");
}

void CoreBridge::applyLanguage()
{
	const QString lang = effectiveLanguage();
	if (lang == m_language)
		return;
	// Has to come first, because the assignment below destroys the old translator.
	if (m_translator)
		QCoreApplication::removeTranslator(m_translator.get());
	m_translator = std::make_unique<QTranslator>();
	if (m_translator->load(QStringLiteral(":/i18n/orkiv_%1.qm").arg(lang)))
		QCoreApplication::installTranslator(m_translator.get());
	else
		writeLog(QStringLiteral("warn"), QStringLiteral("no translation for %1").arg(lang));
	// Recorded even when loading failed, so a repeated call for the same language returns early
	// and does not warn again.
	m_language = lang;
	QLocale::setDefault(lang == QLatin1String("en") ? QLocale(QLocale::English, QLocale::Canada)
							: QLocale(QLocale::French, QLocale::Canada));
	// Runs after the new translator is in place, so that QML bindings evaluate their texts with
	// it.
	if (m_qmlEngine)
		m_qmlEngine->retranslate();
	emit languageChanged();
	emit provChanged();
	if (m_coreRunning)
		sendCommand(QStringLiteral("prov.language"),
			    QJsonObject{{QStringLiteral("language"),
					 lang == QLatin1String("fr") ? QStringLiteral("fr-CA") : QStringLiteral("en-CA")}});
}
