// Saving, opening and exporting through the window run on a worker while the window's event loop
// turns: the files are those the synchronous path writes, an edit that begins meanwhile waits for
// the work (and is not lost), a close waits for a running save, and a cancelled export leaves
// nothing behind.

#include <gtest/gtest.h>

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QProgressDialog>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "document/documentedit.h"
#include "document/documentfile.h"
#include "document/document_ops_support.h"
#include "document/framerecord.h"
#include "interface/services/backgroundwork.h"
#include "interface/shell/documentfiles.h"
#include "interface/shell/exportoperations.h"
#include "interface/shell/mainwindow_file_support.h"
#include "interface/widgets/messagebox.h"
#include "support/tempdir.h"
#include "support/ui_harness.h"
#include "tarrowind_std_core/data/twarchive.h"
#include "tarrowind_std_core/graphics/colormanager.h"

namespace {

// Waits on the worker until pred holds; false after a generous deadline (a loaded machine).
bool workerWaitsFor(const std::function<bool()>& pred)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The hook of every work while it lives: records the thread, then holds the worker until the
// window's thread has turned its event loop (a zero timer started before the work fired).
class TurnedLoop {
public:
    TurnedLoop()
    {
        setBackgroundWorkHook([this](WorkProgress&) {
            ++works;
            thread = std::this_thread::get_id();
            turned = workerWaitsFor([this] { return fired.load(); });
        });
    }
    ~TurnedLoop() { setBackgroundWorkHook(nullptr); }
    // Call before each work: the timer can only fire inside it.
    void arm()
    {
        fired = false;
        QTimer::singleShot(0, [this] { fired = true; });
    }

    std::atomic<bool> fired{false};
    std::atomic<int> works{0};
    std::thread::id thread;
    bool turned = false;
};

struct InlineWork {
    InlineWork() { setBackgroundWorkInline(true); }
    ~InlineWork() { setBackgroundWorkInline(false); }
};

std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class BackgroundWork : public filetest::CleanPreferences {
protected:
    void SetUp() override
    {
        CleanPreferences::SetUp();
        win = std::make_unique<mwtest::Window>();
        doc = win->addDocument(64, 48, mwtest::populateSavable);
        doc->undoStack.changeCounter = 1;
        w()->setColorManagementScheme(0);
        previousHook = w()->messageBoxes().setHook([this](const MessageBoxRequest& r) {
            boxes.push_back(r.text.toStdString());
            return 0;
        });
    }
    void TearDown() override
    {
        w()->messageBoxes().setHook(previousHook);
        win.reset();
        CleanPreferences::TearDown();
    }
    qtMainAppWindow* w() { return win->w.get(); }

    std::unique_ptr<mwtest::Window> win;
    Document* doc = nullptr;
    TestTempDir dir;
    std::vector<std::string> boxes;
    MessageBoxHook previousHook;
    uitest::DisplayProfilePin pin{srgbProfileBytes()};
};

}  // namespace

// A save and an open run off the window's thread with its event loop turning, and write what
// the synchronous path writes, byte for byte; the opened document is the saved one.
TEST_F(BackgroundWork, SaveAndOpenRunOnAWorkerAndMatchTheSynchronousPath)
{
    const std::string reference = dir.file("inline.tgf");
    {
        InlineWork sync;
        ASSERT_TRUE(w()->documentFiles()->saveDocument(reference.c_str(), false));
    }
    doc->undoStack.changeCounter = 1;
    const std::string threaded = dir.file("threaded.tgf");
    TurnedLoop loop;
    loop.arm();
    ASSERT_TRUE(w()->documentFiles()->saveDocument(threaded.c_str(), false));
    EXPECT_EQ(loop.works, 1);
    EXPECT_TRUE(loop.turned);
    EXPECT_NE(loop.thread, std::this_thread::get_id());
    EXPECT_EQ(readFileBytes(threaded), readFileBytes(reference));
    EXPECT_EQ(doc->undoStack.changeCounter, 0);
    EXPECT_STREQ(w()->documentFiles()->documentPath().c_str(), threaded.c_str());

    const std::string before = opstest::content(*doc);
    loop.arm();
    w()->documentFiles()->openDocument(threaded.c_str(), false);
    EXPECT_EQ(loop.works, 2);
    EXPECT_TRUE(loop.turned);
    ASSERT_NE(w()->currentDocument(), nullptr);
    EXPECT_EQ(opstest::content(*w()->currentDocument()), before);
    EXPECT_TRUE(boxes.empty());
}

// Every kind of export runs off the window's thread with its loop turning and writes the bytes
// of the synchronous path.
TEST_F(BackgroundWork, ExportsRunOnAWorkerAndMatchTheSynchronousPath)
{
    struct Case {
        int row;
        const char* ext;
    } cases[] = {{0, "png"}, {3, "tiff"}, {5, "jpg"}, {6, "gif"}, {8, "mp4"}};
    const ExportChoices twoLoops{1.0f, 2};
    for (const Case& c : cases) {
        const std::string reference = dir.file(std::string("inline.") + c.ext);
        {
            InlineWork sync;
            ASSERT_TRUE(w()->exportOperations()->writeExport(c.row, 40, 30, false, reference.c_str(), twoLoops))
                << c.ext;
        }
        const std::string threaded = dir.file(std::string("threaded.") + c.ext);
        TurnedLoop loop;
        loop.arm();
        ASSERT_TRUE(w()->exportOperations()->writeExport(c.row, 40, 30, false, threaded.c_str(), twoLoops)) << c.ext;
        EXPECT_TRUE(loop.turned) << c.ext;
        EXPECT_NE(loop.thread, std::this_thread::get_id()) << c.ext;
        const std::string a = readFileBytes(threaded), b = readFileBytes(reference);
        EXPECT_FALSE(a.empty()) << c.ext;
        EXPECT_TRUE(a == b) << c.ext;
    }
    EXPECT_TRUE(boxes.empty());
}

// An edit that begins while the document is being saved waits for the save: the file holds the
// document as it was when the save began, the edit then happens, and the document stays unsaved.
TEST_F(BackgroundWork, AnEditDuringASaveWaitsAndIsKept)
{
    const std::string path = dir.file("art.tgf");
    const int frames = doc->frameCount;
    TurnedLoop loop;
    bool fileWholeWhenEditRan = false;
    QTimer::singleShot(0, [&] {
        loop.fired = true;             // lets the worker write
        DocumentEdit edit(doc, true);  // waits at the reader gate until the write is done
        Document written(8, 8);
        const TestTempDir unpack;
        fileWholeWhenEditRan =
            loadDocument(written, unpack.path(), path) == DOCUMENT_LOAD_OK && written.frameCount == frames;
        doc->setFrameCount(frames + 2, true);
    });
    ASSERT_TRUE(w()->documentFiles()->saveDocument(path.c_str(), false));
    EXPECT_TRUE(fileWholeWhenEditRan);
    EXPECT_EQ(doc->frameCount, frames + 2);
    EXPECT_NE(doc->undoStack.changeCounter, 0);  // the edit is not in the file
    Document reread(8, 8);
    const TestTempDir unpack;
    ASSERT_EQ(loadDocument(reread, unpack.path(), path), DOCUMENT_LOAD_OK);
    EXPECT_EQ(reread.frameCount, frames);
}

// Closing the window while a save runs waits for the save: the close is asked again once it has
// ended, and the file is whole.
TEST_F(BackgroundWork, ClosingDuringASaveWaitsForIt)
{
    const std::string path = dir.file("closing.tgf");
    TurnedLoop loop;
    bool stayedOpen = false;
    QTimer::singleShot(0, [&] {
        w()->close();
        stayedOpen = w()->isVisible();
        loop.fired = true;
    });
    ASSERT_TRUE(w()->documentFiles()->saveDocument(path.c_str(), false));
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(uitest::waitFor([&] { return !w()->isVisible(); }));
    Document reread(8, 8);
    const TestTempDir unpack;
    EXPECT_EQ(loadDocument(reread, unpack.path(), path), DOCUMENT_LOAD_OK);
    EXPECT_TRUE(boxes.empty());  // saved: no question on close
}

// A cancelled export writes nothing: an existing file keeps its bytes, no temporary is left, and
// no message is shown.
TEST_F(BackgroundWork, ACancelledExportLeavesTheOldFile)
{
    setBackgroundWorkHook([](WorkProgress& progress) { progress.requestCancel(); });
    for (const char* ext : {"png", "gif", "mp4"}) {
        const TestTempDir folder;
        const std::string path = folder.file(std::string("walk.") + ext);
        writeFileBytes(path, "old bytes");
        const int row = std::string(ext) == "png" ? 1 : std::string(ext) == "gif" ? 6 : 8;
        EXPECT_FALSE(w()->exportOperations()->writeExport(row, 40, 30, false, path.c_str())) << ext;
        EXPECT_EQ(readFileBytes(path), "old bytes") << ext;
        EXPECT_EQ(filesIn(folder.path()), std::vector<std::string>{std::string("walk.") + ext}) << ext;
    }
    setBackgroundWorkHook(nullptr);
    EXPECT_TRUE(boxes.empty());
}

// Work past half a second shows a window-modal progress dialog titled with what it does: with a
// cancel button for an export and an open, without one for a save (which cannot stop half-way
// without damage).
TEST_F(BackgroundWork, LongWorkShowsAModalProgressDialog)
{
    enum Work { Save, Export, Open };
    const struct {
        Work work;
        const char* title;
        const char* label;
    } cases[] = {{Save, "Saving...", "Saving slow.tgf"},
                 {Export, "Exporting...", "Exporting slow.gif"},
                 {Open, "Opening...", "Opening slow.tgf"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        std::atomic<bool> shown{false};
        bool modal = false, cancelButton = true;
        QString title, label;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = w()->findChild<QProgressDialog*>(QStringLiteral("progressDialog"));
            if (!dialog || !dialog->isVisible() || shown)
                return;
            modal = dialog->windowModality() == Qt::WindowModal;
            cancelButton = !dialog->findChildren<QPushButton*>().isEmpty();
            title = dialog->windowTitle();
            label = dialog->labelText();
            shown = true;
        });
        poll.start(5);
        setBackgroundWorkHook([&](WorkProgress&) { workerWaitsFor([&] { return shown.load(); }); });
        switch (c.work) {
        case Save: ASSERT_TRUE(w()->documentFiles()->saveDocument(dir.file("slow.tgf").c_str(), false)); break;
        case Export:
            ASSERT_TRUE(w()->exportOperations()->writeExport(6, 40, 30, false, dir.file("slow.gif").c_str()));
            break;
        case Open: w()->documentFiles()->openDocument(dir.file("slow.tgf").c_str(), false); break;
        }
        setBackgroundWorkHook(nullptr);
        EXPECT_TRUE(shown);
        EXPECT_TRUE(modal);
        EXPECT_EQ(cancelButton, c.work != Save);
        EXPECT_EQ(title.toStdString(), c.title);
        EXPECT_EQ(label.toStdString(), c.label);
        EXPECT_EQ(w()->findChild<QProgressDialog*>(QStringLiteral("progressDialog")), nullptr);
    }
    EXPECT_TRUE(boxes.empty());
}

// Escape and the window's close button cancel work that can stop, as its Cancel button does, and
// leave the dialog of work that cannot (a save) shown: hiding it would leave the window waiting
// with nothing on screen.
TEST_F(BackgroundWork, EscapeAndCloseCancelOnlyWorkThatCanStop)
{
    for (bool cancellable : {true, false})
        for (bool escape : {true, false}) {
            SCOPED_TRACE(std::string(cancellable ? "cancellable " : "") + (escape ? "Escape" : "close"));
            BackgroundWorkOptions options;
            options.label = QStringLiteral("Waiting");
            options.cancellable = cancellable;
            std::atomic<bool> asked{false}, answered{false};
            bool stillShown = false;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                auto* dialog = w()->findChild<QProgressDialog*>(QStringLiteral("progressDialog"));
                if (asked || !dialog || !dialog->isVisible())
                    return;
                asked = true;
                if (escape)
                    QTest::keyClick(dialog, Qt::Key_Escape);
                else
                    dialog->close();
                QApplication::processEvents();
                stillShown = dialog->isVisible();
                answered = true;
            });
            poll.start(5);
            bool sawCancel = false;
            const bool finished = runBackgroundWork(w(), options, [&](WorkProgress& progress) {
                workerWaitsFor([&] { return answered.load(); });
                sawCancel = progress.cancelRequested();
            });
            EXPECT_TRUE(answered);
            EXPECT_EQ(sawCancel, cancellable);
            EXPECT_EQ(finished, !cancellable);
            EXPECT_EQ(stillShown, !cancellable);
        }
}

namespace {

// The values a shown progress dialog's bar takes, in order, and its range, recorded on the
// window's thread; `connected` is set once the dialog is shown and watched.
class DialogBarWatch {
public:
    explicit DialogBarWatch(QWidget* window)
    {
        QObject::connect(&poll, &QTimer::timeout, [this, window] {
            auto* dialog = window->findChild<QProgressDialog*>(QStringLiteral("progressDialog"));
            if (connected || !dialog || !dialog->isVisible())
                return;
            auto* bar = dialog->findChild<QProgressBar*>();
            if (!bar)
                return;
            QObject::connect(bar, &QProgressBar::valueChanged, [this, bar](int value) {
                values.push_back(value);
                maximum = bar->maximum();
                last = value;
            });
            connected = true;
        });
        poll.start(5);
    }

    QTimer poll;
    std::atomic<bool> connected{false};
    std::atomic<int> last{-1};
    std::vector<int> values;
    int maximum = -1;
};

int storedImages(const std::string& documentPath)
{
    const TestTempDir unpacked;
    EXPECT_TRUE(unpackFolderArchive(documentPath, unpacked.path()));
    int images = 0;
    for (const std::string& name : filesIn(unpacked.path()))
        images += name.size() > 5 && name.compare(name.size() - 5, 5, ".cbiz") == 0;
    return images;
}

}  // namespace

// What the work reports reaches the shown dialog in order, each value once, up to the total.
TEST_F(BackgroundWork, ProgressReachesTheDialogInOrder)
{
    constexpr int kSteps = 5;
    DialogBarWatch watch(w());
    BackgroundWorkOptions options;
    options.label = QStringLiteral("Counting");
    bool allSeen = true;
    runBackgroundWork(w(), options, [&](WorkProgress& progress) {
        allSeen = workerWaitsFor([&] { return watch.connected.load(); });
        progress.setTotal(kSteps);
        for (int i = 1; i <= kSteps && allSeen; ++i) {
            progress.advance();
            allSeen = workerWaitsFor([&] { return watch.last.load() == i; });
        }
    });
    EXPECT_TRUE(allSeen);
    EXPECT_EQ(watch.values, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(watch.maximum, kSteps);
}

// A save and an open measure their dialog in the document file's steps (its images and the
// archive; an open counts each image's headers before the images): the bar only moves forward
// and ends full, and the file is the synchronous path's.
TEST_F(BackgroundWork, SaveAndOpenShowTheirStepsUpToTheTotal)
{
    const std::string reference = dir.file("inline.tgf");
    {
        InlineWork sync;
        ASSERT_TRUE(w()->documentFiles()->saveDocument(reference.c_str(), false));
    }
    const int images = storedImages(reference);
    ASSERT_GT(images, 1);
    const std::string path = dir.file("measured.tgf");
    for (bool save : {true, false}) {
        DialogBarWatch watch(w());
        setBackgroundWorkHook([&](WorkProgress&) { workerWaitsFor([&] { return watch.connected.load(); }); });
        if (save)
            ASSERT_TRUE(w()->documentFiles()->saveDocument(path.c_str(), false));
        else
            w()->documentFiles()->openDocument(path.c_str(), false);
        setBackgroundWorkHook(nullptr);
        ASSERT_TRUE(watch.connected) << save;
        ASSERT_FALSE(watch.values.empty()) << save;
        const int steps = save ? images + 1 : 2 * images + 1;
        EXPECT_TRUE(std::is_sorted(watch.values.begin(), watch.values.end())) << save;
        EXPECT_EQ(watch.values.back(), steps) << save;
        EXPECT_EQ(watch.maximum, steps) << save;
    }
    EXPECT_EQ(readFileBytes(path), readFileBytes(reference));
    EXPECT_TRUE(boxes.empty());
}
