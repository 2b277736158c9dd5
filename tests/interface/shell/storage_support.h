#pragma once
// Folders the program cannot write, for the tests of saving and opening when the home gets in the
// way.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

#include <string>
#include <sys/statvfs.h>

namespace storagetest {

// Points the data folder (XDG_DATA_HOME) and, when asked, the system's temporary folder (TMPDIR)
// at `place` for the object's life. The default place lies below a plain file, so nothing can be
// made there, which stops root as well (a read-only folder does not).
class BlockedFolders {
public:
    explicit BlockedFolders(bool systemTemp = false, const QString& place = QString())
        : oldData_(qgetenv("XDG_DATA_HOME")), oldTmp_(qgetenv("TMPDIR"))
    {
        QString blocked = place;
        if (blocked.isEmpty()) {
            file_ = QDir::tempPath() + "/blocked-" + QString::number(++count());
            QFile f(file_);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            blocked = file_;
        }
        qputenv("XDG_DATA_HOME", (blocked + "/data").toUtf8());
        if (systemTemp)
            qputenv("TMPDIR", (blocked + "/tmp").toUtf8());
    }
    ~BlockedFolders()
    {
        qputenv("XDG_DATA_HOME", oldData_);
        qputenv("TMPDIR", oldTmp_);
        if (!file_.isEmpty())
            QFile::remove(file_);
    }
    BlockedFolders(const BlockedFolders&) = delete;
    BlockedFolders& operator=(const BlockedFolders&) = delete;

private:
    static int& count()
    {
        static int n = 0;
        return n;
    }
    QByteArray oldData_, oldTmp_;
    QString file_;
};

// A file system on which nobody, root included, can make a folder: sysfs (read-only in most
// containers, and without folders of its own to make where it is writable).
inline QString unwritableFileSystem()
{
    struct statvfs st;
    return ::statvfs("/sys", &st) == 0 ? QStringLiteral("/sys") : QString();
}

}  // namespace storagetest
