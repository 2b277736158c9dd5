#include "interface/services/tempfolders.h"

#include "interface/widgets/appidentity.h"
#include "tarrowind_std_core/data/twfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
// Takes the lock on fd without waiting and checks that path still names that file (not unlinked
// and replaced by a clean-up in between).
bool lockIsHeldAt(int fd, const std::string& path)
{
    struct stat held, named;
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

bool isTempFolderName(const QString& name)
{
    if (name.size() != 15 || !name.startsWith(QLatin1String("TEMP_")))
        return false;
    for (int i = 5; i < 15; ++i)
        if (name[i] < QLatin1Char('a') || name[i] > QLatin1Char('z'))
            return false;
    return true;
}

// The fallback root's path (without trailing "/"), made or not.
std::string systemTempRootPath()
{
    // TMPDIR as it is (Qt's tempPath gives "" for a TMPDIR that does not exist), else /tmp.
    const char* variable = std::getenv("TMPDIR");
    std::string tmp = variable && *variable ? variable : "/tmp";
    while (tmp.size() > 1 && tmp.back() == '/')
        tmp.pop_back();
    if (tmp.front() != '/')
        return std::string();
    return tmp + "/" + APP_IDENTIFIER + "-" + std::to_string(::geteuid());
}

// A folder only this user can enter, and no link to one somewhere else.
bool isPrivateFolder(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

// Removes the abandoned temporary folders in root (ending in "/").
void removeAbandonedIn(const std::string& root)
{
    const QDir dir(QString::fromStdString(root));
    if (root.empty() || !dir.exists())
        return;
    const QFileInfoList entries = dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink())
            continue;
        QString name = entry.fileName();
        const bool isLock = name.endsWith(QLatin1String(".lock"));
        if (isLock)
            name.chop(5);
        if (!isTempFolderName(name) || (isLock ? !entry.isFile() : !entry.isDir()))
            continue;
        const std::string folder = dir.filePath(name).toStdString();
        const std::string lock = folder + ".lock";
        const int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            // No lock: a folder whose run died before locking, or one already cleaned.
            if (!isLock && errno == ENOENT)
                removePath(folder);
            continue;
        }
        if (lockIsHeldAt(fd, lock)) {
            // Nobody held it: the run that made it is gone.
            removePath(folder);
            ::unlink(lock.c_str());
        }
        ::close(fd);
    }
}
}  // namespace

TWString appDataDirectory()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Only our own folder: an empty path would put the temporary root at "/Temp/", and a folder
    // named after something else (Qt falls back to the executable's name) is not ours to clean.
    if (path.isEmpty() || !QDir::isAbsolutePath(path) ||
        !path.endsWith(QLatin1Char('/') + QLatin1String(APP_IDENTIFIER)))
        return TWString("");
    const TWString folder(path.toUtf8().constData());
    makeDirectories(folder);
    return folder;
}

TWString tempRootDirectory()
{
    const TWString data = appDataDirectory();
    if (data.textLength() == 0)
        return TWString("");
    const TWString root = data + "/Temp/";
    makeDirectories(root);
    return root;
}

TWString systemTempRootDirectory()
{
    const std::string root = systemTempRootPath();
    if (root.empty())
        return TWString("");
    if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST)
        return TWString("");
    if (!isPrivateFolder(root))
        return TWString("");
    return TWString((root + "/").c_str());
}

TWString tempRootAt(int place)
{
    return place == 0 ? tempRootDirectory() : place == 1 ? systemTempRootDirectory() : TWString("");
}

void TempFolders::release(const OwnedFolder& f)
{
    removePath(f.folder);
    ::unlink(f.lock.c_str());
    ::close(f.fd);
}

TempFolders::~TempFolders()
{
    for (const OwnedFolder& f : owned)
        release(f);
}

TWString TempFolders::makeTempDirectoryIn(const TWString& root)
{
    if (root.textLength() == 0)
        return TWString("");
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string name = "TEMP_";
        for (int i = 0; i < 10; ++i)
            name += char('a' + rand() % 26);
        const std::string folder = std::string(root.c_str()) + name;
        const std::string lock = folder + ".lock";
        // The lock comes first and both calls fail on an existing name, so two instances never
        // share a folder and a folder without a lock is always abandoned.
        const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return TWString("");
        }
        if (!lockIsHeldAt(fd, lock)) {
            // Another instance's clean-up took the new lock file for a stale one before we locked
            // it; it removes the file, we draw another name.
            ::close(fd);
            continue;
        }
        if (::mkdir(folder.c_str(), 0700) != 0) {
            const int error = errno;
            ::unlink(lock.c_str());
            ::close(fd);
            if (error == EEXIST)
                continue;
            return TWString("");
        }
        const std::lock_guard<std::mutex> guard(mutex);
        owned.push_back({folder, lock, fd});
        return TWString((folder + "/").c_str());
    }
    return TWString("");
}

TWString TempFolders::makeTempDirectory()
{
    for (int place = 0; place < kTempPlaces; ++place) {
        const TWString folder = makeTempDirectoryIn(tempRootAt(place));
        if (folder.textLength() > 0)
            return folder;
    }
    return TWString("");
}

bool folderHasRoomFor(const TWString& folder, long long bytes)
{
    if (bytes <= 0)
        return true;
    const std::string probe = std::string(folder.c_str()) + ".room";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // Only an answer that means "no room" counts as one: a file system that cannot reserve space
    // ahead says nothing about its room.
    const int error = ::posix_fallocate(fd, 0, off_t(bytes));
    const bool room = error != ENOSPC && error != EFBIG && error != EDQUOT;
    ::close(fd);
    ::unlink(probe.c_str());
    return room;
}

std::string tempFolderPlaces()
{
    const TWString data = appDataDirectory();
    const std::string fallback = systemTempRootPath();
    std::string text = data.textLength() > 0 ? std::string(data.c_str()) + "/Temp/" : std::string();
    if (!fallback.empty())
        text += (text.empty() ? "" : " or ") + fallback + "/";
    return text;
}

bool TempFolders::removeDirectoryRecursively(const TWString& path)
{
    const bool removed = QDir(QString::fromUtf8(path.c_str())).removeRecursively();
    // A folder of ours gives up its lock now: one lock file and one open file per save or load
    // would otherwise pile up until the program ends.
    std::string folder = path.c_str() ? path.c_str() : "";
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    const std::lock_guard<std::mutex> guard(mutex);
    const auto it = std::find_if(owned.begin(), owned.end(), [&](const OwnedFolder& f) { return f.folder == folder; });
    if (removed && it != owned.end()) {
        release(*it);
        owned.erase(it);
    }
    return removed;
}

void TempFolders::cleanUpTempFolders()
{
    {
        const std::lock_guard<std::mutex> guard(mutex);
        for (const OwnedFolder& f : owned)
            release(f);
        owned.clear();
    }
    removeAbandonedTempFolders();
}

void removeAbandonedTempFolders()
{
    const TWString data = appDataDirectory();
    if (data.textLength() > 0)
        removeAbandonedIn(std::string(data.c_str()) + "/Temp/");
    // The fallback root is only looked into, never made. It stays, empty, for another instance
    // that may be about to make a folder in it.
    const std::string fallback = systemTempRootPath();
    if (!fallback.empty() && isPrivateFolder(fallback))
        removeAbandonedIn(fallback + "/");
}
