#pragma once
// The document file (".tgf"): a folder archive of a temporary folder holding "Document.xml" and
// one compressed image per stored bitmap image (image_<n>.cbiz), and its loader.

#include <atomic>
#include <functional>
#include <string>
#include <vector>

class Document;

// Loader results.
constexpr int DOCUMENT_LOAD_FAILED = 0;
constexpr int DOCUMENT_LOAD_OK = 1;
constexpr int DOCUMENT_LOAD_NEWER = 2;
// The read was cancelled: nothing of it is kept.
constexpr int DOCUMENT_LOAD_CANCELLED = 3;
// The file's images need more than the budget it was read with, and that alone refused it so far:
// found from the images' headers before any was decoded (the work they declare, an effect's
// image), or when an image's content would pass the memory left, before it was allocated. Only a
// read given a DocumentBudgetRead that may ask gives it; nothing is reported then.
constexpr int DOCUMENT_LOAD_OVER_BUDGET = 4;

// Asked between the steps of a read (archive records and pieces of them, images and the windows
// of a large one, layers, effects, every 1,024 frame records, older frame states), from every
// thread that reads, several at once: true stops the read within one such step. It must be safe
// to call from any thread (an atomic flag).
using DocumentReadCancelled = std::function<bool()>;

// Limits a file may not pass: beyond them it is refused, never half loaded.
constexpr int DOCUMENT_MAX_SIDE = 32768;
constexpr int DOCUMENT_MAX_PATH_DEPTH = 64;
constexpr int DOCUMENT_MAX_LAYERS = 10000;
// What showing a document's frame holds beside its images, whatever the file's size: the canvas
// composes a frame at the larger of the pixel and HD sizes into a picture, keeps a copy of it for
// the display, and on the way the renderer keeps one picture of the output's size for each level
// of nesting it walks down (the children of the master, of a group, of a group inside it, ...),
// and an effect works on two more at most. At most 384 MiB: with the images' 512 MiB and the
// program itself, a document opens and shows its first frame within 1 GiB. A document of one
// level (layers under the master) of up to 20 million pixels fits, 4096 x 4096 with one level of
// groups, 2048 x 2048 with 18. A document past it is refused before any image is decoded, or put
// to the user like images past their budget (DocumentBudgetRead): a canvas or a nesting no byte
// count tells from a user's own; documentCompositionBytes tells New project and resize what
// opens without asking.
constexpr long long DOCUMENT_MAX_COMPOSITION_BYTES = 384LL << 20;
// The pictures composing a frame holds beside the images for nesting levels: frame, display copy,
// an effect's two, and one per level.
constexpr int DOCUMENT_COMPOSITION_PICTURES = 4;
// What the images of one file (a document or a preset) may cost together, whatever the file's
// size. Every use of an image counts: the model holds a picture per use and a save writes each
// use as an image of its own, so a stored image named by two layers counts twice.
// - memory: what the open holds of them at its peak: the images as held once decoded, each
//   cropped to its content (a layer image, a frame image, an effect's pattern, decoded whole),
//   and the pictures a codec makes on the way for the largest decode in flight: 512 MiB. That is
//   half of the 1 GiB a small file may cost to open, the other half left for decoding buffers and
//   for composing its first frame; eight layers of 4096 x 4096 with every pixel painted fit;
// - work: the time decoding them takes, in bytes of a stored image of sparse content (the
//   decoder streams those at several GiB a second on every core): the full images they declare
//   (each is decoded whole, and written whole again on saving), for each image
//   DOCUMENT_IMAGE_FILE_WORK more as a file of its own, and a picture of another format at
//   DOCUMENT_OTHER_IMAGE_WORK times its bytes (compressedimage.h): 16 GiB, read in about a
//   second. Fifteen layers of 16384 x 16384 fit, 256 layers of 1024 x 768 with 15 frames each,
//   or 16,000 small images.
// Both count what the document holds, never the bytes of its file (padding, compression, names
// shared between layers change nothing), and a save writes exactly what they count: each stored
// image at its full size (its work) and content (its crop). A document's own images are checked
// again once it is read (storedImageCost), images that reading made (an image key filled with an
// empty copy of the one before, a per-frame image layer padded to the document's length) included,
// so every document that opens within them opens again after the editor saved it. A document
// holding more (one made in the editor and saved included: a small hostile file cannot be told
// from it) is refused, or, when the reader can ask (DocumentBudgetRead), its figures go to the
// user, who may have it read again within them.
struct DocumentImageBudget {
    long long memory = 0;
    long long work = 0;
    // What showing the document's frame may hold (documentCompositionBytes).
    long long composition = DOCUMENT_MAX_COMPOSITION_BYTES;
};
constexpr long long DOCUMENT_MAX_IMAGE_BYTES = 512LL << 20;
constexpr long long DOCUMENT_MAX_IMAGE_WORK = 16LL << 30;
// Every image is a file of its own in the archive, unpacked, opened and decoded apart: about 60 us
// each, what decoding 1 MiB of a sparse image costs on every core. Without it a file of a few
// kilobytes could make reading (or saving, and reading the saved copy) create hundreds of
// thousands of files.
constexpr long long DOCUMENT_IMAGE_FILE_WORK = 1LL << 20;
// The budget of every file (or the fixed one a test set).
DocumentImageBudget documentImageBudget();
// Tests: every file from now on gets this budget; a negative memory restores the rule above.
void setDocumentImageBudget(long long memory, long long work);

// What the images a save of the document writes cost when the file is read again: per stored
// image (each layer's first image, and every later image key or per-frame image holding a
// bitmap), work counts the raw image of its full size and DOCUMENT_IMAGE_FILE_WORK, memory the
// bytes of its content as held now.
DocumentImageBudget storedImageCost(Document& document);

// What the images of a file declare to decode, as the user counts it: each use an image, and its
// pixels at full size in 8-bit RGBA (the work bound weighs these by how fast each kind decodes).
struct DocumentDecodeCount {
    long long images = 0;
    long long bytes = 0;
};

// A read whose refusal for its images' cost alone may go to the user instead of failing.
struct DocumentBudgetRead {
    // In: the budget of the read: the fixed one, or what a user allowed.
    DocumentImageBudget budget = documentImageBudget();
    // In: whether a refusal for the budget alone gives DOCUMENT_LOAD_OVER_BUDGET (unreported)
    // rather than a reported failure.
    bool mayAsk = true;
    // Out, with DOCUMENT_LOAD_OVER_BUDGET: which bound was passed, and in needed its figure as
    // the budget counts it:
    // - compositionPassed: what showing its canvas holds, before anything of the images was
    //   counted;
    // - memoryPassed: what the open holds at its peak once every image is in (each layer image
    //   cropped to its content, every use, found by decoding what was not read yet without
    //   keeping it; effect images whole; the largest picture a codec makes on the way);
    // - neither: the work of decoding its images, from their headers, before any was decoded.
    // A read with that bound at least the figure is not refused for it again; a later bound may
    // still refuse it.
    DocumentImageBudget needed;
    // Out, with the work passed: the images behind that figure, for the user.
    DocumentDecodeCount decoding;
    bool memoryPassed = false;
    bool compositionPassed = false;
};
// The budget a read gets once the user allowed the bound `read` said the file passes.
DocumentImageBudget allowedBudget(const DocumentBudgetRead& read);

// For a canvas of width x height at a pixel size of pixWidth x pixHeight whose deepest layer lies
// `levels` levels below the master (a layer of the master: 1; no layer: 0). Sides below 1 count
// as 1, as the canvas composes them.
long long documentCompositionBytes(long long width, long long height, long long pixWidth, long long pixHeight,
                                   int levels);
// The deepest level of the document's layers (a layer of the master: 1; none: 0).
int documentLayerLevels(const Document& document);

// What is left of one file's budget while its images are read; charged from any thread. Nothing
// is reported here: the reader reports refusedText() on its own thread (reportRefusal).
class ImageBudgetLeft {
public:
    explicit ImageBudgetLeft(const DocumentImageBudget& limits);
    // False, charging nothing, when the bytes do not fit what is left. A tentative charge (one
    // made ahead of the reader, which charges again when it meets the image) marks no refusal.
    bool chargeMemory(long long bytes, bool tentative = false);
    void refundMemory(long long bytes);
    long long memoryLeft() const { return memory_.load(); }
    bool chargeWork(long long bytes);
    // Whether any charge was refused, and the message that says why (the first refusal's).
    bool refused() const { return refusal_.load() != 0; }
    bool memoryRefused() const { return refusal_.load() == 1; }
    const char* refusedText() const;
    // Reports refusedText() as an image-file error, unless refusals are kept for the caller.
    void reportRefusal() const;
    void keepRefusalsUnreported(bool on) { quiet_ = on; }
    bool refusalsUnreported() const { return quiet_; }

private:
    bool charge(std::atomic<long long>& left, long long bytes, int kind, bool tentative);

    std::atomic<long long> memory_;
    std::atomic<long long> work_;
    std::atomic<int> refusal_{0};
    bool quiet_ = false;
};

// Whether a read that budget refused (limits: what it started with) may put the images' cost to
// the user: every image's header was read (allDeclared), and what they declare (need) passes the
// limit refused. Otherwise the file is damaged, or was refused for something else.
bool imagesNeedOffered(const ImageBudgetLeft& budget, const DocumentImageBudget& limits,
                       const DocumentImageBudget& need, bool allDeclared);

// Top-level "frame" elements of older files.
constexpr int DOCUMENT_MAX_LEGACY_FRAMES = 10000;
// Frame records over all layers once the frame counts are equalised (one layer's frames pad
// every other layer to its count). Each is an element of Document.xml again when the document is
// saved, about 300 bytes while the file is written: 2^20 of them keep that within 300 MiB.
constexpr long long DOCUMENT_MAX_FRAME_RECORDS = 1LL << 20;
// The order records take when they are inserted into a list one after another, record k at
// position at[k] of the list as it then stands (0 to initial + k; others are clamped into that),
// after initial records already there: the final position of every record, the initial ones
// first, then the inserted ones in order. As the inserts themselves would give it, in
// n log n steps instead of moving every later record at each insert; steps, when given, counts
// them (the moves of a tree of counts over the positions).
std::vector<int> placeInsertedRecords(int initial, const std::vector<int>& at, long long* steps = nullptr);

// A frame rate from the file is kept within these (a duration of 0 would make it infinite).
constexpr float DOCUMENT_MIN_FPS = 0.01f;
constexpr float DOCUMENT_MAX_FPS = 1000.0f;

// Told how far a document write or read has come, from the threads doing it (several at once):
// first the number of steps, then each step as it is done. The steps are the stored images (each
// file once) and one for the archive (packing it when writing, unpacking it when reading). A read
// knows its steps only once the archive is unpacked; a failed write or read stops short.
class DocumentFileProgress {
public:
    virtual void begin(long long steps) = 0;
    virtual void stepDone() = 0;

protected:
    ~DocumentFileProgress() = default;
};

// Writes the images and "Document.xml" into tempFolder (a fresh, empty folder ending in "/") and
// packs it into a file beside documentPath, which then replaces documentPath; an existing file
// is untouched unless every step succeeded. blankImages (templates) stores every layer image as
// transparent white of the same size. The document is unchanged. False when anything failed.
bool writeDocumentFile(Document& document, const std::string& tempFolder, const std::string& documentPath,
                       bool blankImages, DocumentFileProgress* progress = nullptr);

// Reads the archive into a freshly constructed document, unpacking it into tempFolder (ending in
// "/", left for the caller to remove). DOCUMENT_LOAD_FAILED when the file is not a document, is
// damaged (a layer image missing or unreadable included) or passes a limit; the caller discards
// the document then. DOCUMENT_LOAD_NEWER when it comes from a newer format version.
// DOCUMENT_LOAD_CANCELLED when cancelled (may be empty) said so before the read ended: what was
// read is to be discarded as after a failure, but nothing was reported. With budgetRead, the read
// has its budget and may give DOCUMENT_LOAD_OVER_BUDGET (see there), discarded like a failure;
// without, the fixed budget and a reported failure.
int loadDocument(Document& document, const std::string& tempFolder, const std::string& documentPath,
                 DocumentFileProgress* progress = nullptr, const DocumentReadCancelled& cancelled = {},
                 DocumentBudgetRead* budgetRead = nullptr);

// Whether the images an effect writer numbered first..end-1 ("image_<n>.cbiz") are in folder and
// not empty; the effect writer itself does not report a failed image.
bool effectImagesWritten(const std::string& folder, int first, int end);

// Packs folder into a file beside archivePath (archivePath + ".saving", a stale one removed first),
// flushes it to disk and renames it over archivePath. False, with archivePath untouched, when any
// step fails.
bool packFolderArchiveReplacing(const std::string& folder, const std::string& archivePath);
