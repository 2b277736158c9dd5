// New project, project resize and image import through the main window, with the size dialog
// and the file dialog answered by the test.
#include "interface/shell/mainwindow_file_support.h"

#include "document/document_ops_support.h"
#include "interface/shell/documentfiles.h"
#include "interface/shell/projectoperations.h"
#include "interface/widgets/messagebox.h"
#include "interface/widgets/qtimagebutton.h"
#include "support/addressspacelimit.h"
#include "support/ui_harness.h"
#include "tarrowind_std_core/graphics/imagefile.h"

using filetest::FileDialogs;
using filetest::SizeAnswer;
using filetest::SizeDialogs;
using filetest::twPath;
using mwtest::Window;

namespace {

class MainWindowProject : public filetest::CleanPreferences {};

}  // namespace

// The first start's defaults: 32 x 32 at ratio 10 is a 320 x 320 document of one transparent
// layer with a 32 x 32 pixelization, fitted, and the start buttons go. The entries are stored.
TEST_F(MainWindowProject, NewProjectFromTheDefaults)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    ASSERT_TRUE(mwtest::named<QWidget>(w, "newProjectButton")->isVisible());
    SizeDialogs sizes({SizeAnswer{}});
    w->runCommand(CommandId::NewProject);
    ASSERT_EQ(sizes.offers.size(), 1u);
    EXPECT_EQ(sizes.offers[0].width, "32");
    EXPECT_EQ(sizes.offers[0].height, "32");
    EXPECT_EQ(sizes.offers[0].ratio.toDouble(), 10.0);
    EXPECT_EQ(sizes.offers[0].mode, 2);
    Document* doc = w->currentDocument();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->width, 320);
    EXPECT_EQ(doc->height, 320);
    EXPECT_EQ(doc->pixWidth, 32);
    EXPECT_EQ(doc->pixHeight, 32);
    ASSERT_EQ(doc->master.children.count(), 1);
    IntImage* img = filetest::layerImage(*doc->master.children.at(0));
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->width, 320);
    EXPECT_EQ(img->opaqueBounds().width, 0);  // fully transparent
    uint8_t px[4];
    img->getPixel8(100, 100, px);
    EXPECT_EQ(std::vector<int>(px, px + 4), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(doc->undoStack.changeCounter, 0);
    EXPECT_FALSE(mwtest::named<QWidget>(w, "newProjectButton")->isVisible());
    EXPECT_FALSE(mwtest::named<QWidget>(w, "openButton")->isVisible());
    EXPECT_TRUE(w->canvas()->view.fitted);
    EXPECT_EQ(w->canvas()->currentDocument(), doc);
    EXPECT_EQ(w->preferences().getInt("LastNewDocWidth", 0), 32);
    EXPECT_EQ(w->documentFiles()->documentPath().textLength(), 0);
}

// A ratio of 1 or less makes the pixelization the full size and is not remembered; the next
// dialog offers the previous ratio. Entries that are not numbers change nothing.
TEST_F(MainWindowProject, NewProjectRatioBelowOneIsNotStored)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    SizeDialogs sizes({SizeAnswer{"40", "20", "4", true}, SizeAnswer{"24", "16", "0.5", true},
                       SizeAnswer{"x", "16", "2", true}, SizeAnswer{}});
    w->runCommand(CommandId::NewProject);
    EXPECT_EQ(w->currentDocument()->width, 160);
    EXPECT_EQ(w->currentDocument()->pixWidth, 40);
    w->runCommand(CommandId::NewProject);
    Document* doc = w->currentDocument();
    EXPECT_EQ(doc->width, 12);
    EXPECT_EQ(doc->height, 8);
    EXPECT_EQ(doc->pixWidth, 12);
    EXPECT_EQ(doc->pixHeight, 8);
    w->runCommand(CommandId::NewProject);  // "x" reads 0: nothing happens
    EXPECT_EQ(w->currentDocument(), doc);
    w->runCommand(CommandId::NewProject);
    ASSERT_EQ(sizes.offers.size(), 4u);
    EXPECT_EQ(sizes.offers[3].ratio.toDouble(), 2.0);  // the ratio of the (unmade) third project
    EXPECT_EQ(sizes.offers[2].ratio.toDouble(), 4.0);  // 0.5 was not remembered
    EXPECT_FLOAT_EQ(w->preferences().getFloat("LastNewDocScale", 0.0f), 2.0f);
}

// A new project replaces every document after the question; cancel there, or in the size
// dialog, keeps everything.
TEST_F(MainWindowProject, NewProjectAsksFirst)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    Document* doc = f.addDocument(16, 16);
    doc->undoStack.changeCounter = 1;
    {
        uitest::ScriptedMessageBoxes boxes(w->messageBoxes(), {0});
        SizeDialogs sizes({});
        w->runCommand(CommandId::NewProject);
        EXPECT_TRUE(sizes.offers.empty());
        EXPECT_EQ(w->currentDocument(), doc);
    }
    {
        uitest::ScriptedMessageBoxes boxes(w->messageBoxes(), {1});
        SizeDialogs sizes({SizeAnswer{"", "", "", false}});
        w->runCommand(CommandId::NewProject);
        EXPECT_EQ(sizes.offers.size(), 1u);
        EXPECT_EQ(w->currentDocument(), doc);
    }
    {
        w->controller()->documents()->addDocument(4, 4);  // a second open document goes too
        uitest::ScriptedMessageBoxes boxes(w->messageBoxes());
        SizeDialogs sizes({SizeAnswer{"8", "8", "1", true}});
        w->runCommand(CommandId::NewProject);
        EXPECT_EQ(w->controller()->documents()->documents.count(), 1);
        EXPECT_EQ(w->currentDocument()->width, 8);
    }
}

// Resize offers the pixelization size and the ratio; 64 x 32 at ratio 10 gives 640 x 320 with a
// 64 x 32 pixelization, one undo step.
TEST_F(MainWindowProject, ResizeProject)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    {
        SizeDialogs sizes({SizeAnswer{}});
        w->runCommand(CommandId::NewProject);
    }
    Document* doc = w->currentDocument();
    const int steps = doc->undoStack.undoList.count();
    SizeDialogs sizes({SizeAnswer{"64", "32", "", true}, SizeAnswer{"", "", "", false}});
    w->runCommand(CommandId::ResizeProject);
    ASSERT_EQ(sizes.offers.size(), 1u);
    EXPECT_EQ(sizes.offers[0].width, "32");
    EXPECT_EQ(sizes.offers[0].height, "32");
    EXPECT_EQ(sizes.offers[0].ratio.toDouble(), 10.0);
    EXPECT_EQ(sizes.offers[0].mode, 3);
    EXPECT_EQ(doc->width, 640);
    EXPECT_EQ(doc->height, 320);
    EXPECT_EQ(doc->pixWidth, 64);
    EXPECT_EQ(doc->pixHeight, 32);
    EXPECT_EQ(doc->undoStack.undoList.count(), steps + 1);
    w->runCommand(CommandId::ResizeProject);  // cancelled
    EXPECT_EQ(doc->width, 640);
}

// Sizes the loader could never read back are refused with a message, for a new project and a
// resize alike (the dialog's ratio clamp bypassed).
TEST_F(MainWindowProject, OversizedProjectsAreRefused)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    {
        uitest::ScriptedMessageBoxes boxes(w->messageBoxes(), {0});
        SizeDialogs sizes({SizeAnswer{"2048", "2048", "100", true}});
        w->runCommand(CommandId::NewProject);
        EXPECT_EQ(boxes.requests().size(), 1u);
        EXPECT_EQ(w->currentDocument(), nullptr);
        EXPECT_TRUE(mwtest::named<QWidget>(w, "newProjectButton")->isVisible());
    }
    Document* doc = f.addDocument(32, 32);
    const std::string before = opstest::fingerprint(*doc);
    for (const SizeAnswer& a : {SizeAnswer{"2048", "16", "20", true}, SizeAnswer{"2048", "2048", "10", true}}) {
        uitest::ScriptedMessageBoxes boxes(w->messageBoxes(), {0});
        SizeDialogs sizes({a});
        w->runCommand(CommandId::ResizeProject);
        EXPECT_EQ(boxes.requests().size(), 1u) << a.width.toStdString() << " " << a.ratio.toStdString();
        EXPECT_EQ(opstest::fingerprint(*doc), before);
    }
    // Showing a document of one level of layers takes 20 bytes a pixel (frame, display copy, the
    // level's picture, an effect's two) within 384 MiB: 20,132,659 pixels. A long side is fine.
    {
        uitest::ScriptedMessageBoxes boxes(w->messageBoxes(), {0, 0, 0});
        EXPECT_TRUE(w->projectOperations()->projectSizeAccepted(4486, 4486));
        EXPECT_TRUE(w->projectOperations()->projectSizeAccepted(32768, 614));
        EXPECT_FALSE(w->projectOperations()->projectSizeAccepted(4487, 4487));
        EXPECT_FALSE(w->projectOperations()->projectSizeAccepted(32768, 615));
        // A level of groups more: 24 bytes a pixel, 4096 x 4096 at most.
        EXPECT_TRUE(w->projectOperations()->projectSizeAccepted(4096, 4096, 2));
        EXPECT_FALSE(w->projectOperations()->projectSizeAccepted(4096, 4097, 2));
        ASSERT_EQ(boxes.requests().size(), 3u);
        EXPECT_TRUE(boxes.requests()[0].text.contains("at most 20.1 million pixels"))
            << boxes.requests()[0].text.toStdString();
        EXPECT_TRUE(boxes.requests()[2].text.contains("at most 16.8 million pixels"))
            << boxes.requests()[2].text.toStdString();
    }
    // A resize counts the document's own levels.
    {
        Document* grouped = f.addDocument(32, 32, [](Document* d) {
            d->insertLayer(new DocumentLayer(new FrameImageDataVector(), "Group"), "0");
            d->insertLayer(new DocumentLayer(new FrameImageDataVector(), "Inner"), "0 0");
        });
        const std::string kept = opstest::fingerprint(*grouped);
        uitest::ScriptedMessageBoxes boxes(w->messageBoxes(), {0});
        // 4096 x 4098: within one level's bound, past two levels'.
        SizeDialogs sizes({SizeAnswer{"2048", "2049", "2", true}});
        w->runCommand(CommandId::ResizeProject);
        EXPECT_EQ(boxes.requests().size(), 1u);
        EXPECT_EQ(opstest::fingerprint(*grouped), kept);
    }
}

// Out of memory: a new project memory cannot hold says so with its size and changes nothing (the
// open document stays; no layer of 0 x 0 pixels is made), and a picture too large for the memory
// left is refused by its reader with the file's name and that cause.
TEST_F(MainWindowProject, OutOfMemoryChangesNothing)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    Document* doc = f.addDocument(16, 16);
    const std::string before = opstest::fingerprint(*doc);
    QTemporaryDir dir;
    const QString big = dir.path() + "/big.png";
    {
        QImage grey(10000, 10000, QImage::Format_Grayscale8);  // 286 MiB as the RGB picture alone
        grey.fill(0);
        ASSERT_TRUE(grey.save(big, "PNG"));
    }
    memtest::FailingAllocationsReturnNull returnNull;
    EXPECT_EXIT(
        {
            if (!memtest::limitAddressSpace(152 * memtest::MiB))
                std::_Exit(2);
            setImageFileErrorReporter(&showImageFileErrorBox);
            uitest::ScriptedMessageBoxes boxes(w->messageBoxes(), {0, 0});
            uitest::ScriptedMessageBoxes readerBoxes(unownedMessageBoxes(), {0, 0});
            // 2243 x 2243 at ratio 2: 4486 x 4486, the largest new project (77 MiB), and as much
            // again for the layer's copy: more than the 152 MiB left.
            SizeDialogs sizes({SizeAnswer{"2243", "2243", "2", true}});
            w->runCommand(CommandId::NewProject);
            w->documentFiles()->openDocument(twPath(big), false);
            for (const MessageBoxRequest& r : boxes.requests())
                std::fprintf(stderr, "%s\n", r.text.toStdString().c_str());
            for (const MessageBoxRequest& r : readerBoxes.requests())
                std::fprintf(stderr, "%s\n", r.text.toStdString().c_str());
            const bool ok =
                boxes.requests().size() == 1 && readerBoxes.requests().size() == 1 &&
                boxes.requests()[0].text.contains("not enough memory for a project of 4486 x 4486 pixels") &&
                readerBoxes.requests()[0].text.contains("\"big.png\" needs more memory than is free") &&
                w->controller()->documents()->documents.count() == 1 && w->currentDocument() == doc &&
                opstest::fingerprint(*doc) == before;
            std::_Exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "4486 x 4486");
}

// Import without a document is the open action; with one it takes an image or SVG and remembers
// its folder at once.
TEST_F(MainWindowProject, ImportImage)
{
    QTemporaryDir dir;
    const QString png = dir.path() + "/dot.png";
    filetest::convert({"-size", "5x4", "xc:blue", png});
    Window f;
    qtMainAppWindow* w = f.w.get();
    {
        FileDialogs dialogs;
        w->runCommand(CommandId::ImportImage);
        ASSERT_EQ(dialogs.requests.size(), 1u);
        EXPECT_EQ(dialogs.requests[0].caption, "Open file");
        for (const char* ext : {"*.tgf", "*.pad", "*.png", "*.gif", "*.svg", "*.tiff"})
            EXPECT_TRUE(dialogs.requests[0].filter.contains(ext)) << ext;
    }
    Document* doc = f.addDocument(16, 16);
    FileDialogs dialogs({png});
    w->runCommand(CommandId::ImportImage);
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].caption, "Import file");
    EXPECT_FALSE(dialogs.requests[0].filter.contains("*.tgf"));
    EXPECT_TRUE(dialogs.requests[0].filter.contains("*.svg"));
    EXPECT_EQ(w->currentDocument(), doc);
    ASSERT_EQ(doc->master.children.count(), 1);
    EXPECT_STREQ(doc->currentLayer()->name.c_str(), "dot.png");
    EXPECT_TRUE(mwtest::preferencesText().contains(dir.path()));
    w->runCommand(CommandId::Undo);
    EXPECT_EQ(doc->master.children.count(), 0);
}
