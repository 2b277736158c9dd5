#include "document/fileimages.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "document/documentfile.h"
#include "document/framerecord.h"
#include "tarrowind_std_core/data/twdiagnostics.h"
#include "tarrowind_std_core/data/twparallel.h"
#include "tarrowind_std_core/data/twxml.h"
#include "tarrowind_std_core/graphics/imagefile.h"

namespace {

// Products of counts and sizes are kept below this, so sums of them cannot overflow.
constexpr unsigned long long kCap = 1ULL << 62;

unsigned long long times(unsigned long long bytes, unsigned long long uses)
{
    if (uses == 0)
        return 0;
    return bytes > kCap / uses ? kCap : bytes * uses;
}

unsigned long long plus(unsigned long long a, unsigned long long b)
{
    return std::min(kCap, a + b);
}

// A name the readers could read at all; others are left for the reader to refuse.
bool plainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

}  // namespace

struct FileImages::Entry {
    std::string name;
    long long layerUses = 0;              // noted
    std::vector<long long> effectLimits;  // the pixel limit of each noted effect use
    bool declaredOk = false;
    DeclaredImage declared;
    // The bytes of the layer form as held (its crop), once known; -1 before.
    long long held = -1;
    // The layer form: its uses not handed out yet, and the decoded bitmap while one is left.
    long long layerLeft = 0;
    std::unique_ptr<FrameImageDataBitmap> bitmap;
    // The effect form, decoded whole.
    long long effectLeft = 0;
    bool patternTried = false;
    bool patternGiven = false;
    std::unique_ptr<IntImage> pattern;
};

FileImages::FileImages(const std::string& folder, ImageBudgetLeft& budget, std::function<bool()> cancelled)
    : folder_(folder), budget_(budget), cancelled_(std::move(cancelled))
{
    codec_.cancelled = cancelled_;
}

FileImages::~FileImages() = default;

bool FileImages::cancelled() const
{
    return cancelled_ && cancelled_();
}

FileImages::Entry& FileImages::entry(const std::string& name)
{
    const auto found = index_.find(name);
    if (found != index_.end())
        return *found->second;
    entries_.push_back(std::make_unique<Entry>());
    Entry& e = *entries_.back();
    e.name = name;
    index_.emplace(name, &e);
    return e;
}

void FileImages::noteLayerImage(const std::string& name)
{
    if (plainName(name))
        ++entry(name).layerUses;
}

void FileImages::noteEffects(const XmlElement& element)
{
    EffectImageSource images;
    images.folder = folder_;
    images.store = this;
    for (int i = 0; i < element.childCount(); ++i) {
        const XmlElement& child = *element.child(i);
        if (child.tag == "effect")
            delete readEffectElement(child, images);  // read as the reader will: its images noted
    }
}

bool FileImages::chargeDeclared(DocumentFileProgress* progress)
{
    planning_ = false;
    unsigned long long work = 0, memory = 0, largestPassing = 0, decodes = 0, decodedBytes = 0;
    allDeclared_ = true;
    for (const std::unique_ptr<Entry>& p : entries_) {
        if (cancelled())
            return false;
        Entry& e = *p;
        e.layerLeft = e.layerUses;
        // An image whose headers cannot be read is the reader's to refuse when it meets it.
        e.declaredOk = readDeclaredImage(folder_, e.name, e.declared, false);
        if (progress)
            progress->stepDone();
        if (!e.declaredOk) {
            allDeclared_ = false;
            continue;
        }
        const long long pixels = (long long)e.declared.width * e.declared.height;
        for (long long limit : e.effectLimits)
            if (pixels <= limit)
                ++e.effectLeft;  // larger ones are refused unread
        const unsigned long long uses = (unsigned long long)(e.layerUses + e.effectLeft);
        work = plus(work, times(e.declared.work + DOCUMENT_IMAGE_FILE_WORK, uses));
        decodes = plus(decodes, uses);
        decodedBytes = plus(decodedBytes, times(e.declared.bytes, uses));
        memory = plus(memory, times(e.declared.bytes, (unsigned long long)e.effectLeft));
        if (e.layerUses > 0 && !isCbizFileName(e.name))
            largestPassing = std::max(largestPassing, e.declared.passing);
    }
    need_.work = (long long)work;
    decoding_ = DocumentDecodeCount{(long long)decodes, (long long)decodedBytes};
    need_.memory = (long long)plus(memory, largestPassing);
    return budget_.chargeWork((long long)work) && budget_.chargeMemory((long long)memory);
}

long long FileImages::heldNeed()
{
    // Crops not known yet: each image decoded through its codec's window, refused before
    // anything of it is kept.
    std::vector<Entry*> unknown;
    for (const std::unique_ptr<Entry>& e : entries_)
        if (e->layerUses > 0 && e->declaredOk && e->held < 0 && isCbizFileName(e->name))
            unknown.push_back(e.get());
    CbizCodecPool codecs;
    parallelFor(0, int(unknown.size()), [&](int i) {
        if (cancelled())
            return;
        Entry& e = *unknown[size_t(i)];
        std::unique_ptr<CbizCodec> codec = codecs.take();
        codec->cancelled = cancelled_;
        FrameImageDataBitmap unkept;
        long long ignored = 0;
        const CbizCodec::Admit measure = [](void* context, unsigned long long heldBytes) {
            static_cast<Entry*>(context)->held = (long long)std::min(heldBytes, kCap);
            return false;
        };
        codec->loadBitmap(folder_, e.name, unkept, ignored, nullptr, measure, &e);
        codecs.give(std::move(codec));
    });
    unsigned long long held = (unsigned long long)need_.memory;
    for (const std::unique_ptr<Entry>& e : entries_)
        if (e->layerUses > 0 && e->declaredOk)
            held = plus(held, times(e->held >= 0 ? (unsigned long long)e->held : e->declared.bytes,
                                    (unsigned long long)e->layerUses));
    return (long long)held;
}

long long FileImages::layerImageNames() const
{
    long long n = 0;
    for (const std::unique_ptr<Entry>& e : entries_)
        n += e->layerUses > 0;
    return n;
}

namespace {

// The crop of a layer image, charged for every use at once before it is allocated.
struct CropCharge {
    ImageBudgetLeft& budget;
    unsigned long long uses;
    bool tentative;
    long long charged = 0;
    long long held = -1;  // the crop's bytes, once known
};

bool admitCrop(void* context, unsigned long long heldBytes)
{
    CropCharge& c = *static_cast<CropCharge*>(context);
    c.held = (long long)std::min(heldBytes, kCap);
    const unsigned long long bytes = times(heldBytes, c.uses);
    if (bytes >= kCap || !c.budget.chargeMemory((long long)bytes, c.tentative))
        return false;
    c.charged = (long long)bytes;
    return true;
}

}  // namespace

bool FileImages::decodeLayerImage(Entry& e, CbizCodec& codec, bool tentative, std::string* error)
{
    const unsigned long long uses = (unsigned long long)std::max(1LL, e.layerLeft);
    if (isCbizFileName(e.name)) {
        CropCharge charge{budget_, uses, tentative};
        try {
            std::unique_ptr<FrameImageDataBitmap> bitmap(new FrameImageDataBitmap());
            long long held = 0;
            const bool read = codec.loadBitmap(folder_, e.name, *bitmap, held, error, admitCrop, &charge);
            if (charge.held >= 0)
                e.held = charge.held;  // known even when its charge was refused
            if (read) {
                e.bitmap = std::move(bitmap);
                return true;
            }
        } catch (const std::bad_alloc&) {
            if (error)
                *error = "error decoding zstd: out of memory\n";
        }
        budget_.refundMemory(charge.charged);
        return false;
    }
    // An image file of another kind (a PNG or TIFF of any form named by a hand-made document),
    // converted to the layer pixel form. The pictures the codec makes on the way are charged by
    // what the header declares before it is decoded, and the decoder may use what is left of the
    // budget beside them (its libraries' own buffers); then the crop is charged, for every use.
    DeclaredImage declared;
    if (!readDeclaredImage(folder_, e.name, declared))
        return false;
    const long long pictures = (long long)std::min(declared.passing, kCap);
    if (!budget_.chargeMemory(pictures, tentative))
        return false;
    const long long libraries =
        std::max(0LL, std::min<long long>(budget_.memoryLeft(), IMAGE_FILE_DECODE_BYTES - pictures));
    const long long transient = budget_.chargeMemory(libraries, true) ? pictures + libraries : pictures;
    try {
        // The decoder keeps within what was charged, and stops when the read is cancelled.
        ImageReadOptions options;
        options.cancelled = cancelled_;
        options.memoryBytes = transient;
        IntImage image;
        bool ok = loadImageFile(folder_ + e.name, image, options) == ImageReadResult::Read && image.hasData() &&
                  (unsigned long long)image.getWidth() * image.getHeight() * 4 <= declared.bytes;
        if (ok && (image.getPixelFormat() != IntImage::INT_IMG_RGBA || image.getBitDepth() != IntImage::INT_IMG_8)) {
            IntImage converted(image.getWidth(), image.getHeight(), IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
            ok = converted.hasData();
            if (ok) {
                converted.fill(ColorRGBAd{0.0, 0.0, 0.0, 1.0}, false);
                converted.paste(image, 0, 0);
                image = std::move(converted);
            }
        }
        if (ok) {
            std::unique_ptr<FrameImageDataBitmap> bitmap(new FrameImageDataBitmap());
            bitmap->image = new IntImage(std::move(image));
            bitmap->updateBounds();
            bitmap->compactWithKnownBounds();
            const IntImage* held = bitmap->image ? bitmap->image : bitmap->compactImage;
            e.held = held ? (long long)held->byteCount() : 0;
            const unsigned long long bytes = times(held ? held->byteCount() : 0, uses);
            budget_.refundMemory(transient);
            if (bytes >= kCap || !budget_.chargeMemory((long long)bytes, tentative))
                return false;
            e.bitmap = std::move(bitmap);
            return true;
        }
    } catch (const std::bad_alloc&) {
    }
    budget_.refundMemory(transient);
    return false;
}

void FileImages::prefetch(DocumentFileProgress* progress)
{
    std::vector<Entry*> layerImages;
    for (const std::unique_ptr<Entry>& e : entries_)
        if (e->layerUses > 0)
            layerImages.push_back(e.get());
    CbizCodecPool codecs;
    std::atomic<bool> stop{false};
    parallelFor(0, int(layerImages.size()), [&](int i) {
        Entry& e = *layerImages[size_t(i)];
        // Any failure stops the others from starting: the reader meets it in its own time.
        if (!stop.load(std::memory_order_relaxed) && !cancelled() && isCbizFileName(e.name)) {
            std::unique_ptr<CbizCodec> codec = codecs.take();
            codec->cancelled = cancelled_;
            // A failure's diagnostic is the reader's to report when it reads the image itself;
            // a refusal here marks none, the reader charges again.
            if (!decodeLayerImage(e, *codec, true, nullptr))
                stop.store(true);
            codecs.give(std::move(codec));
        }
        if (progress)
            progress->stepDone();
    });
}

bool FileImages::layerImage(const std::string& name, FrameImageDataBitmap*& out)
{
    out = nullptr;
    if (!plainName(name))
        return false;
    Entry& e = entry(name);
    if (!e.bitmap) {
        if (e.layerLeft <= 0) {
            // A use not seen while planning: its work is charged now.
            DeclaredImage declared;
            if (readDeclaredImage(folder_, name, declared, false) &&
                !budget_.chargeWork((long long)std::min(declared.work + DOCUMENT_IMAGE_FILE_WORK, kCap))) {
                budget_.reportRefusal();
                return false;
            }
        }
        if (cancelled())
            return false;
        std::string error;
        const bool read = decodeLayerImage(e, codec_, false, &error);
        if (!error.empty())
            reportDiagnostic(error);
        if (!read) {
            if (budget_.refused())
                budget_.reportRefusal();
            return false;
        }
    }
    if (e.layerLeft <= 1) {
        e.layerLeft = 0;
        out = e.bitmap.release();
        return true;
    }
    // Named again later: this use gets a copy (charged with the rest).
    std::unique_ptr<FrameImageDataBitmap> copy(static_cast<FrameImageDataBitmap*>(e.bitmap->clone(true)));
    const IntImage* held = copy->image ? copy->image : copy->compactImage;
    if (!held || !held->hasData())
        return false;
    --e.layerLeft;
    out = copy.release();
    return true;
}

bool FileImages::read(const std::string& fileName, long long maxPixels, IntImage& out)
{
    if (planning_) {
        if (plainName(fileName))
            entry(fileName).effectLimits.push_back(maxPixels);
        return false;
    }
    const auto found = index_.find(fileName);
    if (found == index_.end() || (found->second->patternGiven && !found->second->pattern)) {
        // Not seen while planning, or asked for more often: read and charged on its own.
        EffectImageSource alone;
        alone.folder = folder_;
        alone.budget = &budget_;
        return readEffectImage(alone, fileName, maxPixels, out);
    }
    Entry& e = *found->second;
    if (!e.declaredOk) {
        DeclaredImage declared;
        readDeclaredImage(folder_, fileName, declared);  // says why, as the plain reader would
        return false;
    }
    if ((long long)e.declared.width * e.declared.height > maxPixels || cancelled())
        return false;
    if (!e.patternTried) {
        e.patternTried = true;
        std::unique_ptr<IntImage> pattern(new (std::nothrow) IntImage());
        bool read = false;
        if (pattern && isCbizFileName(fileName)) {
            read = loadImageCbiz(folder_, fileName, *pattern);
        } else if (pattern) {
            // A picture of another kind: its decoder keeps within what is left of the budget
            // (the pattern itself was charged already), and stops when the read is cancelled.
            ImageReadOptions options;
            options.cancelled = cancelled_;
            options.memoryBytes = std::min<long long>(budget_.memoryLeft(), IMAGE_FILE_DECODE_BYTES);
            const bool charged = budget_.chargeMemory(options.memoryBytes, true);
            if (!charged)
                options.memoryBytes = 0;
            read = loadImageFile(folder_ + fileName, *pattern, options) == ImageReadResult::Read;
            if (charged)
                budget_.refundMemory(options.memoryBytes);
        }
        if (read && pattern->hasData())
            e.pattern = std::move(pattern);
    }
    if (!e.pattern)
        return false;
    if (e.effectLeft <= 1) {
        e.effectLeft = 0;
        out = std::move(*e.pattern);
        e.pattern.reset();
    } else {
        out = *e.pattern;
        --e.effectLeft;
    }
    e.patternGiven = true;
    const long long bytes = (long long)out.getWidth() * out.getHeight() * 4;
    effectWorkOut_ += DOCUMENT_IMAGE_FILE_WORK + (long long)CBI_HEADER_BYTES + bytes;
    effectMemoryOut_ += bytes;
    return true;
}
