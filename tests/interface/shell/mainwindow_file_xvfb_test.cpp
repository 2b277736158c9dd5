// The editor driven through the X server as a user would: Ctrl+N and Return make a new project,
// Ctrl+O with a typed path opens a document file, Ctrl+Shift+S saves it under a new name, which
// opens again. The dialogs are Qt's own.
#include "interface/shell/mainwindow_file_support.h"

#include <QElapsedTimer>
#include <QLineEdit>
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

// Rejects every modal dialog still up when the time runs out: a key lost on a loaded server must
// fail the test, not leave a dialog's own loop running for ever. Lives as long as its scope, so it
// never closes a later step's dialog.
class DialogDeadline
{
public:
    explicit DialogDeadline(int ms)
    {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [] {
            for (int i = 0; i < 8; ++i) {
                auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                if (!d)
                    break;
                ADD_FAILURE() << "a dialog was still open at the deadline: " << d->windowTitle().toStdString();
                d->reject();
            }
        });
        timer_.start(ms);
    }

private:
    QTimer timer_;
};

// A path typed into a file dialog's name field through the X server, then Return. The field's
// completer may show its list (also a while after the typing, once the folder has been read), and
// a Return then only closes the list. So Return goes once the field holds the whole path and the
// list has stayed shown or stayed away for half a second, and again when the list came or went
// after it, or the dialog stayed ten seconds. step() runs every 50 ms while the dialog is active.
class TypedPath
{
public:
    explicit TypedPath(QString path) : path_(std::move(path)) { clock_.start(); }
    void step()
    {
        if (!typed_) {
            typed_ = true;
            xdotool({"key", "ctrl+a", "type", "--delay", "20", path_});
            return;
        }
        const bool list = QApplication::activePopupWidget() != nullptr;
        if (list != list_) {
            list_ = list;
            steadySteps_ = 0;
            returnAt_ = -1;
            return;
        }
        ++steadySteps_;
        auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        if (!field || field->text() != path_ || steadySteps_ < 10)
            return;
        if (returnAt_ < 0 || clock_.elapsed() - returnAt_ > 10000) {
            xdotool({"key", "Return"});
            returnAt_ = clock_.elapsed();
        }
    }

private:
    QString path_;
    QElapsedTimer clock_;
    bool typed_ = false;
    bool list_ = false;
    int steadySteps_ = 0;
    qint64 returnAt_ = -1;
};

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
    {
        // The dialog runs its own loop inside the wait below, where the wait's own time cannot end it.
        DialogDeadline deadline(60000);
        EXPECT_TRUE(uitest::waitFor([&] { return w->currentDocument() != nullptr; }, 61000));
    }
    watcher.stop();
    QObject::disconnect(&watcher, nullptr, nullptr, nullptr);
    ASSERT_TRUE(sizeDialogSeen);
    EXPECT_TRUE(fieldsSeen);
    ASSERT_NE(w->currentDocument(), nullptr);
    EXPECT_EQ(w->currentDocument()->width, 320);
    EXPECT_FALSE(w->newProjectButton->isVisible());

    // A document file written by the test, opened by typing its path.
    Document written(40, 30);
    const QString file = dir.path() + "/typed.tgf";
    ASSERT_TRUE(filetest::writeDocument(written, file));
    ASSERT_TRUE(uitest::waitFor([&] { return QApplication::activeModalWidget() == nullptr; }, 20000));
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    bool openSeen = false;
    TypedPath typedOpen(file);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        QWidget* d = QApplication::activeModalWidget();
        if (d && d->isActiveWindow() && d->windowTitle() == "Open file") {
            openSeen = true;
            typedOpen.step();
        }
    });
    watcher.start(50);
    xdotool({"key", "ctrl+o"});
    {
        DialogDeadline deadline(60000);
        EXPECT_TRUE(uitest::waitFor([&] { return w->currentDocument() && w->currentDocument()->width == 40; },
                                    61000));
    }
    watcher.stop();
    EXPECT_TRUE(openSeen);
    EXPECT_EQ(QString::fromUtf8(w->currentPath.c_str()), file);

    // Save as under a new name.
    const QString renamed = dir.path() + "/renamed.tgf";
    ASSERT_TRUE(uitest::waitFor([&] { return QApplication::activeModalWidget() == nullptr; }, 20000));
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    bool saveSeen = false;
    TypedPath typedSave(renamed);
    QObject::disconnect(&watcher, nullptr, nullptr, nullptr);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        QWidget* d = QApplication::activeModalWidget();
        if (d && d->isActiveWindow() && d->windowTitle() == "Save project") {
            saveSeen = true;
            typedSave.step();
        }
    });
    watcher.start(50);
    xdotool({"key", "ctrl+shift+s"});
    {
        DialogDeadline deadline(60000);
        EXPECT_TRUE(uitest::waitFor([&] { return QFile::exists(renamed); }, 61000));
    }
    watcher.stop();
    EXPECT_TRUE(saveSeen);
    EXPECT_TRUE(uitest::waitFor([&] { return QApplication::activeModalWidget() == nullptr; }, 20000));
    EXPECT_EQ(QString::fromUtf8(w->currentPath.c_str()), renamed);
    EXPECT_STREQ(w->documentName.c_str(), "renamed.tgf");

    w->closeAllDocuments();
    w->openDocument(filetest::twPath(renamed), false);
    ASSERT_NE(w->currentDocument(), nullptr);
    EXPECT_EQ(w->currentDocument()->width, 40);
    w.reset();
    mwtest::removePreferences();
}
