#include "interface/shell/tempfolders.h"

#include "interface/shell/appidentity.h"
#include "tarrowind_std_core/data/twfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
struct OwnedFolder
{
    std::string folder;  // without trailing "/"
    std::string lock;
    int fd = -1;
};

std::vector<OwnedFolder>& ownedFolders()
{
    static std::vector<OwnedFolder> folders;
    return folders;
}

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
} // namespace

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

TWString makeTempDirectory()
{
    const TWString root = tempRootDirectory();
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
        ownedFolders().push_back({folder, lock, fd});
        return TWString((folder + "/").c_str());
    }
    return TWString("");
}

bool removeDirectoryRecursively(const TWString& path)
{
    return QDir(QString::fromUtf8(path.c_str())).removeRecursively();
}

void cleanUpTempFolders()
{
    for (const OwnedFolder& f : ownedFolders()) {
        removePath(f.folder);
        ::unlink(f.lock.c_str());
        ::close(f.fd);
    }
    ownedFolders().clear();

    const TWString root = appDataDirectory();
    if (root.textLength() == 0)
        return;
    const QDir dir(QString::fromUtf8(root.c_str()) + QStringLiteral("/Temp"));
    if (!dir.exists())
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
