#pragma once
// Text with FreeType: one font face with a size, rotation and colour that measures, wraps and
// draws lines of text into 8- and 16-bit sample buffers; and the list of installed font faces.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "tarrowind_std_core/data/twcolor.h"

class TWTypeEngine {
public:
    TWTypeEngine() = default;
    ~TWTypeEngine();
    TWTypeEngine(const TWTypeEngine&) = delete;
    TWTypeEngine& operator=(const TWTypeEngine&) = delete;

    // Loads the library and the face named by fontPath / familyName / styleName when not loaded
    // yet. A failure prints a line and is retried on the next call.
    void ensureLoaded();
    // Width and height in pixels of a run of code points at the current size.
    std::pair<float, float> measureText(const std::u32string& text);
    // Splits UTF-8 text into lines no wider than maxWidth (at the break characters: space, tab,
    // NUL, and line breaks). When lineWidths is given, each line's width is appended to it.
    std::vector<std::string> wrapText(const std::string& text, float maxWidth,
                                      std::vector<float>* lineWidths = nullptr);
    // Draw one UTF-8 line whose baseline starts at (penX, penY), penY in rows from the top, into
    // width x height pixels of samplesPerPixel interleaved samples. Pixels short of full alpha are
    // blended, the others painted over. translucentPixels, when given, is the number of such
    // pixels in the picture (counted here when negative) and kept up to date, so that drawing many
    // lines into one picture, with nothing else changing it meanwhile, counts them once.
    void drawGlyphs8(uint8_t* data, int width, int height, int samplesPerPixel, const std::string& line, float penX,
                     float penY, bool antiAliasing, long long* translucentPixels = nullptr);
    void drawGlyphs16(uint16_t* data, int width, int height, int samplesPerPixel, const std::string& line, float penX,
                      float penY, bool antiAliasing, long long* translucentPixels = nullptr);
    // Releases the face and clears faceReady, so that the next use loads the font again.
    void releaseFace();

    bool libraryReady = false;
    bool faceReady = false;
    std::string fontPath;
    std::string familyName;
    std::string styleName;
    FT_Library library = nullptr;
    FT_Face face = nullptr;  // meaningful only while faceReady
    double rotation = 0.0;
    float size = 50.0f;
    ColorRGBAd color{1.0, 1.0, 1.0, 1.0};

private:
    // Sets the character size from `size` at 100 dpi; false when FreeType refuses it.
    bool setCharSize();
    template <typename Sample>
    void drawGlyphs(Sample* data, int width, int height, int samplesPerPixel, const std::string& line, float penX,
                    float penY, bool antiAliasing, long long* translucentPixels);
};

// The glyphs every engine has loaded so far (to measure, wrap or draw), on every thread: the work
// text costs, for tests.
int64_t typeEngineGlyphLoads();

struct FontFileEntry {
    std::string familyName;
    std::string styleName;
    std::string path;
};

// Every face of every font file (ttf, ttc, otf in any case) in the configured font folders and
// their sub-folders, sorted by family, style and path.
std::vector<FontFileEntry> listFontFiles();
// The same over the given folders.
std::vector<FontFileEntry> listFontFilesIn(const std::vector<std::string>& folders);
void freeFontFaceList(std::vector<FontFileEntry>& list);

// Names of the regular files directly inside a folder, in the order the system lists them;
// empty when the path is no folder.
std::vector<std::string> listDirectory(const std::string& folder);
// UTF-16 text to UTF-8 (unpaired surrogates become U+FFFD).
std::string wideToUtf8(const std::u16string& text);

// UTF-8 to code points and back. Malformed bytes decode as U+FFFD.
std::u32string utf8ToCodePoints(const std::string& text);
std::string codePointsToUtf8(const std::u32string& text);
