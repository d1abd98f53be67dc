/**
 * @file CoreBridgeLog.cpp  Application log, redaction and test probes
 */
#include "CoreBridge.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>

#include <functional>

void CoreBridge::writeLog(const QString &level, const QString &text)
{
	if (m_logFile.isOpen())
		writeLogRedacted(level, redactSecrets(text));
}

void CoreBridge::writeLogRedacted(const QString &level, const QString &text)
{
	if (!m_logFile.isOpen())
		return;
	/* Joined by hand, so a "%1" in the level or the text stays as written. */
	const QString line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
			     QLatin1Char(' ') + level + QLatin1Char(' ') + text + QLatin1Char('\n');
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

	/* An authorization scheme before a secret's value ("token: Token x",
	 * "secret: Basic x"): the scheme stays, the credential after it goes. */
	static const QRegularExpression scheme(QStringLiteral("(?:bearer|basic|digest|token)[ \\t]+(?=\\S)"),
					       QRegularExpression::CaseInsensitiveOption);
	/* The response of Digest credentials quoted anywhere in a line (with the
	 * nonce it gives the password away to a search offline); only with "=",
	 * so a JSON member "response" stays. */
	static const QRegularExpression digestResponse(QStringLiteral("\\bresponse[ \\t]*=[ \\t]*"),
						       QRegularExpression::CaseInsensitiveOption);
	static const QRegularExpression digestWord(QStringLiteral("\\bdigest[ \\t]"),
						   QRegularExpression::CaseInsensitiveOption);

	QString out = text;
	out.replace(authHeader, QStringLiteral("\\1 <redacted>"));
	out.replace(bearer, QStringLiteral("\\1<redacted>"));
	out.replace(sdes, QStringLiteral("\\1<redacted>"));

	/* Each match of @p name that @p take accepts loses its value. */
	const auto redactValues = [](const QString &in, const QRegularExpression &name,
				     const std::function<bool(const QString &, int)> &take) {
		QString result;
		int copied = 0;
		int pos = 0;
		for (;;) {
			const QRegularExpressionMatch m = name.match(in, pos);
			if (!m.hasMatch())
				break;
			int from = int(m.capturedEnd());
			const QRegularExpressionMatch s = scheme.match(in, from, QRegularExpression::NormalMatch,
								      QRegularExpression::AnchorAtOffsetMatchOption);
			if (s.hasMatch())
				from = int(s.capturedEnd());
			/* Already gone ("token: Bearer x" after the bearer rule). */
			if (QStringView(in).mid(from).startsWith(QLatin1String("<redacted>"))) {
				pos = from;
				continue;
			}
			const int end = take(in, int(m.capturedStart())) ? secretValueEnd(in, from) : -1;
			if (end < 0) {
				pos = int(m.capturedStart()) + 1;
				continue;
			}
			result += QStringView(in).mid(copied, from - copied);
			result += QStringLiteral("<redacted>");
			copied = pos = end;
		}
		result += QStringView(in).mid(copied);
		return result;
	};
	/* "Digest " earlier in the same line. */
	const auto afterDigest = [](const QString &in, int at) {
		int line = at;
		while (line > 0 && in.at(line - 1) != QLatin1Char('\n') && in.at(line - 1) != QLatin1Char('\r'))
			--line;
		return digestWord.match(QStringView(in).mid(line, at - line)).hasMatch();
	};

	out = redactValues(out, digestResponse, afterDigest);
	return redactValues(out, named, [](const QString &, int) { return true; });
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
