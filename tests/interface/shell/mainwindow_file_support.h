#pragma once
// Shared by the save, open, project, window-event, preset and palette tests: scripted file
// dialogs, a scripted size dialog, fixtures written by ImageMagick, and small document helpers.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "document/document.h"
#include "document/documentfile.h"
#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "interface/dialogs/sizedialog.h"
#include "interface/shell/mainwindow_fixture.h"
#include "interface/shell/mainwindow_support.h"
#include "interface/services/backgroundwork.h"
#include "interface/services/tempfolders.h"
#include "interface/widgets/qtimagebutton.h"
#include "support/tool_process.h"
#include "tarrowind_std_core/qt/qtfiledialogs.h"

namespace filetest {

// A test that starts and ends without stored preferences.
class CleanPreferences : public ::testing::Test {
protected:
    void SetUp() override { mwtest::removePreferences(); }
    void TearDown() override { mwtest::removePreferences(); }
};

// The same, with a temporary folder of the test's own for the files it writes.
class CleanFolder : public CleanPreferences {
protected:
    void SetUp() override
    {
        CleanPreferences::SetUp();
        ASSERT_TRUE(dir.isValid());
    }
    QString path(const QString& name) const { return dir.path() + "/" + name; }

    QTemporaryDir dir;
};

// Every file dialog pops the next scripted path ("" cancels) and is recorded; a dialog without a
// script cancels, and with `strict` also fails the test.
class FileDialogs {
public:
    explicit FileDialogs(std::vector<QString> scripted = {}, bool strict = false)
        : answers(scripted.begin(), scripted.end())
    {
        previous_ = setFileDialogAnswerHook([this, strict](const FileDialogRequest& r) {
            requests.push_back(r);
            if (answers.empty()) {
                if (strict)
                    ADD_FAILURE() << "unexpected file dialog " << r.caption.toStdString();
                return QString();
            }
            const QString a = answers.front();
            answers.pop_front();
            return a;
        });
    }
    ~FileDialogs() { setFileDialogAnswerHook(previous_); }
    void answer(const QString& path) { answers.push_back(path); }
    std::deque<QString> answers;
    std::vector<FileDialogRequest> requests;

private:
    FileDialogAnswerHook previous_;
};

// File dialogs that fail the test when one opens without a scripted answer.
struct QueuedDialogs : FileDialogs {
    QueuedDialogs() : FileDialogs({}, true) {}
};

// Answers the next size dialogs: each entry sets the fields it names (empty leaves them) and
// accepts, or rejects. What each dialog offered is recorded.
struct SizeAnswer {
    QString width, height, ratio;
    bool accept = true;
};
struct SizeOffer {
    QString width, height, ratio;
    int mode = -1;
};
class SizeDialogs {
public:
    explicit SizeDialogs(std::vector<SizeAnswer> answers) : answers_(answers.begin(), answers.end())
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }
    std::vector<SizeOffer> offers;

private:
    void poll()
    {
        auto* d = dynamic_cast<qtSizeDialog*>(QApplication::activeModalWidget());
        if (!d || !d->isVisible())
            return;
        offers.push_back(
            {d->widthEdit->text(), d->heightEdit->text(), d->ratioEdit ? d->ratioEdit->text() : QString(), d->mode});
        if (answers_.empty()) {
            d->reject();
            return;
        }
        const SizeAnswer a = answers_.front();
        answers_.pop_front();
        if (!a.accept) {
            d->reject();
            return;
        }
        // The fields take exactly the scripted values (the dialog's own corrections as the user
        // types are its tests' business).
        for (QLineEdit* e : {d->widthEdit, d->heightEdit, d->ratioEdit})
            if (e)
                e->blockSignals(true);
        if (!a.width.isEmpty())
            d->widthEdit->setText(a.width);
        if (!a.height.isEmpty())
            d->heightEdit->setText(a.height);
        if (!a.ratio.isEmpty() && d->ratioEdit)
            d->ratioEdit->setText(a.ratio);
        for (QLineEdit* e : {d->widthEdit, d->heightEdit, d->ratioEdit})
            if (e)
                e->blockSignals(false);
        d->accept();
    }
    std::deque<SizeAnswer> answers_;
    QTimer timer_;
};

// Holds a read at its holdAt-th cancellation check, and every later one, on the reading threads
// until the user has cancelled; counts the checks begun after that. A reader that stops at its
// next check makes almost none, one that reads on makes one per step it still reads.
class HeldRead {
public:
    explicit HeldRead(int holdAt)
    {
        setCancelCheckHook([this, holdAt](WorkProgress& progress) {
            if (progress.cancelRequested()) {
                ++after;
                return;
            }
            if (++checks < holdAt)
                return;
            held = true;
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!progress.cancelRequested() && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            released = progress.cancelRequested();
        });
    }
    ~HeldRead() { setCancelCheckHook(nullptr); }
    HeldRead(const HeldRead&) = delete;
    HeldRead& operator=(const HeldRead&) = delete;

    std::atomic<int> checks{0};
    std::atomic<int> after{0};
    std::atomic<bool> held{false};
    std::atomic<bool> released{false};
};

inline QProgressDialog* progressDialog(QWidget* window)
{
    return window->findChild<QProgressDialog*>(QStringLiteral("progressDialog"));
}

// Once the read is held and the progress dialog shows, cancels it as the user would: a click on
// its Cancel button, or Escape. A modal dialog that is not the progress dialog (a read that was
// not stopped asking its next question) is rejected, so the test fails instead of waiting.
class CancelWhenShown {
public:
    CancelWhenShown(QWidget* window, const HeldRead& read, bool escape)
    {
        QObject::connect(&poll_, &QTimer::timeout, [this, window, &read, escape] {
            if (auto* other = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                if (other->objectName() != QStringLiteral("progressDialog") && other->isVisible()) {
                    strayDialog = true;
                    other->reject();
                    return;
                }
            QProgressDialog* dialog = progressDialog(window);
            if (done || !read.held || !dialog || !dialog->isVisible())
                return;
            auto* cancel = dialog->findChild<QPushButton*>(QStringLiteral("progressCancel"));
            if (!cancel || !cancel->isVisible())
                return;
            done = true;
            if (escape)
                QTest::keyClick(dialog, Qt::Key_Escape);
            else
                QTest::mouseClick(cancel, Qt::LeftButton);
        });
        poll_.start(5);
    }

    bool done = false;
    bool strayDialog = false;

private:
    QTimer poll_;
};

// A PNG of noise that no codec shrinks much (tall ones make a read take many steps).
inline void writeNoisePng(const QString& path, int width, int height)
{
    QImage noise(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            noise.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (y * 91 + x) % 256, (x * y) % 256));
    ASSERT_TRUE(noise.save(path, "PNG"));
}

// Runs ImageMagick's convert (an independent writer of the image fixtures).
inline void convert(const QStringList& args)
{
    const ToolRun run = runTool(QStringLiteral("convert"), args);
    ASSERT_TRUE(run.ok()) << args.join(' ').toStdString() << ": " << run.describe();
}

inline TWString twPath(const QString& s)
{
    return TWString(s.toUtf8().constData());
}

inline QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The first pixel layer's image at a frame.
inline IntImage* layerImage(DocumentLayer* layer, int frame = 0)
{
    auto* bitmap = dynamic_cast<FrameImageDataBitmap*>(layer->imageAt(frame));
    return bitmap ? bitmap->image : nullptr;
}

// Writes doc to path through a temporary folder of the program's own.
inline bool writeDocument(Document& doc, const QString& path)
{
    TempFolders folders;
    const TWString temp = folders.makeTempDirectory();
    const bool ok = writeDocumentFile(doc, temp.c_str(), path.toUtf8().constData(), false);
    folders.removeDirectoryRecursively(temp);
    return ok;
}

inline QStringList recentFiles(qtMainAppWindow* w)
{
    const TWArray<TWString> list = w->preferences().getStringArray("RecentLoadedFiles", TWArray<TWString>());
    QStringList out;
    for (int i = 0; i < list.count(); ++i)
        out << QString::fromUtf8(list.at(i)->c_str());
    return out;
}

}  // namespace filetest
