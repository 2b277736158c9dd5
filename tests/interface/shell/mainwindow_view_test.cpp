// The View, Animation and Help entries.
#include "interface/shell/mainwindow_fixture.h"
#include "interface/state/editorstate.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include "document/document_ops_support.h"
#include "document/layertree.h"
#include "interface/panels/animationpreviewwindow.h"
#include "interface/widgets/qtimagebutton.h"
#include "interface/shell/viewoperations.h"
#include "support/tempdir.h"
#include "tarrowind_std_core/qt/qtmultidatawidget.h"

using mwtest::Window;

namespace {

// Receives the URLs QDesktopServices hands to the handler of a scheme.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Every URL the file handler receives, in order of arrival; the help check expects exactly
    // two.
    std::vector<QUrl> urls;
public slots:
    // QDesktopServices::setUrlHandler finds this method by the name "open", so it has to stay a
    // slot under that name.
    void open(const QUrl& url) { urls.push_back(url); }
};

}  // namespace

// Zoom entries do nothing without a document. With one, zoom in multiplies the fitted factor by
// 1.5 and zoom out only nearly undoes it. Zoom to fit then restores the exact fitted value, and
// none of these steps recomposes the frame.
TEST(MainWindowView, ZoomEntries)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    CanvasView& view = w->canvas()->view;
    // The factor of the empty canvas, which both commands must leave untouched.
    const float empty = view.zoomFactor();
    w->runCommand(CommandId::ZoomIn);
    w->runCommand(CommandId::ZoomToFit);
    EXPECT_FLOAT_EQ(view.zoomFactor(), empty);  // nothing without a document

    f.addDocument(64, 48);
    // Adding a document fits the view, so this is the factor every later step is measured against.
    const float fitted = view.zoomFactor();
    // Counted before any zoom command, so the last check shows that a view change alone never
    // triggers a full composition.
    const uint64_t composed = w->canvas()->fullCompositions;
    w->runCommand(CommandId::ZoomIn);
    EXPECT_FLOAT_EQ(view.zoomFactor(), fitted * 1.5f);
    w->runCommand(CommandId::ZoomOut);
    EXPECT_NE(view.zoomFactor(), fitted);  // 1.5 x 0.66667 is not 1
    // Example: with a fitted factor of 2.0, zoom in gives 3.0 and zoom out about 2.00001. Exact
    // equality fails, but a tolerance of 1e-4 times the fitted factor passes.
    EXPECT_NEAR(view.zoomFactor(), fitted, fitted * 1e-4);
    w->runCommand(CommandId::ZoomToFit);
    EXPECT_TRUE(view.fitted);
    EXPECT_FLOAT_EQ(view.zoomFactor(), fitted);
    EXPECT_EQ(w->canvas()->fullCompositions, composed) << "the view changed, the frame did not";
}

// Pixel preview flips the document's pixelize flag, and the exclusive pixel and HD buttons follow
// it. The two tiling entries step the editor's tiling mode.
TEST(MainWindowView, PixelPreviewToggleAndTiling)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    w->runCommand(CommandId::TogglePixelPreview);  // without a document: lights the HD button
    EXPECT_EQ(w->toolsPanel()->hdPreviewButton->state, 1);
    Document* doc = f.addDocument(64, 48);
    ASSERT_TRUE(doc->pixelize);
    w->runCommand(CommandId::TogglePixelPreview);
    EXPECT_FALSE(doc->pixelize);
    EXPECT_EQ(w->toolsPanel()->hdPreviewButton->state, 1);
    w->runCommand(CommandId::TogglePixelPreview);
    EXPECT_TRUE(doc->pixelize);
    EXPECT_EQ(w->toolsPanel()->pixelPreviewButton->state, 1);
    EXPECT_EQ(w->toolsPanel()->hdPreviewButton->state, 0);

    // The four triggers step the mode through 0, 1, 3, 2 and back to 0, which reads as horizontal
    // flipping the value 1 and vertical flipping the value 2.
    w->action(CommandId::TileHorizontal)->trigger();
    EXPECT_EQ(w->editorState()->tilingMode(), 1);
    w->action(CommandId::TileVertical)->trigger();
    EXPECT_EQ(w->editorState()->tilingMode(), 3);
    w->action(CommandId::TileHorizontal)->trigger();
    EXPECT_EQ(w->editorState()->tilingMode(), 2);
    w->action(CommandId::TileVertical)->trigger();
    EXPECT_EQ(w->editorState()->tilingMode(), 0);
}

// The toggle shows all three reference layers when the first is hidden (writing the key in effect
// at each layer's frame), hides them all again, and with none changes nothing.
TEST(MainWindowView, ReferenceEntries)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    Document* doc = f.addDocument(64, 48);
    // The layer paths "0", "1" and "1 0" and the frame 2 used below all come from what populate
    // builds.
    mwtest::populate(doc);
    // A fingerprint of the whole document, to show that the first toggle, with no reference layers
    // yet, changes nothing.
    const std::string start = opstest::fingerprint(*doc);
    w->action(CommandId::ToggleReferenceImages)->trigger();  // no reference layers: nothing changes
    EXPECT_EQ(opstest::fingerprint(*doc), start);
    for (DocumentLayer* l : {doc->layerByPathString("0"), doc->layerByPathString("1"), doc->layerByPathString("1 0")})
        l->reference = true;
    // Frame 2 is current, so the toggle must write visibility into the key in effect at each
    // layer's frame, not just at frame 0.
    doc->setCurrentFrame(2);
    // "A": no visibility key after frame 0, hidden there. "G": its key at 2 says hidden.
    doc->layerByPathString("0")->frames.at(0)->visible = false;
    w->action(CommandId::ToggleReferenceImages)->trigger();
    // Collected after the toggle. The checks at index 1 look at both its frame-0 key and its
    // frame-2 key.
    const TWArray<DocumentLayer*> refs = referenceLayers(doc->master.children);
    ASSERT_EQ(refs.count(), 3);
    EXPECT_TRUE((*refs.at(0))->frames.at(0)->visible);
    EXPECT_TRUE((*refs.at(1))->frames.at(2)->visible);
    EXPECT_TRUE((*refs.at(1))->frames.at(0)->visible);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE((*refs.at(i))->visibleAt(-1)) << i;
    // Showing or hiding reference layers leaves the undo stack empty.
    EXPECT_EQ(doc->undoStack.undoList.count(), 0);
    w->action(CommandId::ToggleReferenceImages)->trigger();
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE((*refs.at(i))->visibleAt(-1)) << i;

    // Above and below form an exclusive pair that sets referencePosition to 1 or -1. Choosing
    // above also stores 1 under DrawReferenceImagesPosition.
    w->action(CommandId::ReferenceImagesAbove)->trigger();
    EXPECT_EQ(doc->referencePosition, 1);
    EXPECT_TRUE(w->action(CommandId::ReferenceImagesAbove)->isChecked());
    EXPECT_FALSE(w->action(CommandId::ReferenceImagesBelow)->isChecked());
    EXPECT_EQ(w->preferences().getInt("DrawReferenceImagesPosition", 0, false), 1);
    w->action(CommandId::ReferenceImagesBelow)->trigger();
    EXPECT_EQ(doc->referencePosition, -1);
    EXPECT_TRUE(w->action(CommandId::ReferenceImagesBelow)->isChecked());
    EXPECT_FALSE(w->action(CommandId::ReferenceImagesAbove)->isChecked());
}

TEST(MainWindowView, OnionEntries)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    f.addDocument(64, 48);
    // Compared with the action's checked state rather than a fixed value, so the test does not
    // depend on the default.
    w->action(CommandId::ShowOnionSkin)->trigger();
    EXPECT_EQ(w->canvas()->onionSkinEnabled(), w->action(CommandId::ShowOnionSkin)->isChecked());
    w->action(CommandId::RecolorOnionSkin)->trigger();
    EXPECT_EQ(w->canvas()->recolorOnionSkin(), w->action(CommandId::RecolorOnionSkin)->isChecked());
    w->action(CommandId::OnionBefore2)->trigger();
    EXPECT_EQ(w->canvas()->onionFramesBefore(), 2);
    EXPECT_TRUE(w->action(CommandId::OnionBefore2)->isChecked());
    EXPECT_FALSE(w->action(CommandId::OnionBefore1)->isChecked());
    // Triggering the checked entry of an exclusive group keeps it checked, so the count of frames
    // before stays 2.
    w->action(CommandId::OnionBefore2)->trigger();  // a checked entry stays checked
    EXPECT_TRUE(w->action(CommandId::OnionBefore2)->isChecked());
    w->action(CommandId::OnionAfter0)->trigger();
    EXPECT_EQ(w->canvas()->onionFramesAfter(), 0);
    EXPECT_EQ(w->canvas()->onionFramesBefore(), 2);
    // Choosing OnionAfter0 must leave exactly one of the three after entries checked.
    int checked = 0;
    for (CommandId id : {CommandId::OnionAfter0, CommandId::OnionAfter1, CommandId::OnionAfter2})
        checked += w->action(id)->isChecked();
    EXPECT_EQ(checked, 1);
}

// Cancelling the grid dialog after moving the spacing to 4 restores it; OK keeps 4.
TEST(MainWindowView, GridDialogCancelAndOk)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    w->runCommand(CommandId::GridAppearance);  // no document: no dialog (a modal one would block here)
    f.addDocument(64, 48);
    // The starting values. Reject must bring the spacing back to 2, and the alpha stays 0.5 in
    // both rounds.
    w->editorState()->setGridSettings(CanvasGridSettings{2, 0.5f});
    // Round 0 rejects and round 1 accepts. Because the reject restores 2, both rounds start from
    // the same spacing.
    for (int ok = 0; ok < 2; ++ok) {
        int seen = -1;
        // The zero-delay timer fires inside the dialog's modal loop, because runCommand only
        // returns once the dialog closes.
        QTimer::singleShot(0, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_TRUE(dialog);
            QList<QLineEdit*> fields = dialog->findChildren<QLineEdit*>();
            ASSERT_GE(fields.size(), 2);
            // Typed over, then left: the field finishes its edit as the focus goes.
            fields[0]->selectAll();
            QTest::keyClicks(fields[0], QStringLiteral("4"));
            QFocusEvent left(QEvent::FocusOut, Qt::TabFocusReason);
            QApplication::sendEvent(fields[0], &left);
            // Read while the dialog is still open, so it shows the edit reached the editor state
            // before accept or reject.
            seen = w->editorState()->gridSettings().gridLineSpacing;
            QDialog* d = qobject_cast<QDialog*>(dialog);
            ok ? d->accept() : d->reject();
        });
        w->runCommand(CommandId::GridAppearance);
        EXPECT_EQ(seen, 4) << ok;  // every edit shows at once
        EXPECT_EQ(w->editorState()->gridSettings().gridLineSpacing, ok ? 4 : 2);
        EXPECT_FLOAT_EQ(w->editorState()->gridSettings().gridLineAlpha, 0.5f);
    }
}

TEST(MainWindowView, FramesTimelineAndHelp)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    Document* doc = f.addDocument(64, 48);
    mwtest::populate(doc);
    // Triggered by object name instead of CommandId. The timeline's cached frame must follow the
    // document's current frame.
    w->action("nextFrame")->trigger();
    EXPECT_EQ(doc->currentFrame, 1);
    EXPECT_EQ(w->timeline()->cachedFrame, 1);
    w->runCommand(CommandId::NextFrame);
    w->runCommand(CommandId::NextFrame);  // the last frame stays
    EXPECT_EQ(doc->currentFrame, 2);
    w->runCommand(CommandId::PreviousFrame);
    EXPECT_EQ(doc->currentFrame, 1);

    QAction* timeline = w->action("showTimeline");
    // The preference is read with the old state as its default, so the check holds whether or not
    // the key already existed.
    const bool shown = timeline->isChecked();
    timeline->trigger();
    EXPECT_EQ(w->preferences().getBool("ShowTimeline", shown, false), !shown);
    // The second trigger puts the timeline back the way the test found it.
    timeline->trigger();

    // Help hands the installed README to the desktop as a file URL.
    TestTempDir prefix;
    // The README goes under share/doc in the prefix, while the viewer is given prefix/bin. Both
    // entries are expected to reach this file from there.
    QDir().mkpath(QString::fromStdString(prefix.file("share/doc/tilegrove")));
    writeFileBytes(prefix.file("share/doc/tilegrove/README.md"), "# Tilegrove\n");
    w->viewOperations()->setHelpViewer(QString::fromStdString(prefix.file("bin")),
                                       [](const QUrl& url) { return QDesktopServices::openUrl(url); });
    UrlCatcher catcher;
    // File URLs now go to the catcher's open slot. The handler is unset right after the two
    // triggers so later tests are not affected.
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    w->action("howToPage")->trigger();
    w->action("feedbackPage")->trigger();
    QDesktopServices::unsetUrlHandler("file");
    // Both the how-to and the feedback entries must open that same README.
    ASSERT_EQ(catcher.urls.size(), 2u);
    for (const QUrl& url : catcher.urls)
        EXPECT_EQ(url, QUrl::fromLocalFile(QString::fromStdString(prefix.file("share/doc/tilegrove/README.md"))));
}

// The preview window opens once, playing; the keep-on-top entry applies at once.
TEST(MainWindowView, PreviewWindowOpensOnceAndFollowsOnTop)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    f.addDocument(64, 48);
    // Stored geometry for the window to open with; this test checks only the size.
    w->preferences().setInt("PreviewWindowWidth", 420, false);
    w->preferences().setInt("PreviewWindowHeight", 310, false);
    w->preferences().setInt("PreviewWindowX", 30, false);
    w->preferences().setInt("PreviewWindowY", 40, false);
    w->action("showPreviewWindow")->trigger();
    qtAnimationPreviewWindow* preview = w->previewWindow();
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->size(), QSize(420, 310));
    EXPECT_TRUE(preview->playing);
    EXPECT_TRUE(preview->windowFlags() & Qt::WindowStaysOnTopHint);
    // Cleared by hand, so the second show must restart playback on the same window rather than
    // create a new one.
    preview->playing = false;
    w->runCommand(CommandId::ShowPreviewWindow);
    EXPECT_EQ(w->previewWindow(), preview);
    EXPECT_TRUE(preview->playing);

    QAction* onTop = w->action("previewOnTop");
    ASSERT_TRUE(onTop->isChecked());
    // Qt hides a widget whose window flags change, so the visibility check confirms the window is
    // shown again after the hint is cleared.
    onTop->trigger();
    EXPECT_FALSE(onTop->isChecked());
    EXPECT_FALSE(preview->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(preview->isVisible());
    // Restores the on-top state before the close steps.
    onTop->trigger();

    // Resized before closing, so closing must write the new width of 300 over the stored 420.
    preview->resize(300, 200);
    preview->close();
    // Closing only schedules deletion. Deferred deletes are flushed here so that previewWindow()
    // is null when checked.
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(w->previewWindow());
    EXPECT_EQ(w->preferences().getInt("PreviewWindowWidth", 0, false), 300);
}

// Xvfb (1600 x 1000): a stored 5000 x 5000 window at (3000, 3000) opens screen-sized at (1550, 950).
TEST(MainWindowViewXvfb, PreviewWindowIsKeptOnTheScreen)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    f.addDocument(64, 48);
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    // The expected geometry holds only for this screen size, so any other screen stops the test
    // here.
    ASSERT_EQ(screen, QSize(1600, 1000));
    w->preferences().setInt("PreviewWindowWidth", 5000, false);
    w->preferences().setInt("PreviewWindowHeight", 5000, false);
    w->preferences().setInt("PreviewWindowX", 3000, false);
    w->preferences().setInt("PreviewWindowY", 3000, false);
    w->runCommand(CommandId::ShowPreviewWindow);
    ASSERT_TRUE(w->previewWindow());
    EXPECT_EQ(w->previewWindow()->size(), QSize(1600, 1000));
    // The window is cut to the screen's 1600 x 1000, and its corner is pulled back to 50 pixels
    // inside the right and bottom edges.
    EXPECT_EQ(w->previewWindow()->pos(), QPoint(1550, 950));
    // Closed, then deleted by flushing deferred deletes, so no preview window outlives this test's
    // window.
    w->previewWindow()->close();
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

#include "mainwindow_view_test.moc"
