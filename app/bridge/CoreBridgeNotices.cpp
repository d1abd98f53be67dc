/**
 * @file CoreBridgeNotices.cpp  The provider's notices (reads, answers, log
 * refusals) and the user's suggestions
 */
#include "CoreBridge.h"

namespace {

/* The platform named in requests to the provider. */
QString platformName()
{
#if defined(Q_OS_WIN)
	return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
	return QStringLiteral("macos");
#else
	// Any system that is neither Windows nor macOS is reported as "linux".
	return QStringLiteral("linux");
#endif
}

}

// Takes either a plain string, returned as it is, or a map of texts by language code.
QString CoreBridge::noticeText(const QVariant &text) const
{
	if (text.metaType().id() == QMetaType::QString)
		return text.toString();
	const QVariantMap map = text.toMap();
	// Any language other than "en" reads the French text first.
	const bool en = m_language == QLatin1String("en");
	const QString first = map.value(en ? QStringLiteral("en") : QStringLiteral("fr")).toString();
	// Falls back to the other language when the first is missing or empty: in English, a map with
	// only "fr" set to "Bonjour" gives "Bonjour". With neither, the result is empty.
	return first.isEmpty() ? map.value(en ? QStringLiteral("fr") : QStringLiteral("en")).toString() : first;
}

void CoreBridge::syncNotices()
{
	sendCommand(QStringLiteral("notices.sync"));
}

void CoreBridge::readNotice(const QString &id, int seq)
{
	sendCommand(QStringLiteral("notice.read"), {{QStringLiteral("notice"), id}, {QStringLiteral("seq"), seq}});
}

void CoreBridge::answerNotice(const QString &id, const QString &text)
{
	const QString answer = text.trimmed();
	// A blank answer is dropped without a command, a message or a signal.
	if (answer.isEmpty())
		return;
	/* A refused command never becomes "notice.answered": tell the page
	 * here, so it keeps the typed answer. */
	sendCommand(QStringLiteral("notice.answer"), {{QStringLiteral("notice"), id}, {QStringLiteral("text"), answer}},
		    [this, id](const QJsonObject &res) {
			    // A reply without a boolean "ok" counts as refused.
			    if (res.value(QStringLiteral("ok")).toBool())
				    return;
			    showNotice(tr("Your answer couldn't be sent to Orvane. Try again."));
			    // Carries the id captured by value, since the reply may come after the caller's
			    // string is gone.
			    emit noticeAnswered(id, false);
		    });
}

void CoreBridge::declineNoticeLogs(const QString &id)
{
	// Only a refusal is reported to the user; success passes silently here.
	sendCommand(QStringLiteral("notice.logs"), {{QStringLiteral("notice"), id}}, [this](const QJsonObject &res) {
		if (!res.value(QStringLiteral("ok")).toBool())
			showNotice(tr("Your choice couldn't be sent to Orvane. Try again."));
	});
}

void CoreBridge::loadSuggestions()
{
	sendCommand(QStringLiteral("feedback.list"));
}

void CoreBridge::sendSuggestion(const QString &kind, const QString &title, const QString &body)
{
	// Title and body are trimmed but not checked for being empty, and the kind goes out as given.
	const QJsonObject params{{QStringLiteral("kind"), kind},
				 {QStringLiteral("title"), title.trimmed()},
				 {QStringLiteral("body"), body.trimmed()},
				 {QStringLiteral("app_version"), appVersion()},
				 {QStringLiteral("platform"), platformName()}};
	/* An accepted command is answered later by "feedback.sent". */
	sendCommand(QStringLiteral("feedback.send"), params, [this](const QJsonObject &res) {
		// Only a refusal is signalled here, with the reply's error text; emitting on success as
		// well would announce the suggestion before "feedback.sent" does.
		if (!res.value(QStringLiteral("ok")).toBool())
			emit suggestionSent(false, QString(), res.value(QStringLiteral("error")).toString());
	});
}
