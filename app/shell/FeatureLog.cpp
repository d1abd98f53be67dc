/**
 * @file FeatureLog.cpp  Log line of an application member whose feature is not built yet
 */
#include "FeatureLog.h"

#include "bridge/CoreBridge.h"

#include <QLoggingCategory>
#include <QSet>

Q_LOGGING_CATEGORY(lcFeatures, "orkiv.features")

void logNotBuilt(CoreBridge *core, const char *cls, const char *member)
{
	static QSet<QByteArray> seen;
	const QByteArray key = QByteArray(cls) + "::" + member;
	if (seen.contains(key))
		return;
	seen.insert(key);
	const QString text = QStringLiteral("%1: not built yet, nothing done").arg(QString::fromLatin1(key));
	if (core)
		core->writeLog(QStringLiteral("debug"), text);
	else
		qCDebug(lcFeatures).noquote() << text;
}
