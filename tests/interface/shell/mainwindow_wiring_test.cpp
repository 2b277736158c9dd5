// The panels' connections to the main window and the refreshes they end in.
#include "interface/shell/mainwindow_fixture.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

#include "document/documentedit.h"
#include "interface/canvas/layerpointertool.h"
#include "interface/canvas/layertransformtool.h"
#include "interface/canvas/recording_tool.h"
#include "interface/panels/animationpreviewwindow.h"
#include "interface/panels/animationtimeline.h"
#include "interface/panels/layereffectswindow.h"
#include "interface/panels/layerswindow.h"
#include "interface/panels/toolswindow.h"
#include "interface/services/tempfolders.h"
#include "interface/shell/documentfiles.h"
#include "document/imageeffect.h"
#include "interface/widgets/colorchooser.h"
#include "interface/widgets/colordropper.h"
#include "interface/widgets/effectwidgetcolorlist.h"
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

// Opens the menu as the user does (it is rebuilt then) and closes it again.
void showAndHide(QMenu* menu)
{
    menu->popup(QPoint(0, 0));
    menu->hide();
}

// A press and a release at the widget's centre, as a click of the user.
void click(QWidget* widget)
{
    const QPointF centre = QRectF(widget->rect()).center();
    uitest::press(widget, centre);
    uitest::release(widget, centre);
}

// The widget point over the centre of canvas pixel (x, y).
QPointF overPixel(qtMainAppWindow* w, int x, int y)
{
    const Document* doc = w->currentDocument();
    const CanvasRect r = w->canvas()->view.displayedCanvasRect();
    return QPointF(r.x + (float(x) + 0.5f) * r.w / float(doc->width),
                   r.y + (float(y) + 0.5f) * r.h / float(doc->height));
}

// An opaque red block painted into the layer's key image.
void paintBlock(DocumentLayer* layer, int x, int y, int width, int height)
{
    auto* bmp = static_cast<FrameImageDataBitmap*>(layer->imageAt(-1));
    bmp->expand();
    bmp->image->fillRect(x, y, width, height, ColorRGBAd{1, 0, 0, 1}, DRAW_MODE_NORMAL);
    bmp->updateBounds();
}

// The centre of the layers panel's row that shows layer.
QPointF rowOf(qtLayersWindow* panel, const DocumentLayer* layer)
{
    for (int i = 0; i < panel->rows.count(); ++i) {
        const LayersWindowRow* row = panel->rows.at(i);
        if (row->layer == layer)
            return QPointF(row->rowWidget->mapTo(panel, row->rowWidget->rect().center()));
    }
    ADD_FAILURE() << "no row for the layer";
    return QPointF();
}

}  // namespace

// Every connection of the constructor, each shown by its effect of a user's action on the panel
// that sends it.
TEST(MainWindowWiring, EveryConnectionHolds)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    Document* doc = f.addDocument(64, 48);
    ASSERT_TRUE(doc);
    ASSERT_TRUE(doc->addPixelLayer(false));
    DocumentLayer* lower = doc->currentLayer();
    ASSERT_TRUE(doc->addPixelLayer(false));
    DocumentLayer* upper = doc->currentLayer();
    paintBlock(lower, 4, 4, 16, 16);
    paintBlock(upper, 40, 20, 16, 16);
    doc->invalidateRenderCache();
    qtToolsWindow* tools = w->toolsPanel();

    // Canvas: the pointer tool's pick of another layer refreshes the side panels (a layer added
    // unannounced gets its row); a transform tool's drag repaints the timeline.
    click(tools->pointerButton);
    ASSERT_EQ(w->canvas()->toolManager->currentTool, static_cast<qtCanvasTool*>(w->canvas()->toolManager->pointerTool));
    const int rowsBefore = w->layersPanel()->rows.count();
    doc->master.insertChild(new DocumentLayer(TWString("quiet")), -1);
    uitest::press(w->canvas(), overPixel(w, 8, 8));
    uitest::release(w->canvas(), overPixel(w, 8, 8));
    ASSERT_EQ(doc->currentLayer(), lower);
    EXPECT_EQ(w->layersPanel()->rows.count(), rowsBefore + 1);
    click(tools->transformButton);
    ASSERT_EQ(w->canvas()->toolManager->currentTool,
              static_cast<qtCanvasTool*>(w->canvas()->toolManager->transformTool));
    EXPECT_GT(f.paintsDuring(w->timeline(),
                             [&] {
                                 uitest::press(w->canvas(), overPixel(w, 8, 8));
                                 uitest::move(w->canvas(), overPixel(w, 12, 10), Qt::LeftButton);
                                 uitest::release(w->canvas(), overPixel(w, 12, 10));
                             }),
              0);

    // Docked chooser: the dropper, and the palette reaching the document.
    TWArray<TWRGBColor> palette;
    palette.append(TWRGBColor{1, 2, 3, 255});
    palette.append(TWRGBColor{200, 100, 50, 255});
    w->colorChooser()->setPalette(palette);  // the editor state's palette follows
    ASSERT_EQ(doc->palette.size(), 2u);
    EXPECT_EQ(doc->palette[1].g, 100.0f);
    click(w->colorChooser()->dropperButton);
    EXPECT_TRUE(mwtest::named<qtColorDropper>(w, "colorDropper")->isVisible());
    w->colorOperations()->hideColorDropper();
    EXPECT_FALSE(mwtest::named<qtColorDropper>(w, "colorDropper")->isVisible());

    // Tools panel: the grid toggle, the background colour through the floating chooser (one undo
    // step when its edit starts), and a typed pixel width (one undo step per edit).
    const bool gridBefore = w->canvas()->drawPixelGrid;
    click(tools->gridButton);
    EXPECT_NE(w->canvas()->drawPixelGrid, gridBefore);
    EXPECT_EQ(w->canvas()->drawPixelGrid, tools->gridButton->state == 1);
    const int before = undoCount(doc);
    click(tools->backgroundColorButton);
    auto* floating = mwtest::named<qtColorChooser>(w, "floatingColorChooser");
    ASSERT_TRUE(floating);
    EXPECT_TRUE(mwtest::named<QPushButton>(w, "colorChooserCatcher")->isVisible());
    floating->redField->setText(QStringLiteral("9"));
    QTest::keyClick(floating->redField, Qt::Key_Return);
    EXPECT_EQ(undoCount(doc), before + 1);
    EXPECT_EQ(tools->backgroundColor().r, 9.0f);
    mwtest::named<QPushButton>(w, "colorChooserCatcher")->click();
    EXPECT_FALSE(mwtest::named<qtColorChooser>(w, "floatingColorChooser"));
    EXPECT_FALSE(mwtest::named<QPushButton>(w, "colorChooserCatcher")->isVisible());
    tools->pixelWidthEdit->selectAll();
    QTest::keyClicks(tools->pixelWidthEdit, QStringLiteral("16"));
    QTest::keyClick(tools->pixelWidthEdit, Qt::Key_Return);
    EXPECT_EQ(undoCount(doc), before + 2);
    EXPECT_EQ(doc->pixWidth, 16);

    // Layers panel: a press on another layer's row tells the current tool and shows that layer
    // alone; the release repaints the timeline.
    auto* tool = new canvastest::RecordingTool(w->canvas()->toolManager);
    w->canvas()->toolManager->setCurrentTool(tool);
    tool->calls.clear();
    const QPointF upperRow = rowOf(w->layersPanel(), upper);
    EXPECT_GT(f.paintsDuring(w->timeline(),
                             [&] {
                                 uitest::press(w->layersPanel(), upperRow);
                                 ASSERT_FALSE(tool->calls.empty());
                                 EXPECT_EQ(tool->calls.back().name, "currentLayerChanged");
                                 uitest::release(w->layersPanel(), upperRow);
                             }),
              0);
    EXPECT_EQ(doc->currentLayer(), upper);

    // Layer-effects panel: a property toggle and the reference toggle repaint the timeline; the
    // stroke colour of a vector layer opens the floating chooser.
    EXPECT_GT(f.paintsDuring(w->timeline(), [&] { click(w->layerEffectsPanel()->maskToggle); }), 0);
    EXPECT_GT(f.paintsDuring(w->timeline(), [&] { click(w->layerEffectsPanel()->referenceToggle); }), 0);
    ASSERT_TRUE(doc->addVectorLayer(0, 0, 0, 1));
    click(w->layerEffectsPanel()->strokeColorButton);
    EXPECT_TRUE(mwtest::named<qtColorChooser>(w, "floatingColorChooser"));
    mwtest::named<QPushButton>(w, "colorChooserCatcher")->click();

    // Timeline: a click on a frame's header refreshes the side panels (a layer added unannounced
    // gets its row) and renders; play opens the preview window.
    doc->setFrameCount(3, false);
    qtAnimationTimeline* timeline = w->timeline();
    timeline->computeLayout();
    ASSERT_GE(timeline->headerCells.size(), 3u);
    const int rowsBeforeFrame = w->layersPanel()->rows.count();
    doc->master.insertChild(new DocumentLayer(TWString("quiet too")), -1);
    uitest::press(timeline, QRectF(timeline->headerCells[2].rect).center());
    uitest::release(timeline, QRectF(timeline->headerCells[2].rect).center());
    EXPECT_EQ(doc->currentFrame, 2);
    EXPECT_EQ(w->layersPanel()->rows.count(), rowsBeforeFrame + 1);
    EXPECT_EQ(timeline->cachedFrame, 2);
    click(timeline->playButton);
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
    paintBlock(lower, 1, 0, 1, 1);
    paintBlock(upper, 5, 0, 1, 1);
    doc->invalidateRenderCache();
    // Held down on the lower layer's row: that layer alone; let go: the whole picture again.
    const QPointF row = rowOf(w->layersPanel(), lower);
    uitest::press(w->layersPanel(), row);
    uint8_t p[4];
    w->canvas()->renderImage->getPixel8(1, 0, p);
    EXPECT_EQ(p[3], 255);
    w->canvas()->renderImage->getPixel8(5, 0, p);
    EXPECT_EQ(p[3], 0);
    uitest::release(w->layersPanel(), row);
    w->canvas()->renderImage->getPixel8(5, 0, p);
    EXPECT_EQ(p[3], 255);
}

// The tools and the panels ask and report through the window's boxes, which a test scripts.
TEST(MainWindowWiring, ToolsAndPanelsAskThroughTheWindowsBoxes)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    Document* doc = f.addDocument(32, 32);
    ASSERT_TRUE(doc->addPixelLayer(false));
    doc->setFrameCount(3, false);
    doc->palette.clear();
    uitest::ScriptedMessageBoxes boxes(w->messageBoxes(), {0, 0, 0});

    // The curve tool pressed on a pixel layer says it works only in vector layers.
    click(w->toolsPanel()->curvesButton);
    uitest::press(w->canvas(), overPixel(w, 10, 10));
    uitest::release(w->canvas(), overPixel(w, 10, 10));
    ASSERT_EQ(boxes.requests().size(), 1u);
    EXPECT_TRUE(boxes.requests()[0].text.contains("only in vector layers"));

    // The timeline asks before every frame of a layer becomes an image key.
    w->timeline()->togglePerFrameImages(doc->currentLayer());
    ASSERT_EQ(boxes.requests().size(), 2u);
    EXPECT_EQ(boxes.requests()[1].title, "Key Image on Every Frame");

    // An effect's colour list says when the document has no palette to add.
    for (int i = 0; i < effectPrototypes.count(); ++i) {
        ImageEffect* prototype = *effectPrototypes.at(i);
        for (TWParameter& parameter : *prototype->parameters()) {
            if (parameter.getType() == TYPE_COLOR_LIST) {
                doc->currentLayer()->effects.append(prototype->clone());
                break;
            }
        }
    }
    // Put in behind the editor's back: told as such a change is.
    w->controller()->announce(DocumentChange::wholeLayer(doc->currentLayer(), CHANGE_EFFECTS));
    qtEffectWidgetColorList* list = nullptr;
    for (auto* candidate : w->layerEffectsPanel()->findChildren<qtEffectWidgetColorList*>())
        if (candidate->documentPaletteAction)
            list = candidate;
    ASSERT_TRUE(list);
    list->menuActionTriggered(list->documentPaletteAction);
    ASSERT_EQ(boxes.requests().size(), 3u);
    EXPECT_TRUE(boxes.requests()[2].text.contains("palette holds no colors"));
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
    EXPECT_EQ(holders(), std::vector<const Document*>(4, nullptr));
    EXPECT_TRUE(mwtest::named<QWidget>(w, "newProjectButton")->isVisible());
    // Once a document exists the start buttons go for the rest of the run.
    Document* doc = f.addDocument(20, 20);
    EXPECT_EQ(holders(), std::vector<const Document*>(4, doc));
    EXPECT_FALSE(mwtest::named<QWidget>(w, "newProjectButton")->isVisible());
    EXPECT_FALSE(mwtest::named<QWidget>(w, "openButton")->isVisible());
    w->documentFiles()->closeAllDocuments();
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

    // A size changed by an edit: the canvas refits to it by itself.
    w->runCommand(CommandId::ZoomIn);
    doc->resizeCanvas(128, 48);
    EXPECT_TRUE(view.fitted);
    EXPECT_EQ(view.canvas.w, 128.0f);
    EXPECT_EQ(w->canvas()->toolManager->document, doc);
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
    qtToolsWindow* tools = w->toolsPanel();
    EXPECT_EQ(tools->pixelWidthEdit->text(), "0");
    w->preferences().setInt("DrawReferenceImagesPosition", -1, false);

    // A document opened in HD preview at full-width pixelization, its references drawn above.
    Document* doc = f.addDocument(64, 32, [](Document* d) {
        d->pixWidth = 64;
        d->pixHeight = 32;
        d->pixelize = false;
        d->referencePosition = 1;
    });
    EXPECT_FLOAT_EQ(tools->pixelScaleSlider->value, std::pow((63.0f / 64.0f) * (63.0f / 64.0f), 0.4f));
    EXPECT_EQ(tools->hdPreviewButton->state, 1);
    EXPECT_EQ(tools->pixelPreviewButton->state, 0);
    EXPECT_EQ(tools->pixelWidthEdit->text(), "64");
    EXPECT_EQ(tools->pixelHeightEdit->text(), "32");
    // The document's position wins over the stored one.
    EXPECT_TRUE(w->action(CommandId::ReferenceImagesAbove)->isChecked());
    EXPECT_FALSE(w->action(CommandId::ReferenceImagesBelow)->isChecked());

    // Edits of the sizes and of the position, as announced.
    {
        DocumentEdit edit(doc);
        doc->pixWidth = 16;
        doc->pixHeight = 8;
        doc->pixelize = true;
        edit.note(DocumentChange::all(CHANGE_SIZES));
    }
    EXPECT_EQ(tools->pixelPreviewButton->state, 1);
    EXPECT_EQ(tools->hdPreviewButton->state, 0);
    EXPECT_EQ(tools->pixelWidthEdit->text(), "16");
    EXPECT_EQ(tools->pixelHeightEdit->text(), "8");
    EXPECT_FLOAT_EQ(tools->pixelScaleSlider->value,
                    qtToolsWindow::pixelScaleSliderValue(16, 64, tools->pixelScaleExponent));
    {
        DocumentEdit edit(doc);
        doc->referencePosition = -1;
        edit.note(DocumentChange::all(CHANGE_SETTINGS));
    }
    EXPECT_FALSE(w->action(CommandId::ReferenceImagesAbove)->isChecked());
    EXPECT_TRUE(w->action(CommandId::ReferenceImagesBelow)->isChecked());

    // Without a document the fields show 0 again.
    w->documentFiles()->closeAllDocuments();
    EXPECT_EQ(tools->pixelWidthEdit->text(), "0");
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
    ASSERT_TRUE(w->documentFiles()->saveDocument(longPath, false));
    TWArray<TWString> recent;
    recent.append(TWString("/tmp/a.tgf"));
    recent.append(longPath);
    w->preferences().setStringArray(TWString("RecentLoadedFiles"), recent, false);
    f.addDocument(4, 4);

    showAndHide(mwtest::recentFilesMenu(w));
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
    EXPECT_STREQ(w->documentFiles()->documentPath().c_str(), longPath.c_str());
    ASSERT_NE(w->currentDocument(), nullptr);
    EXPECT_EQ(w->currentDocument()->width, 8);

    // Clearing writes the file at once and empties the next opening.
    entries[3]->trigger();
    const TWString path = w->preferences().path;
    if (path.textLength() > 0) {
        EXPECT_TRUE(w->preferences().flush());
        QFile file(QString::fromUtf8(path.c_str()));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains("background.tgf"));
    }
    showAndHide(mwtest::recentFilesMenu(w));
    entries = mwtest::recentFilesMenu(w)->actions();
    ASSERT_EQ(entries.size(), 1);
}

}  // namespace mainwindow_wiring_test
