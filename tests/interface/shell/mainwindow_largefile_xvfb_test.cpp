// The large-file question and the opening that comes before it, as the X server shows them: the
// question's default button (Cancel, which Return presses) is framed in the highlight colour, the
// other is not; and while the images' headers are counted before the question, the "Opening..."
// bar shows the part counted so far, never a full bar.
#include "interface/shell/mainwindow_file_support.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>

#include "document/documentfile_fixture.h"
#include "support/modal_dialog.h"
#include "support/ui_harness.h"

namespace {

// A document the editor saved of twelve layers of 64 x 64: twelve stored images.
constexpr int kImages = 12;

QString writeTwelveLayers(const QTemporaryDir& dir)
{
    Document made(64, 64);
    for (int i = 0; i < kImages; ++i)
        made.insertLayer(new DocumentLayer(new FrameImageDataBitmap(docfile::pixels(64, 64, uint8_t(i + 1))), "L"),
                         std::to_string(i).c_str());
    const QString path = dir.path() + "/twelve.tgf";
    EXPECT_TRUE(filetest::writeDocument(made, path));
    return path;
}

// The window shown, the twelve layers written, and the fixed memory budget with a work budget the
// file passes, so that opening it asks once its images' headers are counted.
class MainWindowLargeFileXvfb : public ::testing::Test {
protected:
    void SetUp() override
    {
        mwtest::removePreferences();
        path = writeTwelveLayers(dir);
        w = mwtest::shownWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get(), 20000));
        setDocumentImageBudget(DOCUMENT_MAX_IMAGE_BYTES, 1);
    }
    void TearDown() override
    {
        setDocumentImageBudget(-1, -1);
        w.reset();
        mwtest::removePreferences();
    }

    QTemporaryDir dir;
    QString path;
    std::unique_ptr<qtMainAppWindow> w;
};

// The widget's pixels as the X server shows them.
QImage shownOnScreen(const QWidget* widget)
{
    const QPoint at = widget->mapToGlobal(QPoint(0, 0));
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, at.x(), at.y(), widget->width(), widget->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The editor's highlight colour (79, 156, 204), give or take the screen's rounding.
bool highlight(QRgb c)
{
    return std::abs(qRed(c) - 79) <= 24 && std::abs(qGreen(c) - 156) <= 24 && std::abs(qBlue(c) - 204) <= 24;
}

int highlightPixels(const QWidget* widget)
{
    const QImage shot = shownOnScreen(widget);
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            n += highlight(shot.pixel(x, y));
    return n;
}

// The share of the bar's middle row in the highlight colour: the part done.
double barShownDone(const QProgressBar* bar)
{
    const QImage shot = shownOnScreen(bar);
    int n = 0;
    for (int x = 0; x < shot.width(); ++x)
        n += highlight(shot.pixel(x, shot.height() / 2));
    return shot.width() > 0 ? double(n) / shot.width() : 0.0;
}

}  // namespace

TEST_F(MainWindowLargeFileXvfb, TheQuestionShowsItsDefaultButton)
{
    const uitest::RealMessageBoxes real(w->messageBoxes());

    bool asked = false;
    int cancelShown = -1, openShown = -1;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (asked || !box || !box->isVisible() || !QTest::qWaitForWindowExposed(box, 0))
            return;
        asked = true;
        QPushButton* cancel = uitest::buttonNamed(box, QStringLiteral("Cancel"));
        QPushButton* open = uitest::buttonNamed(box, QStringLiteral("Open"));
        ASSERT_TRUE(cancel && open);
        EXPECT_TRUE(cancel->isDefault());
        // The screen may lag behind the box: read until the frame shows, or the time is up.
        uitest::waitFor(
            [&] {
                cancelShown = highlightPixels(cancel);
                openShown = highlightPixels(open);
                return cancelShown >= 100;
            },
            20000);
        cancel->click();
    });
    watcher.start(20);
    w->documentFiles()->openDocument(filetest::twPath(path), false);
    watcher.stop();
    ASSERT_TRUE(asked);
    EXPECT_GE(cancelShown, 100);
    EXPECT_EQ(openShown, 0);
    EXPECT_EQ(w->currentDocument(), nullptr);  // Cancel opened nothing
}

TEST_F(MainWindowLargeFileXvfb, TheOpeningBarShowsTheImagesCountedBeforeTheQuestion)
{

    // The read is held with half of the headers counted: the archive and six of twelve, of the
    // archive, the twelve headers and the twelve images to decode.
    constexpr int kSteps = 1 + 2 * kImages, kHeldAt = 1 + kImages / 2;
    std::atomic<bool> held{false}, release{false};
    setCancelCheckHook([&](WorkProgress& progress) {
        if (held || progress.total() != kSteps || progress.done() != kHeldAt)
            return;
        held = true;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!release && !progress.cancelRequested() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    double shownDone = -1.0;
    int value = -1, maximum = -1;
    bool looked = false;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        QProgressDialog* dialog = filetest::progressDialog(w.get());
        auto* bar = dialog ? dialog->findChild<QProgressBar*>() : nullptr;
        if (looked || !held || !bar || !bar->isVisible() || !QTest::qWaitForWindowExposed(dialog, 0))
            return;
        looked = true;  // the wait below turns the event loop, and this timer with it
        uitest::waitFor(
            [&] {
                value = bar->value();
                maximum = bar->maximum();
                shownDone = barShownDone(bar);
                return value == kHeldAt && shownDone > 0.1;
            },
            20000);
        release = true;
    });
    watcher.start(20);
    uitest::ScriptedMessageBoxes boxes(w->messageBoxes(), {0});
    w->documentFiles()->openDocument(filetest::twPath(path), false);
    watcher.stop();
    release = true;
    setCancelCheckHook(nullptr);
    ASSERT_TRUE(held);
    EXPECT_EQ(value, kHeldAt);
    EXPECT_EQ(maximum, kSteps);
    // About 7 of 25 steps shown done: clearly part of the bar, far from all of it.
    EXPECT_GT(shownDone, 0.1);
    EXPECT_LT(shownDone, 0.5);
    ASSERT_EQ(boxes.requests().size(), 1u);
    EXPECT_TRUE(boxes.requests()[0].text.contains("images to decode")) << boxes.requests()[0].text.toStdString();
}
