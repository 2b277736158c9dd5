#pragma once
// The export's format table and the arithmetic of the export and the sprite-sheet import, kept
// free of the window so each rule can be checked on its own: offered names, GIF delay, video
// frame duration, output limits of each writer, and the slicing grid.

#include <cstdint>
#include <string>

#include "media/twmediasaver.h"
#include "tarrowind_std_core/data/twfile.h"
#include "tarrowind_std_core/data/twstring.h"

// One row of the export table.
struct ExportFormat {
    TWString extension;        // without the dot; also the save dialog's filter
    TWString label;            // the row's text in the export dialog
    bool animated = false;     // every frame into one animated file
    bool spritesheet = false;  // every frame side by side into one image
    bool alpha = false;        // keeps transparency; false composites over the background
    int mediaFormat = 0;       // handed to the video writer (0 not a video, 1 H.264)
};

namespace exportplan {

inline constexpr int kFormatCount = 10;
// The largest side each writer takes.
inline constexpr int64_t kMaxGifSide = 65535;
inline constexpr int64_t kMaxJpegSide = 65500;
inline constexpr int64_t kMaxVideoSide = 16384;

// The preselected row for a stored "LastExportExtension": rows outside the table give row 0.
int rowForStoredExtension(int stored);

// The path offered in the save dialog: folder, then the name without its extension (cut at the
// last dot unless that dot starts the name), a dot and the extension.
std::string offeredPath(const std::string& folder, const std::string& name, const std::string& extension);
// The folder of a chosen path, with its trailing slash ("" for a bare name).
std::string folderOf(const std::string& path);
// The text after the last slash.
std::string fileNameOf(const std::string& path);
// The file name of path in double quotes, escaped for a message box's rich text.
std::string quotedFileName(const std::string& path);

// Hundredths of a second per frame: int(100 / fps); 0 for a rate that gives no finite delay.
int gifDelay(float framesPerSecond);
// {10000, int(10000 / (1 / fps))}, where a period of 0 counts as 0.25 seconds.
MediaRational videoFrameDuration(float framesPerSecond);

// Why the writer of format cannot take an output of width x height with frameCount listed frames
// (a sprite sheet is frameCount x width wide); empty when it can. Computed in 64 bits.
std::string outputRefusal(const ExportFormat& format, int64_t width, int64_t height, int64_t frameCount);

// A temporary name beside the file a write of path replaces (a link's target) that keeps path's
// extension (the video writer picks its container by it), so that a failed export never touches
// an existing file at path and the final rename stays on one filesystem.
std::string siblingTemporaryPath(const std::string& path);
// Whether fileName is a name siblingTemporaryPath gives a write of the file named replacedName:
// "." + replacedName + ".part-" + 12 lower-case hex digits, then nothing or "." and an extension
// without "." or "/".
bool isSiblingTemporaryName(const std::string& fileName, const std::string& replacedName);
// A new sibling temporary for a write of path, claimed for the writer (TemporaryFileClaim), after
// removing what earlier writes of the same file left when they were killed: names of that form
// that are plain files no running write holds. "" when no temporary could be claimed.
std::string claimSiblingTemporary(const std::string& path, TemporaryFileClaim& claim);

}  // namespace exportplan

// The sprite-sheet import's grid, as the user set it (end coordinates exclusive).
struct SpriteGrid {
    int columns = 1;
    int rows = 1;
    int paddingX = 0;
    int paddingY = 0;
    int startX = 0;
    int startY = 0;
    int endX = 0;
    int endY = 0;
};

// The cells a grid makes over an image.
struct SpriteCells {
    enum Result { Ok, Empty, TooManyCells };
    Result result = Empty;
    int cellWidth = 0;  // grid step
    int cellHeight = 0;
    int innerWidth = 0;  // cell minus twice the padding: the frame's size
    int innerHeight = 0;
    int64_t count = 0;  // columns x rows
    // Top-left of cell i (reading order) in the image.
    int64_t cellX(int64_t i, const SpriteGrid& grid) const;
    int64_t cellY(int64_t i, const SpriteGrid& grid) const;
};

namespace exportplan {
// Empty: the area is empty or the padding leaves no pixel (the import ends without a message).
// TooManyCells: more cells than a layer holds frames.
SpriteCells planSpriteCells(const SpriteGrid& grid, int maxFrames);
// The size a cell is stored at: sides above maxSide shrink so that the longer side is maxSide
// (a square counts as tall); other cells keep their size.
void normalizedCellSize(int width, int height, int maxSide, int& outWidth, int& outHeight);
}  // namespace exportplan
