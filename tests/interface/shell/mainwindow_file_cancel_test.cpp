// Cancel while a file is opened: every way a file comes in (open, import, sprite sheet, preset,
// drop, recent files, the command line) reads behind a progress dialog with Cancel; the read is
// held at one of its own cancellation checks until the user has cancelled, so the cancel lands
// mid-read. Afterwards nothing of the file is kept: the open document is as it was, no box was
// shown, nothing joined the recent files and no temporary folder is left.
// The GIF path also keeps its frames within the reader's memory budget.
#include "interface/shell/mainwindow_file_support.h"

#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include "core/effectregistry.h"
#include "document/document_ops_support.h"
#include "document/imageeffect.h"
#include "document/layereffectsfile.h"
#include "interface/services/backgroundwork.h"
#include "interface/shell/documentfiles.h"
#include "support/ui_harness.h"

namespace mainwindow_file_cancel_test {

using filetest::CancelWhenShown;
using filetest::FileDialogs;
using filetest::HeldRead;
using filetest::progressDialog;
using filetest::twPath;
using mwtest::Window;

namespace {

QStringList tempFolders()
{
    return QDir(QString::fromUtf8(tempRootDirectory().c_str())).entryList({"TEMP_*"}, QDir::Dirs);
}

using MainWindowFileCancel = filetest::CleanFolder;

}  // namespace

// Each way of opening, cancelled mid-read by the Cancel button or Escape: the read stops at its
// next check, the dialog goes, and the window is as it was.
TEST_F(MainWindowFileCancel, EveryOpenPathCancelledMidReadKeepsNothing)
{
    // The files: a document of several layers, pictures of each format, an animation, a drawing
    // and a preset.
    {
        Document saved(64, 48);
        mwtest::populateSavable(&saved);
        ASSERT_TRUE(filetest::writeDocument(saved, path("art.tgf")));
        filetest::writeNoisePng(path("tall.png"), 64, 800);
        filetest::convert({path("tall.png"), "-interlace", "Plane", "-quality", "90", path("tall.jpg")});
        filetest::convert({path("tall.png"), "-compress", "None", path("tall.tif")});
        QStringList frames{"-delay", "10", "-size", "32x32"};
        for (int i = 0; i < 12; ++i)
            frames << QStringLiteral("xc:rgb(%1,0,0)").arg(i * 20);
        filetest::convert(frames + QStringList{path("ramp.gif")});
        // A drawing of many shapes: its read asks its check some twenty times.
        QFile svg(path("drawing.svg"));
        ASSERT_TRUE(svg.open(QIODevice::WriteOnly));
        svg.write("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"20\">");
        for (int i = 0; i < 5000; ++i)
            svg.write(QStringLiteral("<rect x=\"%1\" y=\"2\" width=\"3\" height=\"10\" fill=\"#ff0000\"/>\n")
                          .arg(i % 37)
                          .toUtf8());
        svg.write("</svg>");
        svg.close();
        Document withEffects(16, 16);
        withEffects.addPixelLayer(false);
        buildEffectPrototypes();
        for (int k : {0, 4, 9})
            withEffects.currentLayer()->effects.append((*effectPrototypes.at(k))->clone());
        TempFolders folders;
        const TWString temp = folders.makeTempDirectory();
        ASSERT_TRUE(writeLayerEffectsFile(withEffects, temp.c_str(), path("glow.tgfx").toStdString()));
        folders.removeDirectoryRecursively(temp);
    }

    enum Flow { Open, Import, SpriteSheet, Preset, Drop, Recent, CommandLine };
    const struct Row {
        Flow flow;
        const char* file;
        int holdAt;  // the check the read is held at: about half way where the reader has steps
        bool escape;
    } rows[] = {
        {Open, "art.tgf", 12, false},        {Open, "tall.png", 5, false},        {Open, "tall.jpg", 5, true},
        {Open, "tall.tif", 5, false},        {Open, "ramp.gif", 5, false},        {Open, "drawing.svg", 10, true},
        {Import, "tall.png", 5, false},      {Import, "ramp.gif", 5, true},       {Import, "art.tgf", 12, false},
        {Import, "drawing.svg", 10, false},  {SpriteSheet, "tall.png", 5, false}, {Preset, "glow.tgfx", 4, true},
        {Drop, "art.tgf", 12, false},        {Drop, "tall.png", 5, false},        {Recent, "art.tgf", 12, true},
        {CommandLine, "art.tgf", 12, false},
    };

    Window f;
    qtMainAppWindow* w = f.w.get();
    Document* doc = f.addDocument(64, 48, mwtest::populateSavable);
    doc->undoStack.changeCounter = 0;  // no unsaved-changes question before an open
    DocumentFiles& files = *w->documentFiles();
    files.names().path = "/work/current.tgf";
    files.addRecentFile("/work/current.tgf");
    const std::string before = opstest::fingerprint(*doc);
    const int steps = doc->undoStack.undoList.count();
    const int effects = doc->currentLayer()->effects.count();
    const QStringList recentBefore = filetest::recentFiles(w);
    const QStringList tempBefore = tempFolders();

    for (const Row& r : rows) {
        const QString file = path(QString::fromLatin1(r.file));
        SCOPED_TRACE(std::to_string(int(r.flow)) + " " + r.file);
        uitest::imageFileErrors().clear();
        uitest::ScriptedMessageBoxes boxes(w->messageBoxes());  // none expected
        FileDialogs dialogs({file});
        HeldRead read(r.holdAt);
        CancelWhenShown user(w, read, r.escape);
        switch (r.flow) {
        case Open: files.openDocument(twPath(file), false); break;
        case Import: files.openDocument(twPath(file), true); break;
        case SpriteSheet: w->runCommand(CommandId::ImportSpritesheet); break;
        case Preset: w->runCommand(CommandId::ImportLayerEffects); break;
        case Drop: {
            // An image dropped over an open project asks first: import (2).
            boxes.answer(2);
            QMimeData mime;
            mime.setUrls({QUrl::fromLocalFile(file)});
            QDropEvent e(QPointF(200, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            static_cast<QObject*>(w)->event(&e);
            break;
        }
        case Recent: files.openRecentFile(twPath(file)); break;
        case CommandLine: {
            TWArray<TWString> handed;
            handed.append(twPath(file));
            w->openHandedOverFiles(handed);
            break;
        }
        }
        EXPECT_TRUE(user.done) << "the dialog was not cancelled";
        EXPECT_TRUE(read.released) << "the read was not released by the cancel";
        EXPECT_FALSE(user.strayDialog);
        EXPECT_LE(read.after.load(), 4) << "the reader went on after its check said stop";
        EXPECT_EQ(progressDialog(w), nullptr);
        // Only the import question of a dropped picture was asked.
        EXPECT_EQ(boxes.requests().size(), r.flow == Drop && QString(r.file).endsWith(".png") ? 1u : 0u);
        EXPECT_TRUE(uitest::imageFileErrors().empty());
        ASSERT_EQ(w->controller()->documents()->documents.count(), 1);
        ASSERT_EQ(w->currentDocument(), doc);
        EXPECT_EQ(opstest::fingerprint(*doc), before);
        EXPECT_EQ(doc->undoStack.undoList.count(), steps);
        EXPECT_EQ(doc->currentLayer()->effects.count(), effects);
        EXPECT_STREQ(files.documentPath().c_str(), "/work/current.tgf");
        EXPECT_EQ(filetest::recentFiles(w), recentBefore);
        EXPECT_EQ(tempFolders(), tempBefore);
    }
}

// The same files open whole when nobody cancels (the checks a held read passed are only checks).
TEST_F(MainWindowFileCancel, AnUncancelledReadCountsItsChecksAndOpens)
{
    filetest::writeNoisePng(path("tall.png"), 64, 800);
    Window f;
    qtMainAppWindow* w = f.w.get();
    std::atomic<int> checks{0};
    setCancelCheckHook([&](WorkProgress&) { ++checks; });
    w->documentFiles()->openDocument(twPath(path("tall.png")), false);
    setCancelCheckHook(nullptr);
    ASSERT_NE(w->currentDocument(), nullptr);
    EXPECT_EQ(w->currentDocument()->width, 64);
    EXPECT_EQ(w->currentDocument()->height, 800);
    // A check every 16 rows at least: the held reads above were stopped with most rows unread.
    EXPECT_GE(checks.load(), 800 / 16);
}

// An animation's frames are kept within the reader's budget together with the reader: at the
// budget they all open, one byte below it the file is refused with its box before the last
// frame is made, and nothing changes. Frames wider than the import limit are scaled as they come
// (the screen they are scaled from counts once).
TEST_F(MainWindowFileCancel, AnimationFramesStayWithinTheReaderBudget)
{
    struct Case {
        int screenWidth, screenHeight, storedWidth, storedHeight;
    } cases[] = {{64, 48, 64, 48}, {3000, 4, 2048, 2}};
    constexpr int kFrames = 5;
    Window f;
    qtMainAppWindow* w = f.w.get();
    Document* doc = f.addDocument(8, 8);
    doc->undoStack.changeCounter = 0;
    const std::string before = opstest::fingerprint(*doc);
    for (const Case& c : cases) {
        const QString file = path(QStringLiteral("anim%1.gif").arg(c.screenWidth));
        QStringList args{"-delay", "10", "-size", QStringLiteral("%1x%2").arg(c.screenWidth).arg(c.screenHeight)};
        for (int i = 0; i < kFrames; ++i)
            args << QStringLiteral("xc:rgb(%1,0,0)").arg(40 + i * 20);
        filetest::convert(args + QStringList{file});
        // The reader: the file, two canvases and a frame's indices of the screen, its row table;
        // then each frame as kept, and once the screen a scaled frame is made from.
        const long long screen = (long long)c.screenWidth * c.screenHeight;
        const bool scaled = c.storedWidth != c.screenWidth;
        const long long needed = QFileInfo(file).size() + screen * 9 + 65536 * 8 +
                                 kFrames * 4LL * c.storedWidth * c.storedHeight + (scaled ? screen * 4 : 0);
        for (long long budget : {needed - 1, needed}) {
            SCOPED_TRACE(file.toStdString() + " " + std::to_string(budget - needed));
            setAnimationMemoryBudget(budget);
            uitest::ScriptedMessageBoxes boxes(w->messageBoxes(), {0});
            w->documentFiles()->openDocument(twPath(file), true);
            setAnimationMemoryBudget(-1);
            if (budget < needed) {
                ASSERT_EQ(boxes.requests().size(), 1u);
                EXPECT_EQ(boxes.requests()[0].text.toStdString(),
                          QStringLiteral("The file \"%1\" cannot be imported:<br>it is too large to open: more "
                                         "than %2 frames of %3 x %4 pixels need more than 0 MiB of memory.")
                              .arg(QFileInfo(file).fileName())
                              .arg(kFrames - 1)
                              .arg(c.screenWidth)
                              .arg(c.screenHeight)
                              .toStdString());
                EXPECT_EQ(opstest::fingerprint(*doc), before);
                continue;
            }
            EXPECT_TRUE(boxes.requests().empty());
            DocumentLayer* layer = doc->currentLayer();
            ASSERT_EQ(layer->frames.count(), kFrames);
            for (int i = 0; i < kFrames; ++i) {
                const IntImage* image = filetest::layerImage(layer, i);
                ASSERT_NE(image, nullptr);
                EXPECT_EQ(image->width, c.storedWidth);
                EXPECT_EQ(image->height, c.storedHeight);
                uint8_t px[4];
                image->getPixel8(c.storedWidth - 1, c.storedHeight - 1, px);
                EXPECT_EQ(px[0], 40 + i * 20) << i;
                EXPECT_EQ(px[3], 255) << i;
            }
            w->runCommand(CommandId::Undo);
            EXPECT_EQ(opstest::fingerprint(*doc), before);
        }
    }
}

}  // namespace mainwindow_file_cancel_test
