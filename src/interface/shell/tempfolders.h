#pragma once
// The per-user application-data folder and the temporary folders below it in which saves, loads
// and preset operations work.
//
// Each temporary folder "TEMP_<10 letters>" in the temporary root has a lock file
// "TEMP_<10 letters>.lock" beside it, held (flock) by the process that made it for its whole
// run. cleanUpTempFolders removes this process's folders and those whose lock no live process
// holds (left by a run that crashed); folders of a running instance are never touched.

#include "tarrowind_std_core/data/twstring.h"

// The application-data folder (QStandardPaths::AppDataLocation), created when missing, without a
// trailing "/". Empty when it cannot be trusted: Qt gave no path, or it does not end in the
// program's own folder APP_IDENTIFIER (application name not set by applyAppIdentity).
TWString appDataDirectory();
// appDataDirectory + "/Temp/", created when missing; empty when appDataDirectory is.
TWString tempRootDirectory();
// A new, empty, existing folder "TEMP_" + 10 random letters a-z (rand()) in the temporary root,
// ending in "/". A taken name is retried. Empty when no root is available or no folder could be
// made.
TWString makeTempDirectory();
// QDir(path).removeRecursively().
bool removeDirectoryRecursively(const TWString& path);
// At exit: removes this process's temporary folders and abandoned ones; keeps every folder a
// running instance holds. Other files in the root are left alone.
void cleanUpTempFolders();
