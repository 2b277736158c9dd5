// Saving and opening through the main window: document files written and read back, the save-as
// name, the recent files, the unsaved-changes question and what a failed save keeps, and images,
// GIF animations and SVG drawings opened or imported.
#include "interface/shell/mainwindow_file_support.h"

#include <QCloseEvent>
#include <QFileInfo>

#include "document/document_ops_support.h"
#include "document/layer_test_support.h"
#include "document/svgimport.h"
#include "interface/shell/applicationsetup.h"
#include "interface/shell/documentfiles.h"
#include "interface/widgets/appidentity.h"
#include "interface/widgets/messagebox.h"
#include "interface/widgets/colorchooser.h"
#include "support/ui_harness.h"
#include "tarrowind_std_core/graphics/imagefile.h"

namespace mainwindow_file_test {

using filetest::FileDialogs;
using filetest::SizeAnswer;
using filetest::SizeDialogs;
using filetest::twPath;
using mwtest::Window;

namespace {

using MainWindowFile = filetest::CleanFolder;

// A document with content in two frames, unsaved (one change counted); no test effect, which only
// lives in memory.
Document* paintedDocument(Window& f)
{
    Document* doc = f.addDocument(64, 48, mwtest::populateSavable);
    doc->undoStack.changeCounter = 1;
    return doc;
}

}  // namespace

// A saved document reopens equal; save sets the path, the name, the saved state and the last save
// folder; loading leaves the name alone; the second document extension opens the same way.
TEST_F(MainWindowFile, SavedDocumentReopensEqual)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    Document* doc = paintedDocument(f);
    const std::string before = opstest::content(*doc);
    const QString file = path("art.tgf");

    ASSERT_TRUE(w->documentFiles()->saveDocument(twPath(file), false));
    EXPECT_EQ(QString::fromUtf8(w->documentFiles()->documentPath().c_str()), file);
    EXPECT_STREQ(w->documentFiles()->documentName().c_str(), "art.tgf");
    EXPECT_EQ(doc->undoStack.changeCounter, 0);
    EXPECT_EQ(QString::fromUtf8(w->preferences().getString("LastSaveDirectory", "").c_str()), dir.path() + "/");
    EXPECT_EQ(filetest::recentFiles(w), QStringList{file});

    // Save again goes to the same path without a dialog.
    {
        FileDialogs dialogs;
        doc->undoStack.changeCounter = 3;
        EXPECT_TRUE(w->documentFiles()->save());
        EXPECT_TRUE(dialogs.requests.empty());
        EXPECT_EQ(doc->undoStack.changeCounter, 0);
    }

    // An image opened in between: its name becomes the document's and the path goes.
    const QString other = path("Other.png");
    filetest::convert({"-size", "4x4", "xc:red", other});
    w->documentFiles()->openDocument(twPath(other), false);
    ASSERT_STREQ(w->documentFiles()->documentName().c_str(), "Other.png");
    ASSERT_EQ(w->documentFiles()->documentPath().textLength(), 0);
    w->documentFiles()->openDocument(twPath(file), false);
    ASSERT_EQ(w->controller()->documents()->documents.count(), 1);
    Document* loaded = w->currentDocument();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(opstest::content(*loaded), before);
    EXPECT_STREQ(w->documentFiles()->documentName().c_str(), "Other.png");
    EXPECT_EQ(QString::fromUtf8(w->documentFiles()->documentPath().c_str()), file);
    EXPECT_EQ(w->canvas()->currentDocument(), loaded);
    EXPECT_FALSE(mwtest::named<QWidget>(w, "newProjectButton")->isVisible());

    const QString pad = path("copy.PAD");
    ASSERT_TRUE(QFile::copy(file, pad));
    w->documentFiles()->openDocument(twPath(pad), false);
    ASSERT_NE(w->currentDocument(), nullptr);
    EXPECT_EQ(opstest::content(*w->currentDocument()), before);
    EXPECT_EQ(filetest::recentFiles(w), (QStringList{pad, file}));
}

// The name save as offers: the last save folder, the document name without its extension, ".tgf".
TEST_F(MainWindowFile, SaveAsOffersTheNameWithoutItsExtension)
{
    const struct {
        const char* name;
        const char* offered;
    } cases[] = {
        {"sprite.png", "sprite.tgf"}, {"Image.tgf", "Image.tgf"}, {".x", ".x.tgf"},   {"a.", "a.tgf"},
        {"plain", "plain.tgf"},       {"a.b.c", "a.b.tgf"},       {"ü.gif", "ü.tgf"},
    };
    Window f;
    qtMainAppWindow* w = f.w.get();
    f.addDocument(8, 8);
    w->preferences().setString("LastSaveDirectory", "/art/");
    for (const auto& c : cases)
        EXPECT_STREQ(DocumentFiles::saveAsFileName(c.name).c_str(), c.offered) << c.name;
    // The dialog offers the document's own name (an opened image's) in the last save folder.
    const QString image = path("sprite.png");
    filetest::convert({"-size", "4x4", "xc:red", image});
    w->documentFiles()->openDocument(twPath(image), false);
    ASSERT_STREQ(w->documentFiles()->documentName().c_str(), "sprite.png");
    {
        FileDialogs dialogs;  // cancels
        EXPECT_FALSE(w->documentFiles()->saveDocumentAs());
        ASSERT_EQ(dialogs.requests.size(), 1u);
        EXPECT_EQ(dialogs.requests[0].kind, FileDialogKind::Save);
        EXPECT_EQ(dialogs.requests[0].startPath, QString::fromUtf8("/art/sprite.tgf"));
        EXPECT_STREQ(w->documentFiles()->documentName().c_str(), "sprite.png");
    }
    EXPECT_TRUE(w->documentFiles()->documentPath().textLength() == 0);
    EXPECT_TRUE(filetest::recentFiles(w).isEmpty());
}

// Ten paths at most, newest first, no duplicates or empty entries; saved at once.
TEST_F(MainWindowFile, RecentFilesKeepTenNewestFirst)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    QStringList expected;
    for (int i = 0; i < 11; ++i) {
        const QString p = QStringLiteral("/p/%1.tgf").arg(i);
        w->documentFiles()->addRecentFile(twPath(p));
        expected.prepend(p);
    }
    expected.removeLast();  // the oldest dropped out
    EXPECT_EQ(filetest::recentFiles(w), expected);
    EXPECT_TRUE(mwtest::preferencesText().contains("/p/10.tgf"));

    w->documentFiles()->addRecentFile(twPath(expected[2]));
    const QString third = expected.takeAt(2);
    expected.prepend(third);
    EXPECT_EQ(filetest::recentFiles(w), expected);

    w->documentFiles()->addRecentFile(TWString());
    EXPECT_EQ(filetest::recentFiles(w), expected);
}

// "RatingsPromptCounter" counts saves from 35 and wraps to 0 on reaching 50.
TEST_F(MainWindowFile, RatingsCounterCountsSaves)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    f.addDocument(8, 8);
    std::vector<int> seen;
    ASSERT_TRUE(w->documentFiles()->saveDocument(twPath(path("a.tgf")), false));
    seen.push_back(w->preferences().getInt("RatingsPromptCounter", -1));
    w->preferences().setInt("RatingsPromptCounter", 48);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(w->documentFiles()->saveDocument(twPath(path("a.tgf")), false));
        seen.push_back(w->preferences().getInt("RatingsPromptCounter", -1));
    }
    EXPECT_EQ(seen, (std::vector<int>{36, 49, 0, 1}));
    EXPECT_TRUE(mwtest::preferencesText().contains("RatingsPromptCounter"));
}

// A template keeps the path, the name and the unsaved state, enters the recent files, and holds
// every image blank at its size.
TEST_F(MainWindowFile, TemplateLeavesPathAndUnsavedStateAlone)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    Document* doc = paintedDocument(f);
    const QString kept = path("a.tgf");
    ASSERT_TRUE(w->documentFiles()->saveDocument(twPath(kept), false));
    doc->undoStack.changeCounter = 1;
    const QString file = path("template.tgf");
    FileDialogs dialogs({file});
    w->runCommand(CommandId::ExportProjectTemplate);
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_TRUE(dialogs.requests[0].startPath.endsWith("a.tgf"));
    EXPECT_EQ(QString::fromUtf8(w->documentFiles()->documentPath().c_str()), kept);
    EXPECT_STREQ(w->documentFiles()->documentName().c_str(), "a.tgf");
    EXPECT_EQ(doc->undoStack.changeCounter, 1);
    EXPECT_EQ(filetest::recentFiles(w), (QStringList{file, kept}));

    Document loaded(1000, 1000);
    TempFolders folders;
    const TWString temp = folders.makeTempDirectory();
    ASSERT_EQ(loadDocument(loaded, temp.c_str(), file.toUtf8().constData()), DOCUMENT_LOAD_OK);
    folders.removeDirectoryRecursively(temp);
    DocumentLayer* a = loaded.layerByPathString("0");
    ASSERT_NE(a, nullptr);
    // Blank at the layer's size (stored whole or compacted to nothing).
    auto* bitmap = dynamic_cast<FrameImageDataBitmap*>(a->imageAt(0));
    ASSERT_NE(bitmap, nullptr);
    for (IntImage* img : {bitmap->image, bitmap->compactImage}) {
        if (img) {
            EXPECT_EQ(img->opaqueBounds().width, 0);
        }
    }
    if (bitmap->image) {
        EXPECT_EQ(bitmap->image->width, 16);
    } else {
        EXPECT_EQ(bitmap->fullWidth, 16);
    }
    // The original was not blank.
    EXPECT_GT(filetest::layerImage(doc->layerByPathString("0"))->opaqueBounds().width, 0);
}

// The unsaved-changes question: no document or no change gives 2 unasked; the answers give 0, 1
// and 2; a save that did not happen (dialog cancelled, write failed) gives 0.
TEST_F(MainWindowFile, MaybeSaveAnswers)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    {
        uitest::ScriptedMessageBoxes boxes(w->messageBoxes());
        EXPECT_EQ(w->documentFiles()->maybeSave(), 2);
        EXPECT_TRUE(boxes.requests().empty());
    }
    Document* doc = paintedDocument(f);
    doc->undoStack.changeCounter = 0;
    {
        uitest::ScriptedMessageBoxes boxes(w->messageBoxes());
        EXPECT_EQ(w->documentFiles()->maybeSave(), 2);
        EXPECT_TRUE(boxes.requests().empty());
    }
    doc->undoStack.changeCounter = 2;
    {
        uitest::ScriptedMessageBoxes boxes(w->messageBoxes(), {1});
        FileDialogs dialogs;
        EXPECT_EQ(w->documentFiles()->maybeSave(), 1);
        ASSERT_EQ(boxes.requests().size(), 1u);
        EXPECT_EQ(boxes.requests()[0].captions.size(), 3);
        EXPECT_TRUE(dialogs.requests.empty());
        EXPECT_EQ(doc->undoStack.changeCounter, 2);
    }
    {
        uitest::ScriptedMessageBoxes boxes(w->messageBoxes(), {0});
        EXPECT_EQ(w->documentFiles()->maybeSave(), 0);
    }
    {
        uitest::ScriptedMessageBoxes boxes(w->messageBoxes(), {2});
        FileDialogs dialogs;  // save as cancelled
        EXPECT_EQ(w->documentFiles()->maybeSave(), 0);
        EXPECT_EQ(dialogs.requests.size(), 1u);
        EXPECT_EQ(doc->undoStack.changeCounter, 2);
    }
    {
        uitest::ScriptedMessageBoxes boxes(w->messageBoxes(), {2});
        FileDialogs dialogs({path("saved.tgf")});
        EXPECT_EQ(w->documentFiles()->maybeSave(), 2);
        EXPECT_EQ(doc->undoStack.changeCounter, 0);
        EXPECT_TRUE(QFile::exists(path("saved.tgf")));
    }
}

// A save that cannot be written (a folder in the way of the temporary file) keeps the old file,
// the document, the path and the unsaved state, stays out of the recent files and is reported
// with the path escaped; close, new project and open then stop instead of discarding the work.
TEST_F(MainWindowFile, FailedSaveKeepsTheWork)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    Document* doc = paintedDocument(f);
    const QString file = path("a&<b>.tgf");
    ASSERT_TRUE(w->documentFiles()->saveDocument(twPath(file), false));
    const QByteArray old = filetest::fileBytes(file);
    ASSERT_FALSE(old.isEmpty());
    ASSERT_TRUE(QDir().mkpath(file + ".saving/inside"));
    const QStringList recent = filetest::recentFiles(w);
    doc->undoStack.changeCounter = 1;
    const std::string kept = opstest::fingerprint(*doc);

    {
        uitest::ScriptedMessageBoxes boxes(w->messageBoxes(), {0});
        EXPECT_FALSE(w->documentFiles()->save());
        ASSERT_EQ(boxes.requests().size(), 1u);
        EXPECT_TRUE(boxes.requests()[0].text.contains("a&amp;&lt;b&gt;.tgf")) << boxes.requests()[0].text.toStdString();
    }
    EXPECT_EQ(filetest::fileBytes(file), old);
    EXPECT_EQ(doc->undoStack.changeCounter, 1);
    EXPECT_EQ(QString::fromUtf8(w->documentFiles()->documentPath().c_str()), file);
    EXPECT_EQ(filetest::recentFiles(w), recent);

    // Each caller asks, the save fails (error box acknowledged), and the document stays.
    auto stillOpen = [&](const char* what) {
        EXPECT_EQ(w->controller()->documents()->documents.count(), 1) << what;
        EXPECT_EQ(w->currentDocument(), doc) << what;
        EXPECT_EQ(opstest::fingerprint(*doc), kept) << what;
        EXPECT_EQ(filetest::fileBytes(file), old) << what;
    };
    {
        uitest::ScriptedMessageBoxes boxes(w->messageBoxes(), {2, 0});
        EXPECT_FALSE(w->close());
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(boxes.requests().size(), 2u);
        stillOpen("close");
    }
    {
        uitest::ScriptedMessageBoxes boxes(w->messageBoxes(), {2, 0});
        SizeDialogs sizes({});
        w->runCommand(CommandId::NewProject);
        EXPECT_TRUE(sizes.offers.empty());
        stillOpen("new project");
    }
    {
        uitest::ScriptedMessageBoxes boxes(w->messageBoxes(), {2, 0});
        FileDialogs dialogs;
        w->runCommand(CommandId::Open);
        EXPECT_TRUE(dialogs.requests.empty());
        stillOpen("open");
    }
    {
        // A document never saved, whose save-as dialog is cancelled instead: the same.
        Window g;
        Document* unsaved = paintedDocument(g);
        const std::string before = opstest::fingerprint(*unsaved);
        uitest::ScriptedMessageBoxes boxes(g.w->messageBoxes(), {2});
        FileDialogs dialogs;
        g.w->documentFiles()->openPath(twPath(path("other.tgf")));
        EXPECT_EQ(dialogs.requests.size(), 1u);
        EXPECT_EQ(g.w->controller()->documents()->documents.count(), 1);
        EXPECT_EQ(g.w->currentDocument(), unsaved);
        EXPECT_EQ(opstest::fingerprint(*unsaved), before);
        stillOpen("open path");
    }
    QDir(file + ".saving").removeRecursively();
}

// A document file that does not load: error box naming it, the open document kept, and the
// recent files untouched (neither the failed path nor the previous one).
TEST_F(MainWindowFile, FailedLoadShowsErrorAndChangesNothing)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    Document* doc = f.addDocument(8, 8);
    const QString previous = path("a.tgf");
    ASSERT_TRUE(w->documentFiles()->saveDocument(twPath(previous), false));
    const QStringList recent = filetest::recentFiles(w);
    const QString bad = path("bad <1>.tgf");
    {
        QFile out(bad);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("not a document at all");
    }
    uitest::ScriptedMessageBoxes boxes(w->messageBoxes(), {0});
    w->documentFiles()->openDocument(twPath(bad), false);
    ASSERT_EQ(boxes.requests().size(), 1u);
    EXPECT_TRUE(boxes.requests()[0].text.contains("bad &lt;1&gt;.tgf"));
    EXPECT_EQ(w->controller()->documents()->documents.count(), 1);
    EXPECT_EQ(w->currentDocument(), doc);
    EXPECT_EQ(w->canvas()->currentDocument(), doc);
    EXPECT_EQ(QString::fromUtf8(w->documentFiles()->documentPath().c_str()), previous);
    EXPECT_EQ(filetest::recentFiles(w), recent);
    // The temporary folders went with the load.
    EXPECT_TRUE(
        QDir(QString::fromUtf8(tempRootDirectory().c_str())).entryList(QStringList{"TEMP_*"}, QDir::Dirs).isEmpty());
}

// A document from a newer format version opens with a warning and applies its stored scheme.
TEST_F(MainWindowFile, NewerDocumentWarnsAndAppliesItsScheme)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    Document doc(16, 16);
    doc.formatVersion = DOCUMENT_FORMAT_VERSION + 1;
    doc.colorProfileId = 3;
    doc.palette = {TWRGBColor(10, 20, 30, 255), TWRGBColor(40, 50, 60, 255)};
    const QString file = path("newer.tgf");
    ASSERT_TRUE(filetest::writeDocument(doc, file));
    w->setColorManagementScheme(1);
    uitest::ScriptedMessageBoxes boxes(w->messageBoxes(), {0});
    w->documentFiles()->openDocument(twPath(file), false);
    ASSERT_EQ(boxes.requests().size(), 1u);
    EXPECT_TRUE(boxes.requests()[0].text.contains("newer"));
    ASSERT_NE(w->currentDocument(), nullptr);
    EXPECT_EQ(w->colorManagementScheme(), 3);
    ASSERT_EQ(w->colorChooser()->palette.count(), 2);
    EXPECT_FLOAT_EQ(w->colorChooser()->palette.at(1)->g, 50.0f);
}

// Images open as a new document of one layer named after the file, brought within 2048 pixels
// (nearest neighbour) and to 8-bit RGBA; the name and export name follow the file, the path empties.
TEST_F(MainWindowFile, ImagesOpenWithinTheImportLimit)
{
    const QString wide = path("wide.png");
    filetest::convert({"-size", "4000x1000", "xc:red", "-fill", "blue", "-draw", "rectangle 2000,0 3999,999", wide});
    const QString tall = path("tall.PNG");
    filetest::convert({"-size", "1000x4000", "xc:lime", tall});
    const QString square = path("square.png");
    filetest::convert({"-size", "2048x2048", "xc:red", "-fill", "blue", "-draw", "point 2047,2047", square});
    const QString deep = path("deep.png");
    filetest::convert({"-size", "3x2", "xc:#3366CC80", "-depth", "16", "PNG64:" + deep});

    const struct {
        QString file;
        int w, h;
        int x, y;
        uint8_t rgba[4];
    } cases[] = {
        {wide, 2048, 512, 10, 10, {255, 0, 0, 255}},    {wide, 2048, 512, 1030, 500, {0, 0, 255, 255}},
        {tall, 512, 2048, 500, 2000, {0, 255, 0, 255}}, {square, 2048, 2048, 2047, 2047, {0, 0, 255, 255}},
        {deep, 3, 2, 2, 1, {0x33, 0x66, 0xCC, 0x80}},
    };
    Window f;
    qtMainAppWindow* w = f.w.get();
    f.addDocument(8, 8);
    for (const auto& c : cases) {
        const std::string what = c.file.toStdString();
        ASSERT_TRUE(w->documentFiles()->saveDocument(twPath(path("old.tgf")), false));  // a path the open drops
        w->documentFiles()->openDocument(twPath(c.file), false);
        Document* doc = w->currentDocument();
        ASSERT_NE(doc, nullptr) << what;
        EXPECT_EQ(w->controller()->documents()->documents.count(), 1);
        EXPECT_EQ(doc->width, c.w) << what;
        EXPECT_EQ(doc->height, c.h) << what;
        EXPECT_EQ(doc->pixWidth, c.w) << what;
        ASSERT_EQ(doc->master.children.count(), 1);
        DocumentLayer* layer = *doc->master.children.at(0);
        EXPECT_EQ(QString::fromUtf8(layer->name.c_str()), QFileInfo(c.file).fileName());
        IntImage* img = filetest::layerImage(layer);
        ASSERT_NE(img, nullptr);
        EXPECT_EQ(img->bitDepth, IntImage::INT_IMG_8);
        EXPECT_EQ(img->pixelFormat, IntImage::INT_IMG_RGBA);
        uint8_t px[4];
        img->getPixel8(c.x, c.y, px);
        EXPECT_EQ(std::vector<int>(px, px + 4), std::vector<int>(c.rgba, c.rgba + 4)) << what;
        EXPECT_EQ(QString::fromUtf8(w->documentFiles()->documentName().c_str()), QFileInfo(c.file).fileName());
        EXPECT_EQ(QFileInfo(mwtest::offeredExportPath(w)).completeBaseName(), QFileInfo(c.file).completeBaseName());
        EXPECT_EQ(w->documentFiles()->documentPath().textLength(), 0);
        EXPECT_EQ(doc->undoStack.changeCounter, 0);
    }
    // Save now asks for a path and offers the image's name as a document.
    FileDialogs dialogs;
    EXPECT_FALSE(w->documentFiles()->save());
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_TRUE(dialogs.requests[0].startPath.endsWith("/deep.tgf") || dialogs.requests[0].startPath == "deep.tgf");
}

// An image that cannot be read: one "Error" box from the image reader and nothing else changes.
TEST_F(MainWindowFile, UnreadableImageShowsOneErrorBox)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    Document* doc = f.addDocument(8, 8);
    ASSERT_TRUE(w->documentFiles()->saveDocument(twPath(path("keep.tgf")), false));
    const QString bad = path("broken.png");
    {
        QFile out(bad);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("\x89PNG\r\n\x1a\nbroken");
    }
    // The reporter the editor installs: the reader's box is the window's own, over the window,
    // and the window itself says nothing more.
    showImageFileErrorsOver(w, &w->messageBoxes());
    uitest::ScriptedMessageBoxes boxes(w->messageBoxes(), {0, 0});
    w->documentFiles()->openDocument(twPath(bad), false);
    setImageFileErrorReporter([](const std::string& m) { uitest::imageFileErrors().push_back(m); });
    ASSERT_EQ(boxes.requests().size(), 1u);
    EXPECT_EQ(boxes.requests()[0].title, QString::fromLatin1(APP_PRODUCT_NAME));
    EXPECT_EQ(boxes.requests()[0].parent, w);
    EXPECT_TRUE(boxes.requests()[0].text.startsWith("Cannot "));
    EXPECT_TRUE(boxes.requests()[0].text.contains("<br>\"broken.png\" ")) << boxes.requests()[0].text.toStdString();
    EXPECT_EQ(w->currentDocument(), doc);
    EXPECT_STREQ(w->documentFiles()->documentName().c_str(), "keep.tgf");
}

// GIFs: the rate is frames / duration; delays the user must confirm give no rate; importing into
// fewer frames extends every layer, all undone in one step; into more frames nothing is cut.
TEST_F(MainWindowFile, GifAnimationsOpenAndImport)
{
    // Made by tests/data/gif/make_fixtures.py: frame i is red i * 20.
    const QString slow = QStringLiteral(TG_TEST_DATA_DIR "/gif/ramp_slow.gif");  // 10 x 0.25 s
    const QString fast = QStringLiteral(TG_TEST_DATA_DIR "/gif/ramp_fast.gif");  // 10 x 0.05 s
    const QString two = QStringLiteral(TG_TEST_DATA_DIR "/gif/ramp_two.gif");
    Window f;
    qtMainAppWindow* w = f.w.get();

    w->documentFiles()->openDocument(twPath(slow), false);
    ASSERT_NE(w->currentDocument(), nullptr);
    EXPECT_EQ(w->currentDocument()->frameCount, 10);
    EXPECT_FLOAT_EQ(w->currentDocument()->framesPerSecond, 4.0f);
    DocumentLayer* layer = *w->currentDocument()->master.children.at(0);
    ASSERT_EQ(layer->frames.count(), 10);
    uint8_t px[4];
    filetest::layerImage(layer, 7)->getPixel8(1, 1, px);
    EXPECT_EQ(px[0], 140);

    w->documentFiles()->openDocument(twPath(fast), false);
    EXPECT_FLOAT_EQ(w->currentDocument()->framesPerSecond, 20.0f);

    w->documentFiles()->openDocument(twPath(QStringLiteral(TG_TEST_DATA_DIR "/gif/user_input.gif")), false);
    ASSERT_NE(w->currentDocument(), nullptr);
    EXPECT_FLOAT_EQ(w->currentDocument()->framesPerSecond, Document(4, 4).framesPerSecond);

    // 10 frames into a 3-frame document.
    Document* doc = f.addDocument(64, 48);
    w->controller()->documents()->currentIndex = w->controller()->documents()->documents.count() - 1;
    mwtest::populate(doc);
    const std::string before = opstest::fingerprint(*doc);
    const int steps = doc->undoStack.undoList.count();
    w->documentFiles()->openDocument(twPath(slow), true);
    EXPECT_EQ(doc->frameCount, 10);
    for (DocumentLayer* l : doc->allLayers(true).toStdVector())
        EXPECT_EQ(l->frames.count(), 10) << l->name.c_str();
    EXPECT_STREQ(doc->currentLayer()->name.c_str(), "ramp_slow.gif");
    EXPECT_EQ(*doc->master.children.at(0), doc->currentLayer());
    EXPECT_EQ(doc->undoStack.undoList.count(), steps + 1);
    w->runCommand(CommandId::Undo);
    EXPECT_EQ(doc->frameCount, 3);
    EXPECT_EQ(opstest::fingerprint(*doc), before);

    // 2 frames into 5.
    doc->setFrameCount(5, false);
    w->documentFiles()->openDocument(twPath(two), true);
    EXPECT_EQ(doc->frameCount, 5);
    EXPECT_EQ(doc->currentLayer()->frames.count(), 5);
    EXPECT_EQ(w->currentDocument(), doc);
}

// The size the SVG import offers.
TEST_F(MainWindowFile, SvgProposedSizes)
{
    const struct {
        int w, h, pw, ph;
    } cases[] = {{100, 50, 100, 50}, {1000, 500, 256, 128}, {100, 300, 85, 256}, {10, 12, 213, 256}, {16, 8, 16, 8}};
    for (const auto& c : cases)
        EXPECT_EQ(DocumentFiles::svgProposedSize(c.w, c.h), QSize(c.pw, c.ph)) << c.w << "x" << c.h;
}

// An SVG imported into a document: fitted and centred (200 x 100 into 64 x 64: scale 0.32, 16 px
// down), one vector layer per shape in reverse file order under a group named after the file,
// white strokes, opaque fills, one undo step. Opened alone, it asks for the size first.
TEST_F(MainWindowFile, SvgImportAndOpen)
{
    const QString svg = path("pic.svg");
    {
        QFile out(svg);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"100\">"
                  "<rect x=\"0\" y=\"0\" width=\"200\" height=\"100\" fill=\"#ff0000\" fill-opacity=\"0.5\"/>"
                  "<rect x=\"100\" y=\"50\" width=\"50\" height=\"25\" fill=\"#00ff00\" stroke=\"#000000\"/>"
                  "</svg>");
    }
    Window f;
    qtMainAppWindow* w = f.w.get();
    Document* doc = f.addDocument(64, 64);
    const std::string before = opstest::fingerprint(*doc);
    uitest::ScriptedMessageBoxes boxes(w->messageBoxes(), {2});
    w->documentFiles()->openPath(twPath(svg));  // asks import or new document: Import
    ASSERT_EQ(boxes.requests().size(), 1u);
    DocumentLayer* group = doc->currentLayer();
    ASSERT_NE(group, nullptr);
    EXPECT_STREQ(group->name.c_str(), "pic.svg");
    EXPECT_EQ(*doc->master.children.at(0), group);
    ASSERT_EQ(group->children.count(), 2);
    auto shapeOf = [](DocumentLayer* l) { return &dynamic_cast<FrameImageDataVector*>(l->imageAt(0))->shape; };
    DocumentLayer* s0 = *group->children.at(0);
    DocumentLayer* s1 = *group->children.at(1);
    EXPECT_STREQ(s0->name.c_str(), "Shape 0");
    EXPECT_STREQ(s1->name.c_str(), "Shape 1");
    // Shape 0 is the file's last rectangle: (100, 50) -> (32, 32), (150, 75) -> (48, 40).
    float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
    for (const BezierPath& p : shapeOf(s0)->paths)
        for (const BezierNode& n : p.nodes) {
            minX = std::min(minX, n.pos.x);
            minY = std::min(minY, n.pos.y);
            maxX = std::max(maxX, n.pos.x);
            maxY = std::max(maxY, n.pos.y);
        }
    EXPECT_NEAR(minX, 32.0f, 1e-3f);
    EXPECT_NEAR(minY, 32.0f, 1e-3f);
    EXPECT_NEAR(maxX, 48.0f, 1e-3f);
    EXPECT_NEAR(maxY, 40.0f, 1e-3f);
    EXPECT_EQ(shapeOf(s0)->strokeColor.r, 1.0);
    EXPECT_EQ(shapeOf(s0)->strokeColor.a, 1.0);
    EXPECT_EQ(shapeOf(s1)->fillColor.a, 1.0);
    EXPECT_NEAR(shapeOf(s1)->fillColor.r, 1.0, 1e-6);
    // The group turns about the mean of its children's centres: (40, 36) and (32, 32).
    EXPECT_TRUE(group->hasCustomPivot);
    EXPECT_NEAR(group->customPivot.x, 36.0f, 1e-3f);
    EXPECT_NEAR(group->customPivot.y, 34.0f, 1e-3f);
    w->runCommand(CommandId::Undo);
    EXPECT_EQ(opstest::fingerprint(*doc), before);

    // Opened alone: the size dialog (mode 4) offers the drawing's own size; OK makes a document
    // of the entered size.
    SizeDialogs sizes({SizeAnswer{"100", "50", "", true}});
    w->documentFiles()->closeAllDocuments();
    w->documentFiles()->openDocument(twPath(svg), false);
    ASSERT_EQ(sizes.offers.size(), 1u);
    EXPECT_EQ(sizes.offers[0].width, "200");
    EXPECT_EQ(sizes.offers[0].height, "100");
    EXPECT_EQ(sizes.offers[0].mode, 4);
    Document* opened = w->currentDocument();
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->width, 100);
    EXPECT_EQ(opened->height, 50);
    EXPECT_EQ(opened->pixWidth, 100);
    EXPECT_STREQ(w->documentFiles()->documentName().c_str(), "pic.svg");
    EXPECT_EQ(w->documentFiles()->documentPath().textLength(), 0);
    EXPECT_EQ(opened->undoStack.undoList.count(), 0);
}

// SVG text without shapes, or without an svg element, opens nothing and asks for no size; each
// attempt says why.
TEST_F(MainWindowFile, SvgWithoutShapesOpensNothing)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    Document* doc = f.addDocument(8, 8);
    for (const char* text :
         {"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"></svg>", "hello, no drawing here"}) {
        const QString svg = path("empty.svg");
        QFile out(svg);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text);
        out.close();
        SizeDialogs sizes({});
        uitest::ScriptedMessageBoxes boxes(w->messageBoxes(), {0, 0});
        w->documentFiles()->openDocument(twPath(svg), false);
        w->documentFiles()->openDocument(twPath(svg), true);
        EXPECT_TRUE(sizes.offers.empty()) << text;
        ASSERT_EQ(boxes.requests().size(), 2u) << text;
        EXPECT_TRUE(boxes.requests()[0].text.startsWith("The file \"empty.svg\" cannot be opened:"));
        EXPECT_TRUE(boxes.requests()[1].text.startsWith("The file \"empty.svg\" cannot be imported:"));
        EXPECT_EQ(w->currentDocument(), doc);
        EXPECT_EQ(doc->master.children.count(), 0);
    }
}

// Every reader the open and import flows reach reports a file that gives nothing in one box that
// names the file and the real cause, and the open document stays as it was.
TEST_F(MainWindowFile, EveryReaderNamesTheFileAndTheCause)
{
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile out(path(name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    };
    write("bad.tgf", "not a document at all");
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.tgf"));
    QImage noise(64, 64, QImage::Format_RGB888);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            noise.setPixel(x, y, qRgb(x * 37 % 256, y * 91 % 256, (x * y) % 256));
    ASSERT_TRUE(noise.save(path("whole.png"), "PNG"));
    const QByteArray whole = filetest::fileBytes(path("whole.png"));
    write("cut.png", whole.left(whole.size() / 2));
    write("empty.png", "");
    QImage clear(2, 2, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    ASSERT_TRUE(clear.save(path("clear.png"), "PNG"));
    write("stub.gif", QByteArray("GIF89a\0\0", 8));
    write("text.gif", "hello, not a picture");
    write("empty.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"></svg>");
    write("cut.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect width=\"4\" he");
    {
        std::string many = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">";
        for (int i = 0; i < kSvgMaxImportShapes + 1; ++i)
            many += "<rect width=\"4\" height=\"4\"/>";
        write("many.svg", QByteArray::fromStdString(many + "</svg>"));
    }
    write("text.png", "hello, not a picture");
    write("junk.tgp", "not a palette");
    write("junk.tgfx", "not a preset");
    const QString hugeGif = QStringLiteral(TG_TEST_DATA_DIR "/gif/huge_screen.gif");

    enum Flow { Open, Import, Palette, Preset, SpriteSheet };
    struct Row {
        Flow flow;
        QString file;
        const char* text;  // the box's text
    };
    const Row rows[] = {
        {Open, path("bad.tgf"),
         "The file \"bad.tgf\" cannot be opened.<br>It is damaged, or was made with a newer "
         "version of the program; updating the program may help."},
        {Open, path("missing.tgf"), "The file \"missing.tgf\" cannot be opened.<br>It does not exist."},
        {Open, path("folder.tgf"), "The file \"folder.tgf\" cannot be opened.<br>It is a folder, not a file."},
        {Open, path("cut.png"), "Cannot load frame 003.<br>\"cut.png\" is damaged or incomplete."},
        {Open, path("empty.png"), "Cannot decode file 002.<br>\"empty.png\" is empty."},
        {Open, path("missing.png"), "Cannot decode file 002.<br>\"missing.png\" does not exist."},
        {Open, path("stub.gif"), "The file \"stub.gif\" cannot be opened:<br>it is damaged or incomplete."},
        {Open, path("text.gif"), "The file \"text.gif\" cannot be opened:<br>it is not a GIF picture."},
        {Open, hugeGif,
         "The file \"huge_screen.gif\" cannot be opened:<br>it is too large to open: 65535 x 65535 "
         "pixels, at most 268 million pixels can be opened."},
        {Open, path("empty.svg"), "The file \"empty.svg\" cannot be opened:<br>it holds no shape."},
        {Open, path("missing.svg"), "The file \"missing.svg\" cannot be opened:<br>it does not exist."},
        {Open, path("cut.svg"), "The file \"cut.svg\" cannot be opened:<br>it is not an SVG drawing, or is damaged."},
        {Import, path("many.svg"),
         "The file \"many.svg\" cannot be imported:<br>it draws more shapes than a document can hold as layers "
         "(at most 9999)."},
        {Open, path("text.png"),
         "Cannot decode file 002.<br>\"text.png\" is not a PNG, JPEG, TIFF or GIF picture, or "
         "is damaged."},
        {Import, path("stub.gif"), "The file \"stub.gif\" cannot be imported:<br>it is damaged or incomplete."},
        {Import, path("cut.png"), "Cannot load frame 003.<br>\"cut.png\" is damaged or incomplete."},
        {Import, path("bad.tgf"),
         "The file \"bad.tgf\" cannot be opened.<br>It is damaged, or was made with a "
         "newer version of the program; updating the program may help."},
        {Import, path("empty.svg"), "The file \"empty.svg\" cannot be imported:<br>it holds no shape."},
        {Palette, path("stub.gif"), "Cannot load frame 003.<br>\"stub.gif\" is damaged or incomplete."},
        {Palette, path("empty.png"), "Cannot decode file 002.<br>\"empty.png\" is empty."},
        {Palette, path("junk.tgp"),
         "No colors could be read from \"junk.tgp\": it is not a palette file, or is damaged."},
        {Palette, path("missing.tgp"), "No colors could be read from \"missing.tgp\": it does not exist."},
        {Palette, path("clear.png"),
         "No colors could be read from \"clear.png\": it has no opaque pixels to take "
         "colors from."},
        {Palette, path("cut.png"), "Cannot load frame 003.<br>\"cut.png\" is damaged or incomplete."},
        {Preset, path("empty.png"), "No layer effects could be imported from \"empty.png\": it is empty."},
        {Preset, path("junk.tgfx"),
         "No layer effects could be imported from \"junk.tgfx\": it is damaged, or holds "
         "no layer effects."},
        {Preset, path("missing.tgfx"), "No layer effects could be imported from \"missing.tgfx\": it does not exist."},
        {SpriteSheet, path("stub.gif"), "Cannot load frame 003.<br>\"stub.gif\" is damaged or incomplete."},
        {SpriteSheet, path("missing.png"), "Cannot decode file 002.<br>\"missing.png\" does not exist."},
        {SpriteSheet, path("cut.png"), "Cannot load frame 003.<br>\"cut.png\" is damaged or incomplete."},
        {SpriteSheet, path("empty.png"), "Cannot decode file 002.<br>\"empty.png\" is empty."},
    };
    Window f;
    qtMainAppWindow* w = f.w.get();
    Document* doc = f.addDocument(8, 8);
    doc->addPixelLayer(false);
    doc->undoStack.changeCounter = 0;
    const std::string before = opstest::fingerprint(*doc);
    w->colorChooser()->setPalette(TWArray<TWRGBColor>());  // the palette import asks nothing then
    showImageFileErrorsOver(w, &w->messageBoxes());
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file.toStdString());
        FileDialogs dialogs({r.file});
        // One box in all, the window's own, whether the flow or the image reader tells it.
        uitest::ScriptedMessageBoxes windowBoxes(w->messageBoxes(), {0});
        uitest::ScriptedMessageBoxes noWindowBoxes(unownedMessageBoxes());
        switch (r.flow) {
        case Open: w->documentFiles()->openDocument(twPath(r.file), false); break;
        case Import: w->documentFiles()->openDocument(twPath(r.file), true); break;
        case Palette: w->runCommand(CommandId::ImportPalette); break;
        case Preset: w->runCommand(CommandId::ImportLayerEffects); break;
        case SpriteSheet: w->runCommand(CommandId::ImportSpritesheet); break;
        }
        const std::vector<MessageBoxRequest>& boxes = windowBoxes.requests();
        EXPECT_TRUE(noWindowBoxes.requests().empty());
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text.toStdString(), r.text);
        EXPECT_EQ(boxes[0].title, QString::fromLatin1(APP_PRODUCT_NAME));
        EXPECT_EQ(boxes[0].parent, w);
        EXPECT_EQ(w->controller()->documents()->documents.count(), 1);
        EXPECT_EQ(w->currentDocument(), doc);
        EXPECT_EQ(opstest::fingerprint(*doc), before);
        EXPECT_TRUE(w->colorChooser()->palette.count() == 0);
    }
    // A document refused for its images' memory alone is no failure: the user is asked instead
    // (the large-file tests follow the question), and a Cancel says nothing more.
    {
        setDocumentImageBudget(1, DOCUMENT_MAX_IMAGE_WORK);
        uitest::ScriptedMessageBoxes boxes(w->messageBoxes(), {0});
        w->documentFiles()->openDocument(twPath(QStringLiteral(TG_TEST_DATA_DIR "/sample.tgf")), false);
        setDocumentImageBudget(-1, -1);
        ASSERT_EQ(boxes.requests().size(), 1u);
        EXPECT_TRUE(boxes.requests()[0].text.startsWith("sample.tgf needs about "))
            << boxes.requests()[0].text.toStdString();
        EXPECT_EQ(w->currentDocument(), doc);
    }
    setImageFileErrorReporter([](const std::string& m) { uitest::imageFileErrors().push_back(m); });
}

}  // namespace mainwindow_file_test
