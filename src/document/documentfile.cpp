#include "document/documentfile.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "document/compressedimage.h"
#include "document/document.h"
#include "document/effectxml.h"
#include "document/fileimages.h"
#include "document/framerecord.h"
#include "document/imageeffect.h"
#include "document/layertree.h"
#include "document/shapexml.h"
#include "document/xmlvalues.h"
#include "tarrowind_std_core/data/twarchive.h"
#include "tarrowind_std_core/data/twdiagnostics.h"
#include "tarrowind_std_core/data/twfile.h"
#include "tarrowind_std_core/data/twparallel.h"
#include "tarrowind_std_core/data/twxml.h"
#include "tarrowind_std_core/graphics/imagefile.h"

namespace {

std::atomic<long long> gFixedMemory{-1};
std::atomic<long long> gFixedWork{-1};

const char* const kMemoryRefusal = "The document's images need more memory than a document may use.";
const char* const kWorkRefusal = "The document's images declare more pixels than opening a document may decode.";
const char* const kCanvasRefusal = "The document's canvas is too large to show within the memory a document may use.";

}  // namespace

long long documentCompositionBytes(long long width, long long height, long long pixWidth, long long pixHeight,
                                   int levels)
{
    const auto side = [](long long v) { return std::min(std::max(v, 1LL), (long long)DOCUMENT_MAX_SIDE); };
    const long long pixels = std::max(side(width) * side(height), side(pixWidth) * side(pixHeight));
    return pixels * 4 * (DOCUMENT_COMPOSITION_PICTURES + std::max(0, levels));
}

int documentLayerLevels(const Document& document)
{
    int deepest = 0;
    std::vector<std::pair<const DocumentLayer*, int>> stack{{&document.master, 0}};
    while (!stack.empty()) {
        const auto [layer, level] = stack.back();
        stack.pop_back();
        deepest = std::max(deepest, level);
        for (int i = 0; i < layer->children.count(); ++i)
            if (const DocumentLayer* child = *layer->children.at(i))
                stack.push_back({child, level + 1});
    }
    return deepest;
}

void setDocumentImageBudget(long long memory, long long work)
{
    gFixedWork.store(work);
    gFixedMemory.store(memory);
}

DocumentImageBudget documentImageBudget()
{
    DocumentImageBudget budget;
    const long long fixedMemory = gFixedMemory.load();
    if (fixedMemory >= 0) {
        budget.memory = fixedMemory;
        budget.work = gFixedWork.load();
        return budget;
    }
    budget.memory = DOCUMENT_MAX_IMAGE_BYTES;
    budget.work = DOCUMENT_MAX_IMAGE_WORK;
    return budget;
}

ImageBudgetLeft::ImageBudgetLeft(const DocumentImageBudget& limits) : memory_(limits.memory), work_(limits.work) {}

bool ImageBudgetLeft::charge(std::atomic<long long>& left, long long bytes, int kind, bool tentative)
{
    bytes = std::max(0LL, bytes);
    long long now = left.load();
    while (true) {
        if (bytes > now) {
            int none = 0;
            if (!tentative)
                refusal_.compare_exchange_strong(none, kind);
            return false;
        }
        if (left.compare_exchange_weak(now, now - bytes))
            return true;
    }
}

bool ImageBudgetLeft::chargeMemory(long long bytes, bool tentative)
{
    return charge(memory_, bytes, 1, tentative);
}

void ImageBudgetLeft::refundMemory(long long bytes)
{
    memory_.fetch_add(std::max(0LL, bytes));
}

bool ImageBudgetLeft::chargeWork(long long bytes)
{
    return charge(work_, bytes, 2, false);
}

const char* ImageBudgetLeft::refusedText() const
{
    const int kind = refusal_.load();
    return kind == 1 ? kMemoryRefusal : kind == 2 ? kWorkRefusal : "";
}

void ImageBudgetLeft::reportRefusal() const
{
    if (!quiet_)
        reportImageFileError(refusedText());
}

bool imagesNeedOffered(const ImageBudgetLeft& budget, const DocumentImageBudget& limits,
                       const DocumentImageBudget& need, bool allDeclared)
{
    return allDeclared && (budget.memoryRefused() ? need.memory > limits.memory : need.work > limits.work);
}

DocumentImageBudget allowedBudget(const DocumentBudgetRead& read)
{
    // Only the bound the user was asked about: one not reached yet may still ask.
    DocumentImageBudget allowed = read.budget;
    if (read.compositionPassed)
        allowed.composition = std::max(read.budget.composition, read.needed.composition);
    else if (read.memoryPassed)
        allowed.memory = std::max(read.budget.memory, read.needed.memory);
    else
        allowed.work = std::max(read.budget.work, read.needed.work);
    return allowed;
}

namespace {

const char* const kImagePrefix = "image_";

std::string flagText(bool value)
{
    return value ? "1" : "0";
}

// The full-size image of bitmap content, made in scratch when the content is compact so the
// document itself stays as it is. Null for content holding no image at all.
const IntImage* fullImageOf(const FrameImageDataBitmap& bitmap, IntImage& scratch)
{
    if (bitmap.image)
        return bitmap.image;
    if (!bitmap.compactImage)
        return nullptr;
    if (!scratch.init(bitmap.fullWidth, bitmap.fullHeight, bitmap.compactImage->getPixelFormat(),
                      bitmap.compactImage->getBitDepth()) ||
        !scratch.hasData())
        return nullptr;
    scratch.fill(ColorRGBAd{0.0, 0.0, 0.0, 0.0}, false);
    scratch.paste(*bitmap.compactImage, bitmap.compactX, bitmap.compactY);
    return &scratch;
}

// One bitmap image to be written, named when the layers are walked and compressed afterwards
// with the others on the pool.
struct ImageJob {
    const FrameImageDataBitmap* bitmap = nullptr;
    std::string baseName;
    bool blank = false;
};

// Names the bitmap content's image file (the next number) and queues it; its file name.
std::string queueBitmapImage(const FrameImageDataBitmap& bitmap, bool blank, int& counter, std::vector<ImageJob>& jobs)
{
    ImageJob job;
    job.bitmap = &bitmap;
    job.baseName = nextImageFileName(kImagePrefix, "", counter);
    job.blank = blank;
    jobs.push_back(job);
    return jobs.back().baseName + ".cbiz";
}

// Writes one queued image with the codec; false when nothing could be written.
bool writeQueuedImage(const ImageJob& job, const std::string& folder, CbizCodec& codec, std::string& error)
{
    const FrameImageDataBitmap& bitmap = *job.bitmap;
    if (job.blank) {
        // Transparent white (the fill colour (1, 1, 1, 0)) of the image's size, made row by row
        // as it is written; the raw form is 8-bit RGBA whatever the layer's.
        if (!bitmap.image && !bitmap.compactImage)
            return false;
        const int w = bitmap.image ? bitmap.image->getWidth() : bitmap.fullWidth;
        const int h = bitmap.image ? bitmap.image->getHeight() : bitmap.fullHeight;
        const uint8_t white[4] = {255, 255, 255, 0};
        return !codec.saveFilled(folder, job.baseName, w, h, white, &error).empty();
    }
    if (!codec.saveBitmap(folder, job.baseName, bitmap, &error).empty())
        return true;
    if (!error.empty())
        return false;
    // Content of another form: made in full first.
    IntImage scratch;
    const IntImage* full = fullImageOf(bitmap, scratch);
    return full && !codec.save(folder, job.baseName, *full, &error).empty();
}

// Compresses and writes the queued images on the pool. After the first failure no further image
// is started; false then, with its diagnostic (if any) reported on this thread.
bool writeQueuedImages(const std::vector<ImageJob>& jobs, const std::string& folder, DocumentFileProgress* progress)
{
    CbizCodecPool codecs;
    std::atomic<bool> failed{false};
    std::mutex errorMutex;
    std::string firstError;
    parallelFor(0, int(jobs.size()), [&](int i) {
        if (failed.load(std::memory_order_relaxed))
            return;
        std::string error;
        bool ok = false;
        try {
            std::unique_ptr<CbizCodec> codec = codecs.take();
            ok = writeQueuedImage(jobs[size_t(i)], folder, *codec, error);
            codecs.give(std::move(codec));
        } catch (const std::bad_alloc&) {
            error = "error compressing zstd: out of memory\n";
        }
        if (ok) {
            if (progress)
                progress->stepDone();
            return;
        }
        failed.store(true);
        std::lock_guard<std::mutex> lock(errorMutex);
        if (firstError.empty())
            firstError = error;
    });
    if (!firstError.empty())
        reportDiagnostic(firstError);
    return !failed.load();
}

const FrameImageDataBitmap* bitmapContent(const FrameImageData* content)
{
    if (!content || content->isVector())
        return nullptr;
    return dynamic_cast<const FrameImageDataBitmap*>(content);
}

const FrameImageDataVector* vectorContent(const FrameImageData* content)
{
    if (!content || !content->isVector())
        return nullptr;
    return dynamic_cast<const FrameImageDataVector*>(content);
}

// A layer to write and its "path" text, as Document::pathString gives it.
struct PathedLayer {
    DocumentLayer* layer;
    std::string path;
};

// The layers in the order the file keeps them (each child of the master, then its descendants in
// pre-order; the master last) with their paths, made in one walk: looking each layer's path up
// from the master walks the tree once per layer.
std::vector<PathedLayer> layersInFileOrder(Document& document)
{
    std::vector<PathedLayer> out;
    struct Step {
        DocumentLayer* layer;
        int next;
        std::string path;
    };
    std::vector<Step> stack{Step{&document.master, 0, std::string()}};
    while (!stack.empty()) {
        Step& step = stack.back();
        if (step.next >= step.layer->children.count()) {
            stack.pop_back();
            continue;
        }
        const int index = step.next++;
        DocumentLayer* child = *step.layer->children.at(index);
        if (!child)
            continue;  // an empty slot still counts in the indices of those after it
        std::string path = step.path.empty() ? std::to_string(index) : step.path + ' ' + std::to_string(index);
        out.push_back(PathedLayer{child, path});
        stack.push_back(Step{child, 0, std::move(path)});
    }
    out.push_back(PathedLayer{&document.master, MASTER_LAYER_NAME});
    return out;
}

// Fills the "layer" element; false when an image could not be written.
bool writeLayer(Document& document, DocumentLayer& layer, const std::string& path, XmlElement& element,
                const std::string& folder, bool blank, int& counter, std::vector<ImageJob>& jobs)
{
    const bool isMaster = &layer == &document.master;
    const FrameImageData* first = layer.frames.count() > 0 ? layer.frames.at(0)->image : nullptr;
    const FrameImageDataVector* firstVector = vectorContent(first);

    element.setAttribute("name", layer.name.c_str());
    element.setAttribute("path", path);
    element.setAttribute("collapsed", flagText(layer.children.count() > 0 && layer.collapsed));
    element.setAttribute("parentmasked", flagText(layer.parentMasked));
    element.setAttribute("fxtochildren", flagText(layer.fxToChildren));
    element.setAttribute("opacity", xmlRealText(layer.opacity));
    element.setAttribute("reference", flagText(layer.reference));
    const bool nonVectorContent = first && !first->isVector();
    element.setAttribute("tweening", flagText(layer.tweening && !nonVectorContent));
    element.setAttribute("blendmode", xmlIntText(layer.blendMode));
    writeLayerTransformAttributes(element, layer, 0);

    const int firstEffectImage = counter;
    for (int i = 0; i < layer.effects.count(); ++i)
        if (const ImageEffect* effect = *layer.effects.at(i))
            writeEffectElement(*effect, element, &counter, folder, kImagePrefix, "");
    if (!effectImagesWritten(folder, firstEffectImage, counter))
        return false;

    std::string firstFile;
    if (isMaster) {
        element.setAttribute("type", "master");
    } else if (firstVector) {
        element.setAttribute("type", "vector");
    } else {
        // Also a layer whose first frame holds nothing: it is stored without "file".
        element.setAttribute("type", "bitmap");
        if (const FrameImageDataBitmap* bitmap = bitmapContent(first)) {
            if (bitmap->image || bitmap->compactImage) {
                firstFile = queueBitmapImage(*bitmap, blank, counter, jobs);
                element.setAttribute("file", firstFile);
            }
        }
    }

    XmlElement* keyframes = element.addChild("keyframes", "");
    keyframes->setAttribute("perframeimages", flagText(layer.perFrameImages));
    for (int f = 0; f < layer.frames.count(); ++f) {
        const FrameRecord& record = *layer.frames.at(f);
        XmlElement* frame = keyframes->addChild("frame", "");
        frame->setAttribute("index", xmlIntText(f));
        if (record.keyTransform) {
            frame->setAttribute("keytransform", "1");
            writeTransformAttributes(*frame, record.transform);
        }
        if (record.keyVisibility) {
            frame->setAttribute("keyvisibility", "1");
            frame->setAttribute("visibility", flagText(record.visible));
        }
        if (record.keyImage && record.image)
            frame->setAttribute("keyimage", "1");
        const bool stored = record.keyImage || layer.perFrameImages;
        if (!stored)
            continue;
        if (const FrameImageDataBitmap* bitmap = bitmapContent(record.image)) {
            if (f == 0) {
                if (!firstFile.empty())
                    frame->setAttribute("imagefile", firstFile);
            } else if (bitmap->image || bitmap->compactImage) {
                frame->setAttribute("imagefile", queueBitmapImage(*bitmap, blank, counter, jobs));
            }
        } else if (const FrameImageDataVector* vector = vectorContent(record.image)) {
            XmlElement* bezier = frame->addChild("bezierimage", "");
            writeShape(*bezier, vector->shape);
        }
    }
    return true;
}

}  // namespace

std::vector<int> placeInsertedRecords(int initial, const std::vector<int>& at, long long* steps)
{
    // Walked from the last insert back: the last record lands where it was put, and each earlier
    // one on the free position of its rank among those that no later record took. Initial record
    // i counts as inserted at i. A tree of counts (Fenwick) finds the position of a rank.
    const int n = std::max(0, initial) + int(at.size());
    std::vector<int> place(size_t(n), 0);
    std::vector<int> tree(size_t(n) + 1, 0);
    long long moves = 0;
    for (int i = 1; i <= n; ++i)
        tree[size_t(i)] = i & -i;  // every position free
    int top = 1;
    while (top * 2 <= n)
        top *= 2;
    for (int j = n - 1; j >= 0; --j) {
        const int k = j < initial ? j : at[size_t(j - initial)];
        int rank = std::min(std::max(k, 0), j) + 1;  // 1-based among the free positions
        int found = 0;
        for (int step = top; step > 0; step /= 2, ++moves) {
            if (found + step <= n && tree[size_t(found + step)] < rank) {
                found += step;
                rank -= tree[size_t(found)];
            }
        }
        place[size_t(j)] = found;  // 0-based: the free position after `found` taken or earlier
        for (int i = found + 1; i <= n; i += i & -i, ++moves)
            --tree[size_t(i)];
    }
    if (steps)
        *steps = moves;
    return place;
}

DocumentImageBudget storedImageCost(Document& document)
{
    // The images writeLayer queues, in the same conditions.
    DocumentImageBudget cost;
    const long long cap = 1LL << 62;
    auto add = [&cost, cap](const FrameImageDataBitmap& bitmap) {
        const IntImage* held = bitmap.image ? bitmap.image : bitmap.compactImage;
        if (!held)
            return;
        const long long w = bitmap.image ? bitmap.image->getWidth() : bitmap.fullWidth;
        const long long h = bitmap.image ? bitmap.image->getHeight() : bitmap.fullHeight;
        cost.work = std::min(cap, cost.work + DOCUMENT_IMAGE_FILE_WORK + (long long)CBI_HEADER_BYTES +
                                      4 * std::max(0LL, w) * std::max(0LL, h));
        cost.memory = std::min(cap, cost.memory + (long long)held->byteCount());
    };
    for (const PathedLayer& entry : layersInFileOrder(document)) {
        const DocumentLayer& layer = *entry.layer;
        const bool isMaster = entry.layer == &document.master;
        const FrameImageData* first = layer.frames.count() > 0 ? layer.frames.at(0)->image : nullptr;
        if (!isMaster && !vectorContent(first))
            if (const FrameImageDataBitmap* bitmap = bitmapContent(first))
                add(*bitmap);
        for (int f = 1; f < layer.frames.count(); ++f) {
            const FrameRecord& record = *layer.frames.at(f);
            if (record.keyImage || layer.perFrameImages)
                if (const FrameImageDataBitmap* bitmap = bitmapContent(record.image))
                    add(*bitmap);
        }
    }
    return cost;
}

bool effectImagesWritten(const std::string& folder, int first, int end)
{
    for (int n = first; n < end; ++n) {
        int k = n;
        const std::string path = folder + nextImageFileName(kImagePrefix, "", k) + ".cbiz";
        FILE* f = openFileUtf8(path, "rb");
        if (!f)
            return false;
        const bool empty = std::fgetc(f) == EOF;
        std::fclose(f);
        if (empty)
            return false;
    }
    return true;
}

bool packFolderArchiveReplacing(const std::string& folder, const std::string& archivePath)
{
    // The claimed temporary is filled in place (writeFileReplacingWith removed any left-over).
    return writeFileReplacingWith(
        archivePath, [&folder](const std::string& temporary) { return packFolderArchive(folder, temporary); });
}

bool writeDocumentFile(Document& document, const std::string& tempFolder, const std::string& documentPath,
                       bool blankImages, DocumentFileProgress* progress)
{
    // A save that was killed midway left its temporary (as large as the document) beside it; its
    // space is freed before the images are written. One a running save holds stays.
    removeAbandonedTemporary(savingPathFor(documentPath));
    XmlDocument xml;
    XmlElement* root = xml.addChild("document", "");
    root->setAttribute("version", xmlIntText(document.formatVersion));

    XmlElement* info = root->addChild("info", "");
    info->setAttribute("referenceposition", xmlIntText(document.referencePosition));
    info->setAttribute("colorprofileid", xmlIntText(document.colorProfileId));

    XmlElement* palette = root->addChild("palette", "");
    writeColorListElement(*palette, TWString("colors"), TWArray<TWRGBColor>(document.palette));

    XmlElement* dimensions = root->addChild("dimensions", "");
    dimensions->setAttribute("width", xmlIntText(document.width));
    dimensions->setAttribute("height", xmlIntText(document.height));
    dimensions->setAttribute("pixwidth", xmlIntText(document.pixWidth));
    dimensions->setAttribute("pixheight", xmlIntText(document.pixHeight));
    dimensions->setAttribute("framecount", xmlIntText(document.frameCount));
    dimensions->setAttribute("frameduration", xmlRealText(1.0 / double(document.framesPerSecond)));
    dimensions->setAttribute("framespersecond", xmlRealText(document.framesPerSecond));
    if (document.customStartFrame >= 0)
        dimensions->setAttribute("customstartframe", xmlIntText(document.customStartFrame));
    if (document.customEndFrame >= 0)
        dimensions->setAttribute("customendframe", xmlIntText(document.customEndFrame));
    dimensions->setAttribute("animationstyle", xmlIntText(document.animationStyle));

    // The layers are walked in order, naming every image; the images are then compressed together.
    int counter = 0;
    bool ok = true;
    std::vector<ImageJob> jobs;
    for (const PathedLayer& entry : layersInFileOrder(document)) {
        if (!ok)
            break;
        // The layer's attributes are those of frame 0; the document itself is only read, so
        // other threads may compose it meanwhile.
        XmlElement* element = root->addChild("layer", "");
        ok = writeLayer(document, *entry.layer, entry.path, *element, tempFolder, blankImages, counter, jobs);
    }
    if (!ok)
        return false;
    if (progress)
        progress->begin((long long)jobs.size() + 1);
    if (!writeQueuedImages(jobs, tempFolder, progress))
        return false;
    if (!xml.save(tempFolder + "Document.xml"))
        return false;
    if (!packFolderArchiveReplacing(tempFolder, documentPath))
        return false;
    if (progress)
        progress->stepDone();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Loading

namespace {

bool readReal(const XmlElement& element, const char* name, double& out)
{
    if (!element.hasAttribute(name))
        return false;
    out = xmlParseReal(element.attribute(name, ""));
    return true;
}

// The integer part of a real attribute, or fallback when absent; false for a value that is not
// finite or lies outside lo..hi.
bool readCheckedInt(const XmlElement& element, const char* name, int fallback, int lo, int hi, int& out)
{
    double value = 0.0;
    if (!readReal(element, name, value)) {
        out = fallback;
        return true;
    }
    if (!std::isfinite(value))
        return false;
    value = std::trunc(value);
    if (value < double(lo) || value > double(hi))
        return false;
    out = int(value);
    return true;
}

bool flagAttribute(const XmlElement& element, const char* name, bool fallback)
{
    if (!element.hasAttribute(name))
        return fallback;
    return xmlParseInt(element.attribute(name, "")) != 0;
}

float clampedFps(double fps)
{
    if (!(fps >= double(DOCUMENT_MIN_FPS)))  // NaN included
        return DOCUMENT_MIN_FPS;
    if (fps > double(DOCUMENT_MAX_FPS))
        return DOCUMENT_MAX_FPS;
    return float(fps);
}

int pathDepth(const std::string& path)
{
    int depth = 0;
    bool inToken = false;
    for (char c : path) {
        const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        if (!blank && !inToken)
            ++depth;
        inToken = !blank;
    }
    return depth;
}

// Notes every image the layer elements of root will read, as the reader reads them: the layer
// and frame images of bitmap layers (a frame's from the second on) and the effects' images of
// every layer the reader makes.
void planImages(const XmlElement& root, FileImages& images)
{
    for (int i = 0; i < root.childCount(); ++i) {
        const XmlElement& layer = *root.child(i);
        if (layer.tag != "layer")
            continue;
        const std::string type = layer.attribute("type", "");
        if (type != "bitmap" && type != "vector" && type != "master")
            continue;
        images.noteEffects(layer);
        if (type != "bitmap")
            continue;
        if (layer.hasAttribute("file"))
            images.noteLayerImage(layer.attribute("file", ""));
        const XmlElement* keyframes = layer.findChild("keyframes");
        for (int p = 1; keyframes && p < keyframes->childCount(); ++p) {
            const XmlElement& frame = *keyframes->child(p);
            if (frame.tag == "frame" && frame.hasAttribute("index") && frame.hasAttribute("imagefile"))
                images.noteLayerImage(frame.attribute("imagefile", ""));
        }
    }
}

struct LayerReader {
    Document& document;
    const std::string& folder;
    FileImages& images;
    ImageBudgetLeft& budget;
    const DocumentReadCancelled& cancelled;
    int layersMade = 0;

    bool stopped() const { return cancelled && cancelled(); }

    // A layer image, prefetched or read now; false (reported) when it cannot be read or passes
    // the budget.
    bool loadImage(const std::string& name, FrameImageDataBitmap*& out) { return images.layerImage(name, out); }

    // Splits the shapes of an older multi-shape frame into child layers; one shape goes to target.
    // False when the layers would pass the document's limit.
    bool applyShapes(DocumentLayer& layer, std::vector<VectorShape>& shapes, FrameImageDataVector& target)
    {
        if (shapes.size() == 1) {
            target.setShape(shapes[0]);
            return true;
        }
        // No shapes: an empty frame, nothing else changes.
        if (shapes.empty())
            return true;
        if (shapes.size() > size_t(DOCUMENT_MAX_LAYERS - layersMade))
            return false;
        layersMade += int(shapes.size());
        layer.fxToChildren = true;
        LayerTransform transform;
        layer.transformAtFrame(&transform, -1);
        for (int n = int(shapes.size()) - 1; n >= 0; --n) {
            DocumentLayer* child =
                new DocumentLayer(new FrameImageDataVector(shapes[size_t(n)]), TWString("Shape ") + TWString(n));
            child->setTransformKey(transform, -1);
            if (!layer.insertChild(child, -1))
                delete child;
        }
        return true;
    }

    // False when the layer's frames are damaged; the layer is then left with its first frame.
    bool readFrames(DocumentLayer& layer, const XmlElement& element)
    {
        const XmlElement* keyframes = element.findChild("keyframes");
        // The records are read in file order, each asking for a place in the list as it stands
        // then; the list is put in its final order once, at the end.
        std::vector<FrameRecord> records;
        std::vector<int> places;
        const int ownFrames = layer.frames.count();
        auto dropRead = [&records]() {
            for (FrameRecord& r : records)
                delete r.image;
            return false;
        };
        bool perFrameImages = false;
        if (keyframes) {
            perFrameImages = flagAttribute(*keyframes, "perframeimages", false);
            for (int p = 0; p < keyframes->childCount(); ++p) {
                const XmlElement& child = *keyframes->child(p);
                if (child.tag != "frame" || !child.hasAttribute("index"))
                    continue;
                const int count = ownFrames + int(records.size());
                if (count >= LAYER_MAX_FRAMES)
                    return dropRead();
                FrameRecord record;
                record.reset();
                if (flagAttribute(child, "keytransform", false)) {
                    record.keyTransform = true;
                    readTransformAttributes(child, record.transform);
                }
                if (flagAttribute(child, "keyvisibility", false)) {
                    record.keyVisibility = true;
                    record.visible = flagAttribute(child, "visibility", true);
                }
                if (flagAttribute(child, "keyimage", false))
                    record.keyImage = true;
                const int kind = layer.layerKind();
                const bool pixelLayer = kind == LAYER_KIND_BITMAP || (kind == 0 && &layer != &document.master);
                if (p >= 1 && child.hasAttribute("imagefile") && pixelLayer) {
                    FrameImageDataBitmap* bitmap = nullptr;
                    if (!loadImage(child.attribute("imagefile", ""), bitmap))
                        return dropRead();
                    record.image = bitmap;
                }
                const XmlElement* bezier = child.findChild("bezierimage");
                if (bezier && kind == LAYER_KIND_VECTOR) {
                    std::vector<VectorShape> shapes = readShapes(*bezier);
                    FrameImageDataVector* target = nullptr;
                    if (p == 0) {
                        FrameRecord* key = layer.imageKeyFrame(0);
                        if (key && key->image && key->image->isVector())
                            target = static_cast<FrameImageDataVector*>(key->image);
                        else
                            target = new FrameImageDataVector();
                    } else {
                        delete record.image;
                        target = new FrameImageDataVector();
                        record.image = target;
                    }
                    const bool shapesTaken = applyShapes(layer, shapes, *target);
                    if (p == 0 && target != (layer.imageKeyFrame(0) ? layer.imageKeyFrame(0)->image : nullptr))
                        delete target;  // nothing to hold it: frame 0 has no vector content
                    if (!shapesTaken) {
                        if (p != 0)
                            delete record.image;
                        return dropRead();
                    }
                }
                if (p == 0) {
                    delete record.image;
                    continue;
                }
                double at = xmlParseReal(child.attribute("index", ""));
                int index = count;
                if (std::isfinite(at) && at >= 1.0 && at < double(count))
                    index = int(at);
                records.push_back(record);
                places.push_back(index);
                if (records.size() % 1024 == 0 && stopped())
                    return dropRead();
            }
        }
        const std::vector<int> place = placeInsertedRecords(ownFrames, places);
        std::vector<const FrameRecord*> ordered(place.size(), nullptr);
        for (int i = 0; i < ownFrames; ++i)
            ordered[size_t(place[size_t(i)])] = layer.frames.at(i);
        for (size_t k = 0; k < records.size(); ++k)
            ordered[size_t(place[size_t(ownFrames) + k])] = &records[k];
        TWArray<FrameRecord> list;
        for (const FrameRecord* r : ordered)
            list.append(*r);
        // Image keys stored without an image start as empty copies of the content before them,
        // made by the layer's normalisation in the empty compact form (full copies of a large
        // image in thousands of keys passed any memory before the images' cost was checked).
        layer.setFrames(list, false, perFrameImages);
        return true;
    }

    // Effects of the element appended to the layer's stack; false (reported) when an effect's
    // image passes the budget.
    bool readEffects(DocumentLayer& layer, const XmlElement& element)
    {
        EffectImageSource source;
        source.folder = folder;
        source.budget = &budget;
        source.store = &images;
        for (int i = 0; i < element.childCount(); ++i) {
            const XmlElement& child = *element.child(i);
            if (child.tag != "effect")
                continue;
            if (stopped())
                return false;
            ImageEffect* effect = readEffectElement(child, source);
            if (budget.refused()) {
                delete effect;
                budget.reportRefusal();
                return false;
            }
            if (!effect)
                continue;
            effect->enabled = xmlParseInt(child.attribute("enabled", "")) != 0;
            layer.effects.append(effect);
        }
        return true;
    }
};

int countFrameRecords(Document& document, long long& records)
{
    TWArray<DocumentLayer*> layers = document.allLayers(true);
    records = 0;
    int longest = 0;
    for (int i = 0; i < layers.count(); ++i)
        if (const DocumentLayer* layer = *layers.at(i))
            longest = std::max(longest, layer->frames.count());
    records = (long long)longest * layers.count();
    return layers.count();
}

}  // namespace

namespace {

// What a file's images declare, once its images were planned (every charge to the budget comes
// after that).
struct DeclaredNeed {
    bool allDeclared = false;        // every image's header could be read
    bool compositionPassed = false;  // bytes.composition passed the limits
    DocumentImageBudget bytes;
};

// Whether showing the document's frame, its layers `levels` deep, passes what the read allows;
// need says so, and the refusal is reported unless the budget's refusals go to the user.
bool compositionRefused(const Document& document, int levels, const DocumentImageBudget& limits,
                        const ImageBudgetLeft& budget, DeclaredNeed& need)
{
    const long long bytes =
        documentCompositionBytes(document.width, document.height, document.pixWidth, document.pixHeight, levels);
    if (bytes <= limits.composition)
        return false;
    need.compositionPassed = true;
    need.bytes.composition = bytes;
    if (!budget.refusalsUnreported())
        reportImageFileError(kCanvasRefusal);
    return true;
}

// loadDocument, which gives DOCUMENT_LOAD_CANCELLED instead of what this gives once cancelled said
// so: every step that ends early on a cancellation reports nothing. The images are read through
// images, charged to budget (limits: what it started with); need says what they declare.
int readDocument(Document& document, const std::string& tempFolder, const std::string& documentPath,
                 DocumentFileProgress* progress, const DocumentReadCancelled& cancelled,
                 const DocumentImageBudget& limits, ImageBudgetLeft& budget, FileImages& images, DeclaredNeed& need)
{
    const auto stopped = [&cancelled]() { return cancelled && cancelled(); };
    // The archive is the one step known before it is unpacked: the measure moves only as steps
    // are done, never full while the rest is still to count.
    if (progress)
        progress->begin(1);
    document.invalidateRenderCache();
    // A damaged archive or tree fails as a whole rather than loading part of the user's work.
    if (!unpackFolderArchive(documentPath, tempFolder, cancelled) || stopped())
        return DOCUMENT_LOAD_FAILED;
    XmlDocument xml;
    if (!xml.load(tempFolder + "Document.xml", cancelled) || !xml.closedProperly() || stopped())  // cut short: damaged
        return DOCUMENT_LOAD_FAILED;

    const XmlElement* root = xml.findChild("document");
    if (!root)
        return DOCUMENT_LOAD_FAILED;

    const double version = xmlParseReal(root->attribute("version", ""));
    const int result = version > double(document.formatVersion) ? DOCUMENT_LOAD_NEWER : DOCUMENT_LOAD_OK;

    if (const XmlElement* info = root->findChild("info")) {
        double value = 0.0;
        if (readReal(*info, "referenceposition", value))
            document.referencePosition = std::trunc(value) < 0.0 ? -1 : 1;
        // A scheme this version does not know is left unset.
        int profile = 0;
        if (readCheckedInt(*info, "colorprofileid", document.colorProfileId, -1, 4, profile))
            document.colorProfileId = profile;
    }

    bool usableSize = false;
    double totalDuration = 0.0;
    const XmlElement* dimensions = root->findChild("dimensions");
    if (dimensions) {
        int sides[4] = {0, 0, 0, 0};
        const char* const names[4] = {"width", "height", "pixwidth", "pixheight"};
        for (int i = 0; i < 4; ++i)
            if (!readCheckedInt(*dimensions, names[i], 0, -DOCUMENT_MAX_SIDE, DOCUMENT_MAX_SIDE, sides[i]))
                return DOCUMENT_LOAD_FAILED;
        document.width = sides[0];
        document.height = sides[1];
        document.pixWidth = sides[2];
        document.pixHeight = sides[3];
        double value = 0.0;
        if (readReal(*dimensions, "framespersecond", value))
            document.setFramesPerSecond(clampedFps(value));
        else if (readReal(*dimensions, "frameduration", value))
            document.setFramesPerSecond(clampedFps(1.0 / value));
        else if (readReal(*dimensions, "duration", value))
            totalDuration = value;
        // Out-of-range playback settings fall back to none and to the document's own style.
        int number = 0;
        document.customStartFrame =
            readCheckedInt(*dimensions, "customstartframe", -1, -1, LAYER_MAX_FRAMES, number) ? number : -1;
        document.customEndFrame =
            readCheckedInt(*dimensions, "customendframe", -1, -1, LAYER_MAX_FRAMES, number) ? number : -1;
        if (readCheckedInt(*dimensions, "animationstyle", document.animationStyle, 0, 2, number))
            document.animationStyle = number;
        usableSize = sides[0] >= 1 && sides[1] >= 1 && sides[2] >= 1 && sides[3] >= 1;
        if ((long long)sides[0] * sides[1] * 4 > IntImage::MAX_SAMPLES ||
            (long long)sides[2] * sides[3] * 4 > IntImage::MAX_SAMPLES)
            return DOCUMENT_LOAD_FAILED;
    }

    bool stateVisibilityKeys = false;
    if (usableSize) {
        if (const XmlElement* animation = root->findChild("animation")) {
            int style = -1;
            if (!readCheckedInt(*animation, "animatestyle", -1, -1000, 1000, style))
                style = -1;
            // Styles 0 and 2 also key the transform: every state does that anyway.
            stateVisibilityKeys = style == 1 || style == 2;
        }
    }
    if (!usableSize)
        return result;

    if (const XmlElement* palette = root->findChild("palette")) {
        for (int i = 0; i < palette->childCount(); ++i) {
            const XmlElement& child = *palette->child(i);
            if (child.attribute("name", "") != "colors")
                continue;
            TWArray<TWRGBColor> colors = readColorListElement(child);
            document.palette.clear();
            for (int c = 0; c < colors.count(); ++c)
                document.palette.push_back(*colors.at(c));
        }
    }

    // Showing the document must fit beside its images: its canvas and the nesting its layers
    // declare are known before any image is decoded.
    int plannedLevels = 0;
    for (int i = 0; i < root->childCount(); ++i) {
        const XmlElement& element = *root->child(i);
        if (element.tag == "layer" && element.attribute("type", "") != "master")
            plannedLevels = std::max(plannedLevels,
                                     std::min(pathDepth(element.attribute("path", "")), DOCUMENT_MAX_PATH_DEPTH + 1));
    }
    if (compositionRefused(document, plannedLevels, limits, budget, need))
        return DOCUMENT_LOAD_FAILED;

    // The images' work is known from their headers before any is decoded.
    planImages(*root, images);
    // The steps: the archive, unpacked above; each image's headers, read before anything is
    // decoded; each layer image decoded.
    if (progress) {
        progress->begin(1 + images.imageNames() + images.layerImageNames());
        progress->stepDone();
    }
    const bool charged = images.chargeDeclared(progress);
    need.allDeclared = images.allDeclared();
    need.bytes = images.declaredNeed();
    if (!charged) {
        if (!stopped())
            budget.reportRefusal();
        return DOCUMENT_LOAD_FAILED;
    }
    images.prefetch(progress);
    LayerReader reader{document, tempFolder, images, budget, cancelled, 0};
    int layerCount = 0;
    for (int i = 0; i < root->childCount(); ++i) {
        const XmlElement& element = *root->child(i);
        if (element.tag != "layer")
            continue;
        if (stopped())
            return DOCUMENT_LOAD_FAILED;
        const std::string name = element.attribute("name", "");
        const std::string path = element.attribute("path", "");
        const std::string type = element.attribute("type", "");
        // The master is not one of the document's layers: 10,000 of those are allowed beside it.
        if (type != "master" && ++layerCount + reader.layersMade > DOCUMENT_MAX_LAYERS)
            return DOCUMENT_LOAD_FAILED;
        int blendMode = 0;
        if (!readCheckedInt(element, "blendmode", 0, 0, BLEND_MODE_COUNT - 1, blendMode))
            return DOCUMENT_LOAD_FAILED;

        if (type == "master") {
            document.master.clearEffects();
            if (!reader.readEffects(document.master, element))
                return DOCUMENT_LOAD_FAILED;
            if (!reader.readFrames(document.master, element))
                return DOCUMENT_LOAD_FAILED;
            continue;
        }
        DocumentLayer* layer = nullptr;
        if (type == "vector") {
            layer = new DocumentLayer(new FrameImageDataVector(), TWString(name.c_str()));
        } else if (type == "bitmap") {
            FrameImageDataBitmap* bitmap = nullptr;
            // A layer stored without "file" held nothing in its first frame.
            if (element.hasAttribute("file") && !reader.loadImage(element.attribute("file", ""), bitmap))
                return DOCUMENT_LOAD_FAILED;
            layer = new DocumentLayer(bitmap, TWString(name.c_str()));
        } else {
            // A kind of layer this version does not know: passed over in a newer file, damage in
            // any other.
            if (result == DOCUMENT_LOAD_NEWER)
                continue;
            return DOCUMENT_LOAD_FAILED;
        }
        readLayerTransformAttributes(element, *layer);
        layer->collapsed = flagAttribute(element, "collapsed", false);
        layer->parentMasked = flagAttribute(element, "parentmasked", false);
        layer->fxToChildren = flagAttribute(element, "fxtochildren", true);
        double opacity = 1.0;
        readReal(element, "opacity", opacity);
        layer->setOpacity(float(opacity));
        layer->reference = flagAttribute(element, "reference", false);
        layer->tweening = flagAttribute(element, "tweening", false);
        layer->blendMode = blendMode;

        if (pathDepth(path) > DOCUMENT_MAX_PATH_DEPTH) {
            delete layer;
            return DOCUMENT_LOAD_FAILED;
        }
        // Put into the tree as Document::insertLayer does, without asking afterwards whether it
        // is there (a walk over every layer, for every layer).
        if (!insertLayerAtPath(&document.master, layer, TWString(path.c_str()))) {
            delete layer;
            return DOCUMENT_LOAD_FAILED;
        }
        fitLayerFrames(layer, document.frameCount);
        if (!reader.readFrames(*layer, element))
            return DOCUMENT_LOAD_FAILED;
        // Every bitmap of the layer was just decoded or cloned, its bounds exact: cropped without
        // a second scan.
        for (int f = 0; f < layer->frames.count(); ++f)
            if (FrameImageData* content = layer->frames.at(f)->image)
                if (!content->isVector())
                    if (auto* bitmap = dynamic_cast<FrameImageDataBitmap*>(content))
                        bitmap->compactWithKnownBounds();
        if (!reader.readEffects(*layer, element))
            return DOCUMENT_LOAD_FAILED;
    }

    // Older files keep per-frame layer states at the top level. Frame m of them is inserted at m
    // into every layer while the document is shorter; the document still counts one frame here,
    // so frames 1 and later all go in right after each layer's first frame, done in one step.
    int legacyFrames = 0;
    for (int i = 0; i < root->childCount(); ++i)
        if (root->child(i)->tag == "frame")
            ++legacyFrames;
    if (legacyFrames > DOCUMENT_MAX_LEGACY_FRAMES)
        return DOCUMENT_LOAD_FAILED;
    if (legacyFrames > document.frameCount) {
        long long records = 0;
        const int layerCount = countFrameRecords(document, records);
        if (records + (long long)layerCount * (legacyFrames - document.frameCount) > DOCUMENT_MAX_FRAME_RECORDS)
            return DOCUMENT_LOAD_FAILED;
        const int from = document.frameCount;
        const int added = legacyFrames - from;
        TWArray<DocumentLayer*> layers = document.allLayers(true);
        for (int l = 0; l < layers.count(); ++l) {
            DocumentLayer* layer = *layers.at(l);
            TWArray<FrameRecord> list;
            for (int f = 0; f < layer->frames.count(); ++f) {
                if (f == from)
                    for (int k = 0; k < added; ++k) {
                        FrameRecord blank;
                        blank.reset();
                        list.append(blank);
                    }
                list.append(*layer->frames.at(f));
            }
            while (list.count() < from + added) {
                FrameRecord blank;
                blank.reset();
                list.append(blank);
            }
            layer->setFrames(list, false, layer->perFrameImages);
        }
        document.frameCount = legacyFrames;
    }
    // States come in frame order and each keys its own frame, so the keys around a state are
    // found from where the layer's previous state left off (a cursor per layer), and each layer
    // is normalised once at the end: keying through the layer's calls rescans every frame of the
    // layer per state, millions of times over on older files.
    struct StateCursor {
        int nextTransformKey = 0;   // first transform key after the last state's frame
        int visibilityScanned = 0;  // frames below this were looked at for visibility keys
        int lastVisibilityKey = 0;
    };
    std::unordered_map<DocumentLayer*, StateCursor> cursors;
    int m = 0;
    for (int i = 0; i < root->childCount(); ++i) {
        const XmlElement& frame = *root->child(i);
        if (frame.tag != "frame")
            continue;
        if (stopped())
            return DOCUMENT_LOAD_FAILED;
        for (int s = 0; s < frame.childCount(); ++s) {
            const XmlElement& state = *frame.child(s);
            if (state.tag != "layerstate")
                continue;
            DocumentLayer* layer = document.layerByPathString(TWString(state.attribute("path", "").c_str()));
            if (!layer)
                continue;
            layer->setCurrentFrame(m);
            const int count = layer->frames.count();
            if (count == 0)
                continue;
            const int f = layer->currentFrame;
            StateCursor& cursor = cursors[layer];
            FrameRecord* record = layer->frames.at(f);
            // The transform in force at f, as transformAtFrame gives it.
            int prev = 0;
            for (int k = f; k >= 0; --k)
                if (layer->frames.at(k)->keyTransform) {
                    prev = k;
                    break;
                }
            if (cursor.nextTransformKey < f)
                cursor.nextTransformKey = f;
            while (cursor.nextTransformKey < count && !layer->frames.at(cursor.nextTransformKey)->keyTransform)
                ++cursor.nextTransformKey;
            const int next = cursor.nextTransformKey < count ? cursor.nextTransformKey : 0;
            LayerTransform t;
            layer->transformBetweenKeys(&t, f, prev, next);
            // The visibility key at or before f.
            for (; cursor.visibilityScanned <= f; ++cursor.visibilityScanned)
                if (layer->frames.at(cursor.visibilityScanned)->keyVisibility)
                    cursor.lastVisibilityKey = cursor.visibilityScanned;
            if (stateVisibilityKeys && f > 0 && !record->keyVisibility) {
                const FrameRecord* key = layer->frames.at(cursor.lastVisibilityKey);
                record->visible = key->keyVisibility ? key->visible : layer->frames.at(0)->visible;
                record->keyVisibility = true;
                cursor.lastVisibilityKey = f;
            }
            // The state's own values over the transform in force; the frame becomes a transform
            // key whatever the animation style.
            readTransformAttributes(state, t);
            record->keyTransform = true;
            record->transform = t;
            if (state.hasAttribute("visible"))
                layer->frames.at(cursor.lastVisibilityKey)->visible = xmlParseInt(state.attribute("visible", "")) != 0;
            if (state.hasAttribute("pivotx") && state.hasAttribute("pivoty")) {
                layer->customPivot.x = float(xmlParseReal(state.attribute("pivotx", "")));
                layer->customPivot.y = float(xmlParseReal(state.attribute("pivoty", "")));
                layer->hasCustomPivot = true;
            }
        }
        ++m;
    }
    for (auto& entry : cursors)
        entry.first->normalizeFrames(true);

    long long records = 0;
    countFrameRecords(document, records);
    if (records > DOCUMENT_MAX_FRAME_RECORDS)
        return DOCUMENT_LOAD_FAILED;
    TWArray<DocumentLayer*> layers = document.allLayers(true);
    Document::equalizeFrameCounts(&document.frameCount, layers);
    if (totalDuration > 0.0 && std::isfinite(totalDuration))
        document.setFramesPerSecond(clampedFps(1.0 / (totalDuration / double(document.frameCount))));
    Document::equalizeFrameCounts(&document.frameCount, layers);
    if (stopped())
        return DOCUMENT_LOAD_FAILED;
    // What a save of the document would write must open again: reading may have made images of
    // its own (image keys filled with a copy of the image before, per-frame image layers padded),
    // each written whole on saving.
    DocumentImageBudget stored = storedImageCost(document);
    stored.work += images.effectImagesWork();
    stored.memory += images.effectImagesMemory();
    if (stored.work > limits.work || stored.memory > limits.memory) {
        reportImageFileError(stored.memory > limits.memory ? kMemoryRefusal : kWorkRefusal);
        return DOCUMENT_LOAD_FAILED;
    }
    // Older shape frames may have added a level of layers.
    if (compositionRefused(document, documentLayerLevels(document), limits, budget, need))
        return DOCUMENT_LOAD_FAILED;
    document.setCurrentFrame(0);
    document.setCurrentLayer(&document.master);
    return result;
}

}  // namespace

int loadDocument(Document& document, const std::string& tempFolder, const std::string& documentPath,
                 DocumentFileProgress* progress, const DocumentReadCancelled& cancelled, DocumentBudgetRead* budgetRead)
{
    const DocumentImageBudget limits = budgetRead ? budgetRead->budget : documentImageBudget();
    const bool mayAsk = budgetRead && budgetRead->mayAsk;
    ImageBudgetLeft budget(limits);
    // A refusal for the budget alone is the caller's to put to the user: said here otherwise.
    budget.keepRefusalsUnreported(mayAsk);
    DeclaredNeed need;
    FileImages images(tempFolder, budget, cancelled);
    const int result =
        readDocument(document, tempFolder, documentPath, progress, cancelled, limits, budget, images, need);
    if (cancelled && cancelled())
        return DOCUMENT_LOAD_CANCELLED;
    // The canvas is asked about alone, before the images are counted; the images by the time
    // their headers declare, or by what they hold once read.
    const bool canvas = need.compositionPassed;
    if (result != DOCUMENT_LOAD_FAILED || !mayAsk || !(canvas || budget.refused()))
        return result;
    const bool memory = !canvas && budget.memoryRefused();
    if (memory && need.allDeclared) {
        // The user is told what the open will hold, not what the images would take whole.
        need.bytes.memory = images.heldNeed();
        if (cancelled && cancelled())
            return DOCUMENT_LOAD_CANCELLED;
    }
    if (!canvas && !imagesNeedOffered(budget, limits, need.bytes, need.allDeclared)) {
        reportImageFileError(budget.refusedText());
        return DOCUMENT_LOAD_FAILED;
    }
    budgetRead->needed = DocumentImageBudget{0, 0, 0};  // the bound passed has the figure
    if (canvas)
        budgetRead->needed.composition = need.bytes.composition;
    else if (memory)
        budgetRead->needed.memory = need.bytes.memory;
    else
        budgetRead->needed.work = need.bytes.work;
    budgetRead->decoding = images.declaredDecoding();
    budgetRead->memoryPassed = memory;
    budgetRead->compositionPassed = canvas;
    return DOCUMENT_LOAD_OVER_BUDGET;
}
