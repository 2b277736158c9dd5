#pragma once
// The View, Animation and Help entries: zoom, preview mode, tiling, reference images, onion skin,
// grid appearance, frame stepping, the preview window, the timeline toggle and the help pages.

#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class DocumentController;
class EditorState;
class MessageBoxes;
class PreferencesStore;
class QWidget;
class qtAnimationPreviewWindow;
class qtCanvasWindow;
class qtToolsWindow;

class ViewOperations {
public:
    struct Context {
        DocumentController* controller = nullptr;
        EditorState* editorState = nullptr;  // tiling and the grid's look
        PreferencesStore* preferences = nullptr;
        MessageBoxes* messageBoxes = nullptr;
        QWidget* dialogParent = nullptr;  // also the preview window's parent
        qtCanvasWindow* canvas = nullptr;
        qtToolsWindow* tools = nullptr;  // the preview mode's buttons
        // The window's hand-over: the menu entries' states, the panels' places, and the working
        // colour profile a new preview window takes.
        std::function<void()> syncCommandStates;
        std::function<void()> layoutPanels;
        std::function<int()> workingProfile;
    };

    explicit ViewOperations(Context context);
    ViewOperations(const ViewOperations&) = delete;
    ViewOperations& operator=(const ViewOperations&) = delete;

    void zoomIn();
    void zoomOut();
    void zoomToFit();
    void zoomPresetAction(float x);
    void togglePixelPreview();
    void setTilingMode(bool horizontal, bool vertical);
    // Shows or hides every reference layer together (as the first one was).
    void toggleReferenceImages();
    // Reference images above (1) or below (-1) the other layers: the document and the preference.
    void setReferenceImagePosition(int position);
    void toggleOnionSkin(bool on);
    void toggleRecolorOnionSkin(bool on);
    // The onion frames drawn before (before true) or after the current frame: 0, 1 or 2.
    void setOnionFrames(bool before, int frames);
    void gridAppearanceDialog();
    void nextFrameAction();
    void previousFrameAction();
    void showPreviewWindow();
    void togglePreviewOnTopAction(bool onTop);
    void toggleTimelineAction(bool shown);
    enum class HelpPage { HowTo, SampleFiles, Feedback };
    // The installed document of a Help menu entry, through openHelpUrl.
    void openHelpPage(HelpPage page);
    // What the help entries open a page of the installed documentation with: the folder it is
    // found from (the program's own by default) and the desktop's viewer (by default
    // QDesktopServices::openUrl).
    void setHelpViewer(const QString& programFolder, std::function<bool(const QUrl&)> openUrl);
    // Where the help documents are taken from when none is installed: the source tree the
    // program was built from (by default), so a build that was never installed has its help too.
    // Empty: none.
    void setBuiltFromFolder(const QString& sourceFolder);

    // The animation preview while it is open; null otherwise.
    qtAnimationPreviewWindow* previewWindow() const;

private:
    void openHelpUrl(const char* document);

    Context c_;
    // While it exists; a guard, not a destroyed() slot: it may go while the window is torn down.
    QPointer<qtAnimationPreviewWindow> previewWindow_;
    bool previewOnTop_ = true;
    // Documents of the installed documentation, by file name (see openHelpUrl). The editor has no
    // pages of its own: the help entries open the README installed with it.
    const char* howToUrl_ = "README.md";
    const char* sampleFilesUrl_ = "README.md";
    const char* feedbackUrl_ = "README.md";
    QString programFolder_;
    QString builtFromFolder_;
    std::function<bool(const QUrl&)> openUrl_;
};
