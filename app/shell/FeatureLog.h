/**
 * @file FeatureLog.h  Log line of an application member whose feature is not built yet
 */
#pragma once

class CoreBridge;

/**
 * Say once per process and member that it did nothing: at level "debug" in the
 * application log when @p core is given, else on Qt's debug output.
 * GUI thread only.
 */
void logNotBuilt(CoreBridge *core, const char *cls, const char *member);
