#include "interface/services/tempfolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "interface/widgets/appidentity.h"
#include "interface/shell/storage_support.h"

using storagetest::BlockedFolders;

namespace {
QString q(const TWString& s)
{
    return QString::fromUtf8(s.c_str());
}

// The name makeTempDirectory draws first after srand(seed).
std::string firstNameFor(unsigned seed)
{
    srand(seed);
    std::string name = "TEMP_";
    for (int i = 0; i < 10; ++i)
        name += char('a' + rand() % 26);
    return name;
}
}  // namespace

TEST(TempFolders, NamesAndPlaces)
{
    TempFolders folders;
    const QString data = q(appDataDirectory());
    EXPECT_TRUE(data.endsWith(QLatin1Char('/') + QLatin1String(APP_IDENTIFIER))) << data.toStdString();
    EXPECT_TRUE(data.startsWith(qEnvironmentVariable("XDG_DATA_HOME"))) << "not in the private home";
    EXPECT_TRUE(QDir(data).exists());
    EXPECT_EQ(q(tempRootDirectory()), data + "/Temp/");

    const QString a = q(folders.makeTempDirectory());
    const QString b = q(folders.makeTempDirectory());
    const QRegularExpression form("^" + QRegularExpression::escape(data + "/Temp/") + "TEMP_[a-z]{10}/$");
    EXPECT_TRUE(form.match(a).hasMatch()) << a.toStdString();
    EXPECT_TRUE(form.match(b).hasMatch()) << b.toStdString();
    EXPECT_NE(a, b);
    for (const QString& f : {a, b}) {
        EXPECT_TRUE(QDir(f).exists());
        EXPECT_TRUE(QDir(f).isEmpty());
    }
    EXPECT_TRUE(folders.removeDirectoryRecursively(TWString(a.toUtf8().constData())));
    EXPECT_FALSE(QDir(a).exists());
}

// A name already taken, by a live folder or by one left without its lock, is drawn again.
TEST(TempFolders, TakenNameIsRetried)
{
    TempFolders folders;
    const QString root = q(tempRootDirectory());
    srand(4242);
    const QString first = q(folders.makeTempDirectory());
    ASSERT_EQ(first, root + QString::fromStdString(firstNameFor(4242)) + "/");
    srand(4242);
    const QString second = q(folders.makeTempDirectory());
    EXPECT_NE(second, first);
    EXPECT_TRUE(QDir(second).exists());

    const std::string stale = firstNameFor(99);
    ASSERT_TRUE(QDir(root).mkdir(QString::fromStdString(stale)));
    QFile marker(root + QString::fromStdString(stale) + "/keep");
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    srand(99);
    const QString third = q(folders.makeTempDirectory());
    EXPECT_NE(third, root + QString::fromStdString(stale) + "/");
    EXPECT_TRUE(marker.exists()) << "an existing folder was reused";
}

// Only the program's own folder is used: an application name that is not ours (an unset name
// falls back to the executable's) gives no data folder, nothing appears at "/Temp" or in the
// foreign folder, and temporary folders come from the private fallback root.
TEST(TempFolders, ForeignOrUnsetApplicationNameIsRefused)
{
    TempFolders folders;
    const bool slashTempBefore = QDir("/Temp").exists();
    for (const char* name : {"", "other.app"}) {
        QCoreApplication::setApplicationName(QString::fromLatin1(name));
        const TWString data = appDataDirectory();
        const TWString root = tempRootDirectory();
        const QString made = q(folders.makeTempDirectory());
        const QString foreign = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QCoreApplication::setApplicationName(QString::fromLatin1(APP_IDENTIFIER));
        EXPECT_EQ(data.textLength(), 0) << name;
        EXPECT_EQ(root.textLength(), 0) << name;
        EXPECT_TRUE(made.startsWith(q(systemTempRootDirectory()))) << made.toStdString();
        EXPECT_FALSE(QDir(foreign).exists()) << foreign.toStdString();
        folders.removeDirectoryRecursively(TWString(made.toUtf8().constData()));
    }
    folders.cleanUpTempFolders();  // refuses quietly as well
    EXPECT_EQ(QDir("/Temp").exists(), slashTempBefore);
}

namespace {

int openFileCount()
{
    return int(QDir("/proc/self/fd").entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size());
}

}  // namespace

// A data folder where nothing can be made (a read-only or full home): temporary folders come from
// a private folder in the system's temporary folder, "<TMPDIR>/<identifier>-<uid>/", mode 0700.
// With that blocked as well there is none.
TEST(TempFolders, FallBackToAPrivateFolderOfTheSystemTemporaryFolder)
{
    TempFolders folders;
    const QString fallback = QDir::tempPath() + "/" + APP_IDENTIFIER + "-" + QString::number(::geteuid()) + "/";
    {
        BlockedFolders blocked;
        EXPECT_FALSE(QDir(q(tempRootDirectory())).exists());
        const QString made = q(folders.makeTempDirectory());
        EXPECT_TRUE(
            QRegularExpression("^" + QRegularExpression::escape(fallback) + "TEMP_[a-z]{10}/$").match(made).hasMatch())
            << made.toStdString();
        EXPECT_TRUE(QDir(made).exists());
        struct stat st;
        ASSERT_EQ(::lstat(fallback.toUtf8().constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_TRUE(folders.removeDirectoryRecursively(TWString(made.toUtf8().constData())));
    }
    {
        BlockedFolders both(true);
        EXPECT_EQ(folders.makeTempDirectory().textLength(), 0);
        EXPECT_EQ(systemTempRootDirectory().textLength(), 0);
        EXPECT_NE(tempFolderPlaces().find("/blocked-"), std::string::npos) << tempFolderPlaces();
    }
}

// The system's temporary folder is shared: a fallback root that others may enter, that belongs to
// someone else or that is a link is never used, and nothing is made through it.
TEST(TempFolders, SharedFallbackRootsAreRefused)
{
    TempFolders folders;
    const std::string fallback =
        (QDir::tempPath() + "/" + APP_IDENTIFIER + "-" + QString::number(::geteuid())).toStdString();
    const std::string elsewhere = (QDir::tempPath() + "/elsewhere").toStdString();
    const struct {
        const char* name;
        bool needsRoot;
        std::function<void()> plant;
    } cases[] = {
        {"open to others", false,
         [&] {
             ASSERT_EQ(::mkdir(fallback.c_str(), 0777), 0);
             ::chmod(fallback.c_str(), 0777);
         }},
        {"a link", false,
         [&] {
             ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
             ASSERT_EQ(::symlink(elsewhere.c_str(), fallback.c_str()), 0);
         }},
        {"someone else's", true,
         [&] {
             ASSERT_EQ(::mkdir(fallback.c_str(), 0700), 0);
             ASSERT_EQ(::chown(fallback.c_str(), 65534, 65534), 0);
         }},
    };
    QDir(QString::fromStdString(fallback)).removeRecursively();
    BlockedFolders blocked;
    for (const auto& c : cases) {
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        c.plant();
        EXPECT_EQ(systemTempRootDirectory().textLength(), 0) << c.name;
        EXPECT_EQ(folders.makeTempDirectory().textLength(), 0) << c.name;
        folders.cleanUpTempFolders();
        EXPECT_TRUE(QDir(QString::fromStdString(elsewhere)).isEmpty()) << c.name;
        ::unlink(fallback.c_str());
        ::rmdir(fallback.c_str());
        ::rmdir(elsewhere.c_str());
    }
}

// A removed temporary folder gives up its lock file and the file open on it at once: a long
// session of saves and loads does not run out of open files.
TEST(TempFolders, RemovedFoldersGiveUpTheirLocks)
{
    TempFolders folders;
    const QString root = q(tempRootDirectory());
    const int before = openFileCount();
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(folders.removeDirectoryRecursively(folders.makeTempDirectory()));
    EXPECT_EQ(openFileCount(), before);
    EXPECT_TRUE(QDir(root).entryList(QStringList{"TEMP_*"}, QDir::Files | QDir::Dirs).isEmpty());
}

// A run killed while it works in its temporary folder leaves the folder and its lock; the next
// start's clean-up takes them (in both places), as it does for folders a crash left unlocked.
TEST(TempFolders, KilledRunsFoldersGoAtTheNextStart)
{
    TempFolders folders;
    const QString marker = QDir::tempPath() + "/killed-run-folder";
    EXPECT_EXIT(
        {
            const QString made = q(folders.makeTempDirectory());
            QFile inside(made + "image_0.cbiz");
            if (inside.open(QIODevice::WriteOnly) && inside.write("half") == 4) {
                inside.close();
                QFile note(marker);
                if (note.open(QIODevice::WriteOnly))
                    note.write(made.toUtf8());
            }
            std::raise(SIGKILL);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    QFile note(marker);
    ASSERT_TRUE(note.open(QIODevice::ReadOnly));
    const QString killed = QString::fromUtf8(note.readAll());
    note.remove();
    ASSERT_TRUE(QFile::exists(killed + "image_0.cbiz"));
    ASSERT_TRUE(QFile::exists(killed.chopped(1) + ".lock"));

    // In the fallback root: a crashed run's folder (its lock file free) and a running one's.
    const QString fallback = q(systemTempRootDirectory());
    ASSERT_FALSE(fallback.isEmpty());
    for (const char* name : {"TEMP_crashedcra", "TEMP_runningrun"}) {
        ASSERT_TRUE(QDir(fallback).mkdir(name));
        QFile lock(fallback + name + ".lock");
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    }
    const int running = ::open((fallback + "TEMP_runningrun.lock").toUtf8().constData(), O_RDWR);
    ASSERT_GE(running, 0);
    ASSERT_EQ(::flock(running, LOCK_EX | LOCK_NB), 0);

    removeAbandonedTempFolders();
    EXPECT_FALSE(QDir(killed).exists());
    EXPECT_FALSE(QFile::exists(killed.chopped(1) + ".lock"));
    EXPECT_FALSE(QDir(fallback + "TEMP_crashedcra").exists());
    EXPECT_FALSE(QFile::exists(fallback + "TEMP_crashedcra.lock"));
    EXPECT_TRUE(QDir(fallback + "TEMP_runningrun").exists());
    ::close(running);
    removeAbandonedTempFolders();
    EXPECT_FALSE(QDir(fallback + "TEMP_runningrun").exists());
}

// The exit clean-up removes this run's folders and abandoned ones, and keeps a folder that a
// running instance holds and anything that is not a temporary folder.
TEST(TempFolders, CleanUpKeepsWhatOthersHold)
{
    TempFolders folders;
    const QString root = q(tempRootDirectory());
    const QString mine = q(folders.makeTempDirectory());
    QFile inside(mine + "data.bin");
    ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
    inside.close();

    auto makeForeign = [&](const char* name, bool withLock) {
        EXPECT_TRUE(QDir(root).mkdir(name));
        if (withLock) {
            QFile lock(root + name + ".lock");
            EXPECT_TRUE(lock.open(QIODevice::WriteOnly));
        }
        return root + name;
    };
    const QString held = makeForeign("TEMP_heldheldhe", true);
    const QString crashed = makeForeign("TEMP_crashedcra", true);
    const QString unlocked = makeForeign("TEMP_nolocknolo", false);
    const QString other = makeForeign("Other", false);
    QFile note(root + "notes.txt");
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.close();
    // Another instance holds its lock (a separate open file: flock conflicts even in one process).
    const int fd = ::open((held + ".lock").toUtf8().constData(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);

    folders.cleanUpTempFolders();

    EXPECT_FALSE(QDir(mine).exists());
    EXPECT_FALSE(QFile::exists(mine.chopped(1) + ".lock"));
    EXPECT_TRUE(QDir(held).exists());
    EXPECT_TRUE(QFile::exists(held + ".lock"));
    EXPECT_FALSE(QDir(crashed).exists());
    EXPECT_FALSE(QFile::exists(crashed + ".lock"));
    EXPECT_FALSE(QDir(unlocked).exists());
    EXPECT_TRUE(QDir(other).exists());
    EXPECT_TRUE(note.exists());
    ::close(fd);

    // Once its holder is gone, a later clean-up takes it too.
    folders.cleanUpTempFolders();
    EXPECT_FALSE(QDir(held).exists());
    // Folders made after a clean-up are new and working.
    const QString again = q(folders.makeTempDirectory());
    EXPECT_TRUE(QDir(again).exists());
    folders.cleanUpTempFolders();
    EXPECT_FALSE(QDir(again).exists());
}

// Two owners in one process (two windows): each one's clean-up keeps the other's folders, which
// go with their owner.
TEST(TempFolders, EachOwnerCleansUpItsOwnFolders)
{
    QString first, second;
    {
        TempFolders one;
        {
            TempFolders two;
            first = q(one.makeTempDirectory());
            second = q(two.makeTempDirectory());
            ASSERT_FALSE(first.isEmpty());
            ASSERT_FALSE(second.isEmpty());
            one.cleanUpTempFolders();
            EXPECT_FALSE(QDir(first).exists());
            EXPECT_TRUE(QDir(second).exists());
            EXPECT_TRUE(QFile::exists(second.chopped(1) + ".lock"));
            removeAbandonedTempFolders();
            EXPECT_TRUE(QDir(second).exists());
            first = q(one.makeTempDirectory());
        }
        EXPECT_FALSE(QDir(second).exists());
        EXPECT_FALSE(QFile::exists(second.chopped(1) + ".lock"));
        EXPECT_TRUE(QDir(first).exists());
    }
    EXPECT_FALSE(QDir(first).exists());
    EXPECT_FALSE(QFile::exists(first.chopped(1) + ".lock"));
}
