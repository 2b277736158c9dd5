/*
 * Carries out the View, Animation and Help commands on the canvas, the current document, the
 * editor state and the preferences, all reached through the Context the window hands over.
 * Document fields change inside a DocumentEdit that notes the kind of change; view-only changes
 * repaint or re-render the canvas directly. The preview window is made once and held in a
 * QPointer, so later calls raise the same window, and it saves its geometry when it finishes. Help
 * entries look for the installed document, then the source tree's copy, and show a message when
 * neither exists or no viewer opens it.
 */
#include "interface/shell/viewoperations.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <vector>

#include "document/documentedit.h"
#include "document/layertree.h"
#include "interface/canvas/canvaswindow.h"
#include "interface/controller/documentcontroller.h"
#include "interface/dialogs/gridappearancedialog.h"
#include "interface/panels/animationpreviewwindow.h"
#include "interface/panels/animationtimeline.h"
#include "interface/panels/layeroperations.h"
#include "interface/panels/toolswindow.h"
#include "interface/services/preferencesstore.h"
#include "interface/shell/applicationsetup.h"
#include "interface/shell/mainwindow_helpers.h"
#include "interface/state/editorstate.h"
#include "interface/widgets/messagebox.h"
#include "interface/widgets/qtimagebutton.h"

namespace {

void zoomCanvas(qtCanvasWindow* canvas, float factor)
{
    // Zooming needs at least one open document. The zoom is centred on the middle of the canvas:
    // an 800×600 canvas zooms about (400, 300).
    if (!canvas->documents || canvas->documents->documents.count() < 1)
        return;
    canvas->view.zoom(factor, float(canvas->width()) * 0.5f, float(canvas->height()) * 0.5f, true);
    canvas->update();  // a view change composes nothing
}

}  // namespace

ViewOperations::ViewOperations(Context context)
    : c_(std::move(context)), programFolder_(QCoreApplication::applicationDirPath()),
      builtFromFolder_(builtFromSourceFolder()),
      openUrl_([](const QUrl& url) { return QDesktopServices::openUrl(url); })
{
    // Read before the menus show their first states: the checked functions report it.
    previewOnTop_ = c_.preferences->getBool("PreviewWindowOnTop", true, false);
}

qtAnimationPreviewWindow* ViewOperations::previewWindow() const
{
    return previewWindow_.data();
}

void ViewOperations::setHelpViewer(const QString& programFolder, std::function<bool(const QUrl&)> openUrl)
{
    programFolder_ = programFolder;
    openUrl_ = std::move(openUrl);
}

void ViewOperations::setBuiltFromFolder(const QString& sourceFolder)
{
    builtFromFolder_ = sourceFolder;
}

void ViewOperations::zoomIn()
{
    zoomCanvas(c_.canvas, 1.5f);
}

void ViewOperations::zoomOut()
{
    // 0.66667 is roughly the inverse of the 1.5 zoom-in step, so one step in and one step out
    // return close to the start.
    zoomCanvas(c_.canvas, 0.66667f);
}

void ViewOperations::zoomToFit()
{
    if (!c_.controller->documents() || c_.controller->documents()->documents.count() < 1)
        return;
    c_.canvas->view.fitInViewport(c_.canvas->view.viewport);
    c_.canvas->view.fitted = true;
    c_.canvas->update();
}

void ViewOperations::zoomPresetAction(float x)
{
    c_.canvas->zoomToPixelScale(x);
}

void ViewOperations::togglePixelPreview()
{
    Document* doc = c_.controller->document();
    // With no document the mode counts as pixel, so the HD button lights. With a document,
    // pixelize flips and the button of the new mode lights.
    const bool wasPixel = doc ? doc->pixelize : true;
    if (doc) {
        DocumentEdit edit(doc);
        doc->pixelize = !wasPixel;
        edit.note(DocumentChange::all(CHANGE_SIZES));
    } else {
        c_.canvas->renderDocument(true);
    }
    (wasPixel ? c_.tools->hdPreviewButton : c_.tools->pixelPreviewButton)->turnOn();
}

void ViewOperations::setTilingMode(bool horizontal, bool vertical)
{
    // The canvas repaints on the state's change.
    c_.editorState->setTiling(horizontal, vertical);
}

void ViewOperations::toggleReferenceImages()
{
    layerops::toggleReferenceLayers(c_.controller->document());
}

void ViewOperations::setReferenceImagePosition(int position)
{
    // The preference is written whether or not a document is open; then the menu states are synced
    // and the canvas repainted.
    if (Document* doc = c_.controller->document()) {
        DocumentEdit edit(doc);
        doc->referencePosition = position;
        edit.note(DocumentChange::all(CHANGE_SETTINGS));
    }
    c_.preferences->setInt("DrawReferenceImagesPosition", position, false);
    c_.syncCommandStates();
    c_.canvas->update();
}

void ViewOperations::toggleOnionSkin(bool on)
{
    // The flag is set directly on the canvas, so a full render follows to draw or drop the onion
    // frames.
    c_.canvas->onionSkinEnabled_ = on;
    c_.canvas->renderDocument(true);
}

void ViewOperations::toggleRecolorOnionSkin(bool on)
{
    c_.canvas->setRecolorOnionSkin(on);
}

void ViewOperations::setOnionFrames(bool before, int frames)
{
    // Only one side changes per call; the menu states are synced afterwards so the checked frame
    // counts match.
    if (before)
        c_.canvas->setOnionFramesBefore(frames);
    else
        c_.canvas->setOnionFramesAfter(frames);
    c_.syncCommandStates();
}

void ViewOperations::gridAppearanceDialog()
{
    // Like the other view entries it needs a document to show the grid on.
    if (!c_.controller->documents() || c_.controller->documents()->documents.count() < 1)
        return;
    // The grid look from before the dialog is kept, so a cancel can restore it after the live
    // previews.
    const CanvasGridSettings remembered = c_.editorState->gridSettings();
    // The canvas repaints on each change.
    EditorState* state = c_.editorState;
    const auto show = [state](const CanvasGridSettings& settings) { state->setGridSettings(settings); };
    // The dialog calls show on each change for a live preview. Its result, or the remembered look
    // on cancel, is applied once more at the end.
    show(GridAppearanceDialog(remembered).ask(c_.dialogParent, show).value_or(remembered));
}

void ViewOperations::nextFrameAction()
{
    // The panels follow the frame's announcement.
    if (Document* doc = c_.controller->document())
        doc->stepCurrentFrame(1);
}

void ViewOperations::previousFrameAction()
{
    if (Document* doc = c_.controller->document())
        doc->stepCurrentFrame(-1);
}

void ViewOperations::showPreviewWindow()
{
    // An open preview is raised and set playing again rather than opening a second window.
    if (previewWindow_) {
        previewWindow_->raise();
        previewWindow_->playing = true;
        previewWindow_->restartPreviewTimer();
    } else {
        previewWindow_ = new qtAnimationPreviewWindow(c_.dialogParent, c_.controller->documents());
        previewWindow_->setObjectName(QStringLiteral("previewWindow"));
        // The window is deleted on close; the QPointer then reads null, and the next call builds a
        // new window.
        previewWindow_->setAttribute(Qt::WA_DeleteOnClose);
        previewWindow_->setWindowFlags(previewWindow_->windowFlags() | Qt::Window);
        // The editor keeps the keyboard: its one-key shortcuts go on working while the preview plays.
        previewWindow_->setAttribute(Qt::WA_ShowWithoutActivating);
        // It follows the document through the controller's announcements.
        QObject::connect(c_.controller, &DocumentController::changed, previewWindow_,
                         &qtAnimationPreviewWindow::documentChanged);
        QObject::connect(c_.controller, &DocumentController::currentDocumentChanged, previewWindow_,
                         &qtAnimationPreviewWindow::documentChanged);

        // The stored size defaults to 400×300. With no primary screen, the screen size falls back
        // to that stored size. The size is clamped to the screen: a stored 2000×300 on a 1920×1080
        // screen gives w 1920.
        const int storedWidth = c_.preferences->getInt("PreviewWindowWidth", 400, false);
        const int storedHeight = c_.preferences->getInt("PreviewWindowHeight", 300, false);
        QSize screen(storedWidth, storedHeight);
        if (QScreen* primary = QGuiApplication::primaryScreen())
            screen = primary->geometry().size();
        const int w = std::min(storedWidth, screen.width());
        const int h = std::min(storedHeight, screen.height());
        // Without stored coordinates the window is centred: 400×300 on a 1920×1080 screen gives
        // defaults of 760 and 390.
        const int storedX = c_.preferences->getInt("PreviewWindowX", (screen.width() - w) / 2, false);
        const int storedY = c_.preferences->getInt("PreviewWindowY", (screen.height() - h) / 2, false);
        const QRect place =
            mainwindow::previewWindowGeometry(storedWidth, storedHeight, true, storedX, true, storedY, screen);

        qtAnimationPreviewWindow* window = previewWindow_;
        PreferencesStore* preferences = c_.preferences;
        // The geometry is saved when the dialog finishes. The window itself is the connection's
        // context, so the connection ends with it.
        QObject::connect(previewWindow_, &QDialog::finished, window, [preferences, window](int) {
            preferences->setInt("PreviewWindowWidth", window->width(), false);
            preferences->setInt("PreviewWindowHeight", window->height(), false);
            preferences->setInt("PreviewWindowX", window->x(), false);
            preferences->setInt("PreviewWindowY", window->y(), false);
        });
        previewWindow_->setWindowTitle(QStringLiteral("Animation preview"));
        previewWindow_->resize(place.size());
        previewWindow_->colorManager.setWorkingProfile(c_.workingProfile());
        previewWindow_->show();
        previewWindow_->move(place.topLeft());
    }
    // Changing a window flag hides the window (and makes a new native one): only when it changes,
    // then show it again.
    if (bool(previewWindow_->windowFlags() & Qt::WindowStaysOnTopHint) != previewOnTop_)
        previewWindow_->setWindowFlag(Qt::WindowStaysOnTopHint, previewOnTop_);
    previewWindow_->show();
}

void ViewOperations::togglePreviewOnTopAction(bool onTop)
{
    // The setting is stored at once. An open preview goes through showPreviewWindow, which changes
    // its flag only when it differs.
    previewOnTop_ = onTop;
    c_.preferences->setBool("PreviewWindowOnTop", previewOnTop_, true);
    if (previewWindow_)
        showPreviewWindow();
}

void ViewOperations::toggleTimelineAction(bool shown)
{
    // Only stores the choice and asks the window to lay out its panels; nothing here shows or
    // hides the timeline directly.
    c_.preferences->setBool("ShowTimeline", shown, true);
    c_.layoutPanels();
}

void ViewOperations::openHelpPage(HelpPage page)
{
    switch (page) {
    // All three pages name the same document, README.md, so each entry opens the same file.
    case HelpPage::HowTo: openHelpUrl(howToUrl_); break;
    case HelpPage::SampleFiles: openHelpUrl(sampleFilesUrl_); break;
    case HelpPage::Feedback: openHelpUrl(feedbackUrl_); break;
    }
}

void ViewOperations::openHelpUrl(const char* document)
{
    QString path = mainwindow::installedDocumentPath(programFolder_, document);
    // Not installed (a build started where it was made): the source tree's own document.
    const QString builtFrom = builtFromFolder_ + QLatin1Char('/') + QString::fromUtf8(document);
    // The source-tree copy is used only when no installed file exists and a source folder is set.
    // For example, with the installed README missing and builtFromFolder_ pointing at a tree that
    // contains it, the cleaned source path is used.
    if (!QFileInfo(path).isFile() && !builtFromFolder_.isEmpty() && QFileInfo(builtFrom).isFile())
        path = QDir::cleanPath(builtFrom);
    // When both lookups fail, the message shows the path that was tried. The path is HTML-escaped
    // because the message text carries markup.
    if (!QFileInfo(path).isFile()) {
        c_.messageBoxes->show(c_.dialogParent,
                              TWString(QStringLiteral("The help file was not found at %1.<br>It is installed with the "
                                                      "program (cmake --install).")
                                           .arg(htmlEscape(QDir::toNativeSeparators(path)))
                                           .toUtf8()
                                           .constData()),
                              TWArray<TWString>());
        return;
    }
    // A missing viewer function counts as a failure to open, like a viewer that returns false.
    if (!openUrl_ || !openUrl_(QUrl::fromLocalFile(path))) {
        c_.messageBoxes->show(c_.dialogParent,
                              TWString(QStringLiteral("No program could be found to open the help file %1.")
                                           .arg(htmlEscape(QDir::toNativeSeparators(path)))
                                           .toUtf8()
                                           .constData()),
                              TWArray<TWString>());
    }
}
