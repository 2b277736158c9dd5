// A document the editor saved beyond the image budget is not damaged: a reader that can ask the
// user gets DOCUMENT_LOAD_OVER_BUDGET with what its images declare, unreported, and reading it
// again within that opens it whole. Without a way to ask (tests, benches, the fuzzer) it is
// refused as before; a damaged file is refused either way. Small budgets keep the files small.

#include "document/documentfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <QImage>

#include "document/compressedimage.h"
#include "document/document.h"
#include "document/documentfile_fixture.h"
#include "support/diagnostics.h"
#include "support/tempdir.h"
#include "tarrowind_std_core/data/twarchive.h"
#include "tarrowind_std_core/data/twfile.h"
#include "tarrowind_std_core/graphics/imagefile.h"

using namespace docfile;

namespace {

constexpr int kSide = 256, kLayers = 5;
// Each layer's stored image: a raw image of the layer's size (header and 4 bytes a pixel), whole
// in memory (every row and column holds a painted pixel), and a file of its own in the work.
constexpr long long kImageBytes = 4LL * kSide * kSide;
constexpr long long kNeededMemory = kLayers * kImageBytes;
constexpr long long kNeededWork = kLayers * (CBI_HEADER_BYTES + kImageBytes + DOCUMENT_IMAGE_FILE_WORK);

// Restores the fixed budget however the test ends.
struct BudgetForTest {
    BudgetForTest(long long memory, long long work) { setDocumentImageBudget(memory, work); }
    ~BudgetForTest() { setDocumentImageBudget(-1, -1); }
};

std::string savedDocument(Scratch& s, Document& doc)
{
    for (int i = 0; i < kLayers; ++i)
        doc.insertLayer(new DocumentLayer(new FrameImageDataBitmap(pixels(kSide, kSide, uint8_t(i + 1))), "L"),
                        std::to_string(i).c_str());
    const std::string path = s.root() + "painted.tgf";
    EXPECT_TRUE(writeDocumentFile(doc, s.folder("save"), path, false));
    return path;
}

void expectSamePixels(Document& opened)
{
    ASSERT_EQ(opened.master.children.count(), kLayers);
    for (int i = 0; i < kLayers; ++i) {
        const auto* bitmap =
            dynamic_cast<const FrameImageDataBitmap*>((*opened.master.children.at(i))->frames.at(0)->image);
        ASSERT_TRUE(bitmap);
        const IntImage* held = bitmap->image ? bitmap->image : bitmap->compactImage;
        ASSERT_TRUE(held);
        const IntImage expected = pixels(kSide, kSide, uint8_t(i + 1));
        ASSERT_EQ(held->getWidth(), kSide);
        ASSERT_EQ(held->getHeight(), kSide);
        EXPECT_EQ(std::memcmp(held->data8(), expected.data8(), size_t(kImageBytes)), 0) << i;
    }
}

}  // namespace

// Past either bound, by the memory its content takes (found when the last image's content would
// pass it, before that is allocated) or by the work of decoding its images (from their headers,
// before any is decoded).
TEST(DocumentFileOverBudget, AnEditorSavedDocumentPastTheBudgetSaysWhatItNeeds)
{
    Scratch s;
    Document made(kSide, kSide);
    const std::string path = savedDocument(s, made);
    // A save needs no permission: the file is written whole whatever it costs to open.
    const DocumentImageBudget cost = storedImageCost(made);
    ASSERT_EQ(cost.memory, kNeededMemory);
    ASSERT_EQ(cost.work, kNeededWork);

    const struct Case {
        const char* what;
        long long memory, work;
        bool memoryPassed;
    } cases[] = {
        {"memory", kNeededMemory - 1, kNeededWork, true},
        {"work", kNeededMemory, kNeededWork - 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BudgetForTest budget(c.memory, c.work);
        {
            CollectDiagnostics said;
            DocumentBudgetRead read;
            Document doc(1000, 1000);
            EXPECT_EQ(loadDocument(doc, s.folder(std::string("ask_") + c.what), path, nullptr, {}, &read),
                      DOCUMENT_LOAD_OVER_BUDGET);
            EXPECT_EQ(said.text(), "");
            // The figure of the bound passed.
            EXPECT_EQ(c.memoryPassed ? read.needed.memory : read.needed.work,
                      c.memoryPassed ? kNeededMemory : kNeededWork);
            EXPECT_EQ(read.memoryPassed, c.memoryPassed);
            // The images behind the work, as the user counts them: each one, at its pixels.
            EXPECT_EQ(read.decoding.images, kLayers);
            EXPECT_EQ(read.decoding.bytes, kLayers * kImageBytes);

            // Allowed: read again within what it declares, the progress and pixels whole.
            DocumentBudgetRead allowed;
            allowed.budget = allowedBudget(read);
            allowed.mayAsk = false;
            EXPECT_EQ(allowed.budget.memory, kNeededMemory);
            EXPECT_EQ(allowed.budget.work, kNeededWork);
            Document again(1000, 1000);
            ASSERT_EQ(loadDocument(again, s.folder(std::string("allowed_") + c.what), path, nullptr, {}, &allowed),
                      DOCUMENT_LOAD_OK);
            EXPECT_EQ(said.text(), "");
            expectSamePixels(again);
        }
        // Nobody to ask: refused, and said.
        CollectDiagnostics said;
        Document doc(1000, 1000);
        EXPECT_EQ(loadDocument(doc, s.folder(std::string("plain_") + c.what), path), DOCUMENT_LOAD_FAILED);
        EXPECT_EQ(countOf(said.text(), c.memoryPassed ? "Error: The document's images need more memory"
                                                      : "Error: The document's images declare more pixels"),
                  1)
            << said.text();
    }

    // At the budget it opens without a word.
    const BudgetForTest budget(kNeededMemory, kNeededWork);
    DocumentBudgetRead read;
    Document doc(1000, 1000);
    EXPECT_EQ(loadDocument(doc, s.folder("fits"), path, nullptr, {}, &read), DOCUMENT_LOAD_OK);
    expectSamePixels(doc);
}

// A damaged file past the budget is refused as damaged, never offered: cut short, or with an
// image whose header cannot be read.
TEST(DocumentFileOverBudget, ADamagedFileIsRefusedEvenWhenItPassesTheBudget)
{
    Scratch s;
    Document made(kSide, kSide);
    const std::string path = savedDocument(s, made);
    const std::string bytes = readFileBytes(path);
    const std::string cut = s.root() + "cut.tgf";
    writeFileBytes(cut, bytes.substr(0, bytes.size() - 100));
    const std::string unpacked = s.folder("unpacked");
    ASSERT_TRUE(unpackFolderArchive(path, unpacked));
    writeFileBytes(unpacked + "image_2.cbiz", "not an image");
    const std::string badImage = s.root() + "badimage.tgf";
    ASSERT_TRUE(packFolderArchive(unpacked, badImage));

    const BudgetForTest budget(kNeededMemory / 2, kNeededWork / 2);
    const std::string files[] = {cut, badImage};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(files[i]);
        CollectDiagnostics said;
        DocumentBudgetRead read;
        Document doc(1000, 1000);
        EXPECT_EQ(loadDocument(doc, s.folder("load" + std::to_string(i)), files[i], nullptr, {}, &read),
                  DOCUMENT_LOAD_FAILED);
        EXPECT_EQ(read.needed.memory, 0);
        EXPECT_EQ(read.needed.work, 0);
    }
}

// Past the memory, the figure is what the open holds at its peak: each layer image as its crop for
// every use (two layers naming one image of a 100 x 100 square in 1024 x 1024, one of 50 x 50),
// a picture of another format whole with the pictures its codec makes on the way (a PNG of
// 64 x 64: 16 KiB, and 96 KiB passing), whether the refusal came before the first image was
// decoded or at the last. The images at their full size (12 MiB) were named before. Allowed that
// figure, it opens.
TEST(DocumentFileOverBudget, TheMemoryFigureIsWhatTheOpenHolds)
{
    Scratch s;
    const std::string folder = s.folder("src");
    const auto square = [&](const char* name, int side) {
        IntImage image(1024, 1024, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        image.fill(ColorRGBAd{0.0, 0.0, 0.0, 0.0}, false);
        for (int y = 300; y < 300 + side; ++y)
            for (int x = 200; x < 200 + side; ++x)
                image.data8()[image.sampleIndex(x, y) + 3] = 255;
        ASSERT_FALSE(saveImageCbiz(folder, name, image).empty());
    };
    square("image_0", 100);
    square("image_1", 50);
    QImage png(64, 64, QImage::Format_ARGB32);
    png.fill(qRgba(10, 20, 30, 255));
    ASSERT_TRUE(png.save(QString::fromStdString(folder + "opaque.png")));
    std::string xml = "<document version=\"5\"><dimensions width=\"64\" height=\"64\" pixwidth=\"64\" "
                      "pixheight=\"64\"/>";
    const char* const files[] = {"image_0.cbiz", "image_0.cbiz", "image_1.cbiz", "opaque.png"};
    for (int i = 0; i < 4; ++i)
        xml += "<layer name=\"L\" path=\"" + std::to_string(i) + "\" type=\"bitmap\" file=\"" + files[i] + "\"/>";
    writeFileBytes(folder + "Document.xml", xml + "</document>");
    const std::string path = s.root() + "squares.tgf";
    ASSERT_TRUE(packFolderArchive(folder, path));
    const long long held = 2 * 4 * 100 * 100 + 4 * 50 * 50 + 4 * 64 * 64 + 6 * 4 * 64 * 64;

    setImageFileCodec(countingDecode, nullptr);
    // Refused at the first image (its two crops pass), or at the PNG after both squares are in.
    for (long long memory : {50000LL, 100000LL}) {
        SCOPED_TRACE(memory);
        const BudgetForTest budget(memory, DOCUMENT_MAX_IMAGE_WORK);
        CollectDiagnostics said;
        DocumentBudgetRead read;
        Document doc(1000, 1000);
        ASSERT_EQ(loadDocument(doc, s.folder("ask" + std::to_string(memory)), path, nullptr, {}, &read),
                  DOCUMENT_LOAD_OVER_BUDGET);
        EXPECT_EQ(said.text(), "");
        EXPECT_TRUE(read.memoryPassed);
        EXPECT_EQ(read.needed.memory, held);

        DocumentBudgetRead allowed;
        allowed.budget = allowedBudget(read);
        allowed.mayAsk = false;
        Document opened(1000, 1000);
        EXPECT_EQ(loadDocument(opened, s.folder("open" + std::to_string(memory)), path, nullptr, {}, &allowed),
                  DOCUMENT_LOAD_OK)
            << said.text();
        EXPECT_EQ(opened.master.children.count(), 4);
    }
    setImageFileCodec(nullptr, nullptr);
}
