#pragma once
// DocumentFiles: saving the current document, the unsaved-changes question, the recent files, and
// bringing documents, images, GIF animations and SVG drawings into the editor (as a new document
// or as a layer of the current one). The window owns one; its commands, its close, drop and
// file-open events and its recent-files submenu call it.
//
// Save and open run on a worker behind the progress dialog (services/backgroundwork.h); every
// failure is told through the message boxes and changes nothing. An open has Cancel: the read
// stops at its next check and, like a failure, changes nothing, but says nothing. A save has
// none: the document writer has no step to stop at. A document or picture refused only for what
// its images need is put to the user first (services/largefiles.h); a save writes whatever the
// document holds.

#include "tarrowind_std_core/data/twarray.h"
#include "tarrowind_std_core/data/twstring.h"

#include <QSize>

#include <functional>
#include <string>

class Document;
class DocumentController;
class EditorState;
class MessageBoxes;
class PreferencesStore;
class QWidget;
class TempFolders;

// The largest side of a picture brought in as a layer (larger ones are scaled down to it), and of
// the sizes the project dialogs accept.
constexpr int kMaxImportSize = 2048;

// What an opened GIF animation may take: its reader and every frame it keeps, IMAGE_FILE_DECODE_BYTES
// (the bound of one picture read). An animation whose frames would need more is refused before
// the frame that would pass it. Tests: every animation from now on gets this budget; a negative
// one restores it.
void setAnimationMemoryBudget(long long bytes);

// The names the current document goes by.
struct DocumentNames {
    // The file the current document is saved to without asking; empty when it has none.
    TWString path;
    // What save as and template export offer.
    TWString name = "Image.tgf";
    // What export offers.
    TWString exportName = "Image.png";
};

class DocumentFiles {
public:
    // What the files need of the window: the colour-management scheme (0..4) a save records and
    // an opened document brings. Documents opened or changed go through the controller, which
    // announces them to the panels and the canvas.
    struct WindowHooks {
        std::function<int()> colorScheme;
        std::function<void(int)> setColorScheme;
    };

    // Every reference must outlive this object; parent is the dialogs' and boxes' parent.
    DocumentFiles(DocumentController& controller, EditorState& editorState, PreferencesStore& preferences,
                  TempFolders& tempFolders, MessageBoxes& boxes, QWidget* parent, WindowHooks hooks);
    DocumentFiles(const DocumentFiles&) = delete;
    DocumentFiles& operator=(const DocumentFiles&) = delete;

    // "tgf" (every written document), then "pad" (accepted when opening).
    static TWArray<TWString> documentExtensions();
    static TWArray<TWString> svgExtensions();
    // The file name save-as and template export offer for a document name: the name without its
    // extension (a '.' at the start is not one) + ".tgf".
    static TWString saveAsFileName(const TWString& name);
    // The size the SVG import offers for a drawing of that size.
    static QSize svgProposedSize(int svgWidth, int svgHeight);

    DocumentNames& names() { return names_; }
    // The file the current document is saved to without asking; empty when it has none.
    const TWString& documentPath() const { return names_.path; }
    // The current document's name, which save as and template export offer.
    const TWString& documentName() const { return names_.name; }

    // ---- save ----
    // Writes the current document (templates: every bitmap blank). A failed write is reported and
    // leaves the document, the path and the recent files as they were. Written on a worker; a
    // change that waited for it leaves the document unsaved. The writer's result.
    bool saveDocument(const TWString& path, bool asTemplate);
    // To the document's path, else through the save-as dialog; true only when the document was
    // written.
    bool save();
    // True only when a path was chosen and written.
    bool saveDocumentAs();
    void exportProjectTemplate();
    // Before the current document is replaced or the window closes: 0 stop (cancelled, or the
    // chosen save did not happen), 1 don't save, 2 saved or nothing to save.
    int maybeSave();

    // ---- recent files ----
    // Newest first, at most 10, no duplicates or empty entries; saved at once.
    void addRecentFile(const TWString& path);
    TWArray<TWString> recentFiles() const;
    void clearRecentFiles();
    // A recent-files entry: asks to save, then opens path as a new document.
    void openRecentFile(const TWString& path);

    // ---- open and import ----
    // Dropped files and file-open events: decides by extension and may ask to import.
    void openPath(const TWString& path);
    // Loads a document, SVG, GIF or image; with import, adds it to the current document as one
    // undo step.
    void openDocument(const TWString& path, bool import);
    void openDocumentDialog();
    // An image or SVG drawing as a layer of the current document (without one: the open dialog).
    void importImage();
    // Deletes every document; the tools and panels let go of them as the controller announces it.
    void closeAllDocuments();

private:
    // The box of a file that gives nothing: its name and the cause (words following "it").
    void showOpenFailure(const TWString& path, const std::string& cause, bool import);

    DocumentController& controller_;
    EditorState& editorState_;
    PreferencesStore& preferences_;
    TempFolders& tempFolders_;
    MessageBoxes& boxes_;
    QWidget* parent_;
    WindowHooks hooks_;
    DocumentNames names_;
};
