/*
 * Measures, wraps and draws text with FreeType for the one face an engine holds, and also converts
 * UTF-8, UTF-16 and code points and lists the font faces found in folders. ensureLoaded opens the
 * library and picks a face by family and style. measureText, wrapText and drawGlyphs each call it
 * and then setCharSize, and they reset or set the face transform before loading any glyph, because
 * that transform stays on the face between calls. Every glyph load goes through loadChar, which
 * counts it for typeEngineGlyphLoads. Font listing uses a library of its own, visits each folder
 * once by device and inode, and sorts what it finds.
 */
#include "tarrowind_std_core/graphics/twtypeengine.h"
#include "tarrowind_std_core/data/twdiagnostics.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <set>
#include <tuple>
#include <unordered_map>

#include <dirent.h>
#include <sys/stat.h>

#include FT_BITMAP_H
#include <fontconfig/fontconfig.h>

#include "tarrowind_std_core/data/twfile.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

// Stands in for malformed UTF-8, for unpaired UTF-16 surrogates and for code points beyond
// U+10FFFF or in the surrogate range.
constexpr char32_t kReplacement = 0xFFFD;

bool sameName(const char* faceName, const std::string& wanted)
{
    // A null FreeType name compares as the empty string, so an empty wanted name matches a face
    // that has no name.
    return wanted == (faceName ? faceName : "");
}

// Pens further out than this (in 26.6 units, about 16 million pixels) are refused: nothing of
// such a line can reach an image, and FreeType's arithmetic must not overflow.
constexpr float kMaxPen26_6 = float(int64_t(1) << 30);

// Relaxed increments are enough because only the running total is ever read; no other memory is
// ordered by it.
std::atomic<int64_t> gGlyphLoads{0};

// FT_Load_Char, counted.
FT_Error loadChar(FT_Face face, char32_t cp, FT_Int32 flags)
{
    gGlyphLoads.fetch_add(1, std::memory_order_relaxed);
    return FT_Load_Char(face, cp, flags);
}

bool penInRange(float v)
{
    // NaN and infinities fail isfinite, so they are refused before any comparison. For example,
    // penX 300 gives 19200 in 26.6, which is well inside the limit.
    return std::isfinite(v) && std::fabs(v) < kMaxPen26_6;
}

// One glyph's coverage as rows of bytes 0..255, whatever pixel mode FreeType delivered it in.
class Coverage {
public:
    // An 8-bit bitmap with 256 levels is used in place. Any other mode is converted into an owned
    // copy with alignment 1. A failed conversion leaves bitmap_ null, so ok() is false, and the
    // destructor still frees converted_.
    Coverage(FT_Library library, const FT_Bitmap& source)
    {
        if (source.pixel_mode == FT_PIXEL_MODE_GRAY && source.num_grays == 256) {
            bitmap_ = &source;
            return;
        }
        FT_Bitmap_Init(&converted_);
        ownsConverted_ = true;
        if (FT_Bitmap_Convert(library, &source, &converted_, 1) == 0) {
            bitmap_ = &converted_;
            // Converted mono and 2- or 4-bit grey keep their small value range.
            const int grays = converted_.num_grays;
            // Mono converts to 2 levels, so scale is 255/1 = 255 and 0/1 become 0/255. Sixteen
            // levels give scale 255/15 = 17, so level 15 maps to 255.
            scale_ = grays > 1 && grays != 256 ? 255 / (grays - 1) : 1;
        }
        // Set even when conversion failed, so that the destructor can release converted_ through
        // the same library.
        library_ = library;
    }
    ~Coverage()
    {
        if (ownsConverted_)
            FT_Bitmap_Done(library_, &converted_);
    }
    Coverage(const Coverage&) = delete;
    Coverage& operator=(const Coverage&) = delete;

    // width, rows and row dereference bitmap_, so they may be called only after ok() is true.
    bool ok() const { return bitmap_ != nullptr && bitmap_->buffer != nullptr; }
    int width() const { return int(bitmap_->width); }
    int rows() const { return int(bitmap_->rows); }
    // Rows are pitch bytes apart; a negative pitch stores the bottom row first.
    const uint8_t* row(int r) const
    {
        const int pitch = bitmap_->pitch;
        // With a negative pitch and 10 rows, logical row 0 is read from stored row 9.
        const int index = pitch >= 0 ? r : rows() - 1 - r;
        return bitmap_->buffer + ptrdiff_t(index) * std::abs(pitch);
    }
    // The clamp keeps a scaled level from exceeding 255.
    int value(const uint8_t* row, int c) const { return std::min(255, row[c] * scale_); }

private:
    const FT_Bitmap* bitmap_ = nullptr;
    FT_Bitmap converted_{};
    bool ownsConverted_ = false;
    FT_Library library_ = nullptr;
    int scale_ = 1;
};

// Overloads on the sample type, so the drawGlyphs template can blend through one name for both 8-
// and 16-bit buffers.
inline void blendNormal(uint8_t* pixel, const ColorRGBAd& c)
{
    blendNormal8(pixel, c);
}
inline void blendNormal(uint16_t* pixel, const ColorRGBAd& c)
{
    blendNormal16(pixel, c);
}

bool isBreak(char32_t c)
{
    // NUL, tab, space, LF and CR are the only places where wrapText may end a line.
    return c == 0 || c == 9 || c == 32 || c == 10 || c == 13;
}

bool isFontExtension(const std::string& name)
{
    // The comparison ignores case, so a name ending in ".TTF" counts.
    const std::string extension = pathExtension(name);
    return equalsIgnoringAsciiCase(extension, "ttf") || equalsIgnoringAsciiCase(extension, "ttc") ||
           equalsIgnoringAsciiCase(extension, "otf");
}

// Kind of a folder entry, following symbolic links.
enum class EntryKind { Other, File, Folder };

EntryKind entryKind(const std::string& path, struct stat* info)
{
    // stat follows symbolic links, so a link to a folder reports Folder and a dangling link
    // reports Other.
    if (stat(path.c_str(), info) != 0)
        return EntryKind::Other;
    if (S_ISREG(info->st_mode))
        return EntryKind::File;
    if (S_ISDIR(info->st_mode))
        return EntryKind::Folder;
    return EntryKind::Other;
}

std::string joinPath(const std::string& folder, const std::string& name)
{
    // Avoids a doubled slash when the folder already ends in one. An empty folder yields "/name".
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

void addFacesOfFile(FT_Library library, const std::string& path, std::vector<FontFileEntry>& out)
{
    FT_Face counting = nullptr;
    // Face index -1 asks FreeType only for the file's face count. A file that does not open adds
    // nothing, and each face that then fails to open is skipped.
    if (FT_New_Face(library, path.c_str(), -1, &counting) != 0)
        return;
    for (FT_Long i = counting->num_faces - 1; i >= 0; --i) {
        FT_Face face = nullptr;
        if (FT_New_Face(library, path.c_str(), i, &face) != 0)
            continue;
        out.push_back({face->family_name ? face->family_name : "", face->style_name ? face->style_name : "", path});
        FT_Done_Face(face);
    }
    FT_Done_Face(counting);
}

// Walks a folder and its sub-folders; each folder is visited once even when links lead back
// into it or two configured folders overlap.
void scanFolder(FT_Library library, const std::string& folder, std::set<std::pair<dev_t, ino_t>>& visited,
                std::vector<FontFileEntry>& out)
{
    struct stat info;
    // Keying visited by device and inode means a folder reached again through a link, or under a
    // second root, is skipped.
    if (entryKind(folder, &info) != EntryKind::Folder || !visited.insert({info.st_dev, info.st_ino}).second)
        return;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    // Sub-folders are collected and entered only after closedir, so at most one directory stream
    // is open at any moment.
    std::vector<std::string> subFolders;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = joinPath(folder, name);
        const EntryKind kind = entryKind(path, &info);
        if (kind == EntryKind::Folder)
            subFolders.push_back(path);
        else if (kind == EntryKind::File && isFontExtension(name))
            addFacesOfFile(library, path, out);
    }
    closedir(dir);
    for (const std::string& sub : subFolders)
        scanFolder(library, sub, visited, out);
}

}  // namespace

// ---- UTF-8 --------------------------------------------------------------------------------

std::u32string utf8ToCodePoints(const std::string& text)
{
    std::u32string out;
    out.reserve(text.size());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        int extra = 0;
        char32_t cp = 0;
        char32_t minimum = 0;
        // ASCII bytes map straight to code points.
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            extra = 1, cp = b & 0x1F, minimum = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2, cp = b & 0x0F, minimum = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3, cp = b & 0x07, minimum = 0x10000;
        } else {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        size_t k = 1;
        // Stops early at the first byte that is not a continuation byte, or at the end of the
        // text, which leaves k short.
        for (; k <= size_t(extra) && i + k < n; ++k) {
            const unsigned char c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80)
                break;
            cp = (cp << 6) | (c & 0x3F);
        }
        // For example, C0 80 decodes to 0, which is below the minimum 0x80, so it is refused. A
        // truncated E2 82 at the end of the text stops with k = 2 instead of 3 and is refused too.
        if (k != size_t(extra) + 1 || cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            // A malformed sequence: one replacement for the lead byte, then resynchronise.
            out.push_back(kReplacement);
            // Advancing one byte means the continuation bytes that follow each produce their own
            // replacement on later passes.
            ++i;
            continue;
        }
        out.push_back(cp);
        i += k;
    }
    return out;
}

std::string codePointsToUtf8(const std::u32string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char32_t cp : text) {
        // Code points that cannot be encoded go out as U+FFFD, three bytes.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            cp = kReplacement;
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            // For example, U+20AC gives E2 82 AC.
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::string wideToUtf8(const std::u16string& text)
{
    std::u32string points;
    points.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        // Only a high surrogate followed by a low one combines. D83D DE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = 0x1F600.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            points.push_back(0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            points.push_back(kReplacement);
        } else {
            points.push_back(u);
        }
    }
    return codePointsToUtf8(points);
}

// ---- Engine -------------------------------------------------------------------------------

TWTypeEngine::~TWTypeEngine()
{
    // The face is freed only while faceReady, following the ownership rule stated in ensureLoaded.
    if (faceReady && face)
        FT_Done_Face(face);
    if (libraryReady)
        FT_Done_FreeType(library);
}

void TWTypeEngine::ensureLoaded()
{
    if (!libraryReady) {
        // On failure library is nulled and libraryReady stays false, so the next call tries again.
        if (FT_Init_FreeType(&library) != 0) {
            library = nullptr;
            reportDiagnostic("TWTypeEngine couldn't initialize library\n");
        } else {
            libraryReady = true;
        }
    }
    if (!libraryReady || faceReady)
        return;

    // Any face handle left over while faceReady is false belongs to the caller (it releases the
    // face before clearing the flag), so it is only overwritten here.
    face = nullptr;
    FT_Face counting = nullptr;
    // Index -1 opens the file only to read how many faces it holds.
    if (FT_New_Face(library, fontPath.c_str(), -1, &counting) != 0) {
        reportDiagnostic("TWTypeEngine couldn't initialize font " + fontPath + "\n");
        return;
    }
    const FT_Long faces = counting->num_faces;
    FT_Done_Face(counting);

    // From the last face down to the first; without a match the lowest face that opened stays.
    FT_Face chosen = nullptr;
    // Each face that opens replaces the previous candidate and frees it. The loop stops at the
    // first face whose style and family both match, so among duplicate names the highest index
    // wins.
    for (FT_Long i = faces - 1; i >= 0; --i) {
        FT_Face candidate = nullptr;
        if (FT_New_Face(library, fontPath.c_str(), i, &candidate) != 0)
            continue;
        if (chosen)
            FT_Done_Face(chosen);
        chosen = candidate;
        if (sameName(chosen->style_name, styleName) && sameName(chosen->family_name, familyName))
            break;
    }
    if (!chosen) {
        reportDiagnostic("TWTypeEngine couldn't initialize font " + fontPath + "\n");
        return;
    }
    face = chosen;
    faceReady = true;
}

void TWTypeEngine::releaseFace()
{
    if (faceReady && face)
        FT_Done_Face(face);
    face = nullptr;
    faceReady = false;
}

bool TWTypeEngine::setCharSize()
{
    // At the default size of 50 this is 3200 in 26.6 units.
    const float height = size * 64.0f;
    // Sizes FreeType cannot scale to (negative, not a number, absurdly large) draw nothing.
    if (!(height >= 1.0f && height < 1.0e7f))
        return false;
    // A width of 0 takes the height, and a vertical resolution of 0 takes the horizontal 100 dpi.
    return FT_Set_Char_Size(face, 0, FT_F26Dot6(height), 100, 0) == 0;
}

std::pair<float, float> TWTypeEngine::measureText(const std::u32string& text)
{
    // Empty text returns before anything is loaded.
    if (text.empty())
        return {0.0f, 0.0f};
    ensureLoaded();
    if (!faceReady || !setCharSize())
        return {0.0f, 0.0f};
    // Measure upright and unshifted, whatever the last drawing left set.
    FT_Set_Transform(face, nullptr, nullptr);

    float top = 0.0f;
    float bottom = 0.0f;
    float sum = 0.0f;
    bool loaded = false;
    FT_Pos lastAdvance = 0, lastBearingX = 0, lastWidth = 0;
    for (char32_t cp : text) {
        // A glyph that fails to load adds neither advance nor extent.
        if (loadChar(face, cp, FT_LOAD_NO_BITMAP) != 0)
            continue;
        const FT_GlyphSlot slot = face->glyph;
        const FT_Glyph_Metrics& m = slot->metrics;
        sum += slot->advance.x / 64.0;
        // top and bottom start at 0, so the baseline always lies within the height. A glyph with
        // bearingY 640 and height 896 gives top 10, bottom -4 and a height of 14.
        top = std::max(top, float(m.horiBearingY / 64.0));
        bottom = std::min(bottom, float((m.horiBearingY - m.height) / 64.0));
        lastAdvance = slot->advance.x;
        lastBearingX = m.horiBearingX;
        lastWidth = m.width;
        loaded = true;
    }
    if (!loaded)
        return {0.0f, 0.0f};
    // The last glyph's right side bearing is not part of the text's width.
    const float width = float(sum - (lastAdvance - lastBearingX - lastWidth) / 64.0);
    return {width, top - bottom};
}

std::vector<std::string> TWTypeEngine::wrapText(const std::string& text, float maxWidth, std::vector<float>* lineWidths)
{
    // Lines are re-encoded from these code points, so malformed input comes back with U+FFFD in
    // it.
    const std::u32string t = utf8ToCodePoints(text);
    const size_t n = t.size();
    if (n > 0)
        ensureLoaded();

    // measureText of any piece t[a, b), from each code point's metrics loaded once: the sum of
    // the advances of the glyphs that load, less the last one's right side bearing. Measuring
    // each piece anew cost the square of a line's length, and every glyph loaded again.
    struct Metrics {
        bool loaded = false;
        FT_Pos advance = 0, rightBearing = 0;
    };
    std::vector<int64_t> advances(n + 1, 0);     // advances[i]: of the glyphs before i, in 1/64 px
    std::vector<int64_t> lastLoaded(n + 1, -1);  // the last glyph before i that loads, -1: none
    std::vector<FT_Pos> rightBearing(n, 0);
    // When the face is missing or the size is refused, the arrays stay zero, every width is 0, and
    // text splits only at line breaks.
    if (n > 0 && faceReady && setCharSize()) {
        FT_Set_Transform(face, nullptr, nullptr);
        // Caches per code point, so a repeated character is loaded once per call.
        std::unordered_map<char32_t, Metrics> known;
        for (size_t i = 0; i < n; ++i) {
            auto found = known.find(t[i]);
            if (found == known.end()) {
                Metrics m;
                if (loadChar(face, t[i], FT_LOAD_NO_BITMAP) == 0) {
                    const FT_GlyphSlot slot = face->glyph;
                    m.loaded = true;
                    m.advance = slot->advance.x;
                    m.rightBearing = slot->advance.x - slot->metrics.horiBearingX - slot->metrics.width;
                }
                found = known.emplace(t[i], m).first;
            }
            const Metrics& m = found->second;
            advances[i + 1] = advances[i] + (m.loaded ? int64_t(m.advance) : 0);
            lastLoaded[i + 1] = m.loaded ? int64_t(i) : lastLoaded[i];
            rightBearing[i] = m.rightBearing;
        }
    }
    // Returns 0 when no glyph in the piece loads. Glyphs of 10 px and 10 px with a last right
    // bearing of 1 px give 19.
    const auto widthOf = [&](size_t a, size_t b) -> float {
        if (lastLoaded[b] < int64_t(a))
            return 0.0f;
        const float sum = float(double(advances[b] - advances[a]) / 64.0);
        return float(sum - double(rightBearing[size_t(lastLoaded[b])]) / 64.0);
    };

    std::vector<std::string> lines;
    auto addLine = [&](size_t from, size_t to, float width) {
        lines.push_back(codePointsToUtf8(t.substr(from, to - from)));
        if (lineWidths)
            lineWidths->push_back(width);
    };

    size_t lineStart = 0;
    size_t lastBreak = 0;
    float lastBreakWidth = 0.0f;
    size_t i = 0;
    // Running i up to n makes the end of the text act as a final break. Empty text yields one
    // empty line, and a trailing line break yields a trailing empty line.
    while (i <= n) {
        const bool newline = i < n && (t[i] == 10 || t[i] == 13);
        // Ordinary characters are passed over until the next break character or the end.
        if (i < n && !isBreak(t[i])) {
            ++i;
            continue;
        }
        // A CR followed by LF is consumed as one line break.
        const bool crlf = i + 1 < n && t[i] == 13 && t[i + 1] == 10;
        // The width of the line so far, with the break character itself excluded.
        const float w = widthOf(lineStart, i);
        // Only a break after lineStart can end the line early, so a single word wider than
        // maxWidth stays on its own line at its full width. For "aa bb" where only "aa" fits, the
        // line ends at the space and "bb" starts the next line.
        if (w > maxWidth && lastBreak > lineStart) {
            // Too wide: end the line at the last break that still fitted.
            addLine(lineStart, lastBreak - 1, lastBreakWidth);
            if (lastBreak == i && newline) {
                // That break sat right before this line break, which then ends the same line
                // (it must not end up inside the next one).
                const size_t next = crlf ? i + 2 : i + 1;
                lineStart = lastBreak = next;
                i = next;
            } else {
                lineStart = lastBreak;
                i = lastBreak + 1;
            }
        } else if (w <= maxWidth && i < n && !newline) {
            lastBreak = i + 1;
            lastBreakWidth = w;
            ++i;
        } else {
            // Reached at the end of the text, at a line break, or when the line is too wide and
            // has no earlier break.
            addLine(lineStart, i, w);
            const size_t next = crlf ? i + 2 : i + 1;
            lineStart = lastBreak = next;
            lastBreakWidth = w;
            i = next;
        }
    }
    return lines;
}

template <typename Sample>
void TWTypeEngine::drawGlyphs(Sample* data, int width, int height, int samplesPerPixel, const std::string& line,
                              float penX, float penY, bool antiAliasing, long long* translucentPixels)
{
    const std::u32string text = utf8ToCodePoints(line);
    ensureLoaded();
    // Nothing is drawn for a missing face, a null buffer, an empty picture or a refused size.
    if (!faceReady || !data || width < 1 || height < 1 || samplesPerPixel < 1 || !setCharSize())
        return;

    const float penX26 = penX * 64.0f;
    // FreeType's y axis points up, so penY, counted from the top, is flipped. Height 100 and penY
    // 80 give 20 px, that is 1280.
    const float penY26 = (float(height) - penY) * 64.0f;
    if (!penInRange(penX26) || !penInRange(penY26))
        return;
    FT_Vector pen{FT_Pos(penX26), FT_Pos(penY26)};

    const double angle = rotation * 0.017453292519943334;
    FT_Matrix matrix;
    // A 16.16 fixed-point rotation matrix; a rotation of 0 gives 65536 on the diagonal and 0
    // elsewhere.
    matrix.xx = matrix.yy = FT_Fixed(std::cos(angle) * 65536.0);
    matrix.xy = FT_Fixed(std::sin(angle) * -65536.0);
    matrix.yx = FT_Fixed(std::sin(angle) * 65536.0);

    constexpr double maxSample = sizeof(Sample) == 1 ? 255.0 : 65535.0;
    // At most three colour samples are painted; a fourth sample is read as alpha.
    const int paint = std::min(samplesPerPixel, 3);
    const size_t pixels = size_t(width) * size_t(height);
    // Whether any pixel is short of full alpha; counted once for a caller drawing many lines. A
    // caller that keeps no count needs only the first such pixel.
    long long below = 0;
    long long& count = translucentPixels ? *translucentPixels : below;
    // Recounts when the caller keeps no count or passes a negative one.
    if (samplesPerPixel > 3 && (!translucentPixels || count < 0)) {
        count = 0;
        for (size_t p = 0; p < pixels && (translucentPixels || count == 0); ++p)
            count += data[p * samplesPerPixel + 3] < Sample(maxSample);
    }
    // Once any pixel is below full alpha, every glyph pixel is blended through blendNormal;
    // otherwise the colour samples are mixed directly and alpha is left untouched.
    const bool translucent = samplesPerPixel > 3 && count > 0;
    const double channel[3] = {color.r, color.g, color.b};
    // Upright glyphs move right only: one that starts past the picture's right edge ends the
    // line, and one wholly left of it is loaded for its advance alone.
    const bool upright = rotation == 0.0;
    // The face's bounding box scaled to the current size and widened by 128 units, that is 2 px,
    // on each side.
    const FT_Pos glyphLeft = FT_MulFix(face->bbox.xMin, face->size->metrics.x_scale) - 128;
    const FT_Pos glyphRight = FT_MulFix(face->bbox.xMax, face->size->metrics.x_scale) + 128;

    // A rendered glyph's coverage painted or blended into the picture.
    const auto drawCoverage = [&](const FT_GlyphSlot slot) {
        const Coverage coverage(library, slot->bitmap);
        if (!coverage.ok())
            return;
        for (int r = 0; r < coverage.rows(); ++r) {
            // The pen is passed as the transform delta with y measured up from the bottom row, so
            // bitmap_top counts from the bottom. Height 100 and bitmap_top 30 put the first row at
            // y 70.
            const int64_t y = int64_t(height) - slot->bitmap_top + r;
            if (y < 0 || y >= height)
                continue;
            const uint8_t* row = coverage.row(r);
            for (int c = 0; c < coverage.width(); ++c) {
                const int64_t x = int64_t(slot->bitmap_left) + c;
                if (x < 0 || x >= width)
                    continue;
                float cover = float(coverage.value(row, c) / 255.0);
                if (!antiAliasing)
                    cover = cover > 0.5f ? 1.0f : 0.0f;
                const double a = cover * color.a;
                Sample* px = data + (size_t(y) * size_t(width) + size_t(x)) * size_t(samplesPerPixel);
                if (translucent) {
                    const bool wasBelow = px[3] < Sample(maxSample);
                    blendNormal(px, ColorRGBAd{color.r, color.g, color.b, a});
                    // Adjusts the count by the change in this pixel's alpha state, so it stays
                    // exact for later lines.
                    count += int(px[3] < Sample(maxSample)) - int(wasBelow);
                } else {
                    for (int k = 0; k < paint; ++k) {
                        // In 8 bits, a sample of 0 mixed at a = 0.5 with a channel of 1.0 gives
                        // 127.5, which truncates to 127.
                        const double v = px[k] * (1.0 - a) + channel[k] * a * maxSample;
                        px[k] = Sample(std::trunc(std::clamp(v, 0.0, maxSample)));
                    }
                }
            }
        }
    };

    for (char32_t cp : text) {
        // pen.x is in 26.6 units, so it is compared with the width times 64.
        if (upright && pen.x + glyphLeft > FT_Pos(width) * 64)
            break;
        const bool outside = upright && pen.x + glyphRight < 0;
        // Set for each glyph because the pen moves after every glyph.
        FT_Set_Transform(face, &matrix, &pen);
        // Glyphs that lie wholly left of the picture are loaded without rendering, only for their
        // advance.
        if (loadChar(face, cp, outside ? FT_LOAD_DEFAULT : FT_LOAD_RENDER) != 0)
            continue;
        const FT_GlyphSlot slot = face->glyph;
        if (!outside)
            drawCoverage(slot);
        // The advance is already rotated by the transform, so the pen follows the rotated
        // baseline.
        pen.x += slot->advance.x;
        pen.y += slot->advance.y;
        // Stops before the pen can pass the range that penInRange allows.
        if (std::abs(pen.x) >= FT_Pos(kMaxPen26_6) || std::abs(pen.y) >= FT_Pos(kMaxPen26_6))
            break;
    }
}

// Both wrappers instantiate the template with the matching sample type.
void TWTypeEngine::drawGlyphs8(uint8_t* data, int width, int height, int samplesPerPixel, const std::string& line,
                               float penX, float penY, bool antiAliasing, long long* translucentPixels)
{
    drawGlyphs(data, width, height, samplesPerPixel, line, penX, penY, antiAliasing, translucentPixels);
}

void TWTypeEngine::drawGlyphs16(uint16_t* data, int width, int height, int samplesPerPixel, const std::string& line,
                                float penX, float penY, bool antiAliasing, long long* translucentPixels)
{
    drawGlyphs(data, width, height, samplesPerPixel, line, penX, penY, antiAliasing, translucentPixels);
}

// ---- Font list ----------------------------------------------------------------------------

std::vector<std::string> listDirectory(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return names;
    struct stat info;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // stat follows links, so links to files are listed. "." and ".." are folders and are left
        // out.
        if (entryKind(joinPath(folder, name), &info) == EntryKind::File)
            names.push_back(name);
    }
    closedir(dir);
    return names;
}

std::vector<FontFileEntry> listFontFilesIn(const std::vector<std::string>& folders)
{
    std::vector<FontFileEntry> list;
    FT_Library library = nullptr;
    // Uses a library separate from any engine's and frees it before returning.
    if (FT_Init_FreeType(&library) != 0) {
        reportDiagnostic("COULDN'T INITIALIZE LIBRARY\n");
        return list;
    }
    // One visited set is shared by all roots, so overlapping roots are listed once.
    std::set<std::pair<dev_t, ino_t>> visited;
    for (const std::string& folder : folders)
        scanFolder(library, folder, visited, list);
    FT_Done_FreeType(library);
    // Compares family, style and path, so entries are fully ordered; exact duplicates remain.
    std::sort(list.begin(), list.end(), [](const FontFileEntry& a, const FontFileEntry& b) {
        return std::tie(a.familyName, a.styleName, a.path) < std::tie(b.familyName, b.styleName, b.path);
    });
    return list;
}

std::vector<FontFileEntry> listFontFiles()
{
    // The folders fontconfig is configured with (system folders first, then the user's),
    // without building fontconfig's own font cache.
    std::vector<std::string> folders;
    if (FcConfig* config = FcInitLoadConfig()) {
        if (FcStrList* dirs = FcConfigGetFontDirs(config)) {
            while (FcChar8* dir = FcStrListNext(dirs))
                folders.emplace_back(reinterpret_cast<const char*>(dir));
            FcStrListDone(dirs);
        }
        // Destroyed only after the folder strings have been copied out, because the strings
        // returned by the list come from this configuration.
        FcConfigDestroy(config);
    }
    return listFontFilesIn(folders);
}

void freeFontFaceList(std::vector<FontFileEntry>& list)
{
    // Swapping with an empty vector releases the storage as well as the entries.
    std::vector<FontFileEntry>().swap(list);
}

int64_t typeEngineGlyphLoads()
{
    return gGlyphLoads.load();
}
