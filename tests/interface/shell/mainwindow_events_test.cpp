// The main window's own keys, its close handling with the unsaved-changes question, and files
// dropped onto it.
#include "interface/shell/mainwindow_file_support.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>

#include "document/document_ops_support.h"
#include "interface/widgets/colordropper.h"
#include "support/ui_harness.h"

using filetest::twPath;
using mwtest::Window;

namespace {

class MainWindowEvents : public ::testing::Test
{
protected:
    void SetUp() override { mwtest::removePreferences(); }
    void TearDown() override { mwtest::removePreferences(); }
};

// The key sent to the window itself; whether it ended accepted.
bool sendKey(QWidget* w, int key, Qt::KeyboardModifiers mods)
{
    QKeyEvent e(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(w, &e);
    return e.isAccepted();
}

int toolId(qtMainAppWindow* w)
{
    return w->canvasWindow->toolManager->currentToolId();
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
    Document* doc = f.addDocument(64, 48);
    mwtest::populate(doc);
    w->documentChanged();

    // Shift+B picks the mask brush.
    w->selectToolAction->trigger();
    EXPECT_TRUE(sendKey(w, Qt::Key_B, Qt::ShiftModifier));
    EXPECT_EQ(toolId(w), CANVAS_TOOL_MASK_PAINT);
    // With another modifier as well it is not the mask brush key.
    w->selectToolAction->trigger();
    EXPECT_FALSE(sendKey(w, Qt::Key_B, Qt::ShiftModifier | Qt::ControlModifier));
    EXPECT_EQ(toolId(w), CANVAS_TOOL_POINTER);

    // Alt+Shift+V pastes the copied layer's transform, whatever the menu shortcut became.
    w->action("pasteLayerTransform")->setShortcut(QKeySequence("Ctrl+F12"));
    delete w->clipboardLayer;
    w->clipboardLayer = new DocumentLayer(TWString("clip"));
    LayerTransform t;
    t.x = 7.0f;
    w->clipboardLayer->setTransformKey(t, 0);
    EXPECT_TRUE(sendKey(w, Qt::Key_V, Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier));
    LayerTransform now;
    doc->currentLayer()->transformAtFrame(&now, -1);
    EXPECT_FLOAT_EQ(now.x, 7.0f);

    // Escape: with the pointer nothing happens; with the pencil it goes back to the pointer.
    w->selectToolAction->trigger();
    EXPECT_FALSE(sendKey(w, Qt::Key_Escape, Qt::NoModifier));
    EXPECT_EQ(toolId(w), CANVAS_TOOL_POINTER);
    w->pencilToolAction->trigger();
    ASSERT_EQ(toolId(w), CANVAS_TOOL_PENCIL);
    EXPECT_TRUE(sendKey(w, Qt::Key_Escape, Qt::NoModifier));
    EXPECT_EQ(toolId(w), CANVAS_TOOL_POINTER);
    // While the dropper shows, Escape only closes it.
    w->pencilToolAction->trigger();
    w->colorDropper->show();
    EXPECT_TRUE(sendKey(w, Qt::Key_Escape, Qt::NoModifier));
    EXPECT_FALSE(w->colorDropper->isVisible());
    EXPECT_EQ(toolId(w), CANVAS_TOOL_PENCIL);

    // Delete with the pointer changes nothing.
    w->selectToolAction->trigger();
    const std::string kept = opstest::fingerprint(*doc);
    sendKey(w, Qt::Key_Backspace, Qt::NoModifier);
    EXPECT_EQ(opstest::fingerprint(*doc), kept);

    // Any other key is left to the parents.
    EXPECT_FALSE(sendKey(w, Qt::Key_Q, Qt::NoModifier));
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
        uitest::ScriptedMessageBoxes boxes({0});
        EXPECT_FALSE(w->close());
        EXPECT_TRUE(w->isVisible());
        EXPECT_FALSE(w->closeRequested);
        EXPECT_EQ(boxes.requests().size(), 1u);
    }
    {
        uitest::ScriptedMessageBoxes boxes({1});
        EXPECT_TRUE(w->close());
        EXPECT_FALSE(w->isVisible());
        EXPECT_TRUE(w->closeRequested);
        EXPECT_EQ(w->currentDocument(), doc);  // discarding is the caller's: the window just closes
    }
    w->show();
    {
        uitest::ScriptedMessageBoxes boxes;
        EXPECT_FALSE(w->close());  // swallowed, no question
        EXPECT_TRUE(w->isVisible());
        EXPECT_FALSE(w->closeRequested);
        EXPECT_TRUE(boxes.requests().empty());
    }
    {
        uitest::ScriptedMessageBoxes boxes({1});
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
        uitest::ScriptedMessageBoxes boxes;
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
    EXPECT_EQ(QString::fromUtf8(w->documentName.c_str()), QString::fromUtf8("\xC3\xBC.png"));
    EXPECT_EQ(w->currentDocument()->width, 3);

    // Another image onto an open document asks: Import adds a layer without the save question.
    Document* doc = w->currentDocument();
    doc->undoStack.changeCounter = 1;
    uitest::ScriptedMessageBoxes boxes({2});
    drop(w, {QUrl::fromLocalFile(second)});
    ASSERT_EQ(boxes.requests().size(), 1u);
    EXPECT_EQ(boxes.requests()[0].captions.last(), "Import");
    EXPECT_EQ(w->currentDocument(), doc);
    EXPECT_EQ(doc->master.children.count(), 2);
    EXPECT_STREQ(doc->currentLayer()->name.c_str(), "second.png");
}
