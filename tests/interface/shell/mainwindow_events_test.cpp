// The main window's own keys, its close handling with the unsaved-changes question, and files
// dropped onto it.
#include "interface/shell/mainwindow_file_support.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <QUrl>

#include "document/document_ops_support.h"
#include "interface/canvas/areaselecttool.h"
#include "interface/canvas/painttool.h"
#include "interface/panels/toolswindow.h"
#include "interface/shell/documentfiles.h"
#include "interface/widgets/colorchooser.h"
#include "interface/widgets/colordropper.h"
#include "tarrowind_std_core/graphics/intimage.h"
#include "support/ui_harness.h"

using filetest::twPath;
using mwtest::Window;

namespace {

class MainWindowEvents : public filetest::CleanPreferences {};

// The key sent to the window itself; whether it ended accepted.
bool sendKey(QWidget* w, int key, Qt::KeyboardModifiers mods)
{
    QKeyEvent e(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(w, &e);
    return e.isAccepted();
}

int toolId(qtMainAppWindow* w)
{
    return w->canvas()->toolManager->currentToolId();
}

// A mouse event on the canvas at document point (cx, cy), through the view the canvas shows.
void canvasMouse(qtMainAppWindow* w, QEvent::Type type, float cx, float cy, Qt::MouseButton button,
                 Qt::MouseButtons buttons, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    qtCanvasWindow* canvas = w->canvas();
    const MatrixOld& m = canvas->view.matrix;
    const QPointF p(m.m0 * cx + m.m4 * cy + m.m12, m.m1 * cx + m.m5 * cy + m.m13);
    QMouseEvent e(type, p, canvas->mapToGlobal(p.toPoint()), button, buttons, mods);
    QApplication::sendEvent(canvas, &e);
}

// A key as the focused canvas gets it: what the canvas leaves goes on to the window.
bool sendKeyToCanvas(qtMainAppWindow* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    return sendKey(w->canvas(), key, mods);
}

std::vector<TWRGBColor> paletteOf(const qtColorChooser* c)
{
    std::vector<TWRGBColor> out;
    for (int i = 0; i < c->palette.count(); ++i)
        out.push_back(*c->palette.at(i));
    return out;
}

void setPalette(qtColorChooser* c, const std::vector<TWRGBColor>& colours)
{
    TWArray<TWRGBColor> list;
    for (const TWRGBColor& k : colours)
        list.append(k);
    c->setPalette(list);
}

// '#' where the 8-bit pixel is opaque, '.' where it is transparent, one text row per image row.
std::string alphaPicture(const IntImage& img)
{
    std::string s;
    for (int y = 0; y < img.getHeight(); ++y) {
        for (int x = 0; x < img.getWidth(); ++x) {
            uint8_t p[4];
            img.getPixel8(x, y, p);
            s += p[3] == 0 ? '.' : '#';
        }
        s += '\n';
    }
    return s;
}

bool drop(QWidget* w, const QList<QUrl>& urls)
{
    auto* mime = new QMimeData;
    mime->setUrls(urls);
    QDropEvent e(QPointF(200, 200), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    // Straight to the window's handler: a drop without a drag in progress never passes the
    // application's dispatch.
    static_cast<QObject*>(w)->event(&e);
    const bool accepted = e.isAccepted();
    delete mime;
    return accepted;
}

}  // namespace

// The key table: Shift+B, Alt+Shift+V, Escape (dropper, tools), Delete, other keys.
TEST_F(MainWindowEvents, KeyTable)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    Document* doc = f.addDocument(64, 48, mwtest::populate);

    // Shift+B picks the mask brush.
    w->action(CommandId::SelectTool)->trigger();
    EXPECT_TRUE(sendKey(w, Qt::Key_B, Qt::ShiftModifier));
    EXPECT_EQ(toolId(w), CANVAS_TOOL_MASK_PAINT);
    // With another modifier as well it is not the mask brush key.
    w->action(CommandId::SelectTool)->trigger();
    EXPECT_FALSE(sendKey(w, Qt::Key_B, Qt::ShiftModifier | Qt::ControlModifier));
    EXPECT_EQ(toolId(w), CANVAS_TOOL_POINTER);

    // Alt+Shift+V pastes the copied layer's transform, whatever the menu shortcut became.
    w->action("pasteLayerTransform")->setShortcut(QKeySequence("Ctrl+F12"));
    DocumentLayer* target = doc->currentLayer();
    DocumentLayer* copied = nullptr;
    for (DocumentLayer* l : doc->allLayers(false).toStdVector())
        if (std::string(l->name.c_str()) == "G")
            copied = l;
    ASSERT_NE(copied, nullptr);
    LayerTransform t;
    t.x = 7.0f;
    copied->setTransformKey(t, doc->currentFrame);
    doc->setCurrentLayer(copied);
    w->runCommand(CommandId::Copy);
    doc->setCurrentLayer(target);
    EXPECT_TRUE(sendKey(w, Qt::Key_V, Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier));
    LayerTransform now;
    doc->currentLayer()->transformAtFrame(&now, -1);
    EXPECT_FLOAT_EQ(now.x, 7.0f);

    // Escape: with the pointer nothing happens; with the pencil it goes back to the pointer.
    w->action(CommandId::SelectTool)->trigger();
    EXPECT_FALSE(sendKey(w, Qt::Key_Escape, Qt::NoModifier));
    EXPECT_EQ(toolId(w), CANVAS_TOOL_POINTER);
    w->action(CommandId::PencilTool)->trigger();
    ASSERT_EQ(toolId(w), CANVAS_TOOL_PENCIL);
    EXPECT_TRUE(sendKey(w, Qt::Key_Escape, Qt::NoModifier));
    EXPECT_EQ(toolId(w), CANVAS_TOOL_POINTER);
    // While the dropper shows, Escape only closes it.
    w->action(CommandId::PencilTool)->trigger();
    mwtest::named<qtColorDropper>(w, "colorDropper")->show();
    EXPECT_TRUE(sendKey(w, Qt::Key_Escape, Qt::NoModifier));
    EXPECT_FALSE(mwtest::named<qtColorDropper>(w, "colorDropper")->isVisible());
    EXPECT_EQ(toolId(w), CANVAS_TOOL_PENCIL);

    // Delete with the pointer changes nothing.
    w->action(CommandId::SelectTool)->trigger();
    const std::string kept = opstest::fingerprint(*doc);
    sendKey(w, Qt::Key_Backspace, Qt::NoModifier);
    EXPECT_EQ(opstest::fingerprint(*doc), kept);

    // Any other key is left to the parents.
    EXPECT_FALSE(sendKey(w, Qt::Key_Q, Qt::NoModifier));
}

// Shift+~ removes the current colour from the docked palette exactly as the menu entry does; with
// another modifier, or typed into a field that refuses the character, it leaves the palette alone.
TEST_F(MainWindowEvents, ShiftTildeRemovesTheCurrentPaletteColour)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    f.addDocument(16, 16);
    qtColorChooser* c = w->colorChooser();
    const TWRGBColor A{50, 60, 70, 255}, B{1, 2, 3, 255}, C{200, 100, 0, 255};

    // What the menu entry leaves, as the reference.
    setPalette(c, {A, B, A, C});
    c->setColor(A, false);
    w->action("removeColorFromPalette")->trigger();
    const std::vector<TWRGBColor> byMenu = paletteOf(c);
    ASSERT_EQ(byMenu, (std::vector<TWRGBColor>{B, C}));

    setPalette(c, {A, B, A, C});
    c->setColor(A, false);
    EXPECT_TRUE(sendKeyToCanvas(w, Qt::Key_AsciiTilde, Qt::ShiftModifier));
    EXPECT_EQ(paletteOf(c), byMenu);

    // Not the row: other modifiers with it, or the tilde key alone.
    setPalette(c, {A, B});
    for (Qt::KeyboardModifiers mods : {Qt::ShiftModifier | Qt::ControlModifier, Qt::ShiftModifier | Qt::AltModifier,
                                       Qt::KeyboardModifiers(Qt::NoModifier)}) {
        EXPECT_FALSE(sendKeyToCanvas(w, Qt::Key_AsciiTilde, mods)) << int(mods);
        EXPECT_EQ(paletteOf(c), (std::vector<TWRGBColor>{A, B})) << int(mods);
    }

    // The tools panel's number field passes the key on: meant for the field, so the palette stays.
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    QLineEdit* field = w->toolsPanel()->pixelWidthEdit;
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());
    sendKey(field, Qt::Key_AsciiTilde, Qt::ShiftModifier);
    EXPECT_EQ(paletteOf(c), (std::vector<TWRGBColor>{A, B}));
}

// Escape with a pending straight line only drops the line; the next Escape leaves the brush.
TEST_F(MainWindowEvents, EscapeDropsAPendingStraightLineFirst)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    Document* doc = f.addDocument(64, 48, mwtest::populate);
    const std::string before = opstest::fingerprint(*doc);

    w->action(CommandId::BrushTool)->trigger();
    ASSERT_EQ(toolId(w), CANVAS_TOOL_PAINT);
    qtPaintTool* brush = w->canvas()->toolManager->paintTool;
    // A right click anchors a line, the pointer moving on previews its end.
    canvasMouse(w, QEvent::MouseButtonPress, 20.5f, 20.5f, Qt::RightButton, Qt::RightButton);
    canvasMouse(w, QEvent::MouseButtonRelease, 20.5f, 20.5f, Qt::RightButton, Qt::NoButton);
    canvasMouse(w, QEvent::MouseMove, 40.5f, 30.5f, Qt::NoButton, Qt::NoButton);
    ASSERT_EQ(brush->straightLine.count(), 2);

    EXPECT_FALSE(sendKeyToCanvas(w, Qt::Key_Escape));  // taken by the tool, not by the window
    EXPECT_EQ(brush->straightLine.count(), 0);
    EXPECT_EQ(toolId(w), CANVAS_TOOL_PAINT);
    EXPECT_EQ(opstest::fingerprint(*doc), before);
    // Nothing pending now: the next Escape leaves the brush.
    EXPECT_TRUE(sendKeyToCanvas(w, Qt::Key_Escape));
    EXPECT_EQ(toolId(w), CANVAS_TOOL_POINTER);
}

// Delete and Backspace with the area select tool take the selected pixels out of the current
// layer in one undo step; the selection stays. With the pointer the same keys change nothing.
TEST_F(MainWindowEvents, DeleteClearsTheAreaSelection)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    // Pixelization 32 x 16: the grid is one pixel.
    Document* doc = f.addDocument(32, 16, [](Document* d) {
        IntImage full(32, 16, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        full.fill(ColorRGBAd{1, 0, 0, 1}, false);
        auto* layer = new DocumentLayer(new FrameImageDataBitmap(full), TWString("paint"));
        d->insertLayer(layer, TWString(""));
        d->setCurrentLayer(layer);
    });
    DocumentLayer* layer = doc->currentLayer();
    auto pixels = [&] {
        auto* b = static_cast<FrameImageDataBitmap*>(layer->imageAt(-1));
        b->expand();
        return alphaPicture(*b->image);
    };
    const std::string untouched = pixels();
    const std::string row(32, '#');

    // With the pointer: nothing.
    w->action(CommandId::SelectTool)->trigger();
    sendKeyToCanvas(w, Qt::Key_Delete);
    EXPECT_EQ(pixels(), untouched);

    w->action(CommandId::AreaSelectTool)->trigger();
    ASSERT_EQ(toolId(w), CANVAS_TOOL_AREA_SELECT);
    qtAreaSelectTool* select = w->canvas()->toolManager->areaSelectTool;
    // A drag from (2, 1) to (6, 4) selects the 4 x 3 pixels between.
    canvasMouse(w, QEvent::MouseButtonPress, 2.2f, 1.2f, Qt::LeftButton, Qt::LeftButton);
    canvasMouse(w, QEvent::MouseMove, 4.0f, 3.0f, Qt::NoButton, Qt::LeftButton);
    canvasMouse(w, QEvent::MouseMove, 5.8f, 3.8f, Qt::NoButton, Qt::LeftButton);
    canvasMouse(w, QEvent::MouseButtonRelease, 5.8f, 3.8f, Qt::LeftButton, Qt::NoButton);
    ASSERT_TRUE(select->area.hasArea());
    const int steps = doc->undoStack.undoList.count();

    EXPECT_TRUE(sendKeyToCanvas(w, Qt::Key_Delete));
    std::string expected;
    for (int y = 0; y < 16; ++y)
        expected += (y >= 1 && y < 4 ? std::string("##....") + std::string(26, '#') : row) + "\n";
    EXPECT_EQ(pixels(), expected);
    EXPECT_TRUE(select->area.hasArea());
    EXPECT_EQ(doc->undoStack.undoList.count(), steps + 1);
    doc->undoStack.undo();
    EXPECT_EQ(pixels(), untouched);

    // Backspace is the same key.
    EXPECT_TRUE(sendKeyToCanvas(w, Qt::Key_Backspace));
    EXPECT_EQ(pixels(), expected);
}

// Close: cancel keeps the window, discard closes it; after a programmatic close the next close
// event is swallowed once.
TEST_F(MainWindowEvents, CloseAsksAndSwallowsOnce)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    Document* doc = f.addDocument(8, 8);
    doc->undoStack.changeCounter = 1;
    {
        uitest::ScriptedMessageBoxes boxes(w->messageBoxes(), {0});
        EXPECT_FALSE(w->close());
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(boxes.requests().size(), 1u);
    }
    {
        uitest::ScriptedMessageBoxes boxes(w->messageBoxes(), {1});
        EXPECT_TRUE(w->close());
        EXPECT_FALSE(w->isVisible());
        EXPECT_EQ(w->currentDocument(), doc);  // discarding is the caller's: the window just closes
    }
    w->show();
    {
        uitest::ScriptedMessageBoxes boxes(w->messageBoxes());
        EXPECT_FALSE(w->close());  // swallowed, no question
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(boxes.requests().empty());
    }
    {
        uitest::ScriptedMessageBoxes boxes(w->messageBoxes(), {1});
        EXPECT_TRUE(w->close());
    }
}

// A dropped local file opens by its decoded path; only the first of several is used; a type the
// editor does not open, or a drop without files, does nothing.
TEST_F(MainWindowEvents, DroppedFilesOpen)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("a b"));
    const QString first = dir.path() + QString::fromUtf8("/a b/\xC3\xBC.png");
    const QString second = dir.path() + "/second.png";
    filetest::convert({"-size", "3x2", "xc:red", first});
    filetest::convert({"-size", "5x5", "xc:blue", second});
    QFile(dir.path() + "/notes.txt").open(QIODevice::WriteOnly);

    Window f;
    qtMainAppWindow* w = f.w.get();

    // Drag enter wants URLs.
    {
        QMimeData text;
        text.setText("x");
        QDragEnterEvent e(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
        EXPECT_FALSE(e.isAccepted());
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(first)});
        QDragEnterEvent e2(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &e2);
        EXPECT_TRUE(e2.isAccepted());
    }

    // Not a type we open: nothing, no question.
    {
        uitest::ScriptedMessageBoxes boxes(w->messageBoxes());
        drop(w, {QUrl::fromLocalFile(dir.path() + "/notes.txt")});
        EXPECT_EQ(w->currentDocument(), nullptr);
        drop(w, {});
        EXPECT_EQ(w->currentDocument(), nullptr);
    }

    // The URL as a file manager sends it, percent-encoded.
    const QByteArray encoded = "file://" + QUrl::toPercentEncoding(first, "/");
    ASSERT_TRUE(encoded.contains("/a%20b/%C3%BC.png")) << encoded.toStdString();
    EXPECT_TRUE(drop(w, {QUrl(QString::fromLatin1(encoded)), QUrl::fromLocalFile(second)}));
    ASSERT_NE(w->currentDocument(), nullptr);
    EXPECT_EQ(QString::fromUtf8(w->documentFiles()->documentName().c_str()), QString::fromUtf8("\xC3\xBC.png"));
    EXPECT_EQ(w->currentDocument()->width, 3);

    // Another image onto an open document asks: Import adds a layer without the save question.
    Document* doc = w->currentDocument();
    doc->undoStack.changeCounter = 1;
    uitest::ScriptedMessageBoxes boxes(w->messageBoxes(), {2});
    drop(w, {QUrl::fromLocalFile(second)});
    ASSERT_EQ(boxes.requests().size(), 1u);
    EXPECT_EQ(boxes.requests()[0].captions.last(), "Import");
    EXPECT_EQ(w->currentDocument(), doc);
    EXPECT_EQ(doc->master.children.count(), 2);
    EXPECT_STREQ(doc->currentLayer()->name.c_str(), "second.png");
}
