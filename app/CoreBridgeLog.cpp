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

QString CoreBridge::redactSecrets(const QString &text)
{
	/* Header lines whose whole value is a credential. */
	static const QRegularExpression authHeader(
		QStringLiteral("^((?:proxy-)?authorization:).*$"),
		QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
	/* Bearer tokens, however many blanks follow the word. */
	static const QRegularExpression bearer(QStringLiteral("(\\bbearer[ \\t]+)[^\\s\",]+"),
					       QRegularExpression::CaseInsensitiveOption);
	/* name=value, name: value and "name": "value" for the secret names,
	 * OAuth's token names included. */
	static const QRegularExpression named(
		QStringLiteral("(\\b(?:password|ha1|device_secret|client_secret|secret|auth_pass|passwd|"
			       "access_token|refresh_token|id_token|token)\"?\\s*[:=]\\s*)"
			       "(\"(?:[^\"\\\\]|\\\\.)*\"|[^\\s;,&>}]+)"),
		QRegularExpression::CaseInsensitiveOption);

	QString out = text;
	out.replace(authHeader, QStringLiteral("\\1 <redacted>"));
	out.replace(bearer, QStringLiteral("\\1<redacted>"));
	out.replace(named, QStringLiteral("\\1<redacted>"));
	return out;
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
