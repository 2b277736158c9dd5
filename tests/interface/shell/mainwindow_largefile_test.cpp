// Files larger than a file may take without asking, in the window: a document, preset or
// picture refused only for what its headers declare is put to the user in the editor's question
// box; Cancel leaves everything as it was, Open reads it again within what it declared. A damaged
// file, or one within the budget, never asks. Small budgets (set for the test) keep the files
// small. Also: the pictures a palette, a colour list and a dither pattern take are read on a
// worker, so a slow read leaves the window answering and can be cancelled.

#include "interface/shell/mainwindow_file_support.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>

#include "core/imageeffectdither.h"
#include "core/effectregistry.h"
#include "document/compressed_raw_support.h"
#include "document/document_ops_support.h"
#include "document/documentchange.h"
#include "document/documentfile_fixture.h"
#include "document/layereffectsfile.h"
#include "interface/panels/effectpanel.h"
#include "interface/panels/layereffectswindow.h"
#include "interface/services/largefiles.h"
#include "interface/shell/documentfiles.h"
#include "interface/widgets/chosenpicture.h"
#include "interface/widgets/colorchooser.h"
#include "interface/widgets/effectwidgetcolorlist.h"
#include "support/tempdir.h"
#include "support/ui_harness.h"
#include "tarrowind_std_core/data/twarchive.h"

namespace mainwindow_largefile_test {

using filetest::FileDialogs;
using filetest::twPath;
using mwtest::Window;

namespace {

constexpr long long MiB = 1LL << 20;

// The budgets of documents and pictures for one scope; the fixed ones again at its end.
struct Budgets {
    Budgets(long long documentMemory, long long documentWork, long long picture = -1)
    {
        setDocumentImageBudget(documentMemory, documentWork);
        setPictureOpenBudget(picture);
    }
    ~Budgets()
    {
        setDocumentImageBudget(-1, -1);
        setPictureOpenBudget(-1);
    }
};

QStringList tempFolders()
{
    return QDir(QString::fromUtf8(tempRootDirectory().c_str())).entryList({"TEMP_*"}, QDir::Dirs);
}

// The question a file of neededMiB against budgetMiB asks, as the user reads it.
std::string question(const char* file, long long neededMiB, long long budgetMiB)
{
    return std::string(file) + " needs about " + std::to_string(neededMiB) +
           " MiB of memory for its images, more than Tilegrove lets a file take without asking (" +
           std::to_string(budgetMiB) + " MiB). Open it anyway?";
}

// The question a file of `images` to decode, of pixelsMiB, asks.
std::string slowQuestion(const char* file, int images, long long pixelsMiB)
{
    return std::string(file) + " has " + std::to_string(images) + " images to decode (about " +
           std::to_string(pixelsMiB) +
           " MiB of pixels), more than Tilegrove decodes without asking, so opening it may take a while. Open it "
           "anyway?";
}

void expectQuestion(const MessageBoxRequest& r, const std::string& text, QWidget* window)
{
    EXPECT_EQ(r.text.toStdString(), text);
    EXPECT_EQ(r.title, QStringLiteral("Large File"));
    EXPECT_EQ(r.captions, (QStringList{"Cancel", "Open"}));
    EXPECT_EQ(r.escapeIndex, 0);
    EXPECT_EQ(r.defaultIndex, 0);
    EXPECT_EQ(r.parent, window);
}

using MainWindowLargeFile = filetest::CleanFolder;

// Five layers of 512 x 512, every row and column painted: 1 MiB of memory each as held, and as
// work each a raw image (header and pixels) and a file of its own.
constexpr int kSide = 512, kLayers = 5;
constexpr long long kLayerBytes = 4LL * kSide * kSide;
constexpr long long kDocumentMemory = kLayers * kLayerBytes;                                  // 5 MiB
constexpr long long kDocumentWork = kLayers * (20 + kLayerBytes + DOCUMENT_IMAGE_FILE_WORK);  // 10 MiB + 100

void paintLayers(Document* doc)
{
    for (int i = 0; i < kLayers; ++i)
        doc->insertLayer(
            new DocumentLayer(new FrameImageDataBitmap(docfile::pixels(kSide, kSide, uint8_t(i + 1))), "L"),
            std::to_string(i).c_str());
}

void expectPaintedLayers(Document* doc)
{
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(doc->master.children.count(), kLayers);
    for (int i = 0; i < kLayers; ++i) {
        const IntImage* held = filetest::layerImage(*doc->master.children.at(i));
        ASSERT_NE(held, nullptr) << i;
        const IntImage expected = docfile::pixels(kSide, kSide, uint8_t(i + 1));
        ASSERT_EQ(held->byteCount(), expected.byteCount());
        EXPECT_EQ(std::memcmp(held->data8(), expected.data8(), expected.byteCount()), 0) << i;
    }
}

}  // namespace

// A document the editor made past the budget: by memory (five layers of 1 MiB against 4 MiB) or
// by the work of decoding (10 MiB against 3 MiB). The question gives the figures; Cancel changes
// nothing and says nothing more, Open opens it whole. Cut short, or with an image that cannot be
// read, it is refused without a question; at its own needs it opens without one.
TEST_F(MainWindowLargeFile, ADocumentPastTheBudgetIsPutToTheUser)
{
    const QString painted = path("painted.tgf");
    {
        Document made(kSide, kSide);
        paintLayers(&made);
        // Saved whatever it costs to open: the question comes when it is opened.
        ASSERT_EQ(storedImageCost(made).memory, kDocumentMemory);
        ASSERT_EQ(storedImageCost(made).work, kDocumentWork);
        ASSERT_TRUE(filetest::writeDocument(made, painted));
    }
    const QByteArray bytes = filetest::fileBytes(painted);
    writeFileBytes(path("cut.tgf").toStdString(), bytes.left(bytes.size() - 64).toStdString());
    {
        TestTempDir unpacked;
        const std::string folder = unpacked.file("doc") + "/";
        ASSERT_TRUE(unpackFolderArchive(painted.toStdString(), folder));
        writeFileBytes(folder + "image_2.cbiz", "not an image");
        ASSERT_TRUE(packFolderArchive(folder, path("badimage.tgf").toStdString()));
    }

    Window f;
    qtMainAppWindow* w = f.w.get();
    Document* doc = f.addDocument(64, 48, mwtest::populateSavable);
    doc->undoStack.changeCounter = 0;
    DocumentFiles& files = *w->documentFiles();
    files.names().path = "/work/current.tgf";
    files.addRecentFile("/work/current.tgf");
    const std::string before = opstest::fingerprint(*doc);
    const QStringList recentBefore = filetest::recentFiles(w);
    const QStringList tempBefore = tempFolders();

    const struct Row {
        const char* file;
        long long memory, work;
        std::string asked;  // empty: no question, a failure box
    } refused[] = {
        {"painted.tgf", 4 * MiB, DOCUMENT_MAX_IMAGE_WORK, question("painted.tgf", 5, 4)},
        // Five images of 512 x 512 RGBA: 5 MiB of pixels, whatever the work weighs them.
        {"painted.tgf", DOCUMENT_MAX_IMAGE_BYTES, 3 * MiB, slowQuestion("painted.tgf", kLayers, 5)},
        {"cut.tgf", 4 * MiB, 3 * MiB, ""},
        {"badimage.tgf", 4 * MiB, 3 * MiB, ""},
    };
    for (const Row& r : refused) {
        SCOPED_TRACE(std::string(r.file) + " " + std::to_string(r.memory) + " " + std::to_string(r.work));
        const Budgets budgets(r.memory, r.work);
        uitest::imageFileErrors().clear();
        uitest::ScriptedMessageBoxes boxes(w->messageBoxes(), {0});
        files.openDocument(twPath(path(QString::fromLatin1(r.file))), false);
        ASSERT_EQ(boxes.requests().size(), 1u);
        if (r.asked.empty())
            EXPECT_TRUE(boxes.requests()[0].text.contains("cannot be opened"))
                << boxes.requests()[0].text.toStdString();
        else
            expectQuestion(boxes.requests()[0], r.asked, w);
        EXPECT_TRUE(uitest::imageFileErrors().empty());
        ASSERT_EQ(w->currentDocument(), doc);
        EXPECT_EQ(w->controller()->documents()->documents.count(), 1);
        EXPECT_EQ(opstest::fingerprint(*doc), before);
        EXPECT_STREQ(files.documentPath().c_str(), "/work/current.tgf");
        EXPECT_EQ(filetest::recentFiles(w), recentBefore);
        EXPECT_EQ(tempFolders(), tempBefore);
    }

    // At exactly what it needs: no question.
    {
        const Budgets budgets(kDocumentMemory, kDocumentWork);
        uitest::ScriptedMessageBoxes none(w->messageBoxes());
        files.openDocument(twPath(painted), false);
        expectPaintedLayers(w->currentDocument());
    }
    // Past it, the user opens it: read again within what it declared, whole.
    for (const Row& r : {refused[0], refused[1]}) {
        SCOPED_TRACE(r.asked);
        const Budgets budgets(r.memory, r.work);
        uitest::ScriptedMessageBoxes boxes(w->messageBoxes(), {1});
        files.openDocument(twPath(painted), false);
        ASSERT_EQ(boxes.requests().size(), 1u);
        expectPaintedLayers(w->currentDocument());
        EXPECT_EQ(QString::fromUtf8(files.documentPath().c_str()), painted);
        EXPECT_EQ(filetest::recentFiles(w).value(0), painted);
        EXPECT_EQ(tempFolders(), tempBefore);
    }
}

namespace {

// A document as the editor holds one after drawing: layers of width x height, each of `frames`
// image keys holding a disc of the radius at a place of its own, kept as its crop.
Document* discsDocument(int layers, int frames, int width, int height, int radius)
{
    auto* doc = new Document(width, height);
    doc->setFrameCount(frames, false);  // a layer put in takes the document's count
    const int side = 2 * radius + 1;
    for (int l = 0; l < layers; ++l) {
        DocumentLayer* layer = nullptr;
        for (int f = 0; f < frames; ++f) {
            auto* disc = new IntImage(side, side, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
            disc->fill(ColorRGBAd{0.0, 0.0, 0.0, 0.0}, false);
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x)
                    if ((x - radius) * (x - radius) + (y - radius) * (y - radius) <= radius * radius) {
                        uint8_t* p = disc->data8() + disc->sampleIndex(x, y);
                        p[0] = 255, p[1] = uint8_t(200 - l % 64), p[2] = uint8_t(40 + f * 30), p[3] = 255;
                    }
            const int x0 = (l * 97 + f * 31) % (width - side), y0 = (l * 53 + f * 17) % (height - side);
            auto* content = new FrameImageDataBitmap();
            content->takeCropRgba8(disc, width, height, x0, y0, x0 + side - 1, y0 + side - 1);
            if (!layer)
                layer = new DocumentLayer(content, "Disc");
            else
                EXPECT_TRUE(layer->appendImageFrame(content));
        }
        doc->insertLayer(layer, std::to_string(l).c_str());
    }
    return doc;
}

// The window's current document: layers of frames whose every image is a disc of the radius.
void expectDiscs(qtMainAppWindow* w, int layers, int frames, int radius)
{
    Document* doc = w->currentDocument();
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->master.children.count(), layers);
    ASSERT_EQ(doc->frameCount, frames);
    const auto* last =
        dynamic_cast<const FrameImageDataBitmap*>((*doc->master.children.at(layers - 1))->frames.at(frames - 1)->image);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->maxX - last->minX, 2 * radius);
    EXPECT_EQ(last->maxY - last->minY, 2 * radius);
}

}  // namespace

// A document the editor saved of many layers and frames of small content: 256 layers of
// 1024 x 768 with 6 frames of small discs asked on every open for "4993 MiB of memory", the
// images at full size (which decoding them costs, in well under a second), though the open holds
// a few MiB. It opens again without a question. Past the memory budget (set small), the question
// names what the open holds: each image as its crop, not whole (16 discs of 1 MiB held, 48 MiB
// whole).
TEST_F(MainWindowLargeFile, ADocumentOfManySmallImagesIsAskedOnlyAboutWhatItHolds)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    DocumentFiles& files = *w->documentFiles();
    const QString many = path("many.tgf");
    w->controller()->addDocument(discsDocument(256, 6, 1024, 768, 14));
    ASSERT_TRUE(files.saveDocument(twPath(many), false));
    {
        uitest::ScriptedMessageBoxes none(w->messageBoxes());
        uitest::imageFileErrors().clear();
        files.openDocument(twPath(many), false);
        EXPECT_TRUE(none.requests().empty()) << none.requests()[0].text.toStdString();
        EXPECT_TRUE(uitest::imageFileErrors().empty());
        expectDiscs(w, 256, 6, 14);
    }

    const QString held = path("held.tgf");
    w->controller()->addDocument(discsDocument(8, 2, 1024, 768, 255));
    ASSERT_TRUE(files.saveDocument(twPath(held), false));
    const long long crop = 4LL * 511 * 511;
    const Budgets budgets(4 * MiB, DOCUMENT_MAX_IMAGE_WORK);
    for (int answer : {0, 1}) {
        SCOPED_TRACE(answer);
        uitest::ScriptedMessageBoxes boxes(w->messageBoxes(), {answer});
        files.openDocument(twPath(held), false);
        ASSERT_EQ(boxes.requests().size(), 1u);
        expectQuestion(boxes.requests()[0], question("held.tgf", (16 * crop + MiB - 1) / MiB, 4), w);
        if (answer == 1)
            expectDiscs(w, 8, 2, 255);
    }
}

// A canvas past what showing a frame may hold without asking (4096 x 4096 with its groups nested
// two deep) is put to the user the same way, before its images: Cancel keeps the open document,
// Open opens it whole.
TEST_F(MainWindowLargeFile, ADocumentPastWhatShowingMayHoldIsPutToTheUser)
{
    {
        TestTempDir made;
        const std::string folder = made.file("deep") + "/";
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
        writeFileBytes(folder + "Document.xml",
                       "<document version=\"5\"><dimensions width=\"4096\" height=\"4096\" pixwidth=\"64\" "
                       "pixheight=\"64\"/><layer name=\"G\" path=\"0\" type=\"vector\"/>"
                       "<layer name=\"H\" path=\"0 0\" type=\"vector\"/>"
                       "<layer name=\"L\" path=\"0 0 0\" type=\"bitmap\" file=\"image_0.cbiz\"/></document>");
        writeFileBytes(folder + "image_0.cbiz", rawsupport::compressedDots(8, 8, rawsupport::Dots{{{1, 1}}}));
        ASSERT_TRUE(packFolderArchive(folder, path("deep.tgf").toStdString()));
    }
    const long long needs = documentCompositionBytes(4096, 4096, 64, 64, 3);
    const std::string asked = "deep.tgf needs about " + std::to_string((needs + MiB - 1) / MiB) +
                              " MiB of memory to show its canvas, more than Tilegrove lets a file take without "
                              "asking (384 MiB). Open it anyway?";
    Window f;
    qtMainAppWindow* w = f.w.get();
    Document* doc = f.addDocument(64, 48, mwtest::populateSavable);
    const std::string before = opstest::fingerprint(*doc);
    DocumentFiles& files = *w->documentFiles();
    for (int answer : {0, 1}) {
        SCOPED_TRACE(answer);
        uitest::imageFileErrors().clear();
        uitest::ScriptedMessageBoxes boxes(w->messageBoxes(), {answer});
        files.openDocument(twPath(path("deep.tgf")), false);
        ASSERT_EQ(boxes.requests().size(), 1u);
        expectQuestion(boxes.requests()[0], asked, w);
        EXPECT_TRUE(uitest::imageFileErrors().empty());
        if (answer == 0) {
            ASSERT_EQ(w->currentDocument(), doc);
            EXPECT_EQ(opstest::fingerprint(*doc), before);
            continue;
        }
        Document* opened = w->currentDocument();
        ASSERT_NE(opened, doc);
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->width, 4096);
        EXPECT_EQ(documentLayerLevels(*opened), 3);
        EXPECT_EQ(QString::fromUtf8(files.documentPath().c_str()), path("deep.tgf"));
    }
}

// A preset whose dither patterns pass the memory budget: asked the same way; Cancel adds nothing,
// Open adds every effect with its pattern.
TEST_F(MainWindowLargeFile, APresetPastTheBudgetIsPutToTheUser)
{
    // Three patterns of 512 x 512, 1 MiB each as held.
    {
        Document withPatterns(16, 16);
        withPatterns.addPixelLayer(false);
        for (int i = 0; i < 3; ++i) {
            auto* dither = new ImageEffectDither(true);
            dither->setCustomImage(docfile::pixels(512, 512, uint8_t(i + 1)));
            dither->style = DITHER_STYLE_CUSTOM;
            withPatterns.currentLayer()->effects.append(dither);
        }
        TempFolders folders;
        const TWString temp = folders.makeTempDirectory();
        ASSERT_TRUE(writeLayerEffectsFile(withPatterns, temp.c_str(), path("patterns.tgfx").toStdString()));
        folders.removeDirectoryRecursively(temp);
    }
    Window f;
    qtMainAppWindow* w = f.w.get();
    Document* doc = f.addDocument(16, 16);
    doc->addPixelLayer(false);
    const std::string before = opstest::fingerprint(*doc);
    const Budgets budgets(2 * MiB, DOCUMENT_MAX_IMAGE_WORK);
    for (int answer : {0, 1}) {
        SCOPED_TRACE(answer);
        FileDialogs dialogs({path("patterns.tgfx")});
        uitest::ScriptedMessageBoxes boxes(w->messageBoxes(), {answer});
        w->runCommand(CommandId::ImportLayerEffects);
        ASSERT_EQ(boxes.requests().size(), 1u);
        expectQuestion(boxes.requests()[0], question("patterns.tgfx", 3, 2), w);
        if (answer == 0) {
            EXPECT_EQ(opstest::fingerprint(*doc), before);
            continue;
        }
        ASSERT_EQ(doc->currentLayer()->effects.count(), 3);
        for (int i = 0; i < 3; ++i) {
            const auto* dither = dynamic_cast<const ImageEffectDither*>(*doc->currentLayer()->effects.at(i));
            ASSERT_TRUE(dither);
            EXPECT_EQ(dither->customPattern.getWidth(), 512);
            EXPECT_EQ(dither->customPattern.getHeight(), 512);
        }
    }
}

namespace {

// The window with one layer that carries a dither and a palette-restriction effect, their panels
// shown, and an empty docked palette (so a palette import asks nothing before reading).
struct EffectsWindow {
    Window f;
    qtMainAppWindow* w = f.w.get();
    Document* doc = nullptr;

    EffectsWindow()
    {
        doc = f.addDocument(32, 32);
        doc->addPixelLayer(false);
        doc->undoStack.changeCounter = 0;
        doc->currentLayer()->effects.append(new ImageEffectDither(true));
        // And the first effect whose colour list takes imports.
        for (int i = 0; i < effectPrototypes.count(); ++i) {
            ImageEffect* prototype = *effectPrototypes.at(i);
            bool hasList = false;
            for (TWParameter& parameter : *prototype->parameters())
                hasList = hasList || (parameter.getType() == TYPE_COLOR_LIST && parameter.getColorList().resizable);
            if (hasList) {
                doc->currentLayer()->effects.append(prototype->clone());
                break;
            }
        }
        w->controller()->announce(DocumentChange::wholeLayer(doc->currentLayer(), CHANGE_EFFECTS));
        w->colorChooser()->setPalette(TWArray<TWRGBColor>());
    }
    ImageEffectDither& dither() { return *static_cast<ImageEffectDither*>(*doc->currentLayer()->effects.at(0)); }
    QComboBox* ditherStyle()
    {
        for (auto* panel : w->layerEffectsPanel()->findChildren<qtLayerEffect*>())
            if (auto* box = qobject_cast<QComboBox*>(panel->controlForId(EFFECT_ID_DITHER_STYLE)))
                return box;
        return nullptr;
    }
    qtEffectWidgetColorList* colorList()
    {
        for (auto* list : w->layerEffectsPanel()->findChildren<qtEffectWidgetColorList*>())
            if (list->importAction)
                return list;
        return nullptr;
    }
    // What the three flows may change: the docked palette, the list's colours and the pattern.
    std::string state()
    {
        std::string s = std::to_string(w->colorChooser()->palette.count()) + "|";
        const TWArray<TWRGBColor>& colours = colorList()->firstColors;
        for (int i = 0; i < colours.count(); ++i) {
            const TWRGBColor& c = *colours.at(i);
            s += std::to_string(int(c.r)) + "," + std::to_string(int(c.g)) + "," + std::to_string(int(c.b)) + ";";
        }
        const IntImage& p = dither().customPattern;
        return s + "|" + std::to_string(p.getWidth()) + "x" + std::to_string(p.getHeight());
    }
};

enum class Flow { Palette, ColourList, Pattern, OpenPicture, ImportPicture, SpriteSheet };

// Starts the flow with path chosen in its file dialog (the colour list then asks whether to
// append: answered by the caller's boxes).
void run(EffectsWindow& e, Flow flow, const QString& file)
{
    switch (flow) {
    case Flow::Palette: e.w->runCommand(CommandId::ImportPalette); break;
    case Flow::ColourList: e.colorList()->importAction->trigger(); break;
    case Flow::Pattern: e.ditherStyle()->setCurrentIndex(DITHER_STYLE_CHOOSE_FILE); break;
    case Flow::OpenPicture: e.w->documentFiles()->openDocument(twPath(file), false); break;
    case Flow::ImportPicture: e.w->documentFiles()->openDocument(twPath(file), true); break;
    case Flow::SpriteSheet: e.w->runCommand(CommandId::ImportSpritesheet); break;
    }
}

// A 1024 x 1024 picture of four colours with a transparent corner, stored with alpha: 4 MiB as
// 8-bit RGBA, whatever its file's size.
void writeStripes(const QString& file)
{
    QImage image(1024, 1024, QImage::Format_ARGB32);
    const QRgb colours[4] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 0)};
    for (int y = 0; y < 1024; ++y)
        for (int x = 0; x < 1024; ++x)
            image.setPixel(x, y, colours[x / 256]);
    image.setPixel(0, 0, qRgba(0, 0, 0, 0));
    ASSERT_TRUE(image.save(file, "PNG"));
}

}  // namespace

// A picture of 4 MiB against a budget of 2 MiB, in each flow that reads one: the question gives
// 5 MiB (the picture and the PNG library's few structures, rounded up). Cancel changes nothing;
// Open reads it (a sprite sheet then offers its grid).
TEST_F(MainWindowLargeFile, APicturePastTheBudgetIsPutToTheUserInEveryFlow)
{
    const QString stripes = path("stripes.png");
    writeStripes(stripes);
    const Budgets budgets(-1, -1, 2 * MiB);
    for (Flow flow :
         {Flow::Palette, Flow::ColourList, Flow::Pattern, Flow::OpenPicture, Flow::ImportPicture, Flow::SpriteSheet}) {
        for (int answer : {0, 1}) {
            SCOPED_TRACE(std::to_string(int(flow)) + " answer " + std::to_string(answer));
            EffectsWindow e;
            const std::string before = e.state();
            const std::string document = opstest::fingerprint(*e.doc);
            const int layers = e.doc->master.children.count();
            const int listBefore = e.colorList()->firstColors.count();
            FileDialogs dialogs({stripes});
            // After an Open the colour list asks whether to append (0).
            uitest::ScriptedMessageBoxes boxes(e.w->messageBoxes(), {answer, 0});
            uitest::imageFileErrors().clear();
            // The sprite-sheet grid dialog that follows a read picture is declined.
            QString gridOffered;
            QTimer decline;
            QObject::connect(&decline, &QTimer::timeout, [&] {
                if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                    gridOffered = dialog->windowTitle();
                    dialog->reject();
                }
            });
            decline.start(5);
            run(e, flow, stripes);
            decline.stop();
            ASSERT_GE(boxes.requests().size(), 1u);
            // The question stands over the window of what asked: the effect rows' over their panel.
            EXPECT_EQ(boxes.requests()[0].text.toStdString(), question("stripes.png", 5, 2));
            EXPECT_EQ(boxes.requests()[0].title, QStringLiteral("Large File"));
            EXPECT_EQ(boxes.requests()[0].escapeIndex, 0);
            EXPECT_TRUE(uitest::imageFileErrors().empty());
            if (answer == 0) {
                EXPECT_EQ(boxes.requests().size(), 1u);
                EXPECT_TRUE(gridOffered.isEmpty());
                ASSERT_EQ(e.w->currentDocument(), e.doc);
                EXPECT_EQ(e.state(), before);
                EXPECT_EQ(e.doc->master.children.count(), layers);
                continue;
            }
            switch (flow) {
            case Flow::Palette:
                // The four colours; the transparent corner gives none.
                EXPECT_EQ(e.w->colorChooser()->palette.count(), 4);
                break;
            case Flow::ColourList: {
                // Appended after the list's own: red first (the transparent corner gives none).
                ASSERT_EQ(boxes.requests().size(), 2u);
                const TWArray<TWRGBColor>& colours = e.colorList()->firstColors;
                ASSERT_EQ(colours.count(), listBefore + std::min(4, e.colorList()->maximumCount > 0
                                                                        ? e.colorList()->maximumCount - listBefore
                                                                        : 4));
                const TWRGBColor& first = *colours.at(listBefore);
                EXPECT_EQ(std::vector<int>({int(first.r), int(first.g), int(first.b)}), std::vector<int>({255, 0, 0}));
                break;
            }
            case Flow::SpriteSheet:
                EXPECT_FALSE(gridOffered.isEmpty());
                EXPECT_EQ(e.state(), before);
                break;
            case Flow::Pattern:
                EXPECT_EQ(e.dither().customPattern.getWidth(), 1024);
                EXPECT_EQ(e.dither().customPattern.getHeight(), 1024);
                break;
            case Flow::OpenPicture:
            case Flow::ImportPicture: {
                Document* opened = e.w->currentDocument();
                ASSERT_NE(opened, nullptr);
                // A new document of the picture's size, or a layer of the open one.
                EXPECT_EQ(opened->width, flow == Flow::ImportPicture ? 32 : 1024);
                const IntImage* image = filetest::layerImage(opened->currentLayer());
                ASSERT_NE(image, nullptr);
                EXPECT_EQ(image->width, 1024);
                uint8_t px[4];
                image->getPixel8(700, 3, px);
                EXPECT_EQ(std::vector<int>(px, px + 4), std::vector<int>({0, 0, 255, 255}));
                break;
            }
            }
        }
    }
}

// The picture a palette, a colour list or a dither pattern takes is read on a worker: held at one
// of its checks, the window still answers (the progress dialog shows and its Cancel is pressed
// from the window's own event loop), and cancelled nothing changes and nothing is said.
TEST_F(MainWindowLargeFile, ControlsReadTheirPicturesOnAWorkerWithCancel)
{
    filetest::writeNoisePng(path("tall.png"), 64, 800);
    for (Flow flow : {Flow::Palette, Flow::ColourList, Flow::Pattern}) {
        for (bool escape : {false, true}) {
            SCOPED_TRACE(std::to_string(int(flow)) + (escape ? " escape" : " click"));
            EffectsWindow e;
            const std::string before = e.state();
            FileDialogs dialogs({path("tall.png")});
            uitest::ScriptedMessageBoxes boxes(e.w->messageBoxes());  // none expected
            uitest::imageFileErrors().clear();
            filetest::HeldRead read(5);
            filetest::CancelWhenShown user(e.w, read, escape);
            run(e, flow, path("tall.png"));
            EXPECT_TRUE(user.done) << "the dialog was not cancelled";
            EXPECT_TRUE(read.released);
            EXPECT_FALSE(user.strayDialog);
            EXPECT_LE(read.after.load(), 4);
            EXPECT_EQ(filetest::progressDialog(e.w), nullptr);
            EXPECT_TRUE(boxes.requests().empty());
            EXPECT_TRUE(uitest::imageFileErrors().empty());
            EXPECT_EQ(e.state(), before);
        }
    }
}

}  // namespace mainwindow_largefile_test
