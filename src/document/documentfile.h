#pragma once
// The document file (".tgf"): a folder archive of a temporary folder holding "Document.xml" and
// one compressed image per stored bitmap image (image_<n>.cbiz), and its loader.

#include <string>

class Document;

// Loader results.
constexpr int DOCUMENT_LOAD_FAILED = 0;
constexpr int DOCUMENT_LOAD_OK = 1;
constexpr int DOCUMENT_LOAD_NEWER = 2;

// Limits a file may not pass: beyond them it is refused, never half loaded.
constexpr int DOCUMENT_MAX_SIDE = 32768;
constexpr int DOCUMENT_MAX_PATH_DEPTH = 64;
constexpr int DOCUMENT_MAX_LAYERS = 10000;
// Top-level "frame" elements of older files.
constexpr int DOCUMENT_MAX_LEGACY_FRAMES = 10000;
// Frame records over all layers once the frame counts are equalised.
constexpr long long DOCUMENT_MAX_FRAME_RECORDS = 1LL << 22;
// A frame rate from the file is kept within these (a duration of 0 would make it infinite).
constexpr float DOCUMENT_MIN_FPS = 0.01f;
constexpr float DOCUMENT_MAX_FPS = 1000.0f;

// Writes the images and "Document.xml" into tempFolder (a fresh, empty folder ending in "/") and
// packs it into a file beside documentPath, which then replaces documentPath; an existing file
// is untouched unless every step succeeded. blankImages (templates) stores every layer image as
// transparent white of the same size. The document is unchanged. False when anything failed.
bool writeDocumentFile(Document& document, const std::string& tempFolder, const std::string& documentPath,
                       bool blankImages);

// Reads the archive into a freshly constructed document, unpacking it into tempFolder (ending in
// "/", left for the caller to remove). DOCUMENT_LOAD_FAILED when the file is not a document, is
// damaged (a layer image missing or unreadable included) or passes a limit; the caller discards
// the document then. DOCUMENT_LOAD_NEWER when it comes from a newer format version.
int loadDocument(Document& document, const std::string& tempFolder, const std::string& documentPath);

// Whether the images an effect writer numbered first..end-1 ("image_<n>.cbiz") are in folder and
// not empty; the effect writer itself does not report a failed image.
bool effectImagesWritten(const std::string& folder, int first, int end);

// Packs folder into a file beside archivePath (archivePath + ".saving", a stale one removed first),
// flushes it to disk and renames it over archivePath. False, with archivePath untouched, when any
// step fails.
bool packFolderArchiveReplacing(const std::string& folder, const std::string& archivePath);
