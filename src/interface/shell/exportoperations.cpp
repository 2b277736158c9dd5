// Export: the current frame as a still image, the animation as a sprite sheet, an animated GIF
// or a video. The size dialog and the file dialog gather the request; writeExport renders and
// writes. Every file goes first under a temporary name beside the target (the image and GIF
// writers do that themselves), so a failed export leaves an existing file as it was.

#include "interface/shell/exportoperations.h"

#include "document/document.h"
#include "document/renderlayers.h"
#include "interface/controller/documentcontroller.h"
#include "interface/dialogs/exportdialog.h"
#include "interface/services/backgroundwork.h"
#include "interface/services/exportplan.h"
#include "interface/services/preferencesstore.h"
#include "interface/shell/documentfiles.h"
#include "interface/shell/mainwindow_helpers.h"
#include "interface/widgets/messagebox.h"
#include "media/gifencoder.h"
#include "media/twmediasaverffmpeg.h"
#include "tarrowind_std_core/data/twfile.h"
#include "tarrowind_std_core/graphics/colormanager.h"
#include "tarrowind_std_core/graphics/imagefile.h"
#include "tarrowind_std_core/graphics/intimage.h"
#include "tarrowind_std_core/qt/qtfiledialogs.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

ExportFormat makeFormat(const char* extension, const char* label, bool animated, bool spritesheet, bool alpha,
                        int mediaFormat)
{
    ExportFormat f;
    f.extension = extension;
    f.label = label;
    f.animated = animated;
    f.spritesheet = spritesheet;
    f.alpha = alpha;
    f.mediaFormat = mediaFormat;
    return f;
}

// Converts in place with a manager whose working profile is `profile`: to the display when
// forward, else from it.
void convertColors(IntImage& image, int profile, bool forward)
{
    ColorManager cm;
    cm.setWorkingProfile(profile);
    if (forward)
        image.applyColorTransform(cm);
    else
        image.applyInverseColorTransform(cm);
}

bool sameSize(const IntImage& a, int w, int h)
{
    return a.getWidth() == w && a.getHeight() == h;
}

}  // namespace

ExportOperations::ExportOperations(DocumentController& controller, DocumentNames& names, PreferencesStore& preferences,
                                   MessageBoxes& boxes, QWidget* parent, std::function<int()> colorScheme)
    : controller_(controller), names_(names), preferences_(preferences), boxes_(boxes), parent_(parent),
      colorScheme_(std::move(colorScheme))
{
}

TWArray<ExportFormat> ExportOperations::exportFormats()
{
    TWArray<ExportFormat> rows;
    rows.append(makeFormat("png", "PNG", false, false, true, 0));
    rows.append(makeFormat("png", "PNG sprite sheet", false, true, true, 0));
    rows.append(makeFormat("tiff", "TIFF", false, false, true, 0));
    rows.append(makeFormat("tiff", "TIFF sprite sheet", false, true, true, 0));
    rows.append(makeFormat("jpg", "JPEG", false, false, false, 0));
    rows.append(makeFormat("jpg", "JPEG sprite sheet", false, true, false, 0));
    rows.append(makeFormat("gif", "Animated GIF", true, false, false, 0));
    rows.append(makeFormat("mov", "MOV video", true, false, false, 1));
    rows.append(makeFormat("mp4", "MP4 video", true, false, false, 1));
    rows.append(makeFormat("m4v", "M4V video", true, false, false, 1));
    return rows;
}

void ExportOperations::exportAll()
{
    exportImage(false);
}

void ExportOperations::exportSelected()
{
    exportImage(true);
}

void ExportOperations::exportImage(bool selectionOnly)
{
    Document* doc = controller_.listCurrent();
    if (!doc)
        return;

    const TWArray<ExportFormat> formats = exportFormats();
    const int stored = preferences_.getInt("LastExportExtension", 0, true);
    const ExportDialog dialog(formats, doc->pixWidth, doc->pixHeight, exportScale_, selectionOnly,
                              exportplan::rowForStoredExtension(stored), loopCount_);
    const std::optional<ExportChoice> choice = dialog.ask(parent_);
    if (!choice)
        return;
    const int row = choice->row;
    const ExportFormat& format = *formats.at(row);
    loopCount_ = choice->loopCount;
    preferences_.setInt("LastExportExtension", row, false);
    exportScale_ = choice->pixelRatio;

    const std::string folder = preferences_.getString("LastExportDirectory", "", false).c_str();
    const char* const name = names_.exportName.c_str() ? names_.exportName.c_str() : "";
    const std::string offered = exportplan::offeredPath(folder, name, format.extension.c_str());
    const TWString path = askSaveFileName(parent_, "Save Image", offered.c_str(), format.extension);
    if (path.textLength() == 0)
        return;
    writeExport(row, choice->width, choice->height, selectionOnly, path, ExportChoices{exportScale_, loopCount_});
}

namespace {

// What an export needs once the dialogs are done, gathered on the window's thread so the worker
// reads nothing the window may change meanwhile.
struct ExportJob {
    const Document* doc = nullptr;
    ExportFormat format;
    const DocumentLayer* source = nullptr;
    std::vector<int> frames;
    float fps = 4.0f;
    int pixW = 1;
    int pixH = 1;
    int width = 0;
    int height = 0;
    bool selectionOnly = false;
    float exportScale = 1.0f;
    int scheme = 0;
    float background[3] = {0.0f, 0.0f, 0.0f};
    bool gifToSrgb = true;
    int loopCount = 1;
    std::string path;
    std::string fileName;

    // The outcome, for the window's thread.
    std::string message;   // a box to show (empty: none)
    bool checked = false;  // the export passed its checks and went on to write
    bool written = false;
};

const char* const kNoMemory = "There is not enough memory to export this image.";

// Renders and writes the export (on a worker). Stops between frames when progress is cancelled:
// nothing is left of the file it was writing, and an existing file at the path stays as it was.
void runExport(ExportJob& job, WorkProgress& progress)
{
    const ExportFormat& format = job.format;
    const std::vector<int>& frames = job.frames;
    const int pixW = job.pixW;
    const int pixH = job.pixH;
    int width = job.width;
    int height = job.height;
    const int passes = format.animated && !(format.extension == "gif") ? std::max(1, job.loopCount) : 1;
    progress.setTotal(int64_t(frames.size()) * (passes + (job.selectionOnly ? 1 : 0)));

    FrameRenderer renderer;
    renderer.setCancelFlag(progress.cancelFlag());
    IntImage target;
    if (!target.init(pixW, pixH, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8)) {
        job.message = kNoMemory;
        return;
    }
    auto render = [&](int f) {
        renderer.renderFrame(*job.doc, &target, true, FrameTime{f, float(f) / job.fps}, job.source);
    };

    // The crop of an export of the selected layer: every pixel with alpha over all listed frames.
    bool crop = false;
    int minX = INT_MAX, minY = INT_MAX, maxX = -1, maxY = -1;
    if (job.selectionOnly) {
        for (int f : frames) {
            if (progress.cancelRequested())
                return;
            render(f);
            const IntRect r = target.opaqueBounds();
            if (r.width > 0 && r.height > 0) {
                minX = std::min(minX, r.x);
                minY = std::min(minY, r.y);
                maxX = std::max(maxX, r.x + r.width - 1);
                maxY = std::max(maxY, r.y + r.height - 1);
            }
            progress.advance();
        }
        if (maxX >= 0) {
            crop = true;
            width = int(float(maxX - minX + 1) * job.exportScale);
            height = int(float(maxY - minY + 1) * job.exportScale);
        }
    }
    if (progress.cancelRequested())
        return;
    if (width < 1 || height < 1) {
        job.message = "The image cannot be saved because there are no pixels to save.";
        return;
    }
    const std::string refusal = exportplan::outputRefusal(format, width, height, int64_t(frames.size()));
    if (!refusal.empty()) {
        job.message = refusal;
        return;
    }
    job.checked = true;

    // One listed frame through render, background composite and crop; the result is one of the
    // scratch images below (free to convert in place) and stays valid until the next call.
    IntImage composite;
    IntImage cropped;
    const float* bg = job.background;
    auto produce = [&](int f, bool overBackground) -> IntImage* {
        render(f);
        IntImage* img = &target;
        if (overBackground) {
            composite.reset(pixW, pixH, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
            composite.fill(ColorRGBAd{bg[0] / 255.0, bg[1] / 255.0, bg[2] / 255.0, 1.0}, false);
            composite.drawImage(*img, 0, 0, BLEND_NORMAL);
            img = &composite;
        }
        if (crop) {
            cropped.reset(maxX - minX + 1, maxY - minY + 1, img->getPixelFormat(), img->getBitDepth());
            img->copyRegion(cropped, minX, minY);
            img = &cropped;
        }
        return img;
    };
    const int scheme = job.scheme;
    const std::string& pathText = job.path;
    const std::string cannotWrite = "The file " + htmlEscape(job.fileName) + " could not be written.";

    if (format.extension == "gif") {
        const int delay = exportplan::gifDelay(job.fps);
        GifEncoder gif;
        if (!gif.begin(pathText.c_str(), unsigned(width), unsigned(height), unsigned(delay))) {
            job.message = cannotWrite;
            return;
        }
        IntImage out;
        if (!out.init(width, height, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8)) {
            gif.abandon();
            job.message = kNoMemory;
            return;
        }
        bool ok = true;
        for (int f : frames) {
            out.resampleFrom(*produce(f, false));
            if (progress.cancelRequested()) {
                gif.abandon();
                return;
            }
            if (job.gifToSrgb && scheme != 1) {
                if (scheme == 3)
                    convertColors(out, COLOR_PROFILE_ADOBE_RGB, true);
                convertColors(out, COLOR_PROFILE_SRGB, false);
            }
            if (!gif.addFrame(out.data8(), unsigned(width), unsigned(height), unsigned(delay))) {
                ok = false;
                break;
            }
            progress.advance();
        }
        if (!ok) {
            gif.abandon();
            job.message = cannotWrite;
            return;
        }
        if (!gif.end()) {
            job.message = cannotWrite;
            return;
        }
        job.written = true;
        return;
    }

    if (format.animated) {
        TemporaryFileClaim claim;
        const std::string temporary = exportplan::claimSiblingTemporary(pathText, claim);
        std::unique_ptr<TWMediaSaverFFmpeg> saver = TWMediaSaverFFmpeg::create();
        if (temporary.empty() || !saver->open(temporary, width, height, exportplan::videoFrameDuration(job.fps), 0,
                                              44100, 1.0f, format.mediaFormat)) {
            if (!temporary.empty())
                std::remove(temporary.c_str());
            job.message = cannotWrite;
            return;
        }
        IntImage out;
        // A frame the writer refused ends the export: a later frame that goes in does not mend it.
        bool written = !frames.empty();
        for (int pass = 0; written && pass < passes; ++pass) {
            for (size_t k = 0; written && k < frames.size(); ++k) {
                IntImage* img = produce(frames[k], true);
                if (progress.cancelRequested()) {
                    saver.reset();
                    std::remove(temporary.c_str());
                    return;
                }
                if (scheme == 1 || scheme == 3)
                    convertColors(*img, scheme == 1 ? COLOR_PROFILE_SRGB : COLOR_PROFILE_ADOBE_RGB, true);
                if (!sameSize(*img, width, height)) {
                    out.reset(width, height, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
                    out.resampleFrom(*img);
                    img = &out;
                }
                written = saver->writeVideoFrame(*img);
                progress.advance();
            }
        }
        const bool finished = written && saver->finish();
        saver.reset();
        // The engine's last steps of a replacing write: flushed, renamed over the file (a link's
        // target), the old file's permissions kept, the folder flushed.
        if (!finished || !replaceFileWithTemporary(temporary, pathText)) {
            std::remove(temporary.c_str());
            job.message = cannotWrite;
            return;
        }
        job.written = true;
        return;
    }

    // Still image or sprite sheet: one row of cells, left to right in list order.
    const int n = int(frames.size());
    IntImage out;
    if (!out.init(int(int64_t(n) * width), height, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8)) {
        job.message = kNoMemory;
        return;
    }
    IntImage scratch;
    for (int i = 0; i < n; ++i) {
        const IntImage* img = produce(frames[size_t(i)], !format.alpha);
        if (progress.cancelRequested())
            return;
        progress.advance();
        if (n == 1) {
            out.resampleFrom(*img);
            continue;
        }
        if (!sameSize(*img, width, height)) {
            if (!scratch.hasData())
                scratch.init(width, height, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
            scratch.resampleFrom(*img);
            img = &scratch;
        }
        out.paste(*img, i * width, 0);
    }
    if (scheme == 2)
        convertColors(out, COLOR_PROFILE_SRGB, false);
    else if (scheme == 4)
        convertColors(out, COLOR_PROFILE_ADOBE_RGB, false);

    ImageMetadata metadata;
    if (scheme >= 1 && scheme <= 4) {
        const bool srgb = scheme <= 2;
        metadata.iccProfile = colorProfileBytes(srgb ? COLOR_PROFILE_SRGB : COLOR_PROFILE_ADOBE_RGB);
        metadata.profileDescription = srgb ? "sRGB" : "Adobe RGB";
    }
    metadata.bitsPerChannel = 8;
    metadata.colorSpace = 0;
    // The last point where the export can stop without a file.
    if (progress.cancelRequested())
        return;
    if (!saveImageFile(pathText, out, 93.0f, &metadata)) {
        job.message = cannotWrite;
        return;
    }
    job.written = true;
}

}  // namespace

bool ExportOperations::writeExport(int row, int width, int height, bool selectionOnly, const TWString& path,
                                   ExportChoices choices)
{
    Document* doc = controller_.listCurrent();
    if (!doc)
        return false;
    const TWArray<ExportFormat> formats = exportFormats();
    ExportJob job;
    job.doc = doc;
    job.format = *formats.at(exportplan::rowForStoredExtension(row));
    job.source = &doc->master;
    if (selectionOnly && doc->currentLayer())
        job.source = doc->currentLayer();
    job.frames = (job.format.animated || job.format.spritesheet) ? doc->animationFrameOrder()
                                                                 : std::vector<int>{doc->currentFrame};
    job.fps = doc->framesPerSecond;
    job.pixW = std::max(1, doc->pixWidth);
    job.pixH = std::max(1, doc->pixHeight);
    job.width = width;
    job.height = height;
    job.selectionOnly = selectionOnly;
    job.exportScale = choices.scale;
    job.scheme = colorScheme_();
    for (int i = 0; i < 3; ++i)
        job.background[i] = controller_.documents()->backgroundColor[i];
    if (job.format.extension == "gif")
        job.gifToSrgb = preferences_.getInt("ConvertGifsToSrgbOnExport", 1, false) != 0;
    else if (job.format.animated)
        choices.loopCount = std::max(1, choices.loopCount);
    job.loopCount = choices.loopCount;
    job.path = path.c_str();
    job.fileName = path.fileName().c_str();

    // Rendered and written on a worker, the document held against edits meanwhile; the image
    // writer's own failure boxes show once it is done.
    BackgroundWorkOptions options = exportingWork(job.fileName);
    options.cancellable = true;
    options.held = doc;
    {
        HeldImageFileErrors writerMessages;
        runBackgroundWork(parent_, options, [&job](WorkProgress& progress) { runExport(job, progress); });
        writerMessages.replay();
    }
    if (job.checked) {
        preferences_.setString("LastExportDirectory", exportplan::folderOf(job.path).c_str(), true);
        names_.exportName = job.fileName.c_str();
    }
    if (!job.message.empty())
        boxes_.showStd(parent_, job.message, {});
    return job.written;
}
