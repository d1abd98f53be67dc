/**
 * @file PrivateFile.h  Files of the user's alone
 */
#pragma once

#include <QString>

/**
 * Makes @p path readable and writable by its owner only: an existing file is
 * changed to mode 0600, a missing one is created empty with that mode (its
 * folder too). Settings written later through an atomic save keep the mode,
 * since the save takes the permissions of the file it replaces.
 *
 * @return true when the file now exists with mode 0600
 */
bool keepToOwner(const QString &path);
