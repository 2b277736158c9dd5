// Export: the written files are read back by independent readers (ImageMagick, ffmpeg/ffprobe)
// and compared with the document's own renders.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QProgressDialog>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "document/framerecord.h"
#include "interface/dialogs/sizedialog.h"
#include "interface/services/exportplan.h"
#include "interface/shell/exportoperations.h"
#include "interface/shell/mainwindow_fixture.h"
#include "interface/shell/mainwindow_support.h"
#include "support/modal_dialog.h"
#include "support/tempdir.h"
#include "support/tool_process.h"
#include "support/ui_harness.h"
#include "tarrowind_std_core/data/twfile.h"
#include "tarrowind_std_core/graphics/colormanager.h"
#include "tarrowind_std_core/graphics/imagefile.h"
#include "tarrowind_std_core/qt/qtfiledialogs.h"

namespace mainwindow_export_test {

namespace {

// ---- independent readers ----

std::string run(const QString& program, const QStringList& args, bool* ok = nullptr)
{
    const ToolRun r = runTool(program, args);
    if (ok)
        *ok = r.ok();
    return r.out.toStdString();
}

struct Picture {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* at(int x, int y) const { return rgba.data() + (size_t(y) * size_t(w) + size_t(x)) * 4; }
};

// One image through ImageMagick (the real one, not a wrapper on the path).
Picture readWithImageMagick(const std::string& path)
{
    Picture p;
    const std::string size = run("/usr/bin/identify", {"-format", "%w %h", QString::fromStdString(path + "[0]")});
    if (std::sscanf(size.c_str(), "%d %d", &p.w, &p.h) != 2)
        return Picture();
    const std::string bytes = run("/usr/bin/convert", {QString::fromStdString(path + "[0]"), "-depth", "8", "rgba:-"});
    p.rgba.assign(bytes.begin(), bytes.end());
    return p;
}

// Every frame of an animation as ffmpeg decodes it, one frame per input frame.
std::vector<Picture> readFramesWithFfmpeg(const std::string& path, int w, int h)
{
    const std::string bytes = run("ffmpeg", {"-v", "error", "-i", QString::fromStdString(path), "-vsync", "passthrough",
                                             "-f", "rawvideo", "-pix_fmt", "rgba", "-"});
    std::vector<Picture> frames;
    const size_t frameBytes = size_t(w) * size_t(h) * 4;
    for (size_t at = 0; frameBytes && at + frameBytes <= bytes.size(); at += frameBytes) {
        Picture p;
        p.w = w;
        p.h = h;
        p.rgba.assign(bytes.begin() + long(at), bytes.begin() + long(at + frameBytes));
        frames.push_back(p);
    }
    return frames;
}

IntImage solid(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    IntImage img(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    img.fill(ColorRGBAd{r / 255.0, g / 255.0, b / 255.0, a / 255.0}, false);
    return img;
}

// A layer of `frames` frames, frame k a different opaque colour with a mark at x = 3k.
DocumentLayer* colouredLayer(int w, int h, int frames)
{
    DocumentLayer* layer = nullptr;
    for (int k = 0; k < frames; ++k) {
        IntImage img = solid(w, h, uint8_t(20 + 50 * k), uint8_t(200 - 40 * k), uint8_t(60 + 30 * k), 255);
        const uint8_t mark[4] = {255, 255, 255, 255};
        img.setPixel8(3 * k, 1, mark);
        if (!layer)
            layer = new DocumentLayer(new FrameImageDataBitmap(img), "colours");
        else
            layer->appendImageFrame(new FrameImageDataBitmap(img));
    }
    return layer;
}

IntImage renderOf(Document* doc, int frame, const DocumentLayer* solo = nullptr)
{
    IntImage out(doc->pixWidth, doc->pixHeight, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    doc->renderFrame(&out, true, FrameTime{frame, float(frame) / doc->framesPerSecond}, solo);
    return out;
}

// Largest per-sample difference between the block of `pic` at (x0, 0) and `img`, checked over
// the colour samples (and alpha when withAlpha).
int maxDifference(const Picture& pic, int x0, const IntImage& img, bool withAlpha = true)
{
    int worst = 0;
    for (int y = 0; y < img.getHeight(); ++y)
        for (int x = 0; x < img.getWidth(); ++x) {
            uint8_t want[4];
            img.getPixel8(x, y, want);
            const uint8_t* got = pic.at(x0 + x, y);
            for (int c = 0; c < (withAlpha ? 4 : 3); ++c)
                worst = std::max(worst, std::abs(int(got[c]) - int(want[c])));
        }
    return worst;
}

class Export : public ::testing::Test {
protected:
    void SetUp() override
    {
        mwtest::removePreferences();
        win = std::make_unique<mwtest::Window>();
        doc = win->addDocument(64, 32);
        doc->setPixelizationScale(1.0f);
        // The document first gets its frames: an inserted layer is fitted to the frame count.
        doc->setFrameCount(4, false);
        layer = colouredLayer(64, 32, 4);
        doc->insertLayer(layer, "");
        ASSERT_EQ(layer->frames.count(), 4);
        doc->setCurrentLayer(layer);
        win->w->setColorManagementScheme(0);
    }
    void TearDown() override
    {
        win.reset();
        mwtest::removePreferences();
    }
    qtMainAppWindow* w() { return win->w.get(); }

    std::unique_ptr<mwtest::Window> win;
    Document* doc = nullptr;
    DocumentLayer* layer = nullptr;
    TestTempDir dir;
    uitest::DisplayProfilePin pin{srgbProfileBytes()};
};

TEST(ExportPlan, FormatTable)
{
    const TWArray<ExportFormat> rows = ExportOperations::exportFormats();
    ASSERT_EQ(rows.count(), 10);
    const char* ext[] = {"png", "png", "tiff", "tiff", "jpg", "jpg", "gif", "mov", "mp4", "m4v"};
    for (int i = 0; i < 10; ++i) {
        const ExportFormat& f = *rows.at(i);
        EXPECT_STREQ(f.extension.c_str(), ext[i]) << i;
        EXPECT_EQ(f.spritesheet, i == 1 || i == 3 || i == 5) << i;
        EXPECT_EQ(f.animated, i >= 6) << i;
        EXPECT_EQ(f.alpha, i <= 3) << i;
        EXPECT_EQ(f.mediaFormat, i >= 7 ? 1 : 0) << i;
    }
    EXPECT_STREQ(rows.at(0)->label.c_str(), "PNG");
    EXPECT_STREQ(rows.at(2)->label.c_str(), "TIFF");
    EXPECT_STREQ(rows.at(4)->label.c_str(), "JPEG");
}

TEST(ExportPlan, NamesRowsAndTiming)
{
    using namespace exportplan;
    // clang-format off
    struct { const char* folder; const char* name; const char* ext; const char* want; } paths[] = {
        {"", "Image.png", "png", "Image.png"},
        {"/d/", "walk.gif", "png", "/d/walk.png"},
        {"/d/", "a.b.c", "tiff", "/d/a.b.tiff"},
        {"/d/", ".hidden", "gif", "/d/.hidden.gif"},  // a leading dot is not an extension
        {"/d/", "plain", "mp4", "/d/plain.mp4"},
    };
    // clang-format on
    for (const auto& c : paths)
        EXPECT_EQ(offeredPath(c.folder, c.name, c.ext), c.want) << c.name;
    EXPECT_EQ(folderOf("/a/b/walk.gif"), "/a/b/");
    {
        // The video temporary sits beside a link's target (the rename must not cross filesystems)
        // and keeps the extension the user typed.
        namespace fs = std::filesystem;
        TestTempDir tmp;
        fs::create_directories(tmp.file("elsewhere"));
        const std::string target = tmp.file("elsewhere/clip.bin");
        writeFileBytes(target, "old");
        fs::create_symlink(target, tmp.file("walk.mp4"));
        const std::string viaLink = siblingTemporaryPath(tmp.file("walk.mp4"));
        EXPECT_EQ(viaLink.rfind(tmp.file("elsewhere/.clip.bin.part-"), 0), 0u) << viaLink;
        EXPECT_EQ(pathExtension(viaLink), "mp4");
        const std::string plain = siblingTemporaryPath(tmp.file("run.gif"));
        EXPECT_EQ(plain.rfind(tmp.file(".run.gif.part-"), 0), 0u) << plain;
        EXPECT_NE(plain, siblingTemporaryPath(tmp.file("run.gif")));  // a fresh name each time
    }
    EXPECT_EQ(fileNameOf("/a/b/walk.gif"), "walk.gif");
    for (int stored : {-1, 10, 1000})
        EXPECT_EQ(rowForStoredExtension(stored), 0) << stored;
    EXPECT_EQ(rowForStoredExtension(9), 9);

    EXPECT_EQ(gifDelay(4.0f), 25);
    EXPECT_EQ(gifDelay(150.0f), 0);
    EXPECT_EQ(gifDelay(3.0f), 33);
    EXPECT_EQ(gifDelay(0.0f), 0);  // a rate of 0 must not make an infinite delay
    const MediaRational d = videoFrameDuration(12.0f);
    EXPECT_EQ(d.value, 10000);
    EXPECT_NEAR(double(d.scale), 120000.0, 2.0);
}

TEST(ExportPlan, OutputLimitsPerWriter)
{
    const TWArray<ExportFormat> rows = ExportOperations::exportFormats();
    // clang-format off
    struct { int row; int64_t w, h, frames; bool refused; } cases[] = {
        {5, 70000 / 4, 16, 4, true},    // JPEG sheet 70000 wide
        {1, 70000 / 4, 16, 4, false},   // PNG sheet 70000 wide
        {4, 65500, 10, 1, false},
        {4, 65501, 10, 1, true},
        {6, 65535, 2, 3, false},        // a GIF is not a sheet: frames do not widen it
        {6, 65536, 2, 3, true},
        {8, 16384, 16, 1, false},
        {8, 16386, 16, 1, true},
        {1, 2000000000, 1, 4, true},    // past 32 bits
        {0, 40000, 40000, 1, true},     // past the engine's image cap
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(!exportplan::outputRefusal(*rows.at(c.row), c.w, c.h, c.frames).empty(), c.refused)
            << "row " << c.row << " " << c.w << " x " << c.h;
}

TEST_F(Export, StillWritesOnlyTheCurrentFrame)
{
    doc->currentFrame = 3;
    const std::string path = dir.file("still.png");
    ASSERT_TRUE(w()->exportOperations()->writeExport(0, 64, 32, false, path.c_str()));
    const Picture pic = readWithImageMagick(path);
    ASSERT_EQ(pic.w, 64);
    ASSERT_EQ(pic.h, 32);
    EXPECT_EQ(maxDifference(pic, 0, renderOf(doc, 3)), 0);
    EXPECT_NE(maxDifference(pic, 0, renderOf(doc, 2)), 0);
    // The window remembers where and what was written.
    EXPECT_EQ(mwtest::offeredExportPath(w()).toStdString(), dir.path() + "still.png");
    EXPECT_EQ(std::string(w()->preferences().getString("LastExportDirectory", "", false).c_str()), dir.path());
}

TEST_F(Export, SpriteSheetsPutFrameKAtSixtyFourK)
{
    for (int row : {1, 3}) {
        const std::string path = dir.file(row == 1 ? "sheet.png" : "sheet.tiff");
        ASSERT_TRUE(w()->exportOperations()->writeExport(row, 64, 32, false, path.c_str()));
        const Picture pic = readWithImageMagick(path);
        ASSERT_EQ(pic.w, 256) << row;
        ASSERT_EQ(pic.h, 32) << row;
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(maxDifference(pic, 64 * k, renderOf(doc, k)), 0) << "row " << row << " frame " << k;
    }
    // Scaled cells: each 128 x 64 cell is the frame at twice the size.
    const std::string path = dir.file("big.png");
    ASSERT_TRUE(w()->exportOperations()->writeExport(1, 128, 64, false, path.c_str()));
    const Picture pic = readWithImageMagick(path);
    ASSERT_EQ(pic.w, 512);
    IntImage twice(128, 64, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    twice.resampleFrom(renderOf(doc, 2));
    EXPECT_EQ(maxDifference(pic, 256, twice), 0);
}

TEST_F(Export, JpegIsCompositedOverTheBackgroundAndPngKeepsAlpha)
{
    // A half-transparent layer only: PNG keeps alpha, JPEG shows it over the background.
    doc->master.detachDescendant(layer);
    delete layer;
    auto* half = new DocumentLayer(new FrameImageDataBitmap(solid(64, 32, 0, 0, 255, 128)), "half");
    doc->insertLayer(half, "");
    doc->setCurrentLayer(half);
    const float bg[4] = {255.0f, 0.0f, 0.0f, 255.0f};
    w()->controller()->documents()->setBackgroundColor(bg);

    const std::string png = dir.file("a.png");
    ASSERT_TRUE(w()->exportOperations()->writeExport(0, 64, 32, false, png.c_str()));
    const Picture p = readWithImageMagick(png);
    ASSERT_EQ(p.w, 64);
    EXPECT_NEAR(p.at(10, 10)[3], 128, 1);
    EXPECT_NEAR(p.at(10, 10)[2], 255, 1);

    const std::string jpg = dir.file("a.jpg");
    ASSERT_TRUE(w()->exportOperations()->writeExport(4, 64, 32, false, jpg.c_str()));
    const Picture j = readWithImageMagick(jpg);
    ASSERT_EQ(j.w, 64);
    // Blue at alpha 128 over red: about (127, 0, 128).
    EXPECT_NEAR(j.at(10, 10)[0], 127, 6);
    EXPECT_NEAR(j.at(10, 10)[1], 0, 6);
    EXPECT_NEAR(j.at(10, 10)[2], 128, 6);
    EXPECT_EQ(j.at(10, 10)[3], 255);
}

TEST_F(Export, SelectedLayerIsCroppedToItsPixelsOverAllFrames)
{
    // Opaque pixels at x 5..9, y 2..3, spread over two frames.
    IntImage a = solid(64, 32, 0, 0, 0, 0);
    IntImage b = solid(64, 32, 0, 0, 0, 0);
    const uint8_t px[4] = {250, 10, 10, 255};
    a.setPixel8(5, 2, px);
    b.setPixel8(9, 3, px);
    auto* sparse = new DocumentLayer(new FrameImageDataBitmap(a), "sparse");
    sparse->appendImageFrame(new FrameImageDataBitmap(b));
    doc->insertLayer(sparse, "");
    doc->equalizeFrameCounts();
    doc->setCurrentLayer(sparse);
    const ExportChoices fourTimes{4.0f, 1};  // the size dialog's pixel ratio

    const std::string path = dir.file("sel.png");
    ASSERT_TRUE(w()->exportOperations()->writeExport(1, 999, 999, true, path.c_str(), fourTimes));
    const Picture pic = readWithImageMagick(path);
    // Four frames of 20 x 8 side by side; the dialog's 999 is ignored.
    ASSERT_EQ(pic.w, 80);
    ASSERT_EQ(pic.h, 8);
    EXPECT_EQ(pic.at(0, 0)[3], 255);  // frame 0: (5, 2) is the crop's top-left, 4 x 4 cells
    EXPECT_EQ(pic.at(3, 3)[3], 255);
    EXPECT_EQ(pic.at(4, 0)[3], 0);
    EXPECT_EQ(pic.at(20 + 19, 7)[3], 255);  // frame 1: (9, 3) is its bottom-right

    // A fully transparent layer keeps the dialog's size and is not cropped.
    auto* empty = new DocumentLayer(new FrameImageDataBitmap(solid(64, 32, 0, 0, 0, 0)), "empty");
    doc->insertLayer(empty, "");
    doc->equalizeFrameCounts();
    doc->setCurrentLayer(empty);
    const std::string path2 = dir.file("empty.png");
    ASSERT_TRUE(w()->exportOperations()->writeExport(0, 30, 12, true, path2.c_str(), fourTimes));
    const Picture e = readWithImageMagick(path2);
    EXPECT_EQ(e.w, 30);
    EXPECT_EQ(e.h, 12);
}

TEST_F(Export, RefusalsAndFailuresReachTheUserAndKeepExistingFiles)
{
    uitest::ScriptedMessageBoxes boxes(w()->messageBoxes(), {0, 0, 0, 0, 0, 0});
    const std::string keep = dir.file("keep.jpg");
    writeFileBytes(keep, "precious");

    // A JPEG sheet 70000 wide is refused before rendering; the existing file stays.
    EXPECT_FALSE(w()->exportOperations()->writeExport(5, 17500, 16, false, keep.c_str()));
    EXPECT_EQ(readFileBytes(keep), "precious");
    // The same width as PNG is written.
    const std::string wide = dir.file("wide.png");
    ASSERT_TRUE(w()->exportOperations()->writeExport(1, 17500, 16, false, wide.c_str()));
    // ImageMagick's policy refuses a picture this wide: read the PNG header's own size instead.
    const std::string bytes = readFileBytes(wide);
    ASSERT_GT(bytes.size(), 24u);
    auto be32 = [&](size_t at) {
        return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
               (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
    };
    EXPECT_EQ(bytes.substr(12, 4), "IHDR");
    EXPECT_EQ(be32(16), 70000u);
    EXPECT_EQ(be32(20), 16u);

    // No pixels to save.
    EXPECT_FALSE(w()->exportOperations()->writeExport(0, 0, 10, false, dir.file("zero.png").c_str()));
    // Writers that cannot write: a still, a GIF and a video into a missing folder.
    EXPECT_FALSE(w()->exportOperations()->writeExport(0, 64, 32, false, dir.file("missing/x.png").c_str()));
    EXPECT_FALSE(w()->exportOperations()->writeExport(6, 64, 32, false, dir.file("missing/x.gif").c_str()));
    EXPECT_FALSE(w()->exportOperations()->writeExport(8, 64, 32, false, dir.file("missing/x.mp4").c_str()));
    // A video the encoder cannot open (1 pixel wide) leaves the existing file alone.
    const std::string keepVideo = dir.file("keep.mp4");
    writeFileBytes(keepVideo, "old video");
    EXPECT_FALSE(w()->exportOperations()->writeExport(8, 1, 32, false, keepVideo.c_str()));
    EXPECT_EQ(readFileBytes(keepVideo), "old video");

    ASSERT_EQ(boxes.requests().size(), 6u);
    EXPECT_TRUE(boxes.requests()[0].text.contains("65500"));
    EXPECT_TRUE(boxes.requests()[1].text.contains("no pixels"));
    EXPECT_TRUE(boxes.requests()[2].text.contains("x.png"));
    EXPECT_TRUE(boxes.requests()[3].text.contains("x.gif"));
    EXPECT_TRUE(boxes.requests()[4].text.contains("x.mp4"));
    EXPECT_TRUE(boxes.requests()[5].text.contains("keep.mp4"));
    // No temporary file is left behind.
    const QStringList left = QDir(QString::fromStdString(dir.path())).entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : left)
        EXPECT_FALSE(name.contains(".part-")) << name.toStdString();
}

TEST_F(Export, GifDelayLoopBlockAndFramesInPlayOrder)
{
    doc->animationStyle = 1;  // ping-pong: 0 1 2 3 2 1
    const std::vector<int> order = doc->animationFrameOrder();
    ASSERT_GT(order.size(), 4u);
    const std::string path = dir.file("walk.gif");
    ASSERT_TRUE(w()->exportOperations()->writeExport(6, 64, 32, false, path.c_str()));

    const std::string delays = run("/usr/bin/identify", {"-format", "%T ", QString::fromStdString(path)});
    std::string want;
    for (size_t i = 0; i < order.size(); ++i)
        want += "25 ";
    EXPECT_EQ(delays, want);
    EXPECT_NE(readFileBytes(path).find("NETSCAPE2.0"), std::string::npos);

    const std::vector<Picture> frames = readFramesWithFfmpeg(path, 64, 32);
    ASSERT_EQ(frames.size(), order.size());
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(maxDifference(frames[i], 0, renderOf(doc, order[i]), false), 0) << "frame " << i;

    doc->framesPerSecond = 150.0f;
    const std::string fast = dir.file("fast.gif");
    ASSERT_TRUE(w()->exportOperations()->writeExport(6, 64, 32, false, fast.c_str()));
    EXPECT_EQ(readFileBytes(fast).find("NETSCAPE2.0"), std::string::npos);
}

TEST_F(Export, VideoRepeatsThePlayOrderLoopCountTimes)
{
    doc->setFrameCount(5, false);
    doc->insertLayer(colouredLayer(64, 32, 5), "");
    doc->equalizeFrameCounts();
    doc->animationStyle = 1;
    doc->framesPerSecond = 12.0f;
    ASSERT_EQ(doc->animationFrameOrder().size(), 8u);
    const std::string path = dir.file("loop.mp4");
    ASSERT_TRUE(w()->exportOperations()->writeExport(8, 64, 32, false, path.c_str(), ExportChoices{1.0f, 3}));
    const std::string probe = run("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                              "stream=codec_name,width,height,r_frame_rate,nb_read_frames", "-of",
                                              "csv=p=0", QString::fromStdString(path)});
    EXPECT_EQ(probe, "h264,64,32,12/1,24\n");
}

// Every writer replaces an existing file the same way: the user's permissions stay, and through a
// link the link's target gets the new picture while the link stays a link.
TEST_F(Export, ReplacingKeepsPermissionsAndLinks)
{
    namespace fs = std::filesystem;
    const struct {
        int row;
        const char* ext;
    } writers[] = {{0, "png"}, {6, "gif"}, {8, "mp4"}};
    for (const auto& c : writers) {
        const std::string kept = dir.file(std::string("kept.") + c.ext);
        writeFileBytes(kept, "old");
        fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        ASSERT_TRUE(w()->exportOperations()->writeExport(c.row, 64, 32, false, kept.c_str())) << c.ext;
        EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
            << c.ext;

        const std::string target = dir.file(std::string("target.") + c.ext);
        const std::string link = dir.file(std::string("link.") + c.ext);
        writeFileBytes(target, "old");
        fs::create_symlink(target, link);
        ASSERT_TRUE(w()->exportOperations()->writeExport(c.row, 64, 32, false, link.c_str())) << c.ext;
        EXPECT_TRUE(fs::is_symlink(link)) << c.ext;
        // ffprobe reads every one of the three: the target holds a 64 x 32 picture now.
        bool ok = false;
        const std::string probe = run("ffprobe",
                                      {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height",
                                       "-of", "csv=p=0", QString::fromStdString(target)},
                                      &ok);
        EXPECT_TRUE(ok) << c.ext;
        EXPECT_EQ(probe, "64,32\n") << c.ext;
    }
}

TEST_F(Export, ColourSchemesAndEmbeddedProfiles)
{
    // Scheme 0: no profile chunk.
    const std::string plain = dir.file("plain.png");
    ASSERT_TRUE(w()->exportOperations()->writeExport(0, 64, 32, false, plain.c_str()));
    EXPECT_EQ(readFileBytes(plain).find("iCCP"), std::string::npos);

    // Scheme 4: Adobe RGB profile embedded (ImageMagick extracts our bytes), pixels as transicc
    // converts them from the (pinned sRGB) display to Adobe RGB.
    w()->setColorManagementScheme(4);
    const std::string adobe = dir.file("adobe.png");
    ASSERT_TRUE(w()->exportOperations()->writeExport(0, 64, 32, false, adobe.c_str()));
    const std::string icc = dir.file("adobe.icc");
    run("/usr/bin/convert", {QString::fromStdString(adobe), QString::fromStdString(icc)});
    const std::vector<uint8_t> ours = colorProfileBytes(COLOR_PROFILE_ADOBE_RGB);
    EXPECT_EQ(readFileBytes(icc), std::string(ours.begin(), ours.end()));

    const std::string srgbPath = dir.file("srgb.icc");
    const std::string adobePath = dir.file("adobe-profile.icc");
    const std::vector<uint8_t> s = srgbProfileBytes();
    writeFileBytes(srgbPath, std::string(s.begin(), s.end()));
    writeFileBytes(adobePath, std::string(ours.begin(), ours.end()));
    const IntImage render = renderOf(doc, doc->currentFrame);
    uint8_t src[4];
    render.getPixel8(10, 10, src);
    const std::string input =
        std::to_string(src[0]) + " " + std::to_string(src[1]) + " " + std::to_string(src[2]) + "\n";
    const std::string out =
        runTool("transicc",
                {"-i", QString::fromStdString(srgbPath), "-o", QString::fromStdString(adobePath), "-t", "1", "-n"},
                QByteArray::fromStdString(input))
            .out.toStdString();
    double r = -1, g = -1, b = -1;
    ASSERT_EQ(std::sscanf(out.c_str() + out.find_first_of("0123456789"), "%lf %lf %lf", &r, &g, &b), 3) << out;
    const Picture pic = readWithImageMagick(adobe);
    ASSERT_EQ(pic.w, 64);
    EXPECT_NEAR(pic.at(10, 10)[0], r, 1.0);
    EXPECT_NEAR(pic.at(10, 10)[1], g, 1.0);
    EXPECT_NEAR(pic.at(10, 10)[2], b, 1.0);
}

// The chunk types of a PNG file in file order (empty when the signature is wrong).
std::vector<std::string> pngChunks(const std::string& bytes)
{
    std::vector<std::string> chunks;
    if (bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0)
        return chunks;
    size_t at = 8;
    while (at + 12 <= bytes.size()) {
        const auto b = [&](size_t k) { return uint32_t(uint8_t(bytes[at + k])); };
        const uint32_t length = b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
        chunks.push_back(bytes.substr(at + 4, 4));
        at += 12 + size_t(length);
    }
    return chunks;
}

// RGB triples through LittleCMS between two profiles, perceptual, 8 bits.
std::vector<std::array<uint8_t, 3>> throughLittleCms(const std::vector<uint8_t>& from, const std::vector<uint8_t>& to,
                                                     std::vector<std::array<uint8_t, 3>> colours)
{
    cmsHPROFILE in = cmsOpenProfileFromMem(from.data(), cmsUInt32Number(from.size()));
    cmsHPROFILE out = cmsOpenProfileFromMem(to.data(), cmsUInt32Number(to.size()));
    cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_RGB_8, out, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    for (auto& c : colours)
        cmsDoTransform(t, c.data(), c.data(), 1);
    cmsDeleteTransform(t);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    return colours;
}

// A desktop that publishes no monitor profile (most Linux desktops): the display is sRGB, so each
// scheme's export converts as it says. The canvas, the still, the GIF and the video of every
// scheme against LittleCMS run here on the same profiles; the embedded profile read back by
// ImageMagick.
TEST_F(Export, ColourSchemesWithoutAMonitorProfile)
{
    uitest::DisplayProfilePin none{std::vector<uint8_t>()};
    // A probe layer over the coloured one: red, green, a brown and a sky blue at y 10.
    const std::vector<std::array<uint8_t, 3>> colours = {{255, 0, 0}, {0, 255, 0}, {200, 100, 50}, {12, 180, 240}};
    IntImage probe = solid(64, 32, 0, 0, 0, 0);
    for (size_t k = 0; k < colours.size(); ++k) {
        const uint8_t px[4] = {colours[k][0], colours[k][1], colours[k][2], 255};
        for (int x = 0; x < 8; ++x)
            for (int y = 8; y < 16; ++y)
                probe.setPixel8(8 * int(k) + x, y, px);
    }
    doc->insertLayer(new DocumentLayer(new FrameImageDataBitmap(probe), "probe"), "");

    const std::vector<uint8_t> srgb = srgbProfileBytes(), adobe = adobeRgbProfileBytes();
    const auto same = colours;
    const auto toAdobe = throughLittleCms(srgb, adobe, colours);
    const auto fromAdobe = throughLittleCms(adobe, srgb, colours);
    ASSERT_NEAR(toAdobe[0][0], 219, 1);  // sRGB red in Adobe RGB (1998)
    ASSERT_LE(toAdobe[0][1], 1);
    ASSERT_NE(fromAdobe[2], colours[2]);

    const struct {
        int scheme;
        const std::vector<std::array<uint8_t, 3>>* canvas;  // what the canvas shows
        const std::vector<std::array<uint8_t, 3>>* still;   // PNG, TIFF and JPEG pixels
        const std::vector<std::array<uint8_t, 3>>* gif;
        const std::vector<std::array<uint8_t, 3>>* video;
        const char* profile;  // ImageMagick's description of the embedded profile, "" for none
    } cases[] = {
        {0, &same, &same, &same, &same, ""},
        {1, &same, &same, &same, &same, "sRGB2014"},
        {2, &same, &same, &same, &same, "sRGB2014"},
        {3, &fromAdobe, &same, &fromAdobe, &fromAdobe, "Adobe RGB (1998)"},
        {4, &same, &toAdobe, &same, &same, "Adobe RGB (1998)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("scheme " + std::to_string(c.scheme));
        w()->setColorManagementScheme(c.scheme);
        const QImage* shown = w()->canvas()->displayImage;
        ASSERT_NE(shown, nullptr);
        ASSERT_EQ(shown->size(), QSize(64, 32));
        const std::string base = dir.file("scheme" + std::to_string(c.scheme));
        ASSERT_TRUE(w()->exportOperations()->writeExport(0, 64, 32, false, (base + ".png").c_str()));
        ASSERT_TRUE(w()->exportOperations()->writeExport(2, 64, 32, false, (base + ".tiff").c_str()));
        ASSERT_TRUE(w()->exportOperations()->writeExport(6, 64, 32, false, (base + ".gif").c_str()));
        ASSERT_TRUE(w()->exportOperations()->writeExport(8, 64, 32, false, (base + ".mp4").c_str()));
        const Picture png = readWithImageMagick(base + ".png");
        const Picture tiff = readWithImageMagick(base + ".tiff");
        const Picture gif = readWithImageMagick(base + ".gif");
        const std::vector<Picture> video = readFramesWithFfmpeg(base + ".mp4", 64, 32);
        ASSERT_EQ(png.w, 64);
        ASSERT_EQ(tiff.w, 64);
        ASSERT_EQ(gif.w, 64);
        ASSERT_FALSE(video.empty());
        for (size_t k = 0; k < colours.size(); ++k) {
            const int x = 8 * int(k) + 4, y = 12;
            const QRgb onCanvas = shown->pixel(x, y);
            const int canvasRgb[3] = {qRed(onCanvas), qGreen(onCanvas), qBlue(onCanvas)};
            for (int ch = 0; ch < 3; ++ch) {
                SCOPED_TRACE("colour " + std::to_string(k) + " channel " + std::to_string(ch));
                EXPECT_NEAR(canvasRgb[ch], (*c.canvas)[k][size_t(ch)], 1);
                EXPECT_NEAR(png.at(x, y)[ch], (*c.still)[k][size_t(ch)], 1);
                EXPECT_NEAR(tiff.at(x, y)[ch], (*c.still)[k][size_t(ch)], 1);
                EXPECT_NEAR(gif.at(x, y)[ch], (*c.gif)[k][size_t(ch)], 1);
                // H.264 in 4:2:0 moves flat colours by a few steps; the conversions move these
                // by 10 to 60.
                EXPECT_NEAR(video[0].at(x, y)[ch], (*c.video)[k][size_t(ch)], 8);
            }
        }
        // The embedded profile, and for "no colour management" no colour-space chunk at all.
        for (const char* ext : {".png", ".tiff"}) {
            const std::string described =
                run("/usr/bin/identify", {"-format", "%[icc:description]", QString::fromStdString(base + ext)});
            EXPECT_EQ(described, c.profile) << ext;
        }
        const std::vector<std::string> chunks = pngChunks(readFileBytes(base + ".png"));
        ASSERT_FALSE(chunks.empty());
        for (const char* colourChunk : {"sRGB", "gAMA", "cHRM"})
            EXPECT_EQ(std::count(chunks.begin(), chunks.end(), colourChunk), 0) << colourChunk;
        EXPECT_EQ(std::count(chunks.begin(), chunks.end(), "iCCP"), c.scheme == 0 ? 0 : 1);
    }
}

// The dialog flow: the size dialog with its format list, the loop-count form and the file
// dialog answered in turn; the next export offers the remembered name with the new extension.
TEST_F(Export, DialogFlowRemembersNameFolderAndRow)
{
    std::vector<QString> offered;
    const std::string gif = dir.file("walk.gif");
    setFileDialogAnswerHook([&](const FileDialogRequest& r) {
        offered.push_back(r.startPath);
        return offered.size() == 1 ? QString::fromStdString(gif) : QString();
    });
    int comboCount = -1;
    QTimer::singleShot(0, [&] {
        auto* d = dynamic_cast<qtSizeDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(d);
        ASSERT_EQ(d->comboBoxes.count(), 1);
        QComboBox* combo = *d->comboBoxes.at(0);
        comboCount = combo->count();
        combo->setCurrentIndex(6);
        QTimer::singleShot(0, [] {
            if (auto* loop = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                loop->accept();
        });
        d->accept();
    });
    w()->action("export")->trigger();
    setFileDialogAnswerHook({});
    EXPECT_EQ(comboCount, 10);
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].toStdString(), "Image.gif");
    EXPECT_EQ(readWithImageMagick(gif).w, 64);
    EXPECT_EQ(w()->preferences().getInt("LastExportExtension", -1, false), 6);

    // Next time row 0: walk.png in the remembered folder (cancelled there).
    setFileDialogAnswerHook([&](const FileDialogRequest& r) {
        offered.push_back(r.startPath);
        return QString();
    });
    QTimer::singleShot(0, [&] {
        auto* d = dynamic_cast<qtSizeDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(d);
        EXPECT_EQ((*d->comboBoxes.at(0))->currentIndex(), 6);
        (*d->comboBoxes.at(0))->setCurrentIndex(0);
        d->accept();
    });
    w()->runCommand(CommandId::Export);
    setFileDialogAnswerHook({});
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(offered[1].toStdString(), dir.path() + "walk.png");
}

TEST_F(Export, StoredRowOutsideTheTableSelectsRowZero)
{
    w()->preferences().setInt("LastExportExtension", 42, false);
    int preselected = -2;
    QTimer::singleShot(0, [&] {
        auto* d = dynamic_cast<qtSizeDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(d);
        preselected = (*d->comboBoxes.at(0))->currentIndex();
        d->reject();
    });
    w()->runCommand(CommandId::Export);
    EXPECT_EQ(preselected, 0);
}

}  // namespace

namespace {

// Under Xvfb: Ctrl+E typed into the real window, then a GIF and an MP4 written through the
// size dialog, the form that follows it and the file dialog.
class ExportXvfb : public Export {};

TEST_F(ExportXvfb, CtrlEWritesAGifAndAnMp4ThroughTheDialogs)
{
    for (int row : {6, 8}) {
        // The shortcut needs the window active again once the dialogs of the export before (a
        // progress dialog among them on a slow machine) have gone.
        ASSERT_TRUE(uitest::waitFor([&] { return QApplication::activeModalWidget() == nullptr; }));
        w()->activateWindow();
        QApplication::setActiveWindow(w());
        ASSERT_TRUE(uitest::waitFor([&] { return QApplication::activeWindow() == w(); }));
        const std::string path = dir.file(row == 6 ? "typed.gif" : "typed.mp4");
        setFileDialogAnswerHook([&](const FileDialogRequest&) { return QString::fromStdString(path); });
        // Each form is answered once it is up: a progress dialog of the work before may come first.
        bool sawDialog = false;
        auto isSizeDialog = [](QDialog* d) { return dynamic_cast<qtSizeDialog*>(d) != nullptr; };
        // The form after it: the GIF's loop count, the video's options.
        auto isNextForm = [](QDialog* d) {
            return !dynamic_cast<qtSizeDialog*>(d) && !qobject_cast<QProgressDialog*>(d);
        };
        uitest::whenModal(
            [&sawDialog, row, isNextForm](QDialog* dialog) {
                auto* d = dynamic_cast<qtSizeDialog*>(dialog);
                sawDialog = true;
                (*d->comboBoxes.at(0))->setCurrentIndex(row);
                uitest::whenModal([](QDialog* form) { form->accept(); }, QDeadlineTimer(30000), isNextForm);
                d->accept();
            },
            QDeadlineTimer(30000), isSizeDialog);
        QTest::keyClick(w()->canvas(), Qt::Key_E, Qt::ControlModifier);
        setFileDialogAnswerHook({});
        EXPECT_TRUE(sawDialog) << row;
        if (row == 6) {
            EXPECT_EQ(readFramesWithFfmpeg(path, 64, 32).size(), doc->animationFrameOrder().size());
        } else {
            const std::string probe = run("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0",
                                                      "-show_entries", "stream=codec_name,width,height,nb_read_frames",
                                                      "-of", "csv=p=0", QString::fromStdString(path)});
            EXPECT_EQ(probe, "h264,64,32,4\n");
        }
    }
}

}  // namespace

}  // namespace mainwindow_export_test
