/*
 * Works out, without any window, the names, timings, size limits and grid arithmetic an export or
 * sprite-sheet import needs. Path helpers split and join strings at the last '/' and '.', so
 * folders are expected to end in a slash, as folderOf returns them. The temporary-file helpers
 * work as a set: siblingTemporaryPath makes a name, isSiblingTemporaryName recognises that form,
 * and claimSiblingTemporary removes left-over matches before claiming a fresh one. planSpriteCells
 * gives the cell sizes that SpriteCells::cellX and cellY then step by.
 */
#include "interface/services/exportplan.h"

#include "interface/widgets/messagebox.h"
#include "tarrowind_std_core/data/twfile.h"
#include "tarrowind_std_core/graphics/intimage.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>
#include <vector>

namespace exportplan {

int rowForStoredExtension(int stored)
{
    // Any stored value outside 0..kFormatCount-1, negative ones included, falls back to row 0.
    return stored >= 0 && stored < kFormatCount ? stored : 0;
}

std::string offeredPath(const std::string& folder, const std::string& name, const std::string& extension)
{
    std::string base = name;
    // A dot at position 0 marks a hidden name, not an extension, so ".hidden" in folder "/a/" with
    // "gif" gives "/a/.hidden.gif", while "shot.png" gives "/a/shot.gif".
    const size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        base.resize(dot);
    return folder + base + "." + extension;
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    // "/a/b.png" gives "/a/"; a name with no slash gives "", so offeredPath(folderOf(p), ...)
    // stays relative.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string fileNameOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string quotedFileName(const std::string& path)
{
    return "\"" + htmlEscape(fileNameOf(path)) + "\"";
}

int gifDelay(float framesPerSecond)
{
    // For 12 fps, d is 8.33 and the delay 8; 0 fps makes d infinite and a negative rate makes d
    // negative, and both give 0.
    const float d = 100.0f / framesPerSecond;
    if (!(d >= 0.0f) || d >= 65536.0f)  // not a number, negative or past the field
        return 0;
    return int(d);
}

MediaRational videoFrameDuration(float framesPerSecond)
{
    // An infinite rate gives a period of 0, which is replaced by 0.25; a rate of 0 gives an
    // infinite period, so scale is 0 and so is the second member.
    float period = 1.0f / framesPerSecond;
    if (period == 0.0f)
        period = 0.25f;
    // For 25 fps the period is 0.04 and scale 250000, giving {10000, 250000}, whose ratio is that
    // period.
    const float scale = 10000.0f / period;
    const int32_t s = (scale >= 1.0f && scale < 2147483647.0f) ? int32_t(scale) : 0;
    return MediaRational{10000, s};
}

std::string outputRefusal(const ExportFormat& format, int64_t width, int64_t height, int64_t frameCount)
{
    // A sprite sheet lays frames in one row, so 70 frames 1000 wide make 70000, over the GIF side;
    // zero frames still count as one.
    const int64_t sheetWidth = format.spritesheet ? width * std::max<int64_t>(frameCount, 1) : width;
    const std::string ext = format.extension.c_str() ? format.extension.c_str() : "";
    // The limit is chosen by extension first, so a format named gif or jpg is held to that side
    // even if it also sets mediaFormat.
    int64_t limit = -1;
    if (ext == "gif")
        limit = kMaxGifSide;
    else if (ext == "jpg")
        limit = kMaxJpegSide;
    else if (format.mediaFormat != 0)
        limit = kMaxVideoSide;
    if (limit > 0 && (sheetWidth > limit || height > limit))
        return std::string(format.label.c_str()) + " files hold at most " + std::to_string(limit) + " x " +
               std::to_string(limit) + " pixels; this export would be " + std::to_string(sheetWidth) + " x " +
               std::to_string(height) + ".";
    // Sides are checked against int32 before the casts, so an oversized value is refused instead
    // of being truncated into a small one.
    if (sheetWidth > std::numeric_limits<int32_t>::max() || height > std::numeric_limits<int32_t>::max() ||
        !IntImage::sizeAllowed(int32_t(sheetWidth), int32_t(height), IntImage::INT_IMG_RGBA))
        return "An image of " + std::to_string(sheetWidth) + " x " + std::to_string(height) +
               " pixels is too large to export.";
    return std::string();
}

std::string siblingTemporaryPath(const std::string& path)
{
    // Beside the file the rename will replace (a link's target, maybe on another filesystem), with
    // the extension the user chose, which names the container.
    const std::string replaced = replacedFilePath(path);
    const std::string folder = folderOf(replaced);
    const std::string name = fileNameOf(replaced);
    const std::string chosen = fileNameOf(path);
    const size_t dot = chosen.find_last_of('.');
    // The extension comes from the chosen name, not the replaced one, so the writer sees the
    // container the user picked.
    const std::string ext = dot == std::string::npos ? std::string() : chosen.substr(dot);
    // Only the first 12 hex digits of the UUID are kept, the count isSiblingTemporaryName expects.
    // For "/x/out.mp4" the result is "/x/.out.mp4.part-<tag>.mp4".
    const QString tag = QUuid::createUuid().toString(QUuid::Id128).left(12);
    return folder + "." + name + ".part-" + tag.toStdString() + ext;
}

bool isSiblingTemporaryName(const std::string& fileName, const std::string& replacedName)
{
    const std::string prefix = "." + replacedName + ".part-";
    constexpr size_t kTagLength = 12;
    // An empty replacedName matches nothing, so a call without a file name never selects unrelated
    // entries.
    if (replacedName.empty() || fileName.size() < prefix.size() + kTagLength ||
        fileName.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (size_t i = prefix.size(); i < prefix.size() + kTagLength; ++i) {
        const char c = fileName[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    const std::string rest = fileName.substr(prefix.size() + kTagLength);
    // After the tag only one extension may follow, and it holds no further dot or slash.
    return rest.empty() || (rest[0] == '.' && rest.find_first_of("./", 1) == std::string::npos);
}

std::string claimSiblingTemporary(const std::string& path, TemporaryFileClaim& claim)
{
    const std::string replaced = replacedFilePath(path);
    const std::string folder = folderOf(replaced);
    const std::string name = fileNameOf(replaced);
    std::error_code ec;
    std::vector<std::string> leftOvers;
    // A directory that cannot be read, or an error while listing it, just ends the scan; the claim
    // below still runs.
    for (std::filesystem::directory_iterator it(folder.empty() ? std::string(".") : folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (isSiblingTemporaryName(entry, name))
            leftOvers.push_back(folder + entry);
    }
    // Matches are collected first and removed afterwards, so the directory is not changed while it
    // is being iterated.
    for (const std::string& leftOver : leftOvers)
        removeAbandonedTemporary(leftOver);
    // A fresh name is drawn again in the unlikely case that one is taken.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const std::string temporary = siblingTemporaryPath(path);
        if (claim.claim(temporary))
            return temporary;
    }
    return std::string();
}

SpriteCells planSpriteCells(const SpriteGrid& g, int maxFrames)
{
    SpriteCells c;
    const int64_t areaW = int64_t(g.endX) - g.startX;
    const int64_t areaH = int64_t(g.endY) - g.startY;
    if (areaW <= 0 || areaH <= 0 || g.columns < 1 || g.rows < 1)
        return c;
    // Integer division drops the remainder: an area 100 wide in 3 columns makes cells 33 wide, and
    // padding 2 leaves frames 29 wide.
    const int64_t cellW = areaW / g.columns;
    const int64_t cellH = areaH / g.rows;
    const int64_t innerW = cellW - 2 * int64_t(g.paddingX);
    const int64_t innerH = cellH - 2 * int64_t(g.paddingY);
    if (innerW <= 0 || innerH <= 0)
        return c;
    c.cellWidth = int(cellW);
    c.cellHeight = int(cellH);
    c.innerWidth = int(innerW);
    c.innerHeight = int(innerH);
    // Counted in 64 bits so that columns × rows cannot overflow before it is compared with
    // maxFrames.
    c.count = int64_t(g.columns) * g.rows;
    // TooManyCells still carries the cell sizes and the count for the caller.
    c.result = c.count > maxFrames ? SpriteCells::TooManyCells : SpriteCells::Ok;
    return c;
}

void normalizedCellSize(int width, int height, int maxSide, int& outWidth, int& outHeight)
{
    outWidth = width;
    outHeight = height;
    if (width <= maxSide && height <= maxSide)
        return;
    // 400 x 200 with maxSide 100 gives 100 x 50; a 300 x 300 square takes the else branch and
    // gives 100 x 100.
    if (width > height) {
        outWidth = maxSide;
        // The floor of 1 keeps a very thin cell from shrinking to zero pixels.
        outHeight = std::max(1, int(float(height) / float(width) * float(maxSide)));
    } else {
        outHeight = maxSide;
        outWidth = std::max(1, int(float(width) / float(height) * float(maxSide)));
    }
}

}  // namespace exportplan

int64_t SpriteCells::cellX(int64_t i, const SpriteGrid& grid) const
{
    // Column i % columns, shifted by the padding, so this is where the frame inside the cell
    // starts; with 3 columns, cell 4 is column 1.
    return int64_t(grid.startX) + grid.paddingX + (i % grid.columns) * cellWidth;
}

int64_t SpriteCells::cellY(int64_t i, const SpriteGrid& grid) const
{
    // Row i / columns; with 3 columns, cell 4 lies in row 1.
    return int64_t(grid.startY) + grid.paddingY + (i / grid.columns) * cellHeight;
}
