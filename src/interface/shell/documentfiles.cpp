// Saving the current document, the unsaved-changes question, the recent files, and bringing
// documents, images, GIF animations and SVG drawings into the editor (as a new document or as a
// layer of the current one).
#include "interface/shell/documentfiles.h"

#include <QString>

#include <algorithm>
#include <utility>
#include <string>
#include <vector>

#include "document/document.h"
#include "document/documentedit.h"
#include "document/documentreaders.h"
#include "document/documentfile.h"
#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "document/layertree.h"
#include "document/svgimport.h"
#include "interface/canvas/canvaswindow.h"
#include "interface/canvas/toolmanager.h"
#include "interface/controller/documentcontroller.h"
#include "interface/dialogs/sizedialog.h"
#include "interface/services/imagefileextensions.h"
#include "interface/services/backgroundwork.h"
#include "interface/services/exportplan.h"
#include "interface/services/largefiles.h"
#include "interface/widgets/messagebox.h"
#include "interface/services/preferencesstore.h"
#include "interface/services/tempfolders.h"
#include "interface/state/editorstate.h"
#include "interface/widgets/colorchooser.h"
#include "media/gifreader.h"
#include "media/readproblem.h"
#include "tarrowind_std_core/data/twfile.h"
#include "tarrowind_std_core/data/twxml.h"
#include "tarrowind_std_core/graphics/imagefile.h"
#include "tarrowind_std_core/graphics/intimage.h"
#include "tarrowind_std_core/qt/qtfiledialogs.h"

#include <QLineEdit>

#include <sys/stat.h>

#include <cstring>

namespace {

constexpr int kMaxRecentFiles = 10;
const char* const kRecentFilesKey = "RecentLoadedFiles";

bool hasExtensionIn(const std::string& extension, const TWArray<TWString>& list)
{
    for (int i = 0; i < list.count(); ++i)
        if (equalsIgnoringAsciiCase(extension, list.at(i)->c_str()))
            return true;
    return false;
}

QString escapedName(const TWString& path)
{
    return htmlEscape(QString::fromUtf8(path.c_str()));
}

// The file name of a path in quotes, ready for a message box's rich text.
QString quotedName(const TWString& path)
{
    return QStringLiteral("\"%1\"").arg(htmlEscape(QString::fromUtf8(path.fileName().c_str())));
}

// frame as an 8-bit RGBA picture within the import limit: frame itself when it is one already,
// else scratch made into one.
const IntImage& importFrame(const IntImage& frame, int limit, IntImage& scratch)
{
    int w = 0, h = 0;
    exportplan::normalizedCellSize(frame.width, frame.height, limit, w, h);
    if (w != frame.width || h != frame.height) {
        scratch.init(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        scratch.resampleFrom(frame);
        return scratch;
    }
    if (frame.pixelFormat == IntImage::INT_IMG_RGBA && frame.bitDepth == IntImage::INT_IMG_8)
        return frame;
    scratch.init(frame.width, frame.height, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    scratch.paste(frame, 0, 0);
    return scratch;
}

// What a GIF animation may hold at once while it is opened: its reader (the file, its two
// screen-sized canvases and a frame's indices) and every frame the layer keeps. A file whose
// frames would pass it is refused before the frame that would, not after the memory is gone.
int64_t& animationBudgetSlot()
{
    static int64_t bytes = IMAGE_FILE_DECODE_BYTES;
    return bytes;
}

// What the GIF reader holds for a screen of that many pixels, at most: the file's bytes, two
// canvases of 4 bytes a pixel, a frame's indices (one byte a screen pixel) and its row tables.
int64_t gifReaderBytes(int64_t fileBytes, int64_t screenPixels)
{
    return fileBytes + screenPixels * 9 + int64_t(65536) * 8;
}

long long fileBytesOf(const TWString& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? (long long)st.st_size : 0;
}

// The frames of the GIF animation at path, each within the import limit, taken into a new layer
// named name as they are decoded (the reader's canvas is not kept), within the animation budget
// and stopped when stop says so. Null when nothing was kept: cause then says why (empty when
// cancelled). fps: the animation's rate (-1 when it gives none).
DocumentLayer* readGifLayer(const TWString& path, const TWString& name, int limit, const std::function<bool()>& stop,
                            float& fps, std::string& cause, int& firstWidth, int& firstHeight)
{
    const int64_t budget = animationBudgetSlot();
    DocumentLayer* layer = nullptr;
    int64_t readerBytes = 0, kept = 0;
    int frames = 0, screenWidth = 0, screenHeight = 0;
    bool overBudget = false, noMemory = false;
    IntImage screen;  // the canvas as a picture, for frames scaled down to the limit
    ImageReadOptions options;
    options.memoryBytes = budget;
    options.cancelled = [&] { return overBudget || noMemory || stop(); };
    const auto keep = [&](const uint32_t* pixels, int width, int height) {
        if (overBudget || noMemory || stop())
            return;
        int w = 0, h = 0;
        exportplan::normalizedCellSize(width, height, limit, w, h);
        const bool scaled = w != width || h != height;
        if (frames == 0) {
            screenWidth = width;
            screenHeight = height;
            readerBytes = gifReaderBytes(fileBytesOf(path), int64_t(width) * height);
        }
        // This frame's picture in the layer, and for the first scaled frame the screen it is
        // scaled from.
        const int64_t adds = int64_t(w) * h * 4 + (scaled && !screen.hasData() ? int64_t(width) * height * 4 : 0);
        if (readerBytes + kept + adds > budget) {
            overBudget = true;
            return;
        }
        kept += adds;
        const size_t screenBytes = size_t(width) * size_t(height) * 4;
        IntImage frame;
        if (scaled) {
            if ((!screen.hasData() && !screen.init(width, height, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8)) ||
                !screen.hasData() || !frame.init(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8) ||
                !frame.hasData()) {
                noMemory = true;
                return;
            }
            std::memcpy(screen.data8(), pixels, screenBytes);  // canvas pixels are R, G, B, A bytes
            frame.resampleFrom(screen);
        } else {
            if (!frame.init(width, height, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8) || !frame.hasData()) {
                noMemory = true;
                return;
            }
            std::memcpy(frame.data8(), pixels, screenBytes);
        }
        auto* content = new FrameImageDataBitmap();
        content->image = new IntImage(std::move(frame));
        content->updateBounds();
        if (frames == 0) {
            firstWidth = w;
            firstHeight = h;
            layer = new DocumentLayer(content, name);
        } else if (!layer->appendImageFrame(content)) {
            delete content;
        }
        ++frames;
    };
    float totalSeconds = 0.0f;
    const GifProblem problem = loadGifAnimation(path.c_str(), keep, &totalSeconds, options);
    // A file that yields nothing, only some of its frames, or more than memory may hold is
    // reported and changes nothing; a cancelled one changes nothing and says nothing.
    if (overBudget)
        cause = "is too large to open: more than " + std::to_string(frames) + " frames of " +
                std::to_string(screenWidth) + " x " + std::to_string(screenHeight) + " pixels need more than " +
                std::to_string(budget >> 20) + " MiB of memory";
    else if (noMemory)
        cause = notEnoughMemoryCause(screenWidth, screenHeight);
    else if (problem != GifProblem::None && problem != GifProblem::Cancelled)
        cause = gifProblemCause(problem, path.c_str());
    if (!cause.empty() || problem == GifProblem::Cancelled || stop() || frames == 0) {
        delete layer;
        return nullptr;
    }
    // Delays typed by the user count as negative: no rate then.
    if (totalSeconds > 0.0f)
        fps = std::clamp(float(frames) / totalSeconds, DOCUMENT_MIN_FPS, DOCUMENT_MAX_FPS);
    return layer;
}

// A picture read whole as the first frame of a new layer named name, within the import limit.
// Null when memory ran out: cause then says so.
DocumentLayer* pictureLayer(const IntImage& image, const TWString& name, int limit, std::string& cause, int& firstWidth,
                            int& firstHeight)
{
    IntImage scratch;
    const IntImage& frame = importFrame(image, limit, scratch);
    auto* content = new FrameImageDataBitmap(frame);  // keeps its own copy
    if (!frame.hasData() || !content->image || !content->image->hasData()) {
        delete content;
        cause = notEnoughMemoryCause(image.width, image.height);
        return nullptr;
    }
    firstWidth = frame.width;
    firstHeight = frame.height;
    return new DocumentLayer(content, name);
}

// A document file's steps (its images and the archive) as the progress dialog's measure.
class FileSteps : public DocumentFileProgress {
public:
    explicit FileSteps(WorkProgress& shown) : work(shown) {}
    void begin(long long steps) override { work.restart(steps); }
    void stepDone() override { work.advance(); }

private:
    WorkProgress& work;
};

}  // namespace

void setAnimationMemoryBudget(long long bytes)
{
    animationBudgetSlot() = bytes < 0 ? IMAGE_FILE_DECODE_BYTES : bytes;
}

DocumentFiles::DocumentFiles(DocumentController& controller, EditorState& editorState, PreferencesStore& preferences,
                             TempFolders& tempFolders, MessageBoxes& boxes, QWidget* parent, WindowHooks hooks)
    : controller_(controller), editorState_(editorState), preferences_(preferences), tempFolders_(tempFolders),
      boxes_(boxes), parent_(parent), hooks_(std::move(hooks))
{
}

TWArray<TWString> DocumentFiles::svgExtensions()
{
    TWArray<TWString> list;
    list.append("svg");
    return list;
}

TWArray<TWString> DocumentFiles::documentExtensions()
{
    TWArray<TWString> list;
    list.append("tgf");
    list.append("pad");
    return list;
}

TWString DocumentFiles::saveAsFileName(const TWString& name)
{
    return exportplan::offeredPath("", name.c_str() ? name.c_str() : "", documentExtensions().at(0)->c_str()).c_str();
}

namespace {

// The save dialog of save-as and template export; "" when cancelled.
TWString askProjectPath(QWidget* parent, PreferencesStore& preferences, const TWString& documentName)
{
    const TWString dir = preferences.getString("LastSaveDirectory", TWString());
    return askSaveFileName(parent, "Save project", dir + DocumentFiles::saveAsFileName(documentName),
                           *DocumentFiles::documentExtensions().at(0));
}

// Whether a failed document write got past its temporary folder: the tree, written last, is
// there whole.
bool holdsWholeDocumentTree(const TWString& folder)
{
    XmlDocument tree;
    return tree.load(std::string(folder.c_str()) + "Document.xml") && tree.closedProperly() &&
           tree.findChild("document") != nullptr;
}

// Whether doc is still one of the open documents (a document closed while a save ran is not).
bool listHolds(const DocumentList& list, const Document* doc)
{
    for (int i = 0; i < list.documents.count(); ++i)
        if (*list.documents.at(i) == doc)
            return true;
    return false;
}

QString noTempFolderText()
{
    return QStringLiteral("No temporary folder could be made in<br>%1<br>Please make room there or make it "
                          "writable.")
        .arg(htmlEscape(QString::fromStdString(tempFolderPlaces())));
}

// A temporary folder with room for the unpacked document at path (never more than the archive):
// in the first root that has it. "" when none; anyFolder then says whether a folder could be
// made at all (lack of room) or not.
TWString unpackFolderFor(TempFolders& folders, const TWString& path, bool& anyFolder)
{
    anyFolder = false;
    const long long size = fileBytesOf(path);
    for (int place = 0; place < kTempPlaces; ++place) {
        const TWString temp = folders.makeTempDirectoryIn(tempRootAt(place));
        if (temp.textLength() == 0)
            continue;
        anyFolder = true;
        if (folderHasRoomFor(temp, size))
            return temp;
        folders.removeDirectoryRecursively(temp);
    }
    return TWString("");
}

}  // namespace

// ---- save ----

bool DocumentFiles::saveDocument(const TWString& path, bool asTemplate)
{
    Document* doc = controller_.listCurrent();
    if (!doc)
        return false;
    preferences_.setString("LastSaveDirectory", path.folderPath(), true);
    if (!asTemplate)
        names_.name = path.fileName();

    // Whatever reads the document elsewhere lets go before its palette changes.
    stopDocumentReaders(*doc);
    const TWArray<TWRGBColor>& palette = editorState_.palette();
    doc->palette.clear();
    for (int i = 0; i < palette.count(); ++i)
        doc->palette.push_back(*palette.at(i));
    doc->colorProfileId = hooks_.colorScheme();
    const uint64_t revision = doc->revision;

    // The data folder's temporary root first, then the fallback (a read-only or full home). The
    // next place is tried only when the write stopped inside the temporary folder; a write that
    // got as far as the file itself would fail the same way anywhere. The document is written on
    // a worker (it only reads the document, held against edits meanwhile).
    bool written = false;
    bool anyFolder = false;
    BackgroundWorkOptions options = savingWork(path);
    options.held = doc;
    runBackgroundWork(parent_, options, [&](WorkProgress& progress) {
        FileSteps steps(progress);
        for (int place = 0; place < kTempPlaces; ++place) {
            const TWString temp = tempFolders_.makeTempDirectoryIn(tempRootAt(place));
            if (temp.textLength() == 0)
                continue;
            anyFolder = true;
            written = writeDocumentFile(*doc, temp.c_str(), path.c_str(), asTemplate, &steps);
            const bool stoppedInFolder = !written && !holdsWholeDocumentTree(temp);
            tempFolders_.removeDirectoryRecursively(temp);
            if (!stoppedInFolder)
                break;
        }
    });
    if (written && !asTemplate) {
        names_.path = path;
        // A change that waited for the write is not in the file: the document stays unsaved.
        if (listHolds(*controller_.documents(), doc) && doc->revision == revision)
            doc->undoStack.changeCounter = 0;
    }

    // A path that was not written would only offer the user a file that is not there.
    if (written)
        addRecentFile(path);

    int counter = preferences_.getInt("RatingsPromptCounter", 35) + 1;
    if (counter >= 50)
        counter = 0;
    preferences_.setInt("RatingsPromptCounter", counter, true);

    if (!written) {
        const QString text = anyFolder ? QStringLiteral("The project could not be saved to<br>%1<br><br>"
                                                        "Your work is still open. Please save it to another place.")
                                             .arg(escapedName(path))
                                       : QStringLiteral("The project could not be saved to<br>%1<br><br>%2<br><br>"
                                                        "Your work is still open.")
                                             .arg(escapedName(path), noTempFolderText());
        boxes_.show(parent_, TWString(text.toUtf8().constData()), TWArray<TWString>());
    }
    return written;
}

bool DocumentFiles::save()
{
    if (names_.path.textLength() > 0)
        return saveDocument(names_.path, false);
    return saveDocumentAs();
}

bool DocumentFiles::saveDocumentAs()
{
    if (!controller_.listCurrent())
        return false;
    const TWString path = askProjectPath(parent_, preferences_, names_.name);
    if (path.textLength() == 0)
        return false;
    return saveDocument(path, false);
}

void DocumentFiles::exportProjectTemplate()
{
    if (!controller_.listCurrent())
        return;
    const TWString path = askProjectPath(parent_, preferences_, names_.name);
    if (path.textLength() > 0)
        saveDocument(path, true);
}

int DocumentFiles::maybeSave()
{
    Document* doc = controller_.listCurrent();
    if (!doc || doc->undoStack.changeCounter == 0)
        return 2;
    TWArray<TWString> captions;
    captions.append("Cancel");
    captions.append("Don't save");
    captions.append("Save");
    const int answer = boxes_.question(parent_, QStringLiteral("Save Changes"),
                                       "The project has unsaved changes.<br>Save them first?", captions, 0, 2);
    if (answer == 2 && !save())
        return 0;  // nothing was written: the caller must not discard the document
    return answer;
}

void DocumentFiles::addRecentFile(const TWString& path)
{
    // An empty path would only push the oldest real entry out.
    if (path.textLength() == 0)
        return;
    TWArray<TWString> list = preferences_.getStringArray(kRecentFilesKey, TWArray<TWString>());
    for (int i = list.count() - 1; i >= 0; --i)
        if (*list.at(i) == path)
            list.removeAt(i);
    while (list.count() >= kMaxRecentFiles)
        list.removeAt(list.count() - 1);
    list.insertAt(0, path);
    for (int i = list.count() - 1; i >= 0; --i)
        if (list.at(i)->textLength() == 0)
            list.removeAt(i);
    preferences_.setStringArray(kRecentFilesKey, list, true);
}

TWArray<TWString> DocumentFiles::recentFiles() const
{
    return preferences_.getStringArray(kRecentFilesKey, TWArray<TWString>());
}

void DocumentFiles::clearRecentFiles()
{
    preferences_.setStringArray(kRecentFilesKey, TWArray<TWString>(), true);
}

void DocumentFiles::openRecentFile(const TWString& path)
{
    if (maybeSave() != 0)
        openDocument(path, false);
}

// ---- open and import ----

void DocumentFiles::closeAllDocuments()
{
    controller_.closeAll();
}

void DocumentFiles::openPath(const TWString& path)
{
    const std::string extension = pathExtension(path.c_str() ? path.c_str() : "");
    const bool isDocument = hasExtensionIn(extension, documentExtensions());
    const bool isImage = hasExtensionIn(extension, imageFileExtensions()) || hasExtensionIn(extension, svgExtensions());
    if (!isDocument && !isImage)
        return;
    if (isImage && !isDocument && controller_.listCurrent()) {
        TWArray<TWString> captions;
        captions.append("Cancel");
        captions.append("New document");
        captions.append("Import");
        const QString text = QStringLiteral("Import %1 into the open project, or make a new document of it?")
                                 .arg(escapedName(path.fileName()));
        const int answer =
            boxes_.question(parent_, QStringLiteral("Open Image"), TWString(text.toUtf8().constData()), captions, 0, 1);
        if (answer == 1) {
            if (maybeSave() != 0)
                openDocument(path, false);
        } else if (answer == 2) {
            openDocument(path, true);
        }
        return;
    }
    if (maybeSave() != 0)
        openDocument(path, false);
}

void DocumentFiles::openDocumentDialog()
{
    if (maybeSave() == 0)
        return;
    TWArray<TWString> extensions = documentExtensions();
    extensions.appendAll(imageFileExtensions());
    extensions.appendAll(svgExtensions());
    const TWString dir = preferences_.getString("LastLoadDirectory", TWString());
    const TWString path = openFileDialog(parent_, "Open file", dir, extensions);
    if (path.textLength() == 0)
        return;
    preferences_.setString("LastLoadDirectory", path.folderPath());
    openDocument(path, false);
}

void DocumentFiles::importImage()
{
    if (!controller_.listCurrent()) {
        openDocumentDialog();
        return;
    }
    TWArray<TWString> extensions = imageFileExtensions();
    extensions.appendAll(svgExtensions());
    const TWString dir = preferences_.getString("LastLoadDirectory", TWString());
    const TWString path = openFileDialog(parent_, "Import file", dir, extensions);
    if (path.textLength() == 0)
        return;
    preferences_.setString("LastLoadDirectory", path.folderPath(), true);
    openDocument(path, true);
}

QSize DocumentFiles::svgProposedSize(int svgWidth, int svgHeight)
{
    int w = 256;
    int h = int(float(svgHeight) * (1.0f / float(svgWidth)) * 256.0f);
    if (h > 256) {
        h = 256;
        w = int(float(svgWidth) / float(svgHeight) * 256.0f);
    }
    if (svgWidth < w && (svgWidth > 15 || svgHeight > 15)) {
        w = svgWidth;
        h = svgHeight;
    }
    return QSize(w, h);
}

namespace {

// The shapes as layers of a group named after the file, fitted centred into target.
DocumentLayer* svgGroupLayer(std::vector<VectorShape>& shapes, int svgWidth, int svgHeight, int targetWidth,
                             int targetHeight, const TWString& name)
{
    const float sx = float(targetWidth) / float(svgWidth);
    const float sy = float(targetHeight) / float(svgHeight);
    float scale, dx = 0.0f, dy = 0.0f;
    if (sy >= sx) {
        scale = sx;
        dy = (float(targetHeight) - float(svgHeight) * sx) * 0.5f;
    } else {
        scale = sy;
        dx = (float(targetWidth) - float(svgWidth) * sy) * 0.5f;
    }
    auto map = [&](Point2f& p) {
        p.x = p.x * scale + dx;
        p.y = p.y * scale + dy;
    };
    auto* group = new DocumentLayer(new FrameImageDataVector(), name);
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        VectorShape& shape = shapes[i];
        shape.strokeColor = ColorRGBAd{1.0, 1.0, 1.0, 1.0};
        shape.fillColor.a = 1.0;
        for (BezierPath& path : shape.paths)
            for (BezierNode& node : path.nodes) {
                map(node.pos);
                map(node.inHandle);
                map(node.outHandle);
            }
        const std::string childName = "Shape " + std::to_string(i);
        group->insertChild(new DocumentLayer(new FrameImageDataVector(shape), childName.c_str()),
                           group->children.count());
    }
    if (group->children.count() > 0) {
        Point2f sum;
        for (int i = 0; i < group->children.count(); ++i) {
            const DocumentLayer* child = *group->children.at(i);
            const Vec3 a = child->currentContentStart();
            const Vec3 b = child->currentContentEnd();
            sum.x += (a.x + b.x) * 0.5f;
            sum.y += (a.y + b.y) * 0.5f;
        }
        group->hasCustomPivot = true;
        group->customPivot.x = sum.x / float(group->children.count());
        group->customPivot.y = sum.y / float(group->children.count());
    }
    return group;
}

}  // namespace

void DocumentFiles::openDocument(const TWString& path, bool import)
{
    if (path.textLength() == 0)
        return;
    const std::string extension = pathExtension(path.c_str());
    Document* target = import ? controller_.listCurrent() : nullptr;
    import = target != nullptr;

    if (hasExtensionIn(extension, documentExtensions())) {
        // A file that cannot be read is said so; then the folder: without one nothing is closed,
        // and a good file is not called damaged because there was no room to unpack it. The file
        // is read and the document made whole on a worker, beside the open documents, which go
        // only once the new one stands: a file that cannot be opened changes nothing.
        std::string unreadable;
        bool anyFolder = false;
        bool folderMade = false;
        Document* doc = nullptr;
        int result = DOCUMENT_LOAD_FAILED;
        std::vector<std::string> reported;
        // A file refused only for what its images need is put to the user: read again within
        // that when allowed, left as a cancelled read when not.
        DocumentBudgetRead budgetRead;
        while (true) {
            HeldImageFileErrors capture;
            const bool finished = runBackgroundWork(parent_, openingWork(path), [&](WorkProgress& progress) {
                FileSteps steps(progress);
                const std::function<bool()> stop = progress.cancelCheck();
                unreadable = fileReadProblem(path.c_str());
                const TWString temp = unreadable.empty() ? unpackFolderFor(tempFolders_, path, anyFolder) : TWString();
                folderMade = temp.textLength() > 0;
                if (!folderMade)
                    return;
                doc = new Document(1000, 1000);
                result = loadDocument(*doc, temp.c_str(), path.c_str(), &steps, stop, &budgetRead);
                tempFolders_.removeDirectoryRecursively(temp);
                if (result != DOCUMENT_LOAD_OK && result != DOCUMENT_LOAD_NEWER) {
                    delete doc;
                    doc = nullptr;
                }
            });
            // Cancelled: nothing was kept, and nothing is said.
            if (!finished) {
                delete doc;
                return;
            }
            reported = capture.messages();
            if (result != DOCUMENT_LOAD_OVER_BUDGET)
                break;
            if (!allowLargeRead(boxes_, parent_, path.fileName().c_str(), budgetRead))
                return;
        }
        if (unreadable.empty() && !folderMade) {
            const QString text =
                anyFolder ? QStringLiteral("The file<br>%1<br>cannot be opened: there is not enough free space to "
                                           "unpack it in<br>%2<br><br>Please free some space and try again.")
                                .arg(escapedName(path), htmlEscape(QString::fromStdString(tempFolderPlaces())))
                          : QStringLiteral("The file<br>%1<br>cannot be opened.<br><br>%2")
                                .arg(escapedName(path), noTempFolderText());
            boxes_.show(parent_, TWString(text.toUtf8().constData()), TWArray<TWString>());
            return;
        }
        if (result == DOCUMENT_LOAD_FAILED) {
            QString cause;
            if (!unreadable.empty())
                cause = QStringLiteral("It ") + QString::fromStdString(unreadable) + ".";
            else if (!reported.empty())
                cause = QString::fromStdString(reported.front());
            else
                cause = QStringLiteral("It is damaged, or was made with a newer version of the program; "
                                       "updating the program may help.");
            const QString text = QStringLiteral("The file %1 cannot be opened.<br>%2")
                                     .arg(quotedName(path), htmlEscape(cause).replace('\n', QStringLiteral("<br>")));
            boxes_.show(parent_, TWString(text.toUtf8().constData()), TWArray<TWString>());
            return;
        }
        if (!import)
            closeAllDocuments();
        controller_.addDocument(doc);
        const int scheme = doc->colorProfileId;
        names_.path = path;
        if (result == DOCUMENT_LOAD_NEWER) {
            boxes_.show(parent_,
                        "This file was made with a newer version of the program and may not have "
                        "loaded correctly.<br>Please update the program to load every feature of "
                        "the document.",
                        TWArray<TWString>());
        }
        if (scheme >= 0)
            hooks_.setColorScheme(scheme);
        Document* opened = controller_.listCurrent();
        if (opened && !opened->palette.empty()) {
            TWArray<TWRGBColor> colours;
            for (const TWRGBColor& c : opened->palette)
                colours.append(c);
            editorState_.setPalette(colours);
        }
        if (!import)
            addRecentFile(path);
        return;
    }

    const TWString name = path.fileName();

    if (equalsIgnoringAsciiCase(extension, "svg")) {
        std::vector<VectorShape> shapes;
        int svgWidth = 0, svgHeight = 0;
        bool read = false;
        std::string refused;  // why a drawing that parsed is refused
        if (!runBackgroundWork(parent_, openingWork(path), [&](WorkProgress& progress) {
                read = importSvgFile(path.c_str(), &shapes, &svgWidth, &svgHeight, progress.cancelCheck(), &refused);
            }))
            return;
        if (!read || shapes.empty() || svgWidth <= 0 || svgHeight <= 0) {
            std::string cause = fileReadProblem(path.c_str());
            if (cause.empty())
                cause = !read ? (refused.empty() ? "is not an SVG drawing, or is damaged" : refused)
                              : (svgWidth <= 0 || svgHeight <= 0 ? "has no size" : "holds no shape");
            showOpenFailure(path, cause, import);
            return;
        }
        std::reverse(shapes.begin(), shapes.end());
        int targetWidth, targetHeight;
        if (import) {
            targetWidth = target->width;
            targetHeight = target->height;
        } else {
            const QSize proposal = svgProposedSize(svgWidth, svgHeight);
            qtSizeDialog dialog(parent_, proposal.width(), proposal.height(),
                                preferences_.getFloat("LastNewDocScale", 10.0f), 4, kMaxImportSize);
            if (dialog.exec() != QDialog::Accepted)
                return;
            targetWidth = dialog.widthEdit->text().toInt();
            targetHeight = dialog.heightEdit->text().toInt();
            if (targetWidth <= 0 || targetHeight <= 0)
                return;
            closeAllDocuments();
            names_.name = name;
            names_.path = TWString();
        }
        DocumentLayer* group = svgGroupLayer(shapes, svgWidth, svgHeight, targetWidth, targetHeight, name);
        // A new document is made whole before the editor takes it.
        Document* doc = import ? target : new Document(targetWidth, targetHeight);
        if (!import) {
            doc->pixWidth = std::max(1, doc->width);
            doc->pixHeight = std::max(1, doc->height);
        }
        for (int i = 0; i < group->children.count(); ++i)
            fitLayerFrames(*group->children.at(i), doc->frameCount);
        if (import) {
            doc->insertLayerUndoable(group, TWString());
        } else {
            doc->insertLayer(group, TWString());
            controller_.addDocument(doc);
        }
        return;
    }

    // GIF animations and other images: read, and made into the layer (frame 0 first, then one
    // image key per further frame), on a worker and before anything is closed, so a picture
    // memory cannot hold, or a cancelled read, changes nothing.
    const bool isGif = equalsIgnoringAsciiCase(extension, "gif");
    float fps = -1.0f;
    std::string cause;
    DocumentLayer* layer = nullptr;
    int firstWidth = 0, firstHeight = 0;
    if (isGif) {
        // The image reader reports its own failures, naming the file and the cause; its boxes
        // show here, on the window's thread, once the reading is over (not after a cancel).
        HeldImageFileErrors readerMessages;
        const bool finished = runBackgroundWork(parent_, openingWork(path), [&](WorkProgress& progress) {
            layer =
                readGifLayer(path, name, kMaxImportSize, progress.cancelCheck(), fps, cause, firstWidth, firstHeight);
        });
        if (!finished) {
            delete layer;
            return;
        }
        readerMessages.replay();
    } else {
        // A picture larger than a file may take without asking is put to the user first.
        IntImage picture;
        const ChosenPictureRead got = readPictureForUser(
            parent_, boxes_, path.c_str(), picture, [&](IntImage& image, const std::function<bool()>& stop) {
                if (image.width < 1 || stop())
                    return false;
                layer = pictureLayer(image, name, kMaxImportSize, cause, firstWidth, firstHeight);
                return layer != nullptr;
            });
        if (got != ChosenPictureRead::Read) {
            delete layer;
            layer = nullptr;
            if (got == ChosenPictureRead::Cancelled)
                return;
        }
    }
    if (!cause.empty()) {
        showOpenFailure(path, cause, import);
        return;
    }
    if (!layer)
        return;
    const int layerFrames = layer->frames.count();

    if (import) {
        DocumentEdit edit(target, true);
        if (target->frameCount < layerFrames)
            target->setFrameCount(layerFrames, true);  // pads every layer, recorded for the undo
        target->insertLayerUndoable(layer, TWString());
    } else {
        closeAllDocuments();
        names_.exportName = name;
        names_.name = name;
        names_.path = TWString();
        // Made whole before the editor takes it.
        auto* doc = new Document(firstWidth, firstHeight);
        doc->pixWidth = std::max(1, doc->width);
        doc->pixHeight = std::max(1, doc->height);
        doc->setFrameCount(layerFrames, false);
        doc->insertLayer(layer, TWString());
        doc->equalizeFrameCounts();
        if (fps > 0.0f)
            doc->setFramesPerSecond(fps);
        controller_.addDocument(doc);
    }
}

void DocumentFiles::showOpenFailure(const TWString& path, const std::string& cause, bool import)
{
    const QString text = (import ? QStringLiteral("The file %1 cannot be imported:<br>it %2.")
                                 : QStringLiteral("The file %1 cannot be opened:<br>it %2."))
                             .arg(quotedName(path), htmlEscape(QString::fromStdString(cause)));
    boxes_.show(parent_, TWString(text.toUtf8().constData()), TWArray<TWString>());
}
