// Export: the current frame as a still image, the animation as a sprite sheet, an animated GIF
// or a video. The size dialog and the file dialog gather the request; writeExport renders and
// writes. Every file goes first under a temporary name beside the target (the image and GIF
// writers do that themselves), so a failed export leaves an existing file as it was.

#include "interface/dialogs/sizedialog.h"
#include "interface/shell/exportplan.h"
#include "interface/shell/mainappwindow.h"
#include "interface/shell/mainwindow_helpers.h"
#include "interface/shell/messagebox.h"
#include "media/gifencoder.h"
#include "media/twmediasaverffmpeg.h"
#include "tarrowind_std_core/data/multidata.h"
#include "tarrowind_std_core/data/twfile.h"
#include "tarrowind_std_core/graphics/colormanager.h"
#include "tarrowind_std_core/graphics/imagefile.h"
#include "tarrowind_std_core/graphics/intimage.h"
#include "tarrowind_std_core/qt/qtfiledialogs.h"
#include "tarrowind_std_core/qt/qtmultidatawidget.h"

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Builds one row of the export table. Animated rows go to the GIF or video writer, sprite-sheet
// rows lay every listed frame into one image, and rows without alpha are composited over the
// background colour. mediaFormat is handed to the video saver's open.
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

// Every export failure ends in this one message box, which has no extra buttons.
void showExportMessage(QWidget* parent, const std::string& text)
{
    showMessageBoxStd(parent, text, {});
}

// Only the file part of the path is shown, escaped with htmlEscape in the same way the other
// messages that carry a name are.
std::string cannotWrite(const TWString& path)
{
    return "The file " + htmlEscape(std::string(path.fileName().c_str())) + " could not be written.";
}

// Converts in place with a manager whose working profile is `profile`: to the display when
// forward, else from it.
void convertColors(IntImage& image, int profile, bool forward)
{
    // A fresh manager is made on each call, so no colour state carries from one frame to the next.
    // The GIF path can call this twice on one frame, first forward and then backward.
    ColorManager cm;
    cm.setWorkingProfile(profile);
    if (forward)
        image.applyColorTransform(cm);
    else
        image.applyInverseColorTransform(cm);
}

// Decides whether a produced frame must be resampled before it reaches a writer or a sheet cell.
bool sameSize(const IntImage& a, int w, int h)
{
    return a.getWidth() == w && a.getHeight() == h;
}

}  // namespace

// The rows come in a fixed order. The row index, not the extension, identifies a format, because
// three extensions appear twice (once plain, once as a sprite sheet). That index is what
// LastExportExtension stores and what rowForStoredExtension maps back. Only the video rows carry
// media format 1.
TWArray<ExportFormat> qtMainAppWindow::exportFormats()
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

void qtMainAppWindow::exportAll()
{
    exportImage(false);
}

// A selection-only export renders the current layer instead of the master, and writeExport crops
// it to that layer's pixels.
void qtMainAppWindow::exportSelected()
{
    exportImage(true);
}

void qtMainAppWindow::exportImage(bool selectionOnly)
{
    Document* doc = currentDocument();
    if (!doc)
        return;

    // The dialog starts from the document's pixelization size and the last export scale.
    qtSizeDialog dialog(this, doc->pixWidth, doc->pixHeight, exportScale, selectionOnly ? 1 : 0, -1);
    const TWArray<ExportFormat> formats = exportFormats();
    // The stored value is a row index, mapped through rowForStoredExtension before it becomes the
    // combo's selection.
    const int stored = preferences.getInt("LastExportExtension", 0, true);
    TWArray<TWString> labels;
    for (int i = 0; i < formats.count(); ++i)
        labels.append(formats.at(i)->label);
    QComboBox* combo = dialog.addComboBox(labels, exportplan::rowForStoredExtension(stored));
    combo->setObjectName(QStringLiteral("exportFormat"));
    if (dialog.exec() != QDialog::Accepted)
        return;

    // fieldNumber gives 0 for empty or non-numeric text. writeExport then refuses with the
    // no-pixels message, unless a selection crop replaces both sizes.
    const int width = mainwindow::fieldNumber(dialog.widthEdit->text());
    const int height = mainwindow::fieldNumber(dialog.heightEdit->text());
    const int row = exportplan::rowForStoredExtension(combo->currentIndex());
    const ExportFormat& format = *formats.at(row);

    // The loop count is asked only for animated rows. A cancelled dialog, or one without an
    // integer value, resets loopCount to 1 rather than keeping the earlier count. The offered
    // value is kept within 1 to 10000.
    if (format.animated) {
        MultiData item("Animation Loop Count");
        item.setIntWithLimits(std::max(1, loopCount), 1, 10000);
        if (runMultiDataDialog("Animation Loop Count", {&item}, this) == 1 && item.asIntWithLimits())
            loopCount = item.asIntWithLimits()->value;
        else
            loopCount = 1;
    }
    // The row and scale are stored before the file dialog, so they persist even if the user then
    // cancels the file name.
    preferences.setInt("LastExportExtension", row, false);
    exportScale = dialog.pixelRatio();

    const std::string folder = preferences.getString("LastExportDirectory", "", false).c_str();
    // The offered path joins the last export folder and the last export name with the chosen row's
    // extension.
    const std::string offered =
        exportplan::offeredPath(folder, exportName.c_str() ? exportName.c_str() : "", format.extension.c_str());
    const TWString path = askSaveFileName(this, "Save Image", offered.c_str(), format.extension);
    // An empty name means the file dialog was cancelled.
    if (path.textLength() == 0)
        return;
    writeExport(row, width, height, selectionOnly, path);
}

// The flow runs as follows: pick the source layer and frame list, allocate the render target, find
// the crop, check refusals, remember the folder and name, then hand off to exactly one of three
// writers (GIF, video, or still/sheet). Each of them reports its own failure and returns false.
bool qtMainAppWindow::writeExport(int row, int width, int height, bool selectionOnly, const TWString& path)
{
    Document* doc = currentDocument();
    if (!doc)
        return false;
    const TWArray<ExportFormat> formats = exportFormats();
    // The row is mapped again here, so a raw stored value passed by any caller lands on a valid
    // row.
    const ExportFormat format = *formats.at(exportplan::rowForStoredExtension(row));
    const DocumentLayer* source = &doc->master;
    if (selectionOnly && doc->currentLayer())
        source = doc->currentLayer();

    // Animated and sprite-sheet rows use the document's animation order. Any other row exports
    // only the current frame, so a still export has n == 1.
    const std::vector<int> frames =
        (format.animated || format.spritesheet) ? doc->animationFrameOrder() : std::vector<int>{doc->currentFrame};
    const float fps = doc->framesPerSecond;
    // Both sizes are at least 1, so the target's init never sees a zero side.
    const int pixW = std::max(1, doc->pixWidth);
    const int pixH = std::max(1, doc->pixHeight);

    IntImage target;
    if (!target.init(pixW, pixH, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8)) {
        showExportMessage(this, "There is not enough memory to export this image.");
        return false;
    }
    // Frame time is the frame index divided by fps; for example, frame 12 at 24 fps is 0.5
    // seconds.
    auto render = [&](int f) {
        doc->renderFrame(&target, true, FrameTime{f, float(f) / fps}, source);
    };

    // The crop of an export of the selected layer: every pixel with alpha over all listed frames.
    bool crop = false;
    // maxX stays -1 when no listed frame has any pixel with alpha. Crop then stays off, and the
    // typed sizes are kept.
    int minX = INT_MAX, minY = INT_MAX, maxX = -1, maxY = -1;
    if (selectionOnly) {
        // Every frame is rendered here once for bounds and again later in produce.
        for (int f : frames) {
            render(f);
            const IntRect r = target.opaqueBounds();
            if (r.width > 0 && r.height > 0) {
                minX = std::min(minX, r.x);
                minY = std::min(minY, r.y);
                maxX = std::max(maxX, r.x + r.width - 1);
                maxY = std::max(maxY, r.y + r.height - 1);
            }
        }
        if (maxX >= 0) {
            crop = true;
            // Worked example: opaque pixels spanning x 10 to 109 give 100 columns, and at scale
            // 1.5 the width becomes 150, truncated toward zero.
            width = int(float(maxX - minX + 1) * exportScale);
            height = int(float(maxY - minY + 1) * exportScale);
        }
    }
    if (width < 1 || height < 1) {
        showExportMessage(this, "The image cannot be saved because there are no pixels to save.");
        return false;
    }
    // outputRefusal receives the frame count as a 64-bit value. Any text it returns is shown
    // unchanged and stops the export.
    const std::string refusal = exportplan::outputRefusal(format, width, height, int64_t(frames.size()));
    if (!refusal.empty()) {
        showExportMessage(this, refusal);
        return false;
    }

    const std::string pathText = path.c_str();
    // The folder and name are remembered before anything is written, so they stay even when the
    // write fails.
    preferences.setString("LastExportDirectory", exportplan::folderOf(pathText).c_str(), true);
    exportName = exportplan::fileNameOf(pathText).c_str();

    // One listed frame through render, background composite and crop; the result is one of the
    // scratch images below (free to convert in place) and stays valid until the next call.
    IntImage composite;
    IntImage cropped;
    const float* bg = documents->backgroundColor;
    // The returned pointer aliases target, composite or cropped, so a caller must finish with one
    // frame before asking for the next. Background values are divided by 255 and given full alpha.
    // The crop copies from whichever image came before it.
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
    const int scheme = colorManagementScheme;

    // GIF frames are produced without the background, resampled to the export size, and given one
    // shared delay derived from fps.
    if (format.extension == "gif") {
        const int delay = exportplan::gifDelay(fps);
        GifEncoder gif;
        if (!gif.begin(pathText.c_str(), unsigned(width), unsigned(height), unsigned(delay))) {
            showExportMessage(this, cannotWrite(path));
            return false;
        }
        IntImage out;
        if (!out.init(width, height, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8)) {
            // end is called on this failure too, because begin has already succeeded.
            gif.end();
            showExportMessage(this, "There is not enough memory to export this image.");
            return false;
        }
        // Conversion is on unless the preference is 0. Scheme 1 skips it. Scheme 3 first goes
        // forward through Adobe RGB and then backward through sRGB, while other schemes do only
        // the sRGB inverse.
        const bool toSrgb = preferences.getInt("ConvertGifsToSrgbOnExport", 1, false) != 0;
        bool ok = true;
        for (int f : frames) {
            out.resampleFrom(*produce(f, false));
            if (toSrgb && scheme != 1) {
                if (scheme == 3)
                    convertColors(out, COLOR_PROFILE_ADOBE_RGB, true);
                convertColors(out, COLOR_PROFILE_SRGB, false);
            }
            if (!gif.addFrame(out.data8(), unsigned(width), unsigned(height), unsigned(delay))) {
                ok = false;
                break;
            }
        }
        // end runs even after a refused frame, and either failure shows the same message.
        if (!gif.end() || !ok) {
            showExportMessage(this, cannotWrite(path));
            return false;
        }
        return true;
    }

    if (format.animated) {
        TemporaryFileClaim claim;
        // The video is written to a claimed temporary beside the target. It replaces the target
        // only after the saver finishes.
        const std::string temporary = exportplan::claimSiblingTemporary(pathText, claim);
        std::unique_ptr<TWMediaSaverFFmpeg> saver = TWMediaSaverFFmpeg::create();
        if (temporary.empty() || !saver->open(temporary, width, height, exportplan::videoFrameDuration(fps), 0,
                                              44100, 1.0f, format.mediaFormat)) {
            // A temporary that was claimed but could not be opened is removed, so no stray file
            // stays beside the target.
            if (!temporary.empty())
                std::remove(temporary.c_str());
            showExportMessage(this, cannotWrite(path));
            return false;
        }
        // The whole frame list repeats loopCount times; for example, 3 frames and 2 loops write 6
        // video frames.
        loopCount = std::max(1, loopCount);
        IntImage out;
        // A frame the writer refused ends the export: a later frame that goes in does not mend it.
        bool written = !frames.empty();
        for (int pass = 0; written && pass < loopCount; ++pass) {
            for (size_t k = 0; written && k < frames.size(); ++k) {
                IntImage* img = produce(frames[k], true);
                // Video frames are always composited over the background. Schemes 1 and 3 convert
                // forward in place, which only touches scratch images because overBackground is
                // true.
                if (scheme == 1 || scheme == 3)
                    convertColors(*img, scheme == 1 ? COLOR_PROFILE_SRGB : COLOR_PROFILE_ADOBE_RGB, true);
                if (!sameSize(*img, width, height)) {
                    out.reset(width, height, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
                    out.resampleFrom(*img);
                    img = &out;
                }
                written = saver->writeVideoFrame(*img);
            }
        }
        const bool finished = written && saver->finish();
        // The saver is destroyed before the temporary is renamed or removed.
        saver.reset();
        // The engine's last steps of a replacing write: flushed, renamed over the file (a link's
        // target), the old file's permissions kept, the folder flushed.
        if (!finished || !replaceFileWithTemporary(temporary, pathText)) {
            // On any failure the temporary is deleted, and the target keeps its old contents.
            std::remove(temporary.c_str());
            showExportMessage(this, cannotWrite(path));
            return false;
        }
        return true;
    }

    // Still image or sprite sheet: one row of cells, left to right in list order.
    const int n = int(frames.size());
    // The sheet width is n cells of the export width; for example, 8 frames at 64 pixels give 512
    // across. A single still is simply one cell.
    IntImage out;
    if (!out.init(int(int64_t(n) * width), height, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8)) {
        showExportMessage(this, "There is not enough memory to export this image.");
        return false;
    }
    IntImage scratch;
    for (int i = 0; i < n; ++i) {
        // Formats with alpha keep transparency, while the JPEG rows are composited over the
        // background.
        const IntImage* img = produce(frames[size_t(i)], !format.alpha);
        // A single frame is resampled straight into out, with no scratch image involved.
        if (n == 1) {
            out.resampleFrom(*img);
            continue;
        }
        if (!sameSize(*img, width, height)) {
            // scratch is allocated on the first cell that needs resampling and reused for the
            // later cells.
            if (!scratch.hasData())
                scratch.init(width, height, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
            scratch.resampleFrom(*img);
            img = &scratch;
        }
        // Cell i starts at x = i × width.
        out.paste(*img, i * width, 0);
    }
    // Conversion runs once on the finished sheet. Only schemes 2 and 4 convert here, yet schemes 1
    // to 4 all get a profile tag below.
    if (scheme == 2)
        convertColors(out, COLOR_PROFILE_SRGB, false);
    else if (scheme == 4)
        convertColors(out, COLOR_PROFILE_ADOBE_RGB, false);

    ImageMetadata metadata;
    if (scheme >= 1 && scheme <= 4) {
        // Schemes 1 and 2 are tagged with sRGB profile bytes, and schemes 3 and 4 with Adobe RGB.
        // Any other scheme writes no profile.
        const bool srgb = scheme <= 2;
        metadata.iccProfile = colorProfileBytes(srgb ? COLOR_PROFILE_SRGB : COLOR_PROFILE_ADOBE_RGB);
        metadata.profileDescription = srgb ? "sRGB" : "Adobe RGB";
    }
    metadata.bitsPerChannel = 8;
    metadata.colorSpace = 0;
    if (!saveImageFile(pathText, out, 93.0f, &metadata)) {
        showExportMessage(this, cannotWrite(path));
        return false;
    }
    return true;
}
