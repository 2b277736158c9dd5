// The panels' connections to the main window and the refreshes they end in.
#include "interface/shell/mainwindow_fixture.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cmath>

#include "interface/canvas/recording_tool.h"
#include "interface/panels/animationpreviewwindow.h"
#include "interface/services/tempfolders.h"
#include "interface/widgets/colorchooser.h"
#include "interface/widgets/colordropper.h"
#include "interface/widgets/qtimagebutton.h"
#include "interface/widgets/slider.h"
#include "interface/shell/coloroperations.h"
#include "support/tempdir.h"

namespace mainwindow_wiring_test {

using mwtest::Window;

namespace {

int undoCount(Document* doc)
{
    return doc->undoStack.undoList.count();
}

}  // namespace

// Every connection of the constructor, each shown by its effect.
TEST(MainWindowWiring, EveryConnectionHolds)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    Document* doc = f.addDocument(64, 48);
    ASSERT_TRUE(doc);

    // Canvas: a change of the current layer refreshes the side panels (a layer added unannounced
    // gets its row); a transform change repaints the timeline.
    const int rowsBefore = w->layersPanel()->rows.count();
    doc->master.insertChild(new DocumentLayer(TWString("quiet")), -1);
    emit w->canvas()->changedCurrentLayer();
    EXPECT_EQ(w->layersPanel()->rows.count(), rowsBefore + 1);
    EXPECT_GT(f.paintsDuring(w->timeline(), [&] { emit w->canvas()->changedTransform(); }), 0);

    // Docked chooser: the dropper, and the palette reaching the document.
    TWArray<TWRGBColor> palette;
    palette.append(TWRGBColor{1, 2, 3, 255});
    palette.append(TWRGBColor{200, 100, 50, 255});
    w->colorChooser()->setPalette(palette);  // emits paletteChanged
    ASSERT_EQ(doc->palette.size(), 2u);
    EXPECT_EQ(doc->palette[1].g, 100.0f);
    emit w->colorChooser()->requestDropperInput();
    EXPECT_TRUE(mwtest::named<qtColorDropper>(w, "colorDropper")->isVisible());
    w->colorOperations()->hideColorDropper();
    EXPECT_FALSE(mwtest::named<qtColorDropper>(w, "colorDropper")->isVisible());

    // Tools panel.
    EXPECT_GT(f.paintsDuring(w->timeline(), [&] { emit w->toolsPanel()->changedDrawing(); }), 0);
    w->toolsPanel()->gridButton->state = 0;
    emit w->toolsPanel()->controlChanged(TOOLS_CONTROL_PIXEL_GRID);
    EXPECT_FALSE(w->canvas()->drawPixelGrid);
    const int before = undoCount(doc);
    emit w->toolsPanel()->controlAboutToStartChanging(TOOLS_CONTROL_BACKGROUND_COLOR);
    EXPECT_EQ(undoCount(doc), before + 1);
    emit w->toolsPanel()->pixelScaleControlAboutToChange();
    EXPECT_EQ(undoCount(doc), before + 2);
    emit w->toolsPanel()->requestColorPicker(w->toolsPanel(), TWRGBColor{9, 8, 7, 255});
    ASSERT_TRUE(mwtest::named<qtColorChooser>(w, "floatingColorChooser"));
    EXPECT_TRUE(mwtest::named<QPushButton>(w, "colorChooserCatcher")->isVisible());
    mwtest::named<QPushButton>(w, "colorChooserCatcher")->click();
    EXPECT_FALSE(mwtest::named<qtColorChooser>(w, "floatingColorChooser"));
    EXPECT_FALSE(mwtest::named<QPushButton>(w, "colorChooserCatcher")->isVisible());

    EXPECT_GT(f.paintsDuring(w->timeline(), [&] { emit w->layersPanel()->changedDrawing(); }), 0);
    EXPECT_GT(f.paintsDuring(w->timeline(), [&] { emit w->layerEffectsPanel()->changedDrawing(); }), 0);
    EXPECT_GT(f.paintsDuring(w->timeline(), [&] { emit w->layerEffectsPanel()->changedAnimation(); }), 0);
    auto* tool = new canvastest::RecordingTool(w->canvas()->toolManager);
    w->canvas()->toolManager->setCurrentTool(tool);
    tool->calls.clear();
    emit w->layersPanel()->layerChanged();
    ASSERT_FALSE(tool->calls.empty());
    EXPECT_EQ(tool->calls.back().name, "currentLayerChanged");
    emit w->layerEffectsPanel()->requestColorPicker(w->layerEffectsPanel(), TWRGBColor{1, 1, 1, 255});
    EXPECT_TRUE(mwtest::named<qtColorChooser>(w, "floatingColorChooser"));
    w->colorOperations()->colorChooserCatcherClicked();

    // Timeline: a frame change refreshes and renders; play opens the preview window.
    doc->setFrameCount(3, false);
    doc->setCurrentFrame(2);
    emit w->timeline()->changedFrame();
    EXPECT_EQ(w->timeline()->cachedFrame, 2);
    emit w->timeline()->playPauseClicked();
    ASSERT_TRUE(w->previewWindow());
    w->previewWindow()->close();
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(w->previewWindow());
}

TEST(MainWindowWiring, SoloRenderShowsOnlyTheCurrentLayer)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    Document* doc = f.addDocument(8, 8);
    doc->pixWidth = 8;
    doc->pixHeight = 8;
    doc->addPixelLayer(false);
    DocumentLayer* lower = doc->currentLayer();
    doc->addPixelLayer(false);
    DocumentLayer* upper = doc->currentLayer();
    auto paint = [](DocumentLayer* l, int x) {
        auto* bmp = static_cast<FrameImageDataBitmap*>(l->imageAt(-1));
        bmp->expand();
        const uint8_t red[4] = {255, 0, 0, 255};
        bmp->image->setPixel8(x, 0, red);
        bmp->updateBounds();
    };
    paint(lower, 1);
    paint(upper, 5);
    doc->setCurrentLayer(lower);
    doc->invalidateRenderCache();
    emit w->layersPanel()->currentLayerPreviewDrawRequest();
    uint8_t p[4];
    w->canvas()->renderImage->getPixel8(1, 0, p);
    EXPECT_EQ(p[3], 255);
    w->canvas()->renderImage->getPixel8(5, 0, p);
    EXPECT_EQ(p[3], 0);
}

// The panels and the tools hold the controller's current document, and none once it closes.
TEST(MainWindowWiring, PanelsAndToolsFollowTheCurrentDocument)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    auto holders = [w] {
        return std::vector<const Document*>{w->timeline()->document, w->layersPanel()->document,
                                            w->layerEffectsPanel()->document, w->canvas()->toolManager->document};
    };
    w->documentChanged();
    EXPECT_EQ(holders(), std::vector<const Document*>(4, nullptr));
    EXPECT_TRUE(mwtest::named<QWidget>(w, "newProjectButton")->isVisible());
    // Once a document exists the start buttons go for the rest of the run.
    Document* doc = f.addDocument(20, 20);
    EXPECT_EQ(holders(), std::vector<const Document*>(4, doc));
    EXPECT_FALSE(mwtest::named<QWidget>(w, "newProjectButton")->isVisible());
    EXPECT_FALSE(mwtest::named<QWidget>(w, "openButton")->isVisible());
    w->closeAllDocuments();
    EXPECT_EQ(holders(), std::vector<const Document*>(4, nullptr));
    EXPECT_FALSE(mwtest::named<QWidget>(w, "newProjectButton")->isVisible());
}

// Undo keeps the user's zoom unless the size changed (or the view was fitted).
TEST(MainWindowWiring, UndoRefitsOnlyAfterASizeChange)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    Document* doc = f.addDocument(64, 48);
    CanvasView& view = w->canvas()->view;
    const float fitted = view.zoomFactor();

    w->runCommand(CommandId::NewPixelLayerHigh);
    w->runCommand(CommandId::ZoomIn);
    const float zoomed = view.zoomFactor();
    ASSERT_GT(zoomed, fitted * 1.4f);
    w->runCommand(CommandId::Undo);
    EXPECT_FLOAT_EQ(view.zoomFactor(), zoomed);
    EXPECT_FALSE(view.fitted);

    doc->resizeCanvas(128, 48);
    w->documentChanged();
    w->runCommand(CommandId::ZoomIn);
    ASSERT_FALSE(view.fitted);
    w->runCommand(CommandId::Undo);  // back to 64 x 48
    EXPECT_EQ(doc->width, 64);
    EXPECT_TRUE(view.fitted);
    EXPECT_EQ(view.canvas.w, 64.0f);
    EXPECT_FLOAT_EQ(view.zoomFactor(), fitted);
    EXPECT_EQ(w->canvas()->toolManager->document, doc);
}

TEST(MainWindowWiring, ToolsPanelAndReferenceEntriesFollowTheDocument)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    w->syncToolsWindow();
    EXPECT_EQ(w->toolsPanel()->pixelWidthEdit->text(), "0");

    Document* doc = f.addDocument(64, 32);
    doc->pixWidth = 64;
    doc->pixHeight = 32;
    doc->pixelize = false;
    w->syncToolsWindow();
    EXPECT_FLOAT_EQ(w->toolsPanel()->pixelScaleSlider->value, std::pow((63.0f / 64.0f) * (63.0f / 64.0f), 0.4f));
    EXPECT_EQ(w->toolsPanel()->hdPreviewButton->state, 1);
    EXPECT_EQ(w->toolsPanel()->pixelPreviewButton->state, 0);
    EXPECT_EQ(w->toolsPanel()->pixelWidthEdit->text(), "64");
    EXPECT_EQ(w->toolsPanel()->pixelHeightEdit->text(), "32");

    w->preferences().setInt("DrawReferenceImagesPosition", -1, false);
    doc->referencePosition = 1;
    w->syncCommandStates();
    EXPECT_TRUE(w->action(CommandId::ReferenceImagesAbove)->isChecked());
    EXPECT_FALSE(w->action(CommandId::ReferenceImagesBelow)->isChecked());
    doc->referencePosition = -1;
    w->syncCommandStates();
    EXPECT_FALSE(w->action(CommandId::ReferenceImagesAbove)->isChecked());
    EXPECT_TRUE(w->action(CommandId::ReferenceImagesBelow)->isChecked());
}

TEST(MainWindowWiring, RecentFilesMenu)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    // A saved document deep enough in folders that its entry is abbreviated.
    TestTempDir dir;
    const std::string folder = dir.file("projects/pixel art/forest/level-one");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    const TWString longPath((folder + "/background.tgf").c_str());
    f.addDocument(8, 8);
    ASSERT_TRUE(w->saveDocument(longPath, false));
    TWArray<TWString> recent;
    recent.append(TWString("/tmp/a.tgf"));
    recent.append(longPath);
    w->preferences().setStringArray(TWString("RecentLoadedFiles"), recent, false);
    f.addDocument(4, 4);

    emit mwtest::recentFilesMenu(w)->aboutToShow();
    QList<QAction*> entries = mwtest::recentFilesMenu(w)->actions();
    ASSERT_EQ(entries.size(), 4);  // two files, separator, clear
    EXPECT_EQ(entries[0]->text().toStdString(), TWString("/tmp/a.tgf").abbreviatedPath().c_str());
    EXPECT_EQ(entries[1]->text().toStdString(), longPath.abbreviatedPath().c_str());
    EXPECT_LT(entries[1]->text().size(), longPath.textLength());
    EXPECT_TRUE(entries[2]->isSeparator());
    EXPECT_TRUE(entries[1]->shortcut().isEmpty());
    {
        uitest::ScriptedMessageBoxes noBoxes(w->messageBoxes());
        entries[1]->trigger();
        EXPECT_TRUE(noBoxes.requests().empty());
    }
    EXPECT_STREQ(w->documentPath().c_str(), longPath.c_str());
    ASSERT_NE(w->currentDocument(), nullptr);
    EXPECT_EQ(w->currentDocument()->width, 8);

    // Clearing writes the file at once and empties the next opening.
    entries[3]->trigger();
    const TWString path = w->preferences().path;
    if (path.textLength() > 0) {
        QFile file(QString::fromUtf8(path.c_str()));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains("background.tgf"));
    }
    emit mwtest::recentFilesMenu(w)->aboutToShow();
    entries = mwtest::recentFilesMenu(w)->actions();
    ASSERT_EQ(entries.size(), 1);
}

}  // namespace mainwindow_wiring_test
