/**
 * @file CoreBridgeLanguage.cpp  Interface language: choice, translation and locale
 */
#include "CoreBridge.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>

namespace {

bool isFrOrEn(const QString &v)
{
	return v == QLatin1String("fr") || v == QLatin1String("en");
}

/*
 * The language of the system's messages, read from the environment at every
 * call as the C library does (LC_ALL, then LC_MESSAGES, then LANG), so a
 * changed environment counts. The C and POSIX locales speak English: they
 * are the default of minimal systems and their messages are English.
 */
bool systemSpeaksEnglish()
{
	QString name;
	for (const char *var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
		name = qEnvironmentVariable(var);
		if (!name.isEmpty())
			break;
	}
	if (name.isEmpty())
		name = QLocale::system().name();
	const QString base = name.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
	if (base.isEmpty() || base == QLatin1String("C") || base == QLatin1String("POSIX"))
		return true;
	return QLocale(base).language() == QLocale::English;
}

/* Texts of the file dialog drawn in the window that Qt's French catalogue
   of Qt 6.4 lacks; the program's own catalogue translates them. */
[[maybe_unused]] const char *const kQtDialogTexts[] = {
	QT_TRANSLATE_NOOP("FileDialog", "File name"),
	QT_TRANSLATE_NOOP("FileDialog", "Filter"),
};

/* Qt's catalogue of a language: "qt" names Qt's modules, "qtbase" alone is
   what some systems install. */
std::unique_ptr<QTranslator> qtCatalogue(const QString &lang)
{
	const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
	for (const char *name : {"qt", "qtbase"}) {
		auto t = std::make_unique<QTranslator>();
		if (t->load(QLocale(lang), QLatin1String(name), QStringLiteral("_"), folder))
			return t;
	}
	return nullptr;
}

}

void CoreBridge::loadLanguage()
{
	m_languageMode = m_prefs->value(QStringLiteral("ui/language")).toString();
	applyLanguage();
}

QString CoreBridge::effectiveLanguage() const
{
	const QVariantMap entry = m_settings.value(QStringLiteral("ui.language")).toMap();
	const QString v = entry.value(QStringLiteral("v")).toString();
	/* The administrator imposes the language. */
	if (isFrOrEn(v) && entry.value(QStringLiteral("lock")).toBool())
		return v;
	/* The user's choice on this computer. */
	if (isFrOrEn(m_languageMode))
		return m_languageMode;
	/* Never chosen here: a value from the provider or another device. */
	if (m_languageMode.isEmpty() && isFrOrEn(v) &&
	    entry.value(QStringLiteral("src")).toString() != QLatin1String("default"))
		return v;
	return systemSpeaksEnglish() ? QStringLiteral("en") : QStringLiteral("fr");
}

void CoreBridge::applyLanguage()
{
	const QString lang = effectiveLanguage();
	if (lang == m_language)
		return;
	if (m_translator)
		QCoreApplication::removeTranslator(m_translator.get());
	m_translator = std::make_unique<QTranslator>();
	if (m_translator->load(QStringLiteral(":/i18n/orkiv_%1.qm").arg(lang)))
		QCoreApplication::installTranslator(m_translator.get());
	else
		writeLog(QStringLiteral("warn"), QStringLiteral("no translation for %1").arg(lang));
	if (m_qtTranslator)
		QCoreApplication::removeTranslator(m_qtTranslator.get());
	/* English is the source language of Qt's texts. */
	m_qtTranslator = lang == QLatin1String("en") ? nullptr : qtCatalogue(lang);
	if (m_qtTranslator)
		QCoreApplication::installTranslator(m_qtTranslator.get());
	else if (lang != QLatin1String("en"))
		writeLog(QStringLiteral("warn"), QStringLiteral("no Qt translation for %1").arg(lang));
	m_language = lang;
	QLocale::setDefault(uiLocale());
	if (m_qmlEngine)
		m_qmlEngine->retranslate();
	/* The server rows carry their outcome and clip texts made in the
	 * language of the moment: make them again in the new one. */
	if (!m_callLogData.isEmpty())
		callLogToRows();
	/* So do the conversations' last-message texts ("Message deleted",
	 * "File: %1"). */
	if (!m_chatListData.isEmpty())
		applyChatList(m_chatListData);
	if (!m_smsListData.isEmpty())
		applySmsList(m_smsListData);
	emit languageChanged();
	emit provChanged();
	if (m_coreRunning) {
		sendCommand(QStringLiteral("prov.language"), {{QStringLiteral("language"), languageTag()}});
		/* Place labels are in the interface language. */
		schedulePlacesLookup(true);
	}
}

void CoreBridge::setLanguageMode(const QString &value)
{
	if (value != QLatin1String("system") && !isFrOrEn(value))
		return;
	m_languageMode = value;
	m_prefs->setValue(QStringLiteral("ui/language"), value);

	/* Only an editable core setting is written; an entry without "edit" is not. */
	const QVariantMap entry = m_settings.value(QStringLiteral("ui.language")).toMap();
	const bool editable = entry.isEmpty() || entry.value(QStringLiteral("edit")).toBool();
	if (editable) {
		if (value == QLatin1String("system"))
			sendCommand(QStringLiteral("settings.set"),
				    {{QStringLiteral("key"), QStringLiteral("ui.language")}, {QStringLiteral("reset"), true}});
		else
			setSetting(QStringLiteral("ui.language"), value);
	}
	applyLanguage();
	emit languageChanged();
}

QString CoreBridge::languageTag() const
{
	return m_language == QLatin1String("en") ? QStringLiteral("en-CA") : QStringLiteral("fr-CA");
}

QLocale CoreBridge::uiLocale() const
{
	return m_language == QLatin1String("en") ? QLocale(QLocale::English, QLocale::Canada)
						 : QLocale(QLocale::French, QLocale::Canada);
}

void CoreBridge::schedulePlacesLookup(bool reset)
{
	if (reset) {
		for (auto it = m_placeLabels.cbegin(); it != m_placeLabels.cend(); ++it) {
			if (!m_placesPending.contains(it.key()))
				m_placesPending.append(it.key());
		}
		m_placeLabels.clear();
		m_placesRevision++;
		emit placesChanged();
	}
	if (m_placesPending.isEmpty() || m_placesLookupScheduled)
		return;
	m_placesLookupScheduled = true;
	QTimer::singleShot(0, this, [this] {
		m_placesLookupScheduled = false;
		lookupPlaces({});
	});
}
