#pragma once
// The per-user application-data folder and the temporary folders in which saves, loads and preset
// operations work.
//
// Temporary folders are made in the data folder's "Temp" and, when that cannot be had (a
// read-only or full home), in a private folder of the system's temporary folder. Each temporary
// folder "TEMP_<10 letters>" has a lock file "TEMP_<10 letters>.lock" beside it, held (flock) by
// the process that made it until the folder is removed. cleanUpTempFolders removes this process's
// folders and those whose lock no live process holds (left by a run that crashed or was killed);
// folders of a running instance are never touched.

#include "tarrowind_std_core/data/twstring.h"

#include <mutex>
#include <string>
#include <vector>

// The application-data folder (QStandardPaths::AppDataLocation), created when missing, without a
// trailing "/". Empty when it cannot be trusted: Qt gave no path, or it does not end in the
// program's own folder APP_IDENTIFIER (application name not set by applyAppIdentity).
TWString appDataDirectory();
// appDataDirectory + "/Temp/", created when missing; empty when appDataDirectory is.
TWString tempRootDirectory();
// The fallback root: "<system temporary folder>/<APP_IDENTIFIER>-<user id>/" (TMPDIR, else /tmp),
// created with mode 0700 when missing. Empty unless it is a real folder (not a link) of this user
// that no one else may enter, since the system's temporary folder is shared.
TWString systemTempRootDirectory();
// The places temporary folders are made in, in the order they are tried: place 0 is
// tempRootDirectory, place 1 systemTempRootDirectory (made only when asked for).
inline constexpr int kTempPlaces = 2;
TWString tempRootAt(int place);
// Whether bytes more fit into folder: space for them is reserved (posix_fallocate) in a scratch
// file there and given back. A full disk, a quota or a file-size limit say no; a file system that
// cannot reserve space says yes.
bool folderHasRoomFor(const TWString& folder, long long bytes);
// The places temporary folders are looked for, as plain text for a message when none could be
// made: "<data folder>/Temp/ or <fallback root>/".
std::string tempFolderPlaces();
// At start: removes the abandoned temporary folders in both roots (those whose lock no live
// holder has); keeps every folder a running instance holds. Other files in the roots are left
// alone.
void removeAbandonedTempFolders();

// The temporary folders one owner made (the main window has one), each held by its lock until it
// is removed. Folders of another owner, in this process or another, are never touched: their
// locks are held. Saves and loads run on a worker, so every member may be called from any thread.
class TempFolders {
public:
    TempFolders() = default;
    // Removes the folders still held.
    ~TempFolders();
    TempFolders(const TempFolders&) = delete;
    TempFolders& operator=(const TempFolders&) = delete;

    // A new, empty, existing folder "TEMP_" + 10 random letters a-z (rand()) in root, ending in
    // "/". A taken name is drawn again. Empty when root is empty or no folder could be made there.
    TWString makeTempDirectoryIn(const TWString& root);
    // makeTempDirectoryIn the first place where a folder can be made; empty when none can.
    TWString makeTempDirectory();
    // Removes the folder with everything in it (QDir::removeRecursively); a folder of this owner
    // also gives up its lock file.
    bool removeDirectoryRecursively(const TWString& path);
    // At exit: removes this owner's folders and the abandoned ones in both roots.
    void cleanUpTempFolders();

private:
    struct OwnedFolder {
        std::string folder;  // without trailing "/"
        std::string lock;
        int fd = -1;
    };
    static void release(const OwnedFolder& f);
    std::mutex mutex;
    std::vector<OwnedFolder> owned;
};
