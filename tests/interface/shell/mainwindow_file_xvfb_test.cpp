// The editor driven through the X server as a user would: Ctrl+N and Return make a new project,
// Ctrl+O with a typed path opens a document file, Ctrl+Shift+S saves it under a new name, which
// opens again. The dialogs are Qt's own.
#include "interface/shell/mainwindow_file_support.h"

#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "interface/dialogs/sizedialog.h"
#include "document/document_ops_support.h"
#include "interface/shell/documentfiles.h"
#include "support/tool_process.h"
#include "support/ui_harness.h"

namespace {

// xdotool started without waiting, while the event loop (and any modal dialog's) keeps going.
// Finished children are reaped at the next call.
pid_t xdotool(const QStringList& args)
{
    static std::vector<pid_t> running;
    running.erase(
        std::remove_if(running.begin(), running.end(), [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; }),
        running.end());
    if (const pid_t pid = toolprocess::spawn(QStringLiteral("xdotool"), args)) {
        running.push_back(pid);
        return pid;
    }
    ADD_FAILURE() << "xdotool could not be started";
    return 0;
}

// Whether a spawned xdotool has sent all its keys and ended (reaped by the next xdotool call).
bool xdotoolDone(pid_t pid)
{
    if (pid == 0)
        return true;
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    return r != 0;  // ended now, or reaped already (ECHILD)
}

// Gives the file dialog titled `title` the path `path` as a person would: keys into its name
// field, then Return, again as long as the dialog stays open. Once is not always enough on a
// loaded machine: the folder's listing can arrive after the typing and rewrite the field, and
// Return can go to the completer's list instead of the dialog. Each round waits until the
// previous keys are sent and the field has settled. After 60 s the dialog is rejected, so a
// lost round fails the test instead of leaving the dialog's loop running.
class FileDialogDriver {
public:
    FileDialogDriver(QString title, QString path) : title(std::move(title)), path(std::move(path))
    {
        QObject::connect(&tick, &QTimer::timeout, [this] { step(); });
        tick.start(100);
        clock.start();
    }

    bool seen = false;
    int rounds = 0;
    QString lastText;

private:
    void step()
    {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!d || d->windowTitle() != title)
            return;
        if (!seen) {
            seen = true;
            settled.start();
        }
        if (clock.elapsed() > 60000) {
            ADD_FAILURE() << "the dialog \"" << title.toStdString() << "\" did not take the path in " << rounds
                          << " rounds; its field holds \"" << lastText.toStdString() << "\"";
            tick.stop();
            d->reject();
            return;
        }
        if (QWidget* popup = QApplication::activePopupWidget()) {
            // The name field's completer list holds the keyboard, and the dialog counts as
            // inactive while it is open: close it, as Escape would.
            popup->close();
            return;
        }
        if (!d->isActiveWindow()) {
            d->activateWindow();  // as a window manager does for a new dialog
            return;
        }
        auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!edit)
            return;
        if (edit->text() != lastText) {  // still changing: wait until it holds still
            lastText = edit->text();
            settled.start();
            return;
        }
        if (!xdotoolDone(keys) || settled.elapsed() < 700)
            return;
        if (lastText != path && rounds >= 2) {
            // Typed twice and still cut by the completer on a loaded server: the path goes in
            // directly, and Return from the keyboard accepts it.
            edit->setText(path);
            return;
        }
        ++rounds;
        keys =
            lastText == path ? xdotool({"key", "Return"}) : xdotool({"key", "ctrl+a", "type", "--delay", "20", path});
        settled.start();
    }

    QString title, path;
    QTimer tick;
    QElapsedTimer clock, settled;
    pid_t keys = 0;
};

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
        20000);
    return found;
}

}  // namespace

TEST(MainWindowFileXvfb, NewOpenAndSaveAsFromTheKeyboard)
{
    mwtest::removePreferences();
    QTemporaryDir dir;
    auto w = mwtest::shownWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get(), 20000));
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get(), 20000));
    w->canvas()->setFocus();

    // Ctrl+N, then Return in the size dialog: the first Return takes the resolution choice in
    // effect (dynamic), the second accepts the offered size.
    bool sizeDialogSeen = false, fieldsSeen = false;
    pid_t keys = 0;
    QTimer::singleShot(0, [&] { xdotool({"key", "ctrl+n"}); });
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* d = dynamic_cast<qtSizeDialog*>(QApplication::activeModalWidget());
        if (!d || !d->isActiveWindow())
            return;
        if (!sizeDialogSeen) {
            sizeDialogSeen = true;
            keys = xdotool({"key", "Return"});
        } else if (!fieldsSeen && d->ratioEdit->isVisible() && xdotoolDone(keys)) {
            // The fields show (the first Return's press took the choice) and that key is
            // released: the second Return goes to them.
            fieldsSeen = true;
            xdotool({"key", "Return"});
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
    giveUp.start(60000);
    EXPECT_TRUE(uitest::waitFor([&] { return w->currentDocument() != nullptr; }, 65000));
    watcher.stop();
    ASSERT_TRUE(sizeDialogSeen);
    EXPECT_TRUE(fieldsSeen);
    ASSERT_NE(w->currentDocument(), nullptr);
    EXPECT_EQ(w->currentDocument()->width, 320);
    EXPECT_FALSE(mwtest::named<QWidget>(w, "newProjectButton")->isVisible());

    // A document file written by the test, opened by typing its path.
    Document written(40, 30);
    const QString file = dir.path() + "/typed.tgf";
    ASSERT_TRUE(filetest::writeDocument(written, file));
    ASSERT_TRUE(uitest::waitFor([&] { return QApplication::activeModalWidget() == nullptr; }));
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get(), 20000));
    FileDialogDriver open("Open file", file);
    xdotool({"key", "ctrl+o"});
    EXPECT_TRUE(uitest::waitFor([&] { return w->currentDocument() && w->currentDocument()->width == 40; }, 65000));
    EXPECT_TRUE(open.seen);
    EXPECT_EQ(QString::fromUtf8(w->documentFiles()->documentPath().c_str()), file);

    // Save as under a new name.
    const QString renamed = dir.path() + "/renamed.tgf";
    ASSERT_TRUE(uitest::waitFor([&] { return QApplication::activeModalWidget() == nullptr; }));
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get(), 20000));
    FileDialogDriver save("Save project", renamed);
    xdotool({"key", "ctrl+shift+s"});
    EXPECT_TRUE(uitest::waitFor([&] { return QFile::exists(renamed); }, 65000));
    EXPECT_TRUE(save.seen);
    EXPECT_TRUE(uitest::waitFor([&] { return QApplication::activeModalWidget() == nullptr; }));
    EXPECT_EQ(QString::fromUtf8(w->documentFiles()->documentPath().c_str()), renamed);
    EXPECT_STREQ(w->documentFiles()->documentName().c_str(), "renamed.tgf");

    w->documentFiles()->closeAllDocuments();
    w->documentFiles()->openDocument(filetest::twPath(renamed), false);
    ASSERT_NE(w->currentDocument(), nullptr);
    EXPECT_EQ(w->currentDocument()->width, 40);
    w.reset();
    mwtest::removePreferences();
}

// Cancel clicked through the X server while a picture is read: the read, held at one of its
// checks until then, stops at the next; the dialog goes and the window keeps its document.
TEST(MainWindowFileXvfb, CancelClickedOnTheServerStopsAnOpen)
{
    mwtest::removePreferences();
    QTemporaryDir dir;
    const QString picture = dir.path() + "/tall.png";
    filetest::writeNoisePng(picture, 64, 800);
    auto w = mwtest::shownWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get(), 20000));
    auto* doc = new Document(32, 24);
    doc->addPixelLayer(false);
    w->controller()->addDocument(doc);
    doc->undoStack.changeCounter = 0;
    const std::string before = opstest::fingerprint(*doc);

    filetest::HeldRead read(5);
    bool clicked = false;
    QPointer<QWidget> shownDialog;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* dialog = w->findChild<QWidget*>(QStringLiteral("progressDialog"));
        auto* cancel = dialog ? dialog->findChild<QWidget*>(QStringLiteral("progressCancel")) : nullptr;
        if (clicked || !read.held || !cancel || !cancel->isVisible() || !QTest::qWaitForWindowExposed(dialog, 0))
            return;
        clicked = true;
        shownDialog = dialog;
        const QPoint at = cancel->mapToGlobal(cancel->rect().center());
        xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"});
    });
    watcher.start(20);
    w->documentFiles()->openDocument(filetest::twPath(picture), false);
    watcher.stop();
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(read.released);
    EXPECT_LE(read.after.load(), 4);
    EXPECT_TRUE(shownDialog.isNull());  // gone, not only hidden
    EXPECT_EQ(w->findChild<QWidget*>(QStringLiteral("progressDialog")), nullptr);
    ASSERT_EQ(w->currentDocument(), doc);
    EXPECT_EQ(opstest::fingerprint(*doc), before);
    EXPECT_TRUE(filetest::recentFiles(w.get()).isEmpty());
    w.reset();
    mwtest::removePreferences();
}
