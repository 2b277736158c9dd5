// Document files that cost far more than they hold: small files whose images declare far more
// pixels than the file holds, named again and again, padded, or hidden in other image kinds. Each
// is opened, composed and saved, or refused with the reader's error, within the fixed image
// budget of a document; the bounds are tested from both sides with the real rule, and the most
// memory a load ever held is measured in a fresh process.

#include "document/documentfile.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <QColor>
#include <QImage>
#include <atomic>
#include <set>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "document/compressed_raw_support.h"
#include "document/compressedimage.h"
#include "document/document.h"
#include "document/documentfile_fixture.h"
#include "support/diagnostics.h"
#include "support/tempdir.h"
#include "tarrowind_std_core/data/twarchive.h"
#include "tarrowind_std_core/data/twfile.h"
#include "tarrowind_std_core/graphics/imagefile.h"

using namespace docfile;
using rawsupport::Dots;

namespace {

constexpr int kBombSide = 16384;  // 1 GiB as 8-bit RGBA
const long long kBombWork = DOCUMENT_IMAGE_FILE_WORK + 20 + 4LL * kBombSide * kBombSide;

// The fixed memory budget with a work budget of 4 GiB for one scope, so that the files at its edge
// are saved and opened again in a few seconds.
struct FourGiBOfWork {
    static constexpr long long kWork = 4LL << 30;
    FourGiBOfWork() { setDocumentImageBudget(DOCUMENT_MAX_IMAGE_BYTES, kWork); }
    ~FourGiBOfWork() { setDocumentImageBudget(-1, -1); }
};

long long fileSize(const std::string& path)
{
    return static_cast<long long>(std::filesystem::file_size(path));
}

const char* const kDims = "<dimensions width=\"8\" height=\"8\" pixwidth=\"4\" pixheight=\"4\"/>";

// A document of one bitmap layer per name, packed with the given files.
std::string packLayers(Scratch& s, const std::string& name, const std::vector<std::string>& layerFiles,
                       const std::vector<std::pair<std::string, std::string>>& files, const std::string& extra = "")
{
    const std::string folder = s.folder("src_" + name);
    std::string xml = std::string("<document version=\"5\">") + kDims;
    for (size_t i = 0; i < layerFiles.size(); ++i)
        xml += "<layer name=\"L\" path=\"" + std::to_string(i) + "\" type=\"bitmap\" file=\"" + layerFiles[i] +
               "\"><keyframes><frame index=\"0\"/></keyframes></layer>";
    writeFileBytes(folder + "Document.xml", xml + extra + "</document>");
    for (const auto& f : files)
        writeFileBytes(folder + f.first, f.second);
    const std::string path = s.root() + name + ".tgf";
    EXPECT_TRUE(packFolderArchive(folder, path));
    removePath(folder);
    return path;
}

struct Outcome {
    int result = -1;
    bool composed = false;
    bool saved = false;
    std::string savedPath;
    std::string said;
};

// Opens the file, composes one frame at the pixelization size and saves it again, as the editor
// would.
Outcome openComposeSave(Scratch& s, const std::string& path)
{
    static int n = 0;
    const std::string tag = std::to_string(n++);
    Outcome o;
    CollectDiagnostics said;
    Document doc(1000, 1000);
    o.result = loadDocument(doc, s.folder("load" + tag), path);
    o.said = said.text();
    if (o.result == DOCUMENT_LOAD_FAILED)
        return o;
    IntImage out(std::max(1, doc.pixWidth), std::max(1, doc.pixHeight), IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    FrameTime t;
    t.frame = 0;
    doc.renderFrame(&out, false, t, nullptr);
    o.composed = out.hasData();
    o.savedPath = s.root() + "again" + tag + ".tgf";
    o.saved = writeDocumentFile(doc, s.folder("save" + tag), o.savedPath, false);
    return o;
}

// openComposeSave in this (fresh) process, then its exit: 0 when the result was the one expected
// and the most memory the process ever held grew by less than limitMiB.
void measuredInFreshProcess(const std::string& path, int expected, long limitMiB)
{
    Scratch s;
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const Outcome o = openComposeSave(s, path);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const long grewMiB = (after.ru_maxrss - before.ru_maxrss) / 1024;
    std::fprintf(stderr, "result %d composed %d saved %d, peak grew by %ld MiB\n", o.result, o.composed, o.saved,
                 grewMiB);
    std::fflush(stderr);
    const bool done = o.result == DOCUMENT_LOAD_FAILED || (o.composed && o.saved);
    std::_Exit(o.result == expected && done && grewMiB < limitMiB ? 0 : 1);
}

// The saved copy opened again into `again`: its first layer holds `frames` frames, of which the
// one at `empty` (padding or a key stored without an image) is an empty image `width` wide.
void expectReopenedWithEmptyFrame(Scratch& s, Document& again, const std::string& saved, int frames, int empty,
                                  float width)
{
    ASSERT_EQ(loadDocument(again, s.folder("again"), saved), DOCUMENT_LOAD_OK);
    const DocumentLayer& layer = **again.master.children.at(0);
    ASSERT_EQ(layer.frames.count(), frames);
    const auto* frame = dynamic_cast<const FrameImageDataBitmap*>(layer.frames.at(empty)->image);
    ASSERT_TRUE(frame);
    EXPECT_FALSE(frame->hasContent());
    EXPECT_EQ(frame->size().x, width);
}

}  // namespace

// Layers naming one stored image that declares 1 GiB (its content a single pixel, so the file is
// about 33 KB). Each use is written in full on saving and decoded in full when the saved file is
// opened: against 4 GiB of work, three uses fit, four do not and are refused before anything is
// decoded (four and five took a minute and 6 GB once). Every saved file opens again.
TEST(DocumentFileBounds, LayersNamingOneLargeImageCountOncePerUse)
{
    Scratch s;
    const FourGiBOfWork budget;
    const std::string image = rawsupport::compressedDots(kBombSide, kBombSide, Dots{{{7, 9}}});
    for (int uses = 1; uses <= 5; ++uses) {
        const std::vector<std::string> names(size_t(uses), "image_0.cbiz");
        const std::string path = packLayers(s, "shared" + std::to_string(uses), names, {{"image_0.cbiz", image}});
        // The edge lies between three and four uses of the image.
        ASSERT_EQ(uses * kBombWork <= documentImageBudget().work, uses <= 3) << uses;
        const Outcome o = openComposeSave(s, path);
        if (uses <= 3) {
            EXPECT_EQ(o.result, DOCUMENT_LOAD_OK) << uses;
            EXPECT_TRUE(o.composed && o.saved) << uses;
            // A saved document opens again: each use is now its own stored image.
            Document again(1000, 1000);
            EXPECT_EQ(loadDocument(again, s.folder("reopen" + std::to_string(uses)), o.savedPath), DOCUMENT_LOAD_OK);
            EXPECT_EQ(again.master.children.count(), uses);
        } else {
            EXPECT_EQ(o.result, DOCUMENT_LOAD_FAILED) << uses;
            EXPECT_EQ(countOf(o.said, "Error: The document's images declare more pixels"), 1) << o.said;
        }
    }
}

// Two uses of such an image, in a fresh process: what they cost to open, compose and save stays
// far below the image they declare (1 GiB; about 6 GB before); sixteen uses pass the fixed work
// of a document and are refused at once.
TEST(DocumentFileBounds, OpeningALargeSparseImageHoldsItsCropOnly)
{
    Scratch s;
    const std::string image = rawsupport::compressedDots(kBombSide, kBombSide, Dots{{{7, 9}}});
    const std::string two = packLayers(s, "two", {"image_0.cbiz", "image_0.cbiz"}, {{"image_0.cbiz", image}});
    const std::vector<std::string> sixteen(16, "image_0.cbiz");
    ASSERT_GT(16 * kBombWork, DOCUMENT_MAX_IMAGE_WORK);
    ASSERT_LE(15 * kBombWork, DOCUMENT_MAX_IMAGE_WORK);
    const std::string refused = packLayers(s, "sixteen", sixteen, {{"image_0.cbiz", image}});
    EXPECT_EXIT(measuredInFreshProcess(two, DOCUMENT_LOAD_OK, 128), testing::ExitedWithCode(0), "result 1");
    EXPECT_EXIT(measuredInFreshProcess(refused, DOCUMENT_LOAD_FAILED, 64), testing::ExitedWithCode(0), "result 0");
}

// An image whose pixels really fill it is held whole: one that declares 1 GiB with opaque
// corners in a 33 KB file passes what a document may hold and is refused before its pixels are
// kept; the same corners at 4096 x 4096 (64 MiB) load, compose and save.
TEST(DocumentFileBounds, AnImageFillingMoreThanADocumentMayHoldIsRefusedUnkept)
{
    Scratch s;
    const std::string huge =
        packLayers(s, "corners", {"image_0.cbiz"},
                   {{"image_0.cbiz", rawsupport::compressedDots(kBombSide, kBombSide,
                                                                Dots{{{0, 0}, {kBombSide - 1, kBombSide - 1}}})}});
    ASSERT_GT(4LL * kBombSide * kBombSide, documentImageBudget().memory);
    const std::string fits =
        packLayers(s, "fits", {"image_0.cbiz"},
                   {{"image_0.cbiz", rawsupport::compressedDots(4096, 4096, Dots{{{0, 0}, {4095, 4095}}})}});
    const Outcome o = openComposeSave(s, fits);
    EXPECT_EQ(o.result, DOCUMENT_LOAD_OK);
    EXPECT_TRUE(o.composed && o.saved);
    EXPECT_EXIT(measuredInFreshProcess(huge, DOCUMENT_LOAD_FAILED, 64), testing::ExitedWithCode(0), "result 0");
    const Outcome refused = openComposeSave(s, huge);
    EXPECT_EQ(countOf(refused.said, "Error: The document's images need more memory"), 1) << refused.said;
}

// Layers of one colour compress about 10,000 times: a document the editor saved with 320 MiB of
// them in about 25 KB opens again, pixel for pixel.
TEST(DocumentFileBounds, LayersOfOneColourTheEditorSavedOpenAgain)
{
    Scratch s;
    constexpr int kSide = 2048, kLayers = 20;
    const std::string path = s.root() + "solid.tgf";
    {
        Document doc(kSide, kSide);
        doc.pixWidth = kSide;
        doc.pixHeight = kSide;
        for (int i = 0; i < kLayers; ++i) {
            IntImage image(kSide, kSide, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
            image.fill(ColorRGBAd{i / 20.0, 0.5, 0.25, 1.0}, false);
            doc.insertLayer(new DocumentLayer(new FrameImageDataBitmap(image), "L"), std::to_string(i).c_str());
        }
        ASSERT_TRUE(writeDocumentFile(doc, s.folder("save"), path, false));
    }
    ASSERT_LT(fileSize(path), 256 * 1024);
    Document again(1000, 1000);
    ASSERT_EQ(loadDocument(again, s.folder("load"), path), DOCUMENT_LOAD_OK);
    ASSERT_EQ(again.master.children.count(), kLayers);
    for (int i = 0; i < kLayers; ++i) {
        const FrameImageData* content = (*again.master.children.at(i))->frames.at(0)->image;
        const auto* bitmap = dynamic_cast<const FrameImageDataBitmap*>(content);
        ASSERT_TRUE(bitmap) << i;
        const IntImage* held = bitmap->image ? bitmap->image : bitmap->compactImage;
        ASSERT_TRUE(held && held->getWidth() == kSide && held->getHeight() == kSide) << i;
        IntImage one(1, 1, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        one.fill(ColorRGBAd{i / 20.0, 0.5, 0.25, 1.0}, false);
        for (const auto& at : {std::pair<int, int>{0, 0}, {kSide - 1, kSide - 1}, {kSide / 2, 7}})
            EXPECT_EQ(std::memcmp(held->data8() + held->sampleIndex(at.first, at.second), one.data8(), 4), 0) << i;
    }
}

// Image files of other kinds named by a (hand-made) document are charged by what their headers
// declare before they are decoded: a raw ".cbi" of a 20-byte header declaring 1 GiB (the reader
// would fill it all in) is refused unread, while a small one loads. (PNG and TIFF images in a
// document are loaded where the image codec is: test_media.)
TEST(DocumentFileBounds, OtherImageFilesAreChargedByTheirHeaders)
{
    Scratch s;
    const std::string small =
        packLayers(s, "kinds", {"small.cbi"}, {{"small.cbi", rawsupport::rawHeader(4, 4) + std::string(64, '\x7f')}});
    const Outcome o = openComposeSave(s, small);
    EXPECT_EQ(o.result, DOCUMENT_LOAD_OK) << o.said;
    EXPECT_TRUE(o.composed && o.saved);

    const std::string bomb =
        packLayers(s, "rawbomb", {"big.cbi"}, {{"big.cbi", rawsupport::rawHeader(kBombSide, kBombSide)}});
    const Outcome refused = openComposeSave(s, bomb);
    EXPECT_EQ(refused.result, DOCUMENT_LOAD_FAILED);
    EXPECT_EQ(countOf(refused.said, "Error: The document's images need more memory"), 1) << refused.said;
    EXPECT_EXIT(measuredInFreshProcess(bomb, DOCUMENT_LOAD_FAILED, 64), testing::ExitedWithCode(0), "result 0");

    // What the headers of other kinds declare: a PNG read by its header alone, a GIF by its screen.
    QImage png(6, 5, QImage::Format_RGBA8888);
    png.fill(QColor(10, 20, 30, 200));
    ASSERT_TRUE(png.save(QString::fromStdString(s.root() + "small.png")));
    writeFileBytes(s.root() + "screen.gif", std::string("GIF89a\x00\x40\x00\x40", 10));
    writeFileBytes(s.root() + "raw.cbi", rawsupport::rawHeader(kBombSide, 3));
    writeFileBytes(s.root() + "bad.cbi", "RGBA8XXXXXX?" + std::string(8, '\x01'));
    const struct {
        const char* name;
        bool read;
        int width, height;
        unsigned long long work, passing;
    } cases[] = {
        // Decoded on one thread and far slower than a stored image, with up to three 16-bit
        // pictures on the way.
        {"small.png", true, 6, 5, 32 * 120, 6 * 120},
        {"screen.gif", true, 16384, 16384, 32ULL * 4 * 16384 * 16384, 6ULL * 4 * 16384 * 16384},
        {"raw.cbi", true, kBombSide, 3, 4ULL * kBombSide * 3, 4ULL * kBombSide * 3},
        {"bad.cbi", false, 0, 0, 0, 0},
        {"missing.png", false, 0, 0, 0, 0},
        {"../small.png", false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        DeclaredImage d;
        ASSERT_EQ(readDeclaredImage(s.root(), c.name, d), c.read) << c.name;
        if (!c.read)
            continue;
        EXPECT_EQ(d.width, c.width) << c.name;
        EXPECT_EQ(d.height, c.height) << c.name;
        EXPECT_EQ(d.bytes, 4ULL * c.width * c.height) << c.name;
        EXPECT_EQ(d.work, c.work) << c.name;
        EXPECT_EQ(d.passing, c.passing) << c.name;
    }
}

// A picture of another format named by several layers and frames is decoded once for the file
// (four layers and a frame named one PNG, and it was decoded five times); each use still holds a
// picture of its own, with the picture's pixels.
TEST(DocumentFileBounds, AnImageNamedManyTimesIsDecodedOnceWhateverItsFormat)
{
    Scratch s;
    QImage png(24, 16, QImage::Format_ARGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x)
            png.setPixel(x, y, qRgba(x * 10, y * 15, 77, (x + y) % 3 ? 255 : 0));
    const std::string folder = s.folder("src_png");
    ASSERT_TRUE(png.save(QString::fromStdString(folder + "pic.png")));
    const std::string pngBytes = readFileBytes(folder + "pic.png");
    removePath(folder);
    const std::string path =
        packLayers(s, "png", {"pic.png", "pic.png", "pic.png", "pic.png"}, {{"pic.png", pngBytes}},
                   "<layer name=\"F\" path=\"4\" type=\"bitmap\" file=\"pic.png\"><keyframes><frame index=\"0\"/>"
                   "<frame index=\"1\" keyimage=\"1\" imagefile=\"pic.png\"/></keyframes></layer>");
    IntImage expected;
    qImageToIntImage(expected, png);
    setImageFileCodec(countingDecode, nullptr);
    countedDecodes = 0;
    Document doc(1000, 1000);
    const int result = loadDocument(doc, s.folder("load"), path);
    const int decodes = countedDecodes;
    setImageFileCodec(nullptr, nullptr);
    ASSERT_EQ(result, DOCUMENT_LOAD_OK);
    EXPECT_EQ(decodes, 1);
    std::set<const FrameImageData*> uses;
    for (int i = 0; i < doc.master.children.count(); ++i) {
        const DocumentLayer* layer = *doc.master.children.at(i);
        for (int f = 0; f < (i == 4 ? 2 : 1); ++f) {
            const auto* bitmap = dynamic_cast<const FrameImageDataBitmap*>(layer->frames.at(f)->image);
            ASSERT_TRUE(bitmap) << i << " " << f;
            uses.insert(bitmap);
            EXPECT_TRUE(sameImages(fullPicture(*bitmap), expected)) << i << " " << f;
        }
    }
    EXPECT_EQ(uses.size(), 6u);
}

// Every use of a shared image is charged before the first is decoded: nine layers naming one
// image whose content fills 4096 x 4096 (64 MiB each, 576 MiB together) are refused before a
// single copy is made (the first eight were decoded and copied before the ninth was refused:
// 512 MiB). Measured in a fresh process, the most memory the load ever held.
TEST(DocumentFileBounds, EveryUseOfASharedImageIsChargedBeforeAnyIsDecoded)
{
    Scratch s;
    const std::string image = rawsupport::compressedDots(4096, 4096, Dots{{{0, 0}, {4095, 4095}}});
    const std::vector<std::string> nine(9, "image_0.cbiz");
    const std::string path = packLayers(s, "nine", nine, {{"image_0.cbiz", image}});
    EXPECT_EXIT(measuredInFreshProcess(path, DOCUMENT_LOAD_FAILED, 48), testing::ExitedWithCode(0), "result 0");
}

// What opens opens again once the editor saved it, and what is refused stays refused, however the
// file is padded: no budget depends on bytes that hold no pictures. Each document sits just below
// or just above a bound: against 4 GiB of work, three or four uses of a 1 GiB image; the memory of
// two uses of an image filling 8192 x 8192 (512 MiB) and one pixel more; images that reading makes
// (per-frame images padded to the document's length, image keys filled with empty copies) each
// written whole when saved, and more images than fit the work as files of their own. Each is read
// unpadded and padded with 3.5 MiB of other bytes (which raised the budget once: the padded form
// opened, and its saved copy was refused); the padded form of each that opens is saved and opened
// again.
TEST(DocumentFileBounds, WhatOpensOpensAgainAfterSavingHoweverItIsPadded)
{
    Scratch s;
    const FourGiBOfWork budget;
    // Each image is a file of its own: 4,095 of one pixel fit the work, 4,096 do not.
    const int tooManyFiles = int(FourGiBOfWork::kWork / (DOCUMENT_IMAGE_FILE_WORK + 24)) + 1;
    ASSERT_EQ(tooManyFiles, 4096);
    const std::string dot = rawsupport::compressedDots(kBombSide, kBombSide, Dots{{{7, 9}}});
    const std::string filled = rawsupport::compressedDots(8192, 8192, Dots{{{0, 0}, {8191, 8191}}});
    const std::string pixel = rawsupport::compressedDots(1, 1, Dots{{{0, 0}}});
    auto bitmap = [](int path, const std::string& file, const std::string& keyframes = "<frame index=\"0\"/>",
                     const std::string& perFrame = "0") {
        return "<layer name=\"L\" path=\"" + std::to_string(path) + "\" type=\"bitmap\" file=\"" + file +
               "\"><keyframes perframeimages=\"" + perFrame + "\">" + keyframes + "</keyframes></layer>";
    };
    auto vectorFrames = [](int path, int frames) {
        std::string xml = "<layer name=\"V\" path=\"" + std::to_string(path) + "\" type=\"vector\"><keyframes>";
        for (int f = 0; f < frames; ++f)
            xml += "<frame index=\"" + std::to_string(f) + "\"/>";
        return xml + "</keyframes></layer>";
    };
    auto keys = [](int frames) {
        std::string xml = "<frame index=\"0\"/>";
        for (int f = 1; f < frames; ++f)
            xml += "<frame index=\"" + std::to_string(f) + "\" keyimage=\"1\"/>";
        return xml;
    };
    const struct {
        std::string name;
        std::string layers;
        bool opens;
    } cases[] = {
        {"work of three uses", bitmap(0, "dot.cbiz") + bitmap(1, "dot.cbiz") + bitmap(2, "dot.cbiz"), true},
        {"work of four uses",
         bitmap(0, "dot.cbiz") + bitmap(1, "dot.cbiz") + bitmap(2, "dot.cbiz") + bitmap(3, "dot.cbiz"), false},
        {"memory of two uses", bitmap(0, "filled.cbiz") + bitmap(1, "filled.cbiz"), true},
        {"memory and a pixel", bitmap(0, "filled.cbiz") + bitmap(1, "filled.cbiz") + bitmap(2, "pixel.cbiz"), false},
        {"three per-frame images", bitmap(0, "dot.cbiz", "<frame index=\"0\"/>", "1") + vectorFrames(1, 3), true},
        {"five per-frame images", bitmap(0, "dot.cbiz", "<frame index=\"0\"/>", "1") + vectorFrames(1, 5), false},
        {"five image keys", bitmap(0, "dot.cbiz", keys(5)), false},
        {std::to_string(tooManyFiles) + " per-frame images of one pixel",
         bitmap(0, "pixel.cbiz", "<frame index=\"0\"/>", "1") + vectorFrames(1, tooManyFiles), false},
    };
    std::mt19937 random(62);
    std::string noise(3584 * 1024, '\0');
    for (char& c : noise)
        c = char(random());
    int n = 0;
    for (const auto& c : cases) {
        for (const size_t padding : {size_t(0), noise.size()}) {
            const std::string path = packLayers(s, "case" + std::to_string(n++), {},
                                                {{"dot.cbiz", dot},
                                                 {"filled.cbiz", filled},
                                                 {"pixel.cbiz", pixel},
                                                 {"padding.bin", noise.substr(0, padding)}},
                                                c.layers);
            Scratch t;
            Document doc(1000, 1000);
            CollectDiagnostics said;
            const int result = loadDocument(doc, t.folder("load"), path);
            EXPECT_EQ(result, c.opens ? DOCUMENT_LOAD_OK : DOCUMENT_LOAD_FAILED) << c.name << ", padded " << padding;
            if (result == DOCUMENT_LOAD_FAILED) {
                EXPECT_EQ(countOf(said.text(), "Error: The document's images"), 1) << c.name << ": " << said.text();
                continue;
            }
            if (padding != noise.size())
                continue;
            const std::string saved = t.root() + "saved.tgf";
            ASSERT_TRUE(writeDocumentFile(doc, t.folder("save"), saved, false)) << c.name;
            Document again(1000, 1000);
            EXPECT_EQ(loadDocument(again, t.folder("again"), saved), DOCUMENT_LOAD_OK) << c.name;
            EXPECT_EQ(storedImageCost(again).work, storedImageCost(doc).work) << c.name;
        }
    }
}

// Every image a save writes is a file of its own, which costs its share of the work however small
// it is: a 17 KB document of eight per-frame image layers over 5,000 frames opened at once and
// saved 40,000 images (800,000 over 100,000 frames, whose saved copy took minutes to open). At
// the edge of a work budget of 16 MiB (fifteen such files, where their pixels alone would fill
// it with 60,000 of them): as many as fit open and their saved copy opens again, one more does
// not.
TEST(DocumentFileBounds, EachStoredImageCountsAsAFileOfItsOwn)
{
    Scratch s;
    const long long budget = 16LL << 20;
    const int fit = int(budget / (DOCUMENT_IMAGE_FILE_WORK + 20 + 4 * 8 * 8));
    ASSERT_LT(fit, 100);
    setDocumentImageBudget(DOCUMENT_MAX_IMAGE_BYTES, budget);
    const std::string image = rawsupport::compressedDots(8, 8, Dots{{{1, 1}}});
    for (int frames : {fit, fit + 1}) {
        std::string vector = "<layer name=\"V\" path=\"1\" type=\"vector\"><keyframes>";
        for (int f = 0; f < frames; ++f)
            vector += "<frame index=\"" + std::to_string(f) + "\"/>";
        vector += "</keyframes></layer>";
        const std::string path =
            packLayers(s, "files" + std::to_string(frames), {}, {{"image_0.cbiz", image}},
                       "<layer name=\"P\" path=\"0\" type=\"bitmap\" file=\"image_0.cbiz\"><keyframes "
                       "perframeimages=\"1\"><frame index=\"0\"/></keyframes></layer>" +
                           vector);
        const Outcome o = openComposeSave(s, path);
        if (frames == fit) {
            EXPECT_EQ(o.result, DOCUMENT_LOAD_OK);
            ASSERT_TRUE(o.saved);
            Document again(1000, 1000);
            EXPECT_EQ(loadDocument(again, s.folder("again"), o.savedPath), DOCUMENT_LOAD_OK);
        } else {
            EXPECT_EQ(o.result, DOCUMENT_LOAD_FAILED);
            EXPECT_EQ(countOf(o.said, "Error: The document's images declare more pixels"), 1) << o.said;
        }
    }
    setDocumentImageBudget(-1, -1);
}

// Showing a document holds its frame, a display copy, an effect's two working pictures and one
// picture per level of nesting, at the larger of its pixel and HD sizes: 384 MiB at most. A
// canvas that passes it is refused before any image is decoded (the 134-byte file of a 16384 x
// 16384 canvas composed its frame at 2 GB), one within it opens and its saved copy opens again.
// Levels an older shape frame adds are counted once the layers are read.
TEST(DocumentFileBounds, CanvasesAreChargedWhatShowingThemHolds)
{
    struct Case {
        const char* name;
        int width, height, pixWidth, pixHeight;
        int levels;
        bool olderShapes;
        bool opens;
    };
    // Twenty bytes a pixel at one level: 20,132,659 pixels; 2048 x 2048 reaches 384 MiB at 20.
    const Case cases[] = {
        {"flat4486", 4486, 4486, 64, 64, 1, false, true},
        {"flat4487", 4487, 4487, 64, 64, 1, false, false},
        {"pixels4487", 64, 64, 4487, 4487, 1, false, false},
        {"empty16384", 16384, 16384, 16384, 16384, 0, false, false},
        {"nested20", 2048, 2048, 64, 64, 20, false, true},
        {"nested21", 2048, 2048, 64, 64, 21, false, false},
        {"shapes20", 2048, 2048, 64, 64, 20, true, false},
    };
    ASSERT_EQ(documentCompositionBytes(4486, 4486, 1, 1, 1), 4486LL * 4486 * 20);
    ASSERT_EQ(documentCompositionBytes(2048, 2048, 64, 64, 20), DOCUMENT_MAX_COMPOSITION_BYTES);
    Scratch s;
    // Layer images that cannot be read: a refusal that names the canvas came before any decode.
    const std::string damaged = "not an image";
    for (const Case& c : cases) {
        std::string xml = "<document version=\"5\"><dimensions width=\"" + std::to_string(c.width) + "\" height=\"" +
                          std::to_string(c.height) + "\" pixwidth=\"" + std::to_string(c.pixWidth) + "\" pixheight=\"" +
                          std::to_string(c.pixHeight) + "\"/>";
        std::string path;
        for (int level = 1; level <= c.levels; ++level) {
            path += level == 1 ? "0" : " 0";
            const bool deepest = level == c.levels;
            if (deepest && !c.olderShapes)
                xml += "<layer name=\"L\" path=\"" + path + "\" type=\"bitmap\" file=\"image_0.cbiz\"/>";
            else if (deepest)
                xml += "<layer name=\"S\" path=\"" + path +
                       "\" type=\"vector\"><keyframes><frame index=\"0\">"
                       "<bezierimage><shape/><shape/></bezierimage></frame></keyframes></layer>";
            else
                xml += "<layer name=\"G\" path=\"" + path + "\" type=\"vector\"/>";
        }
        const std::string folder = s.folder(std::string("src_") + c.name);
        writeFileBytes(folder + "Document.xml", xml + "</document>");
        writeFileBytes(folder + "image_0.cbiz", c.opens ? rawsupport::compressedDots(8, 8, Dots{{{1, 1}}}) : damaged);
        const std::string file = s.root() + c.name + ".tgf";
        ASSERT_TRUE(packFolderArchive(folder, file));
        const Outcome o = openComposeSave(s, file);
        if (c.opens) {
            EXPECT_EQ(o.result, DOCUMENT_LOAD_OK) << c.name << " " << o.said;
            EXPECT_TRUE(o.composed && o.saved) << c.name;
            Document again(1000, 1000);
            EXPECT_EQ(loadDocument(again, s.folder(std::string("again_") + c.name), o.savedPath), DOCUMENT_LOAD_OK)
                << c.name;
            EXPECT_EQ(documentLayerLevels(again), c.levels) << c.name;
        } else {
            EXPECT_EQ(o.result, DOCUMENT_LOAD_FAILED) << c.name;
            EXPECT_EQ(countOf(o.said, "Error: The document's canvas is too large to show"), 1)
                << c.name << " " << o.said;
            EXPECT_EQ(countOf(o.said, "image_0"), 0) << c.name << " " << o.said;
        }
    }
}

// A canvas past what showing it may hold is a user's own as likely as a hostile file's (a
// 4096 x 4096 picture with its groups nested two deep): like images past their budget it is put
// to the user when the reader can ask, before any image is counted, and opens once allowed.
TEST(DocumentFileBounds, ACanvasPastWhatShowingMayHoldIsPutToTheUser)
{
    Scratch s;
    const std::string folder = s.folder("deep_src");
    writeFileBytes(folder + "Document.xml",
                   "<document version=\"5\"><dimensions width=\"4096\" height=\"4096\" pixwidth=\"64\" "
                   "pixheight=\"64\"/><layer name=\"G\" path=\"0\" type=\"vector\"/>"
                   "<layer name=\"H\" path=\"0 0\" type=\"vector\"/>"
                   "<layer name=\"L\" path=\"0 0 0\" type=\"bitmap\" file=\"image_0.cbiz\"/></document>");
    writeFileBytes(folder + "image_0.cbiz", rawsupport::compressedDots(8, 8, Dots{{{1, 1}}}));
    const std::string file = s.root() + "deep.tgf";
    ASSERT_TRUE(packFolderArchive(folder, file));
    const long long needs = documentCompositionBytes(4096, 4096, 64, 64, 3);
    ASSERT_GT(needs, DOCUMENT_MAX_COMPOSITION_BYTES);

    const Outcome plain = openComposeSave(s, file);
    EXPECT_EQ(plain.result, DOCUMENT_LOAD_FAILED);
    EXPECT_EQ(countOf(plain.said, "Error: The document's canvas is too large to show"), 1) << plain.said;

    CollectDiagnostics said;
    DocumentBudgetRead read;
    Document asked(1000, 1000);
    ASSERT_EQ(loadDocument(asked, s.folder("asked"), file, nullptr, {}, &read), DOCUMENT_LOAD_OVER_BUDGET);
    EXPECT_EQ(said.text(), "");
    EXPECT_TRUE(read.compositionPassed);
    EXPECT_FALSE(read.memoryPassed);
    EXPECT_EQ(read.needed.composition, needs);

    DocumentBudgetRead allowed;
    allowed.budget = allowedBudget(read);
    EXPECT_EQ(allowed.budget.composition, needs);
    EXPECT_EQ(allowed.budget.memory, read.budget.memory);
    EXPECT_EQ(allowed.budget.work, read.budget.work);
    Document opened(1000, 1000);
    ASSERT_EQ(loadDocument(opened, s.folder("allowed"), file, nullptr, {}, &allowed), DOCUMENT_LOAD_OK);
    EXPECT_EQ(said.text(), "");
    EXPECT_EQ(documentLayerLevels(opened), 3);
    EXPECT_EQ(opened.width, 4096);
}

// Image keys stored without an image start as empty copies of the image before them. They were
// made as full copies of it and compacted only afterwards: 99,999 keys after a 64 x 64 image (a
// 4 MB file) took 1.3 GB before the file was refused, 100 keys after a filled 1024 x 1024 image
// 85 MB. Now they are made empty: the document (and its saved copy) opens within a few
// megabytes, and the keys the file's work does not allow are refused as before.
TEST(DocumentFileBounds, EmptyImageKeysCostNoCopiesOfTheImageBefore)
{
    Scratch s;
    const auto keys = [&s](const std::string& name, int count, int side) {
        std::string frames;
        for (int f = 1; f <= count; ++f)
            frames += "<frame index=\"" + std::to_string(f) + "\" keyimage=\"1\"/>";
        return packLayers(
            s, name, {},
            {{"image_0.cbiz", rawsupport::compressedDots(side, side, Dots{{{0, 0}, {side - 1, side - 1}}})}},
            "<layer name=\"K\" path=\"0\" type=\"bitmap\" file=\"image_0.cbiz\"><keyframes>"
            "<frame index=\"0\"/>" +
                frames + "</keyframes></layer>");
    };
    const std::string some = keys("some", 100, 1024);
    const Outcome o = openComposeSave(s, some);
    ASSERT_EQ(o.result, DOCUMENT_LOAD_OK) << o.said;
    Document again(1000, 1000);
    expectReopenedWithEmptyFrame(s, again, o.savedPath, 101, 100, 1024.0f);
    if (HasFatalFailure())
        return;
    const DocumentLayer& layer = **again.master.children.at(0);
    const auto* first = dynamic_cast<const FrameImageDataBitmap*>(layer.frames.at(0)->image);
    ASSERT_TRUE(first && layer.frames.at(100)->keyImage);
    EXPECT_TRUE(first->hasContent());
    EXPECT_EXIT(measuredInFreshProcess(some, DOCUMENT_LOAD_OK, 64), testing::ExitedWithCode(0), "result 1");
    const std::string many = keys("many", 99999, 64);
#if defined(__SANITIZE_ADDRESS__)
    const long manyMiB = 320;  // the sanitizer's own bookkeeping of 100,000 small images
#else
    const long manyMiB = 96;
#endif
    EXPECT_EXIT(measuredInFreshProcess(many, DOCUMENT_LOAD_FAILED, manyMiB), testing::ExitedWithCode(0), "result 0");
    EXPECT_EQ(countOf(openComposeSave(s, many).said, "Error: The document's images declare more pixels"), 1);
}

// A layer with its own image per frame, stored shorter than the document, is padded to its length
// with empty frames of its image's size, each stored whole when saved. They were made as full
// transparent copies before the images were charged: 8 KB making 200 frames of a 2302 x 2302
// image held 4.2 GB for 26 s before the file was refused. Now they cost nothing until painted: at
// the edge of 4 GiB of work, padded by a longer layer or by an older file's frames, the file opens
// (and its saved copy again) or is refused, within a few megabytes, measured in a fresh process.
TEST(DocumentFileBounds, PaddedFramesCostNothingUntilPainted)
{
    Scratch s;
    const FourGiBOfWork budget;
    constexpr int kSide = 512;  // two opaque corners: held whole, 1 MiB
    const long long perFrame = DOCUMENT_IMAGE_FILE_WORK + 20 + 4LL * kSide * kSide;
    const int fit = int(FourGiBOfWork::kWork / perFrame);
    const std::string image = rawsupport::compressedDots(kSide, kSide, Dots{{{0, 0}, {kSide - 1, kSide - 1}}});
    const auto padded = [&](int frames, bool older) {
        std::string xml = "<layer name=\"P\" path=\"0\" type=\"bitmap\" file=\"image_0.cbiz\"><keyframes "
                          "perframeimages=\"1\"><frame index=\"0\"/></keyframes></layer>";
        if (older) {
            for (int f = 0; f < frames; ++f)
                xml += "<frame/>";
        } else {
            xml += "<layer name=\"V\" path=\"1\" type=\"vector\"><keyframes>";
            for (int f = 0; f < frames; ++f)
                xml += "<frame index=\"" + std::to_string(f) + "\"/>";
            xml += "</keyframes></layer>";
        }
        return packLayers(s, "padded" + std::to_string(frames) + (older ? "older" : ""), {}, {{"image_0.cbiz", image}},
                          xml);
    };

    // Padded to 100 frames: opened, composed and saved in a few megabytes; the saved copy holds
    // the padding as empty frames of the image's size.
    const std::string hundred = padded(100, false);
    EXPECT_EXIT(measuredInFreshProcess(hundred, DOCUMENT_LOAD_OK, 64), testing::ExitedWithCode(0), "result 1");
    const Outcome o = openComposeSave(s, hundred);
    ASSERT_EQ(o.result, DOCUMENT_LOAD_OK) << o.said;
    Document reopened(1000, 1000);
    expectReopenedWithEmptyFrame(s, reopened, o.savedPath, 100, 99, float(kSide));

    // At the edge of the work: as many frames as fit open, one more is refused at once.
    Document edge(1000, 1000);
    EXPECT_EQ(loadDocument(edge, s.folder("edge"), padded(fit, false)), DOCUMENT_LOAD_OK);
    EXPECT_LE(storedImageCost(edge).work, FourGiBOfWork::kWork);
    for (bool older : {false, true}) {
        SCOPED_TRACE(older ? "older frames" : "a longer layer");
        const std::string refused = padded(fit + 1, older);
        EXPECT_EQ(countOf(openComposeSave(s, refused).said, "Error: The document's images declare more pixels"), 1);
        EXPECT_EXIT(measuredInFreshProcess(refused, DOCUMENT_LOAD_FAILED, 64), testing::ExitedWithCode(0), "result 0");
    }
}
