// The editor driven through the X server as a user would: Ctrl+N and Return make a new project,
// Ctrl+O with a typed path opens a document file, Ctrl+Shift+S saves it under a new name, which
// opens again. The dialogs are Qt's own.
#include "interface/shell/mainwindow_file_support.h"

#include <QTest>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "interface/dialogs/sizedialog.h"
#include "support/ui_harness.h"

namespace {

// xdotool run while the event loop (and any modal dialog's) keeps going. Spawned, not forked
// (QProcess::startDetached forks): the child of a fork of this many-threaded sanitizer build can
// hang on an allocator lock another thread held, while a spawned child only executes. Finished
// children are reaped at the next call.
void xdotool(const QStringList& args)
{
    static std::vector<pid_t> running;
    running.erase(std::remove_if(running.begin(), running.end(),
                                 [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; }),
                  running.end());
    std::vector<QByteArray> words{QByteArrayLiteral("xdotool")};
    for (const QString& a : args)
        words.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ) == 0)
        running.push_back(pid);
    else
        ADD_FAILURE() << "xdotool could not be started";
}

// Waits for a modal dialog of type T to be shown and active.
template <typename T>
T* waitForDialog()
{
    T* found = nullptr;
    uitest::waitFor(
        [&] {
            found = qobject_cast<T*>(QApplication::activeModalWidget());
            if (!found)
                found = dynamic_cast<T*>(QApplication::activeModalWidget());
            return found && found->isVisible() && found->isActiveWindow();
        },
        5000);
    return found;
}

}  // namespace

TEST(MainWindowFileXvfb, NewOpenAndSaveAsFromTheKeyboard)
{
    mwtest::removePreferences();
    QTemporaryDir dir;
    auto w = mwtest::shownWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    w->canvasWindow->setFocus();

    // Ctrl+N, then Return in the size dialog: the first Return takes the resolution choice in
    // effect (dynamic), the second accepts the offered size.
    bool sizeDialogSeen = false, fieldsSeen = false;
    QTimer::singleShot(0, [&] { xdotool({"key", "ctrl+n"}); });
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* d = dynamic_cast<qtSizeDialog*>(QApplication::activeModalWidget());
        if (!d || !d->isActiveWindow())
            return;
        if (!sizeDialogSeen) {
            sizeDialogSeen = true;
            xdotool({"key", "Return"});
        } else if (!fieldsSeen && d->ratioEdit->isVisible()) {
            fieldsSeen = true;
            QTimer::singleShot(300, [] { xdotool({"key", "Return"}); });
        }
    });
    watcher.start(50);
    // The dialog runs its own loop inside the wait below: a key lost on a loaded server must fail
    // the test, not leave the dialog open for ever.
    QTimer giveUp;  // lives as long as this test, so it never closes a later test's dialog
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] {
        if (auto* d = dynamic_cast<qtSizeDialog*>(QApplication::activeModalWidget()))
            d->reject();
    });
    giveUp.start(15000);
    EXPECT_TRUE(uitest::waitFor([&] { return w->currentDocument() != nullptr; }, 16000));
    watcher.stop();
    ASSERT_TRUE(sizeDialogSeen);
    EXPECT_TRUE(fieldsSeen);
    ASSERT_NE(w->currentDocument(), nullptr);
    EXPECT_EQ(w->currentDocument()->width, 320);
    EXPECT_FALSE(w->newProjectButton->isVisible());

    // A document file written by the test, opened by typing its path.
    Document written(40, 30);
    const QString file = dir.path() + "/typed.tgf";
    ASSERT_TRUE(filetest::writeDocument(written, file));
    ASSERT_TRUE(uitest::waitFor([&] { return QApplication::activeModalWidget() == nullptr; }));
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    bool openSeen = false;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        QWidget* d = QApplication::activeModalWidget();
        if (d && d->isActiveWindow() && !openSeen && d->windowTitle() == "Open file") {
            openSeen = true;
            xdotool({"type", "--delay", "20", file});
            QTimer::singleShot(1500, [] { xdotool({"key", "Return"}); });
        }
    });
    watcher.start(50);
    xdotool({"key", "ctrl+o"});
    EXPECT_TRUE(uitest::waitFor([&] { return w->currentDocument() && w->currentDocument()->width == 40; }, 10000));
    watcher.stop();
    EXPECT_EQ(QString::fromUtf8(w->currentPath.c_str()), file);

    // Save as under a new name.
    const QString renamed = dir.path() + "/renamed.tgf";
    ASSERT_TRUE(uitest::waitFor([&] { return QApplication::activeModalWidget() == nullptr; }));
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    bool saveSeen = false;
    QObject::disconnect(&watcher, nullptr, nullptr, nullptr);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        QWidget* d = QApplication::activeModalWidget();
        if (d && d->isActiveWindow() && !saveSeen && d->windowTitle() == "Save project") {
            saveSeen = true;
            xdotool({"key", "ctrl+a"});
            QTimer::singleShot(300, [renamed] { xdotool({"type", "--delay", "20", renamed}); });
            QTimer::singleShot(2000, [] { xdotool({"key", "Return"}); });
        }
    });
    watcher.start(50);
    xdotool({"key", "ctrl+shift+s"});
    EXPECT_TRUE(uitest::waitFor([&] { return QFile::exists(renamed); }, 10000));
    watcher.stop();
    EXPECT_TRUE(uitest::waitFor([&] { return QApplication::activeModalWidget() == nullptr; }));
    EXPECT_EQ(QString::fromUtf8(w->currentPath.c_str()), renamed);
    EXPECT_STREQ(w->documentName.c_str(), "renamed.tgf");

    w->closeAllDocuments();
    w->openDocument(filetest::twPath(renamed), false);
    ASSERT_NE(w->currentDocument(), nullptr);
    EXPECT_EQ(w->currentDocument()->width, 40);
    w.reset();
    mwtest::removePreferences();
}
