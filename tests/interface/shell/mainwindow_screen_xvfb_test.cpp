// What the X server shows of the canvas after each change that brings, replaces, resizes or
// removes the document. The screen is read back from the server (GetImage of the root window):
// a grab of the widget would paint the whole widget afresh and hide a part the window never
// asked to repaint. Two things are compared:
// - the canvas's whole area on screen against a full repaint of the canvas as it stands now
//   (QWidget::render into an image): a missing repaint leaves the screen behind;
// - every cell of the document on screen against a fresh composition of the document, run
//   through the canvas's own colour conversion; a cell fully transparent in the composition
//   shows the canvas's background, read at its top-left corner.
// Each check waits (on the event loop) until the screen holds it or a deadline passes.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QWindow>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "document/document.h"
#include "document/documentedit.h"
#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "document/layertree.h"
#include "interface/controller/documentcontroller.h"
#include "interface/canvas/canvaswindow.h"
#include "interface/shell/documentfiles.h"
#include "interface/shell/mainwindow_file_support.h"
#include "support/ui_harness.h"

using filetest::FileDialogs;
using filetest::SizeAnswer;
using filetest::SizeDialogs;

namespace {

// A connection of its own to the X server the window is shown on.
class Screen {
public:
    Screen() : c_(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(c_))
            return;
        const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        if (!s)
            return;
        root_ = s->root;
        width_ = s->width_in_pixels;
        height_ = s->height_in_pixels;
        depth_ = s->root_depth;
    }
    ~Screen() { xcb_disconnect(c_); }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    bool ok() const { return root_ != 0 && depth_ == 24; }

    // The pointer to the screen's bottom-right corner, away from the window (hover marks are
    // not what is compared here).
    void movePointerAway()
    {
        xcb_warp_pointer(c_, XCB_NONE, root_, 0, 0, 0, 0, int16_t(width_ - 1), int16_t(height_ - 1));
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));  // a round trip
    }

    // The rectangle of the root window (RGB32); null when the server refused it.
    QImage read(const QRect& r)
    {
        xcb_get_image_reply_t* reply =
            xcb_get_image_reply(c_,
                                xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, int16_t(r.x()), int16_t(r.y()),
                                              uint16_t(r.width()), uint16_t(r.height()), ~0u),
                                nullptr);
        if (!reply)
            return QImage();
        QImage out(r.size(), QImage::Format_RGB32);
        const uint8_t* data = xcb_get_image_data(reply);
        const int length = xcb_get_image_data_length(reply);
        const int stride = r.height() > 0 ? length / r.height() : 0;
        if (stride >= r.width() * 4) {
            // Depth 24 in 32-bit units, blue first: the layout of RGB32 on this machine.
            for (int y = 0; y < r.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
                std::memcpy(line, data + size_t(y) * size_t(stride), size_t(r.width()) * 4);
                for (int x = 0; x < r.width(); ++x)
                    line[x] |= 0xff000000u;
            }
        } else {
            out = QImage();
        }
        std::free(reply);
        return out;
    }

private:
    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
    int width_ = 0, height_ = 0, depth_ = 0;
};

std::string rgbText(QRgb c)
{
    std::ostringstream s;
    s << "(" << qRed(c) << ", " << qGreen(c) << ", " << qBlue(c) << ")";
    return s.str();
}

// Empty when the screen shows the canvas as a full repaint would and every cell of its document
// as a fresh composition gives it; else what differs first.
std::string screenMismatch(qtCanvasWindow* canvas, Screen& screen, int* cellsCompared)
{
    const QRect global(canvas->mapToGlobal(QPoint(0, 0)), canvas->size());
    const QImage shown = screen.read(global);
    if (shown.isNull())
        return "the screen could not be read";

    QImage repaint(canvas->size(), QImage::Format_RGB32);
    canvas->render(&repaint);
    int differing = 0;
    QPoint first;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if ((shown.pixel(x, y) & 0xffffffu) != (repaint.pixel(x, y) & 0xffffffu) && differing++ == 0)
                first = QPoint(x, y);
    if (differing > 0) {
        std::ostringstream s;
        s << differing << " canvas pixels on screen differ from a full repaint, the first at (" << first.x() << ", "
          << first.y() << "): " << rgbText(shown.pixel(first)) << " instead of " << rgbText(repaint.pixel(first));
        return s.str();
    }

    Document* doc = canvas->currentDocument();
    if (!doc)
        return std::string();
    const int cw = doc->pixelize ? std::max(1, doc->pixWidth) : std::max(1, doc->width);
    const int ch = doc->pixelize ? std::max(1, doc->pixHeight) : std::max(1, doc->height);
    IntImage frame(cw, ch, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    frame.fill(ColorRGBAd{0.0, 0.0, 0.0, 0.0}, false);
    doc->renderFrame(&frame, false, FrameTime{doc->currentFrame, float(doc->currentFrame) / doc->framesPerSecond},
                     &doc->master);
    IntImage opaque = frame;  // the display conversion leaves alpha alone
    if (canvas->colorManager.profileType != COLOR_PROFILE_NONE)
        opaque.applyColorTransform(canvas->colorManager);
    const QRgb background = shown.pixel(1, 1);
    const CanvasRect r = canvas->view.displayedCanvasRect();
    const double cell = double(r.w) / double(cw);
    if (cell < 6.0)
        return "cells of " + std::to_string(cell) + " screen pixels are too small to compare";
    for (int cy = 0; cy < ch; ++cy)
        for (int cx = 0; cx < cw; ++cx) {
            uint8_t composed[4], display[4];
            frame.getPixel8(cx, cy, composed);
            opaque.getPixel8(cx, cy, display);
            if (composed[3] != 0 && composed[3] != 255)
                continue;  // blended with the background by the painter: not compared
            const int px = int(std::floor(double(r.x) + (cx + 0.5) * cell));
            const int py = int(std::floor(double(r.y) + (cy + 0.5) * cell));
            if (px < 0 || py < 0 || px >= shown.width() || py >= shown.height())
                return "cell (" + std::to_string(cx) + ", " + std::to_string(cy) + ") lies outside the canvas";
            const QRgb expected = composed[3] == 0 ? background : qRgb(display[0], display[1], display[2]);
            const QRgb seen = shown.pixel(px, py);
            if ((seen & 0xffffffu) != (expected & 0xffffffu)) {
                std::ostringstream s;
                s << "cell (" << cx << ", " << cy << ") of " << cw << " x " << ch << " shows " << rgbText(seen)
                  << " at (" << px << ", " << py << ") instead of " << rgbText(expected);
                return s.str();
            }
            ++*cellsCompared;
        }
    return std::string();
}

class MainWindowScreenXvfb : public filetest::CleanPreferences {
protected:
    void SetUp() override
    {
        filetest::CleanPreferences::SetUp();
        ASSERT_TRUE(screen.ok()) << "no X server of depth 24";
        screen.movePointerAway();
        window = mwtest::shownWindow();
        ASSERT_TRUE(uitest::waitFor([&] { return window->isVisible() && window->windowHandle()->isExposed(); }));
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override
    {
        window.reset();
        filetest::CleanPreferences::TearDown();
    }

    // Waits until the screen shows the canvas as it should; the last mismatch otherwise.
    void expectScreenShowsDocument(const std::string& step, int minimumCells)
    {
        std::string mismatch;
        int cells = 0;
        const bool shown = uitest::waitFor(
            [&] {
                cells = 0;
                mismatch = screenMismatch(window->canvas(), screen, &cells);
                return mismatch.empty();
            },
            10000);
        EXPECT_TRUE(shown) << "after " << step << ": " << mismatch;
        EXPECT_GE(cells, minimumCells) << "after " << step;
    }

    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    Screen screen;
    std::unique_ptr<qtMainAppWindow> window;
    QTemporaryDir dir;
};

// A 40 x 24 document, pixelized to 20 x 12, of two frames: an opaque backdrop and, above it, a
// layer whose image key at frame 1 holds a block elsewhere.
void writeTwoFrameDocument(const QString& file)
{
    IntImage back(40, 24, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    back.fill(ColorRGBAd{0.15, 0.35, 0.55, 1.0}, false);
    Document doc(back, "Back");
    doc.pixWidth = 20;
    doc.pixHeight = 12;
    IntImage first(40, 24, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    first.fill(ColorRGBAd{0.0, 0.0, 0.0, 0.0}, false);
    IntImage second = first;
    for (int y = 4; y < 12; ++y)
        for (int x = 4; x < 16; ++x) {
            const uint8_t warm[4] = {230, 120, 20, 255};
            first.setPixel8(x, y, warm);
            const uint8_t cool[4] = {40, 200, 90, 255};
            second.setPixel8(x + 20, y + 10, cool);
        }
    auto* spot = new DocumentLayer(new FrameImageDataBitmap(first), "Spot");
    doc.frameCount = 2;
    fitLayerFrames(&doc.master, 2);
    spot->insertFrame(-1);
    spot->frames.at(1)->keyImage = true;
    spot->frames.at(1)->image = new FrameImageDataBitmap(second);
    spot->normalizeFrames(false);
    doc.insertLayer(spot, "");
    ASSERT_TRUE(filetest::writeDocument(doc, file));
}

}  // namespace

// New project, an opened picture, an opened document with a frame step, an import, a resize,
// undo and redo of each, and the last document closed: after each the canvas on screen is the
// document as composed (or, once it is closed, the empty canvas).
TEST_F(MainWindowScreenXvfb, TheCanvasShowsWhatWasJustMadeOrOpened)
{
    qtMainAppWindow* w = window.get();
    const auto undoRedo = [&](const std::string& step, int cells) {
        w->runCommand(CommandId::Undo);
        expectScreenShowsDocument("undo of " + step, cells);
        w->runCommand(CommandId::Redo);
        expectScreenShowsDocument("redo of " + step, cells);
    };

    {
        SizeDialogs sizes({SizeAnswer{"16", "12", "10", true}});
        w->runCommand(CommandId::NewProject);
    }
    ASSERT_NE(w->currentDocument(), nullptr);
    ASSERT_EQ(w->currentDocument()->width, 160);
    expectScreenShowsDocument("New project", 16 * 12);
    undoRedo("nothing after New project", 16 * 12);

    // ImageMagick writes the picture: three opaque blocks.
    const QString png = path("blocks.png");
    filetest::convert({"-size", "24x16", "xc:#c03020", "-fill", "#2050d0", "-draw", "rectangle 0,0 11,7", "-fill",
                       "#30b040", "-draw", "rectangle 12,8 23,15", "PNG24:" + png});
    {
        FileDialogs dialogs({png});
        w->runCommand(CommandId::Open);
    }
    ASSERT_NE(w->currentDocument(), nullptr);
    ASSERT_EQ(w->currentDocument()->width, 24);
    expectScreenShowsDocument("open of a PNG", 24 * 16);
    undoRedo("nothing after the open of a PNG", 24 * 16);

    const QString tgf = path("frames.tgf");
    writeTwoFrameDocument(tgf);
    {
        FileDialogs dialogs({tgf});
        w->runCommand(CommandId::Open);
    }
    ASSERT_NE(w->currentDocument(), nullptr);
    ASSERT_EQ(w->currentDocument()->width, 40);
    expectScreenShowsDocument("open of a .tgf", 20 * 12);
    w->runCommand(CommandId::NextFrame);
    ASSERT_EQ(w->currentDocument()->currentFrame, 1);
    expectScreenShowsDocument("a step to frame 2", 20 * 12);

    const QString small = path("small.png");
    filetest::convert({"-size", "8x6", "xc:#f0e040", "PNG24:" + small});
    {
        FileDialogs dialogs({small});
        w->runCommand(CommandId::ImportImage);
    }
    ASSERT_EQ(w->currentDocument()->master.children.count(), 3);
    expectScreenShowsDocument("import of a PNG", 20 * 12);
    undoRedo("the import", 20 * 12);

    {
        // 30 x 8 cells at ratio 2: 60 x 16 pixels, a view of another shape.
        SizeDialogs sizes({SizeAnswer{"30", "8", "2", true}});
        w->runCommand(CommandId::ResizeProject);
    }
    ASSERT_EQ(w->currentDocument()->width, 60);
    expectScreenShowsDocument("resize project", 30 * 8);
    w->runCommand(CommandId::Undo);
    ASSERT_EQ(w->currentDocument()->width, 40);
    expectScreenShowsDocument("undo of resize project", 20 * 12);
    w->runCommand(CommandId::Redo);
    ASSERT_EQ(w->currentDocument()->width, 60);
    expectScreenShowsDocument("redo of resize project", 30 * 8);

    // The last document closed: the canvas is empty again.
    const CanvasRect shownBefore = w->canvas()->view.displayedCanvasRect();
    w->documentFiles()->closeAllDocuments();
    ASSERT_EQ(w->currentDocument(), nullptr);
    expectScreenShowsDocument("closing the last document", 0);
    qtCanvasWindow* canvas = w->canvas();
    const QImage after = screen.read(QRect(canvas->mapToGlobal(QPoint(0, 0)), canvas->size()));
    ASSERT_FALSE(after.isNull());
    const QRgb background = after.pixel(1, 1);
    int left = 0;
    for (int y = int(shownBefore.y) + 2; y < int(shownBefore.y + shownBefore.h) - 2; ++y)
        for (int x = int(shownBefore.x) + 2; x < int(shownBefore.x + shownBefore.w) - 2; ++x)
            if (after.valid(x, y) && after.pixel(x, y) != background)
                ++left;
    EXPECT_EQ(left, 0) << "pixels of the closed document are still on screen";
}

// Whatever order the controller's listeners run in, and whatever they paint on the way, the
// canvas ends on screen as a full repaint shows it: listeners before and after the canvas paint
// the window at once (as a panel's slider does) on every announcement, while the canvas takes a
// document, a new size, an undo and the document's closing.
TEST(CanvasScreenXvfb, ListenersInEitherOrderLeaveTheCanvasWhole)
{
    Screen screen;
    ASSERT_TRUE(screen.ok()) << "no X server of depth 24";
    screen.movePointerAway();
    DocumentController controller{std::make_unique<DocumentList>()};
    std::unique_ptr<qtCanvasWindow> canvas;
    const auto paintNow = [&] {
        if (canvas)
            canvas->repaint();
    };
    const auto listen = [&] {
        QObject::connect(&controller, &DocumentController::currentDocumentChanged, paintNow);
        QObject::connect(&controller, &DocumentController::changed, paintNow);
        QObject::connect(&controller, &DocumentController::historyStepped, paintNow);
    };
    listen();
    canvas = std::make_unique<qtCanvasWindow>(nullptr, &controller);
    listen();
    canvas->resize(520, 360);
    canvas->show();
    ASSERT_TRUE(uitest::waitFor([&] { return canvas->windowHandle() && canvas->windowHandle()->isExposed(); }));

    const auto expectWhole = [&](const std::string& step, int minimumCells) {
        std::string mismatch;
        int cells = 0;
        EXPECT_TRUE(uitest::waitFor(
            [&] {
                cells = 0;
                mismatch = screenMismatch(canvas.get(), screen, &cells);
                return mismatch.empty();
            },
            10000))
            << "after " << step << ": " << mismatch;
        EXPECT_GE(cells, minimumCells) << "after " << step;
    };

    IntImage picture(24, 16, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    picture.fill(ColorRGBAd{0.8, 0.3, 0.1, 1.0}, false);
    picture.fillRect(0, 0, 12, 8, ColorRGBAd{0.1, 0.3, 0.9, 1.0}, DRAW_MODE_NORMAL);
    auto* doc = new Document(picture, "Picture");
    controller.addDocument(doc);
    expectWhole("a new document", 24 * 16);
    {
        // Resized as the project resize does it: one edit, announced when it closes.
        DocumentEdit edit(doc);
        doc->resizeCanvas(48, 16);
        doc->pixWidth = 48;
        doc->pixHeight = 16;
        doc->invalidateRenderCache();
    }
    expectWhole("a resize", 48 * 16);
    controller.undo();
    ASSERT_EQ(doc->width, 24);
    expectWhole("its undo", 24 * 16);
    controller.closeAll();
    expectWhole("the close", 0);
}
