#include "interface/shell/tempfolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

#include "interface/shell/appidentity.h"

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
} // namespace

TEST(TempFolders, NamesAndPlaces)
{
    const QString data = q(appDataDirectory());
    EXPECT_TRUE(data.endsWith(QLatin1Char('/') + QLatin1String(APP_IDENTIFIER))) << data.toStdString();
    EXPECT_TRUE(data.startsWith(qEnvironmentVariable("XDG_DATA_HOME"))) << "not in the private home";
    EXPECT_TRUE(QDir(data).exists());
    EXPECT_EQ(q(tempRootDirectory()), data + "/Temp/");

    const QString a = q(makeTempDirectory());
    const QString b = q(makeTempDirectory());
    const QRegularExpression form("^" + QRegularExpression::escape(data + "/Temp/") + "TEMP_[a-z]{10}/$");
    EXPECT_TRUE(form.match(a).hasMatch()) << a.toStdString();
    EXPECT_TRUE(form.match(b).hasMatch()) << b.toStdString();
    EXPECT_NE(a, b);
    for (const QString& f : {a, b}) {
        EXPECT_TRUE(QDir(f).exists());
        EXPECT_TRUE(QDir(f).isEmpty());
    }
    EXPECT_TRUE(removeDirectoryRecursively(TWString(a.toUtf8().constData())));
    EXPECT_FALSE(QDir(a).exists());
}

// A name already taken, by a live folder or by one left without its lock, is drawn again.
TEST(TempFolders, TakenNameIsRetried)
{
    const QString root = q(tempRootDirectory());
    srand(4242);
    const QString first = q(makeTempDirectory());
    ASSERT_EQ(first, root + QString::fromStdString(firstNameFor(4242)) + "/");
    srand(4242);
    const QString second = q(makeTempDirectory());
    EXPECT_NE(second, first);
    EXPECT_TRUE(QDir(second).exists());

    const std::string stale = firstNameFor(99);
    ASSERT_TRUE(QDir(root).mkdir(QString::fromStdString(stale)));
    QFile marker(root + QString::fromStdString(stale) + "/keep");
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    srand(99);
    const QString third = q(makeTempDirectory());
    EXPECT_NE(third, root + QString::fromStdString(stale) + "/");
    EXPECT_TRUE(marker.exists()) << "an existing folder was reused";
}

// Only the program's own folder is used: an application name that is not ours (an unset name
// falls back to the executable's) gives no folders, and nothing appears at "/Temp".
TEST(TempFolders, ForeignOrUnsetApplicationNameIsRefused)
{
    const bool slashTempBefore = QDir("/Temp").exists();
    for (const char* name : {"", "other.app"}) {
        QCoreApplication::setApplicationName(QString::fromLatin1(name));
        const TWString data = appDataDirectory();
        const TWString root = tempRootDirectory();
        const TWString made = makeTempDirectory();
        const QString foreign = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QCoreApplication::setApplicationName(QString::fromLatin1(APP_IDENTIFIER));
        EXPECT_EQ(data.textLength(), 0) << name;
        EXPECT_EQ(root.textLength(), 0) << name;
        EXPECT_EQ(made.textLength(), 0) << name;
        EXPECT_FALSE(QDir(foreign).exists()) << foreign.toStdString();
    }
    cleanUpTempFolders();  // refuses quietly as well
    EXPECT_EQ(QDir("/Temp").exists(), slashTempBefore);
}

// The exit clean-up removes this run's folders and abandoned ones, and keeps a folder that a
// running instance holds and anything that is not a temporary folder.
TEST(TempFolders, CleanUpKeepsWhatOthersHold)
{
    const QString root = q(tempRootDirectory());
    const QString mine = q(makeTempDirectory());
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

    cleanUpTempFolders();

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
    cleanUpTempFolders();
    EXPECT_FALSE(QDir(held).exists());
    // Folders made after a clean-up are new and working.
    const QString again = q(makeTempDirectory());
    EXPECT_TRUE(QDir(again).exists());
    cleanUpTempFolders();
    EXPECT_FALSE(QDir(again).exists());
}
