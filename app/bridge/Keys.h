#pragma once

#include <QString>

/* Member names of the core's commands and events used by several files. */
namespace keys {
inline const QString kCall = QStringLiteral("call");
inline const QString kDriver = QStringLiteral("driver");
inline const QString kError = QStringLiteral("error");
inline const QString kId = QStringLiteral("id");
inline const QString kName = QStringLiteral("name");
inline const QString kNumber = QStringLiteral("number");
inline const QString kOk = QStringLiteral("ok");
inline const QString kState = QStringLiteral("state");
inline const QString kVoice = QStringLiteral("voice");
}
