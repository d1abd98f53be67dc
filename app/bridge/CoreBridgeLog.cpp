/**
 * @file CoreBridgeLog.cpp  Application log, redaction and test probes
 */
#include "CoreBridge.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>

void CoreBridge::writeLog(const QString &level, const QString &text)
{
	if (!m_logFile.isOpen())
		return;
	/* Joined by hand, so a "%1" in the level or the text stays as written. */
	const QString line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
			     QLatin1Char(' ') + level + QLatin1Char(' ') + redactSecrets(text) + QLatin1Char('\n');
	(void)m_logFile.write(line.toUtf8());
	(void)m_logFile.flush();
	if (m_logFile.size() > m_logLimit)
		rotateLog();
}

void CoreBridge::rotateLog()
{
	if (m_logFile.isOpen())
		m_logFile.close();
	const QString path = m_logFile.fileName();
	const QFileInfo fi(path);
	if (fi.exists() && fi.size() > m_logLimit) {
		const QString previous = path + QStringLiteral(".1");
		QFile::remove(previous);
		(void)QFile::rename(path, previous);
	}
	if (m_logFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
		m_logFile.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

namespace {

/* A quote escaped for nesting level L carries 2^L - 1 backslashes. */
bool isQuoteLevel(int backslashes)
{
	return ((backslashes + 1) & backslashes) == 0;
}

/*
 * The end of a secret's value starting at @p from (after its separator), or
 * -1 when there is none. A value is a JSON string, its quote escaped as many
 * times as the JSON it sits in was nested in text (the closing quote is the
 * first with n backslashes, n % (2b + 2) == b, where b is the opening quote's
 * count), or a run up to white space or one of ";,&>}".
 */
int secretValueEnd(const QString &text, int from)
{
	const int size = int(text.size());
	int b = 0;
	while (from + b < size && text.at(from + b) == QLatin1Char('\\'))
		++b;
	if (from + b < size && text.at(from + b) == QLatin1Char('"') && isQuoteLevel(b)) {
		int run = 0;
		for (int i = from + b + 1; i < size; ++i) {
			const QChar c = text.at(i);
			if (c == QLatin1Char('"') && run % (2 * b + 2) == b)
				return i + 1;
			run = c == QLatin1Char('\\') ? run + 1 : 0;
		}
		/* An unclosed quote counts as a plain value. */
	}
	const auto inRun = [&](int at) {
		return at < size && !text.at(at).isSpace() && !QStringLiteral(";,&>}").contains(text.at(at));
	};
	int i = from;
	while (inRun(i))
		++i;
	/* "password: secret: hunter2": a value that is itself a name and its
	 * colon stands before the real value, which goes too. */
	while (i > from && text.at(i - 1) == QLatin1Char(':')) {
		int j = i;
		while (j < size && (text.at(j) == QLatin1Char(' ') || text.at(j) == QLatin1Char('\t')))
			++j;
		if (!inRun(j))
			break;
		while (inRun(j))
			++j;
		i = j;
	}
	return i > from ? i : -1;
}

} // namespace

QString CoreBridge::redactSecrets(const QString &text)
{
	/* Header lines whose whole value is a credential. */
	static const QRegularExpression authHeader(
		QStringLiteral("^((?:proxy-)?authorization:).*$"),
		QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
	/* Bearer tokens, however many blanks follow the word. */
	static const QRegularExpression bearer(QStringLiteral("(\\bbearer[ \\t]+)[^\\s\",]+"),
					       QRegularExpression::CaseInsensitiveOption);
	/* SDES master keys of SDP crypto lines ("inline:" and base64). */
	static const QRegularExpression sdes(QStringLiteral("(\\binline:)[A-Za-z0-9+/=_-]+"),
					     QRegularExpression::CaseInsensitiveOption);
	/* name=value, name: value and "name": "value" for the secret names,
	 * OAuth's token names included; the quotes may be escaped (JSON held as
	 * text inside JSON, as in the test-command probe lines). */
	static const QRegularExpression named(
		QStringLiteral("\\b(?:password|ha1|device_secret|client_secret|secret|auth_pass|passwd|"
			       "access_token|refresh_token|id_token|token)(?:\\\\*\")?\\s*[:=]\\s*"),
		QRegularExpression::CaseInsensitiveOption);

	QString out = text;
	out.replace(authHeader, QStringLiteral("\\1 <redacted>"));
	out.replace(bearer, QStringLiteral("\\1<redacted>"));
	out.replace(sdes, QStringLiteral("\\1<redacted>"));

	QString result;
	int copied = 0;
	int pos = 0;
	for (;;) {
		const QRegularExpressionMatch m = named.match(out, pos);
		if (!m.hasMatch())
			break;
		const int end = secretValueEnd(out, int(m.capturedEnd()));
		if (end < 0) {
			pos = int(m.capturedStart()) + 1;
			continue;
		}
		result += QStringView(out).mid(copied, m.capturedEnd() - copied);
		result += QStringLiteral("<redacted>");
		copied = pos = end;
	}
	result += QStringView(out).mid(copied);
	return result;
}

bool CoreBridge::probesOn() const
{
	static const bool on = qEnvironmentVariableIsSet("ORKIV_TEST_PROBE");
	return on;
}

void CoreBridge::probe(const QString &tag, const QVariantMap &data)
{
	if (!probesOn())
		return;
	writeLog(QStringLiteral("probe"),
		 tag + QLatin1Char(' ') +
			 QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(data)).toJson(QJsonDocument::Compact)));
}

bool CoreBridge::probing() const
{
	return probesOn();
}

void CoreBridge::notBuilt(const char *member) const
{
	/* Said once per member, so a getter QML reads often does not fill the log. */
	if (m_notBuiltSeen.contains(QByteArray(member)))
		return;
	m_notBuiltSeen.insert(QByteArray(member));
	const_cast<CoreBridge *>(this)->writeLog(QStringLiteral("debug"),
						  QStringLiteral("%1: not built yet, nothing done").arg(QLatin1String(member)));
}
