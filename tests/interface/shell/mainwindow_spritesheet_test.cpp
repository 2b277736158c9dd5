// Sprite-sheet import: grids over images whose every pixel tells where it came from, the undo
// step, a new document without one, and the round trip through the sprite-sheet export.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTimer>

#include <climits>
#include <string>

#include "document/framerecord.h"
#include "interface/services/exportplan.h"
#include "interface/shell/exportoperations.h"
#include "interface/shell/mainwindow_fixture.h"
#include "interface/shell/mainwindow_support.h"
#include "interface/shell/spritesheetimport.h"
#include "support/addressspacelimit.h"
#include "support/modal_dialog.h"
#include "support/tempdir.h"
#include "support/ui_harness.h"
#include "tarrowind_std_core/graphics/imagefile.h"
#include "tarrowind_std_core/qt/qtfiledialogs.h"

namespace {

// Pixel (x, y) holds x and y in red/green (low bytes) and blue (high bits), opaque.
IntImage coordinates(int w, int h)
{
    IntImage img(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Red holds the low byte of x, green the low byte of y, and blue packs the bits above
            // 8 into two nibbles: x's in the high one, y's in the low one. For example, (300, 5)
            // gives red 44, green 5 and blue 16, so positions stay distinct while x and y are
            // below 4096.
            const uint8_t px[4] = {uint8_t(x), uint8_t(y), uint8_t(((x >> 8) << 4) | (y >> 8)), 255};
            img.setPixel8(x, y, px);
        }
    return img;
}

// Returns null when the frame's data is not a bitmap, because the dynamic_cast then fails. Callers
// ASSERT on that before reading the image.
const IntImage* frameImage(const DocumentLayer* layer, int frame)
{
    auto* bitmap = dynamic_cast<const FrameImageDataBitmap*>(layer->imageAt(frame));
    return bitmap ? bitmap->image : nullptr;
}

// Whether the frame is the block of `coordinates` starting at (x0, y0).
bool cameFrom(const IntImage& frame, int x0, int y0)
{
    // Compares every pixel of the frame with the encoding of `coordinates` moved by (x0, y0). For
    // example, a cell cut at (33, 0) must read red 33 at its own (0, 0).
    for (int y = 0; y < frame.getHeight(); ++y)
        for (int x = 0; x < frame.getWidth(); ++x) {
            uint8_t px[4];
            frame.getPixel8(x, y, px);
            const int sx = x0 + x, sy = y0 + y;
            // Alpha is not compared, only the three channels that carry the position.
            if (px[0] != uint8_t(sx) || px[1] != uint8_t(sy) || px[2] != uint8_t(((sx >> 8) << 4) | (sy >> 8)))
                return false;
        }
    return true;
}

// Each test gets a window built after any preferences file is removed. TearDown destroys the
// window first, so the file is removed only once the window is gone.
class SpriteImport : public ::testing::Test {
protected:
    void SetUp() override
    {
        mwtest::removePreferences();
        win = std::make_unique<mwtest::Window>();
    }
    void TearDown() override
    {
        win.reset();
        mwtest::removePreferences();
    }
    qtMainAppWindow* w() { return win->w.get(); }
    // The layer the import made: the master's first child.
    DocumentLayer* imported()
    {
        // Null when the master has no children; otherwise the import's layer is expected at index
        // 0.
        return w()->currentDocument()->master.children.count() ? *w()->currentDocument()->master.children.at(0)
                                                               : nullptr;
    }
    std::unique_ptr<mwtest::Window> win;
};

TEST(SpriteGridPlan, CellsAndRefusals)
{
    // One planning case: the grid, the expected result, the inner cell size and the cell count.
    struct Case {
        const char* what;
        SpriteGrid grid;
        SpriteCells::Result result;
        int innerW, innerH;
        int64_t count;
    };
    // clang-format off
    const Case cases[] = {
        {"4 x 1 over 256 x 64", {4, 1, 0, 0, 0, 0, 256, 64}, SpriteCells::Ok, 64, 64, 4},
        {"3 columns over 100", {3, 1, 0, 0, 0, 0, 100, 10}, SpriteCells::Ok, 33, 10, 3},
        {"padding 2 in 32", {1, 1, 2, 0, 0, 0, 32, 32}, SpriteCells::Ok, 28, 32, 1},
        {"padding eats the cell", {1, 1, 16, 0, 0, 0, 32, 32}, SpriteCells::Empty, 0, 0, 0},
        {"padding INT_MAX", {1, 1, INT_MAX, INT_MAX, 0, 0, 32, 32}, SpriteCells::Empty, 0, 0, 0},
        {"empty area", {1, 1, 0, 0, 10, 10, 10, 20}, SpriteCells::Empty, 0, 0, 0},
        {"more columns than pixels", {200, 1, 0, 0, 0, 0, 100, 10}, SpriteCells::Empty, 0, 0, 0},
        {"10000 x 10000 cells", {10000, 10000, 0, 0, 0, 0, 10000, 10000}, SpriteCells::TooManyCells, 1, 1,
         100000000},
    };
    // clang-format on
    for (const Case& c : cases) {
        // LAYER_MAX_FRAMES is the cap. The 10000 x 10000 case still fills the sizes (1 x 1) and
        // the count (100000000) while refusing with TooManyCells.
        const SpriteCells cells = exportplan::planSpriteCells(c.grid, LAYER_MAX_FRAMES);
        EXPECT_EQ(cells.result, c.result) << c.what;
        // For Empty, only the result is checked, since the sizes are then not compared.
        if (c.result != SpriteCells::Empty) {
            EXPECT_EQ(cells.innerWidth, c.innerW) << c.what;
            EXPECT_EQ(cells.innerHeight, c.innerH) << c.what;
            EXPECT_EQ(cells.count, c.count) << c.what;
        }
    }
    // The cell is scaled so its longer side is at most 2048 and its aspect is kept. For example,
    // 1000 x 3000 becomes 2048 * 1000 / 3000 = 682.67, cut to 682, while 2048 x 2048 stays as it
    // is.
    int w = 0, h = 0;
    exportplan::normalizedCellSize(4096, 1024, 2048, w, h);
    EXPECT_EQ(w, 2048);
    EXPECT_EQ(h, 512);
    exportplan::normalizedCellSize(3000, 3000, 2048, w, h);
    EXPECT_EQ(w, 2048);
    EXPECT_EQ(h, 2048);
    exportplan::normalizedCellSize(1000, 3000, 2048, w, h);
    EXPECT_EQ(w, 682);
    EXPECT_EQ(h, 2048);
    exportplan::normalizedCellSize(2048, 2048, 2048, w, h);
    EXPECT_EQ(w, 2048);
}

// The grids of the import's worked examples, each checked frame by frame against the source.
TEST_F(SpriteImport, GridsTakeTheRightBlocks)
{
    // The last two area numbers act as right and bottom edges. In "advanced area", (74 - 10) / 2
    // gives 32-pixel cells at x 10 and 42, and padding is taken from both sides of each cell, so
    // 32 - 2 - 2 = 28.
    struct Case {
        const char* what;
        int imageW, imageH;
        SpriteGrid grid;
        int frames, frameW, frameH;
        std::vector<std::pair<int, int>> origins;
    };
    // clang-format off
    const Case cases[] = {
        {"4 columns", 256, 64, {4, 1, 0, 0, 0, 0, 256, 64}, 4, 64, 64, {{0, 0}, {64, 0}, {128, 0}, {192, 0}}},
        {"remainder ignored", 100, 10, {3, 1, 0, 0, 0, 0, 100, 10}, 3, 33, 10, {{0, 0}, {33, 0}, {66, 0}}},
        {"padding", 64, 32, {2, 1, 2, 0, 0, 0, 64, 32}, 2, 28, 32, {{2, 0}, {34, 0}}},
        {"advanced area", 100, 60, {2, 1, 0, 0, 10, 10, 74, 42}, 2, 32, 32, {{10, 10}, {42, 10}}},
        {"reading order", 40, 40, {2, 2, 1, 1, 0, 0, 40, 40}, 4, 18, 18, {{1, 1}, {21, 1}, {1, 21}, {21, 21}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        // A fresh window per case, so imported() finds this case's layer at index 0 and not one
        // left by an earlier case.
        win = std::make_unique<mwtest::Window>();
        // A 64 x 64 document is open, so the import adds a layer to it instead of making a new
        // document.
        win->addDocument(64, 64);
        ASSERT_TRUE(
            w()->spriteSheetImport()->importSpritesheetImage(coordinates(c.imageW, c.imageH), c.grid, "sheet.png"))
            << c.what;
        DocumentLayer* layer = imported();
        ASSERT_TRUE(layer) << c.what;
        // The layer takes the name passed to the import.
        EXPECT_STREQ(layer->name.c_str(), "sheet.png");
        ASSERT_EQ(layer->frames.count(), c.frames) << c.what;
        for (int k = 0; k < c.frames; ++k) {
            const IntImage* img = frameImage(layer, k);
            ASSERT_TRUE(img) << c.what << " frame " << k;
            EXPECT_EQ(img->getWidth(), c.frameW) << c.what;
            EXPECT_EQ(img->getHeight(), c.frameH) << c.what;
            // Frames are checked against their origins in reading order: left to right, then top
            // to bottom.
            EXPECT_TRUE(cameFrom(*img, c.origins[size_t(k)].first, c.origins[size_t(k)].second))
                << c.what << " frame " << k;
        }
    }
}

TEST_F(SpriteImport, LargeCellsShrinkToTheImportLimit)
{
    win->addDocument(64, 64);
    // A single 4096 x 1024 cell is above the 2048 limit, so it is halved to 2048 x 512, matching
    // normalizedCellSize(4096, 1024, 2048).
    IntImage big(4096, 1024, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    big.fill(ColorRGBAd{1.0, 0.5, 0.0, 1.0}, false);
    ASSERT_TRUE(w()->spriteSheetImport()->importSpritesheetImage(big, {1, 1, 0, 0, 0, 0, 4096, 1024}, "big"));
    const IntImage* img = frameImage(imported(), 0);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->getWidth(), 2048);
    EXPECT_EQ(img->getHeight(), 512);
}

TEST_F(SpriteImport, OneUndoRemovesTheLayerAndTheExtraFrames)
{
    Document* doc = win->addDocument(64, 64);
    // The old layer starts with one 8 x 8 frame. The document is then set to 2 frames, and
    // equalizeFrameCounts brings the layer up to 2.
    doc->insertLayer(new DocumentLayer(new FrameImageDataBitmap(coordinates(8, 8)), "old"), "");
    doc->setFrameCount(2, false);
    doc->equalizeFrameCounts();
    DocumentLayer* old = *doc->master.children.at(0);
    ASSERT_TRUE(
        w()->spriteSheetImport()->importSpritesheetImage(coordinates(96, 16), {6, 1, 0, 0, 0, 0, 96, 16}, "six"));
    // Six cells raise the document to 6 frames and pad the old layer to 6 as well.
    EXPECT_EQ(doc->frameCount, 6);
    EXPECT_EQ(old->frames.count(), 6);
    DocumentLayer* layer = imported();
    ASSERT_NE(layer, old);
    // Centred: (64 - 16) / 2 on both axes.
    LayerTransform t;
    // 16 x 16 cells in a 64 x 64 document are centred at 24 on both axes.
    layer->transformAtFrame(&t, 0);
    EXPECT_FLOAT_EQ(t.x, 24.0f);
    EXPECT_FLOAT_EQ(t.y, 24.0f);

    // A single undo must drop the new layer and restore both the document's and the old layer's
    // count of 2.
    w()->runCommand(CommandId::Undo);
    EXPECT_EQ(doc->frameCount, 2);
    ASSERT_EQ(doc->master.children.count(), 1);
    EXPECT_EQ(*doc->master.children.at(0), old);
    EXPECT_EQ(old->frames.count(), 2);
}

TEST_F(SpriteImport, WithoutADocumentMakesOneOfTheCellSize)
{
    // With no document open, the import makes one the size of a cell: 512 / 4 = 128 on each side.
    ASSERT_FALSE(w()->currentDocument());
    ASSERT_TRUE(w()->spriteSheetImport()->importSpritesheetImage(coordinates(512, 512), {4, 4, 0, 0, 0, 0, 512, 512},
                                                                 "grid.png"));
    Document* doc = w()->currentDocument();
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->width, 128);
    EXPECT_EQ(doc->height, 128);
    EXPECT_EQ(doc->pixWidth, 128);
    EXPECT_EQ(doc->pixHeight, 128);
    // 4 x 4 cells give 16 frames. The last one, index 15, is the bottom-right cell at (3 * 128, 3
    // * 128) = (384, 384).
    EXPECT_EQ(doc->frameCount, 16);
    const IntImage* last = frameImage(imported(), 15);
    ASSERT_TRUE(last);
    EXPECT_TRUE(cameFrom(*last, 384, 384));
}

TEST_F(SpriteImport, RefusedGridsLeaveTheDocumentAlone)
{
    Document* doc = win->addDocument(64, 64);
    // The {0} answers the one message box this test expects. The count check below fails if a
    // second box appears.
    uitest::ScriptedMessageBoxes boxes(w()->messageBoxes(), {0});
    // Padding that leaves nothing: silent, as an empty area.
    EXPECT_FALSE(w()->spriteSheetImport()->importSpritesheetImage(coordinates(32, 32),
                                                                  {1, 1, INT_MAX, INT_MAX, 0, 0, 32, 32}, "p"));
    // More cells than a layer holds: refused with a message, before anything is cut.
    EXPECT_FALSE(w()->spriteSheetImport()->importSpritesheetImage(coordinates(1000, 200),
                                                                  {1000, 200, 0, 0, 0, 0, 1000, 200}, "many"));
    // The second grid would make 1000 * 200 = 200000 cells, the number the message must name.
    // Neither call may add a layer or frames.
    EXPECT_EQ(doc->master.children.count(), 0);
    EXPECT_EQ(doc->frameCount, 1);
    ASSERT_EQ(boxes.requests().size(), 1u);
    EXPECT_TRUE(boxes.requests()[0].text.contains("200000"));
}

// A sheet whose cells memory cannot hold says so, with the cells' size, and changes nothing:
// before, the cells cut after memory ran out became empty frames of a layer added as if whole.
TEST_F(SpriteImport, CellsMemoryCannotHoldChangeNothing)
{
    Document* doc = win->addDocument(64, 64);
    doc->insertLayer(new DocumentLayer(new FrameImageDataBitmap(coordinates(8, 8)), "old"), "");
    // 4096 x 4096 in 4 x 4 cells: 16 frames of 1024 x 1024, 64 MiB in all.
    IntImage sheet(4096, 4096, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    // The sheet is allocated and filled in the parent, before the limit, so the child process
    // inherits it.
    ASSERT_TRUE(sheet.hasData());
    sheet.fill(ColorRGBAd{1.0, 0.5, 0.0, 1.0}, false);
    const SpriteGrid grid{4, 4, 0, 0, 0, 0, 4096, 4096};
    memtest::FailingAllocationsReturnNull returnNull;
    // EXPECT_EXIT runs the block in a child process, so the 32 MiB address-space limit never
    // reaches the parent. The child exits 2 if the limit cannot be set, and 0 only when the import
    // failed, said so once and left the fingerprint, undo steps, frame count and document count as
    // they were. The message names only the file's last part, with < and > HTML-escaped.
    EXPECT_EXIT(
        {
            const std::string before = opstest::fingerprint(*doc);
            const int steps = doc->undoStack.undoList.count();
            if (!memtest::limitAddressSpace(32 * memtest::MiB))
                std::_Exit(2);
            uitest::ScriptedMessageBoxes boxes(w()->messageBoxes(), {0});
            const bool made =
                w()->spriteSheetImport()->importSpritesheetImage(sheet, grid, "/some/where/sheet <2>.png");
            const std::vector<MessageBoxRequest>& r = boxes.requests();
            for (const MessageBoxRequest& m : r)
                std::fprintf(stderr, "%s\n", m.text.toStdString().c_str());
            const bool said = r.size() == 1 && r[0].text == "There is not enough memory to import the sprite sheet "
                                                            "\"sheet &lt;2&gt;.png\" (16 cells of 1024 x 1024 "
                                                            "pixels). Nothing was changed.";
            const bool unchanged = opstest::fingerprint(*doc) == before && doc->undoStack.undoList.count() == steps &&
                                   doc->frameCount == 1 && w()->controller()->documents()->documents.count() == 1;
            std::fprintf(stderr, "made %d, said %d, unchanged %d\n", int(made), int(said), int(unchanged));
            std::_Exit(!made && said && unchanged ? 0 : 1);
        },
        testing::ExitedWithCode(0), "made 0, said 1, unchanged 1");
    // Without the limit the same sheet is imported whole.
    ASSERT_TRUE(w()->spriteSheetImport()->importSpritesheetImage(sheet, grid, "sheet.png"));
    // In the parent the same grid imports whole: 16 frames, each 4096 / 4 = 1024 wide.
    EXPECT_EQ(doc->frameCount, 16);
    const IntImage* last = frameImage(imported(), 15);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->getWidth(), 1024);
}

// Export as a sprite sheet, then slice the file again: the same frames come back.
TEST_F(SpriteImport, ExportThenImportGivesTheSameFrames)
{
    // A 32 x 16 document at pixelization scale 1 with two frames. The second frame is a mirrored
    // copy, so the two cells differ.
    Document* doc = win->addDocument(32, 16);
    doc->setPixelizationScale(1.0f);
    doc->setFrameCount(2, false);
    auto* layer = new DocumentLayer(new FrameImageDataBitmap(coordinates(32, 16)), "a");
    IntImage second = coordinates(32, 16);
    second.mirrorHorizontal();
    layer->appendImageFrame(new FrameImageDataBitmap(second));
    doc->insertLayer(layer, "");
    TestTempDir dir;
    const std::string path = dir.file("sheet.png");
    ASSERT_TRUE(w()->exportOperations()->writeExport(1, 32, 16, false, path.c_str()));

    // Through the menu entry: the file dialog and the grid form answered. The picture is read on
    // a worker first, so the form comes up some turns of the event loop later.
    setFileDialogAnswerHook([&](const FileDialogRequest&) { return QString::fromStdString(path); });
    // The form is answered only once it holds a line edit, with a 30-second deadline, because the
    // picture is read on a worker before the form appears.
    uitest::whenModal(
        [](QDialog* form) {
            // The first row is the column count.
            QLineEdit* columns = form->findChildren<QLineEdit*>().first();
            columns->setText("2");
            // setText does not emit editingFinished, so it is emitted by hand for the form to take
            // the value of 2 columns before it is accepted.
            emit columns->editingFinished();
            form->accept();
        },
        QDeadlineTimer(30000), [](QDialog* d) { return !d->findChildren<QLineEdit*>().isEmpty(); });
    w()->action("importSpritesheet")->trigger();
    // The hook is cleared so no later file dialog is answered with this path.
    setFileDialogAnswerHook({});
    DocumentLayer* back = imported();
    ASSERT_NE(back, layer);
    ASSERT_EQ(back->frames.count(), 2);
    for (int k = 0; k < 2; ++k) {
        IntImage want(32, 16, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        // The reference is the document rendered for frame k at time k / framesPerSecond. The
        // sliced frame must match it pixel for pixel.
        doc->renderFrame(&want, true, FrameTime{k, float(k) / doc->framesPerSecond}, layer);
        const IntImage* got = frameImage(back, k);
        ASSERT_TRUE(got);
        ASSERT_EQ(got->getWidth(), 32);
        bool same = true;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 32; ++x) {
                uint8_t a[4], b[4];
                want.getPixel8(x, y, a);
                got->getPixel8(x, y, b);
                // All four channels are compared, alpha included.
                same = same && std::equal(a, a + 4, b);
            }
        EXPECT_TRUE(same) << "frame " << k;
    }
    // Opening through the menu records the sheet's folder as the last load directory.
    EXPECT_EQ(std::string(w()->preferences().getString("LastLoadDirectory", "", false).c_str()), dir.path());
}

}  // namespace
