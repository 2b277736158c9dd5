/*
 * Parses SVG text into an SvgImage of cubic paths in pixel space. A Parser walks a
 * QXmlStreamReader with a stack of Frames whose Attr holds the inherited transform and style. Each
 * element applies attributes, matching style-sheet rules and its style attribute, and PathBuilder
 * turns shapes into cubics placed in root space at once. Gradient paints wait until the file is
 * read, then finishViewport maps points, stroke widths and gradient transforms through the
 * viewport. Limits and a polled cancel check fail the parse with an empty image.
 */
#include "document/svgreader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <QByteArray>
#include <QXmlStreamReader>

namespace {

constexpr double kPi = 3.14159265358979323846;
// Cubic handle length of a quarter circle of radius 1.
constexpr double kKappa = 0.5522847493;
const char* const kSvgNamespace = "http://www.w3.org/2000/svg";
const char* const kXlinkNamespace = "http://www.w3.org/1999/xlink";

// Asks a parse's cancellation check once every kSvgCancelCheckEvery steps of work (tokens and
// characters of input, path commands, points, shapes), so a cancelled parse stops after a bounded
// stretch of work wherever it is. Once the check said stop, every later step says so too.
class CancelPoll {
public:
    // An absent or empty check is stored as null, so step never calls it. done_ counts the steps
    // since the last call.
    explicit CancelPoll(const SvgCancelled* check) : check_(check && *check ? check : nullptr) {}
    // Counts steps of work; true when the parse is to stop.
    bool step(std::size_t steps = 1)
    {
        // Once stopped, every later step reports true without asking again. With
        // kSvgCancelCheckEvery at N, one step(N) asks at once, while N single steps ask on the
        // last one.
        if (stopped_)
            return true;
        if (!check_)
            return false;
        done_ += steps;
        if (done_ < kSvgCancelCheckEvery)
            return false;
        done_ = 0;
        stopped_ = (*check_)();
        return stopped_;
    }
    bool stopped() const { return stopped_; }

private:
    const SvgCancelled* check_;
    std::size_t done_ = 0;
    bool stopped_ = false;
};

// ---------------------------------------------------------------------------------------------
// Affine transforms: x' = a·x + c·y + e, y' = b·x + d·y + f.

struct Mat {
    // Identity by default. (a, b) and (c, d) are the images of the unit x and y axes, and (e, f)
    // is the translation.
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// first, then second.
Mat then(const Mat& first, const Mat& second)
{
    // Applying the result equals applying first and then second. For example, first a translate
    // with e = 2 and second a scale with a = 3 give a = 3 and e = 6, so x maps to 3x + 6.
    Mat r;
    r.a = second.a * first.a + second.c * first.b;
    r.b = second.b * first.a + second.d * first.b;
    r.c = second.a * first.c + second.c * first.d;
    r.d = second.b * first.c + second.d * first.d;
    r.e = second.a * first.e + second.c * first.f + second.e;
    r.f = second.b * first.e + second.d * first.f + second.f;
    return r;
}

bool invert(const Mat& m, Mat& out)
{
    // A non-finite or near-zero determinant is refused, and out is left unchanged.
    const double det = m.a * m.d - m.b * m.c;
    if (!std::isfinite(det) || std::fabs(det) < 1e-30)
        return false;
    const double inv = 1.0 / det;
    out.a = m.d * inv;
    out.b = -m.b * inv;
    out.c = -m.c * inv;
    out.d = m.a * inv;
    out.e = (m.c * m.f - m.d * m.e) * inv;
    out.f = (m.b * m.e - m.a * m.f) * inv;
    return true;
}

void apply(const Mat& m, double x, double y, double& ox, double& oy)
{
    // Maps one point by the x' = a·x + c·y + e, y' = b·x + d·y + f rule.
    ox = m.a * x + m.c * y + m.e;
    oy = m.b * x + m.d * y + m.f;
}

double averageScale(const Mat& m)
{
    // The mean of the lengths of the matrix's two rows. For a uniform scale s with any rotation it
    // is s, so scale(2) gives 2; stroke widths are multiplied by it.
    const double sx = std::sqrt(m.a * m.a + m.c * m.c);
    const double sy = std::sqrt(m.b * m.b + m.d * m.d);
    return (sx + sy) * 0.5;
}

// ---------------------------------------------------------------------------------------------
// Text scanning. Numbers are read without the C library so that no locale can change them.

bool isSpace(char ch)
{
    // Form feed counts as blank here, unlike in the shape XML tokens.
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f';
}

bool isDigit(char ch)
{
    return ch >= '0' && ch <= '9';
}

void skipSpace(const char*& p, const char* end)
{
    while (p < end && isSpace(*p))
        ++p;
}

void skipSeparators(const char*& p, const char* end)
{
    // Commas count as blanks, so "1,2", "1 , 2" and "1,,2" all give two numbers.
    while (p < end && (isSpace(*p) || *p == ','))
        ++p;
}

// One number at p (no leading separators); false, p unchanged, when none is there or it is out
// of range.
bool scanNumber(const char*& p, const char* end, double& out)
{
    // Accepts digits with one optional point and an optional exponent: ".5" and "5." are numbers,
    // while "." and "e3" are not. An "e" without digits after it is left unread, so "2em" scans as
    // 2 with "em" remaining, which scanLength relies on. The sign is split off before from_chars
    // and applied after it.
    const char* s = p;
    bool negative = false;
    if (s < end && (*s == '+' || *s == '-')) {
        negative = *s == '-';
        ++s;
    }
    const char* start = s;
    bool digits = false;
    while (s < end && isDigit(*s)) {
        ++s;
        digits = true;
    }
    if (s < end && *s == '.') {
        ++s;
        while (s < end && isDigit(*s)) {
            ++s;
            digits = true;
        }
    }
    if (!digits)
        return false;
    if (s < end && (*s == 'e' || *s == 'E')) {
        const char* x = s + 1;
        if (x < end && (*x == '+' || *x == '-'))
            ++x;
        if (x < end && isDigit(*x)) {
            while (x < end && isDigit(*x))
                ++x;
            s = x;
        }
    }
    double value = 0.0;
    const std::from_chars_result r = std::from_chars(start, s, value, std::chars_format::general);
    // Overflow such as "1e999" fails here, and p is left where it was.
    if (r.ec != std::errc() || r.ptr != s || !std::isfinite(value))
        return false;
    out = negative ? -value : value;
    p = s;
    return true;
}

std::string trim(const std::string& text)
{
    // Trims only the blank characters isSpace accepts.
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && isSpace(text[b]))
        ++b;
    while (e > b && isSpace(text[e - 1]))
        --e;
    return text.substr(b, e - b);
}

std::string lower(std::string text)
{
    // ASCII-only lower-casing, so no locale can affect it.
    for (char& ch : text)
        if (ch >= 'A' && ch <= 'Z')
            ch = char(ch - 'A' + 'a');
    return text;
}

// The whole text must be one number (surrounding white space allowed).
bool parseNumberText(const std::string& text, double& out)
{
    const char* p = text.data();
    const char* end = p + text.size();
    skipSpace(p, end);
    double v = 0.0;
    if (!scanNumber(p, end, v))
        return false;
    skipSpace(p, end);
    if (p != end)
        return false;
    out = v;
    return true;
}

// A number or a percentage, as a fraction in 0..1 (opacities, stop offsets).
bool parseFraction(const std::string& text, double& out)
{
    // The result is clamped: "150%" gives 1, "-0.2" gives 0 and "50%" gives 0.5.
    const char* p = text.data();
    const char* end = p + text.size();
    skipSpace(p, end);
    double v = 0.0;
    if (!scanNumber(p, end, v))
        return false;
    if (p < end && *p == '%') {
        v /= 100.0;
        ++p;
    }
    skipSpace(p, end);
    if (p != end)
        return false;
    out = std::min(1.0, std::max(0.0, v));
    return true;
}

// The numbers of a list, up to the first text that is not one; stopped early when cancel says so.
std::vector<double> parseNumberList(const std::string& text, CancelPoll* cancel = nullptr)
{
    // Stops at the first token that is not a number and keeps those before it, so "1 2 x 3" gives
    // 1 and 2. Cancel is asked once per number; callers test cancel->stopped() to tell a cut-short
    // list apart.
    std::vector<double> values;
    const char* p = text.data();
    const char* end = p + text.size();
    while (!(cancel && cancel->step())) {
        skipSeparators(p, end);
        double v = 0.0;
        if (p >= end || !scanNumber(p, end, v))
            break;
        values.push_back(v);
    }
    return values;
}

// ---------------------------------------------------------------------------------------------
// Colours.

struct NamedColor {
    const char* name;
    uint32_t rgb;  // 0xRRGGBB
};

// clang-format off
const NamedColor kNamedColors[] = {
    {"aliceblue", 0xF0F8FF}, {"antiquewhite", 0xFAEBD7}, {"aqua", 0x00FFFF},
    {"aquamarine", 0x7FFFD4}, {"azure", 0xF0FFFF}, {"beige", 0xF5F5DC},
    {"bisque", 0xFFE4C4}, {"black", 0x000000}, {"blanchedalmond", 0xFFEBCD},
    {"blue", 0x0000FF}, {"blueviolet", 0x8A2BE2}, {"brown", 0xA52A2A},
    {"burlywood", 0xDEB887}, {"cadetblue", 0x5F9EA0}, {"chartreuse", 0x7FFF00},
    {"chocolate", 0xD2691E}, {"coral", 0xFF7F50}, {"cornflowerblue", 0x6495ED},
    {"cornsilk", 0xFFF8DC}, {"crimson", 0xDC143C}, {"cyan", 0x00FFFF},
    {"darkblue", 0x00008B}, {"darkcyan", 0x008B8B}, {"darkgoldenrod", 0xB8860B},
    {"darkgray", 0xA9A9A9}, {"darkgreen", 0x006400}, {"darkgrey", 0xA9A9A9},
    {"darkkhaki", 0xBDB76B}, {"darkmagenta", 0x8B008B}, {"darkolivegreen", 0x556B2F},
    {"darkorange", 0xFF8C00}, {"darkorchid", 0x9932CC}, {"darkred", 0x8B0000},
    {"darksalmon", 0xE9967A}, {"darkseagreen", 0x8FBC8F}, {"darkslateblue", 0x483D8B},
    {"darkslategray", 0x2F4F4F}, {"darkslategrey", 0x2F4F4F}, {"darkturquoise", 0x00CED1},
    {"darkviolet", 0x9400D3}, {"deeppink", 0xFF1493}, {"deepskyblue", 0x00BFFF},
    {"dimgray", 0x696969}, {"dimgrey", 0x696969}, {"dodgerblue", 0x1E90FF},
    {"firebrick", 0xB22222}, {"floralwhite", 0xFFFAF0}, {"forestgreen", 0x228B22},
    {"fuchsia", 0xFF00FF}, {"gainsboro", 0xDCDCDC}, {"ghostwhite", 0xF8F8FF},
    {"gold", 0xFFD700}, {"goldenrod", 0xDAA520}, {"gray", 0x808080},
    {"grey", 0x808080}, {"green", 0x008000}, {"greenyellow", 0xADFF2F},
    {"honeydew", 0xF0FFF0}, {"hotpink", 0xFF69B4}, {"indianred", 0xCD5C5C},
    {"indigo", 0x4B0082}, {"ivory", 0xFFFFF0}, {"khaki", 0xF0E68C},
    {"lavender", 0xE6E6FA}, {"lavenderblush", 0xFFF0F5}, {"lawngreen", 0x7CFC00},
    {"lemonchiffon", 0xFFFACD}, {"lightblue", 0xADD8E6}, {"lightcoral", 0xF08080},
    {"lightcyan", 0xE0FFFF}, {"lightgoldenrodyellow", 0xFAFAD2}, {"lightgray", 0xD3D3D3},
    {"lightgreen", 0x90EE90}, {"lightgrey", 0xD3D3D3}, {"lightpink", 0xFFB6C1},
    {"lightsalmon", 0xFFA07A}, {"lightseagreen", 0x20B2AA}, {"lightskyblue", 0x87CEFA},
    {"lightslategray", 0x778899}, {"lightslategrey", 0x778899}, {"lightsteelblue", 0xB0C4DE},
    {"lightyellow", 0xFFFFE0}, {"lime", 0x00FF00}, {"limegreen", 0x32CD32},
    {"linen", 0xFAF0E6}, {"magenta", 0xFF00FF}, {"maroon", 0x800000},
    {"mediumaquamarine", 0x66CDAA}, {"mediumblue", 0x0000CD}, {"mediumorchid", 0xBA55D3},
    {"mediumpurple", 0x9370DB}, {"mediumseagreen", 0x3CB371}, {"mediumslateblue", 0x7B68EE},
    {"mediumspringgreen", 0x00FA9A}, {"mediumturquoise", 0x48D1CC}, {"mediumvioletred", 0xC71585},
    {"midnightblue", 0x191970}, {"mintcream", 0xF5FFFA}, {"mistyrose", 0xFFE4E1},
    {"moccasin", 0xFFE4B5}, {"navajowhite", 0xFFDEAD}, {"navy", 0x000080},
    {"oldlace", 0xFDF5E6}, {"olive", 0x808000}, {"olivedrab", 0x6B8E23},
    {"orange", 0xFFA500}, {"orangered", 0xFF4500}, {"orchid", 0xDA70D6},
    {"palegoldenrod", 0xEEE8AA}, {"palegreen", 0x98FB98}, {"paleturquoise", 0xAFEEEE},
    {"palevioletred", 0xDB7093}, {"papayawhip", 0xFFEFD5}, {"peachpuff", 0xFFDAB9},
    {"peru", 0xCD853F}, {"pink", 0xFFC0CB}, {"plum", 0xDDA0DD},
    {"powderblue", 0xB0E0E6}, {"purple", 0x800080}, {"rebeccapurple", 0x663399},
    {"red", 0xFF0000}, {"rosybrown", 0xBC8F8F}, {"royalblue", 0x4169E1},
    {"saddlebrown", 0x8B4513}, {"salmon", 0xFA8072}, {"sandybrown", 0xF4A460},
    {"seagreen", 0x2E8B57}, {"seashell", 0xFFF5EE}, {"sienna", 0xA0522D},
    {"silver", 0xC0C0C0}, {"skyblue", 0x87CEEB}, {"slateblue", 0x6A5ACD},
    {"slategray", 0x708090}, {"slategrey", 0x708090}, {"snow", 0xFFFAFA},
    {"springgreen", 0x00FF7F}, {"steelblue", 0x4682B4}, {"tan", 0xD2B48C},
    {"teal", 0x008080}, {"thistle", 0xD8BFD8}, {"tomato", 0xFF6347},
    {"turquoise", 0x40E0D0}, {"violet", 0xEE82EE}, {"wheat", 0xF5DEB3},
    {"white", 0xFFFFFF}, {"whitesmoke", 0xF5F5F5}, {"yellow", 0xFFFF00},
    {"yellowgreen", 0x9ACD32},
};
// clang-format on

int hexValue(char ch)
{
    // -1 marks a character that is not a hex digit.
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

uint32_t packRgb(int r, int g, int b)
{
    // Same byte order as SvgPaint colours, with the alpha byte left 0 for the caller to fill.
    return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16);
}

int channelFromNumber(double v, bool percent)
{
    // Percentages scale to 0..255 first, then the value is clamped and rounded: "50%" gives 127.5,
    // rounded to 128, and 300 gives 255.
    if (percent)
        v = v * 255.0 / 100.0;
    v = std::min(255.0, std::max(0.0, v));
    return int(std::lround(v));
}

// A colour value (no keywords none/currentColor) as r | g << 8 | b << 16 and an alpha 0..1.
bool parseColor(const std::string& raw, uint32_t& rgb, float& alpha)
{
    const std::string text = trim(raw);
    // Alpha is reset first, so every successful form without an alpha yields 1.
    alpha = 1.0f;
    if (text.empty())
        return false;
    if (text[0] == '#') {
        const std::string hex = text.substr(1);
        for (char ch : hex)
            if (hexValue(ch) < 0)
                return false;
        // Three digits each stand for a doubled digit: "a" gives 10 × 17 = 170, the same as "aa".
        if (hex.size() == 3) {
            const int r = hexValue(hex[0]) * 17;
            const int g = hexValue(hex[1]) * 17;
            const int b = hexValue(hex[2]) * 17;
            rgb = packRgb(r, g, b);
            return true;
        }
        if (hex.size() == 6) {
            const int r = hexValue(hex[0]) * 16 + hexValue(hex[1]);
            const int g = hexValue(hex[2]) * 16 + hexValue(hex[3]);
            const int b = hexValue(hex[4]) * 16 + hexValue(hex[5]);
            rgb = packRgb(r, g, b);
            return true;
        }
        return false;
    }
    const std::string low = lower(text);
    const bool isRgba = low.compare(0, 5, "rgba(") == 0;
    if (isRgba || low.compare(0, 4, "rgb(") == 0) {
        // Nothing but blanks may follow the closing parenthesis.
        const std::size_t close = low.find(')');
        if (close == std::string::npos || trim(low.substr(close + 1)).size() != 0)
            return false;
        const char* p = low.data() + (isRgba ? 5 : 4);
        const char* end = low.data() + close;
        int channels[3] = {0, 0, 0};
        // Exactly three channels, each a number or a percentage. Both the "rgb(" and "rgba(" forms
        // accept an optional fourth value.
        for (int i = 0; i < 3; ++i) {
            skipSeparators(p, end);
            double v = 0.0;
            if (!scanNumber(p, end, v))
                return false;
            bool percent = false;
            if (p < end && *p == '%') {
                percent = true;
                ++p;
            }
            channels[i] = channelFromNumber(v, percent);
        }
        skipSeparators(p, end);
        // A fourth value is the alpha, as a number or a percentage, clamped to 0..1; anything
        // after it fails.
        if (p < end) {
            double a = 1.0;
            if (!scanNumber(p, end, a))
                return false;
            if (p < end && *p == '%') {
                a /= 100.0;
                ++p;
            }
            alpha = float(std::min(1.0, std::max(0.0, a)));
            skipSpace(p, end);
            if (p != end)
                return false;
        }
        rgb = packRgb(channels[0], channels[1], channels[2]);
        return true;
    }
    // By hash: a style sheet can ask for a colour millions of times.
    static const std::unordered_map<std::string, uint32_t> byName = [] {
        std::unordered_map<std::string, uint32_t> map;
        for (const NamedColor& named : kNamedColors)
            map.emplace(named.name, named.rgb);
        return map;
    }();
    const auto named = byName.find(low);
    if (named != byName.end()) {
        // The table holds 0xRRGGBB, so the bytes are swapped into r | g << 8 | b << 16.
        rgb = packRgb(int(named->second >> 16), int((named->second >> 8) & 0xFF), int(named->second & 0xFF));
        return true;
    }
    // "transparent" gives black at alpha 0.
    if (low == "transparent") {
        rgb = 0;
        alpha = 0.0f;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Style state.

enum PaintKind { PAINT_NONE, PAINT_COLOR, PAINT_URL, PAINT_CURRENT_COLOR };

// A parsed fill or stroke: none, a colour with alpha, currentColor (the inherited "color", taken
// when the shape is built), or a reference to a gradient id with an optional fallback.
struct PaintSpec {
    int kind = PAINT_NONE;
    uint32_t rgb = 0;
    float alpha = 1.0f;
    std::shared_ptr<const std::string> url;  // shared: every element copies its parent's paints
    bool hasFallback = false;
    int fallbackKind = PAINT_NONE;  // none, colour or currentColor
    uint32_t fallbackRgb = 0;
    float fallbackAlpha = 1.0f;
};

bool parsePaint(const std::string& raw, PaintSpec& out)
{
    const std::string text = trim(raw);
    const std::string low = lower(text);
    // Keywords match case-insensitively. A "none" or "currentColor" value replaces out completely,
    // fallback fields included.
    if (low == "none") {
        out = PaintSpec();
        out.kind = PAINT_NONE;
        return true;
    }
    if (low == "currentcolor") {
        out = PaintSpec();
        out.kind = PAINT_CURRENT_COLOR;
        return true;
    }
    if (low.compare(0, 4, "url(") == 0) {
        // The parenthesis is found in the original text, so the id keeps its case. Matching quotes
        // around the reference are removed.
        const std::size_t close = text.find(')');
        if (close == std::string::npos)
            return false;
        std::string ref = trim(text.substr(4, close - 4));
        if (ref.size() >= 2 && (ref.front() == '\'' || ref.front() == '"') && ref.back() == ref.front())
            ref = trim(ref.substr(1, ref.size() - 2));
        // Only local "#id" references are accepted. Anything else returns false with out
        // unchanged, so the inherited paint stays.
        if (ref.empty() || ref[0] != '#')
            return false;
        PaintSpec p;
        p.kind = PAINT_URL;
        p.url = std::make_shared<const std::string>(ref.substr(1));
        // Text after ")" is the fallback. An unreadable fallback is ignored, and the url paint
        // still succeeds without one.
        const std::string fallback = lower(trim(text.substr(close + 1)));
        if (!fallback.empty()) {
            if (fallback == "none") {
                p.hasFallback = true;
                p.fallbackKind = PAINT_NONE;
            } else if (fallback == "currentcolor") {
                p.hasFallback = true;
                p.fallbackKind = PAINT_CURRENT_COLOR;
            } else if (parseColor(fallback, p.fallbackRgb, p.fallbackAlpha)) {
                p.hasFallback = true;
                p.fallbackKind = PAINT_COLOR;
            }
        }
        out = p;
        return true;
    }
    PaintSpec p;
    // An unparseable colour returns false without touching out.
    if (!parseColor(text, p.rgb, p.alpha))
        return false;
    p.kind = PAINT_COLOR;
    out = p;
    return true;
}

// Style and transform state, copied from parent to child through Frame. ctm maps the element's
// local coordinates to the drawing's root space, before the viewport is applied.
struct Attr {
    Mat ctm;
    PaintSpec fill;
    PaintSpec stroke;
    double fillOpacity = 1.0;
    double strokeOpacity = 1.0;
    double strokeWidth = 1.0;
    double miterLimit = 4.0;
    int fillRule = SVG_FILLRULE_NONZERO;
    double opacity = 1.0;         // product over the element and its ancestors
    double elementOpacity = 1.0;  // the element's own, folded into opacity after its attributes
    bool visible = true;
    bool displayed = true;
    uint32_t color = 0;
    double fontSize = 16.0;
    // Stops only; reset on every element.
    uint32_t stopColor = 0;
    float stopColorAlpha = 1.0f;
    bool stopCurrentColor = false;
    double stopOpacity = 1.0;

    // The initial fill is opaque black: colour kind with rgb 0 and alpha 1. The stroke starts as
    // none.
    Attr() { fill.kind = PAINT_COLOR; }
};

// A declaration read once, when its text is read: applying it then costs no text work, however
// many elements a style-sheet rule reaches. Lengths keep their number and unit, as em and
// percentages depend on where they are applied.
enum StyleProperty {
    STYLE_NONE,  // nothing to apply: an unknown name, an empty or "inherit" value, a bad value
    STYLE_FILL,
    STYLE_STROKE,
    STYLE_FILL_OPACITY,
    STYLE_STROKE_OPACITY,
    STYLE_OPACITY,
    STYLE_STROKE_WIDTH,
    STYLE_MITER_LIMIT,
    STYLE_FILL_RULE,
    STYLE_DISPLAY_NONE,
    STYLE_VISIBILITY,
    STYLE_COLOR,
    STYLE_FONT_SIZE,
    STYLE_STOP_COLOR,
    STYLE_STOP_CURRENT_COLOR,
    STYLE_STOP_OPACITY,
};

enum LengthUnit { UNIT_PX, UNIT_PT, UNIT_PC, UNIT_MM, UNIT_CM, UNIT_IN, UNIT_EM, UNIT_EX, UNIT_PERCENT };

// One compiled declaration; only the fields its property uses mean anything.
struct StyleDeclaration {
    StyleProperty property = STYLE_NONE;
    PaintSpec paint;      // fill, stroke
    double number = 0.0;  // opacities, the miter limit, a length's number
    LengthUnit unit = UNIT_PX;
    int choice = 0;  // the fill rule; visibility (1 visible, 0 hidden)
    uint32_t rgb = 0;
    float alpha = 1.0f;
};

// A number and its unit, the whole text (surrounding white space allowed).
bool scanLength(const std::string& raw, double& value, LengthUnit& unit)
{
    // The unit is the non-blank text right after the number, lower-cased, and an empty unit means
    // pixels. "12PX" reads as 12 px. "12 px" fails, because the blank ends the unit and "px" is
    // left over.
    const char* p = raw.data();
    const char* end = p + raw.size();
    skipSpace(p, end);
    double v = 0.0;
    if (!scanNumber(p, end, v))
        return false;
    std::string name;
    while (p < end && !isSpace(*p))
        name.push_back(*p++);
    skipSpace(p, end);
    if (p != end)
        return false;
    name = lower(name);
    static const std::pair<const char*, LengthUnit> units[] = {
        {"", UNIT_PX},   {"px", UNIT_PX}, {"pt", UNIT_PT}, {"pc", UNIT_PC}, {"mm", UNIT_MM},
        {"cm", UNIT_CM}, {"in", UNIT_IN}, {"em", UNIT_EM}, {"ex", UNIT_EX}, {"%", UNIT_PERCENT}};
    for (const auto& u : units)
        if (name == u.first) {
            value = v;
            unit = u.second;
            return true;
        }
    return false;
}

StyleDeclaration compileDeclaration(const std::string& name, const std::string& value)
{
    StyleDeclaration d;
    const std::string v = trim(value);
    // An empty or "inherit" value compiles to STYLE_NONE, so applying it leaves the inherited
    // value in place.
    if (v.empty() || lower(v) == "inherit")
        return d;
    auto set = [&d](StyleProperty property) { d.property = property; };
    double number = 0.0;
    // A value that fails to parse also leaves STYLE_NONE.
    if (name == "fill" || name == "stroke") {
        if (parsePaint(v, d.paint))
            set(name == "fill" ? STYLE_FILL : STYLE_STROKE);
    } else if (name == "fill-opacity" || name == "stroke-opacity" || name == "opacity" || name == "stop-opacity") {
        if (parseFraction(v, number)) {
            d.number = number;
            set(name == "fill-opacity"     ? STYLE_FILL_OPACITY
                : name == "stroke-opacity" ? STYLE_STROKE_OPACITY
                : name == "opacity"        ? STYLE_OPACITY
                                           : STYLE_STOP_OPACITY);
        }
    } else if (name == "stroke-width" || name == "font-size") {
        if (scanLength(v, d.number, d.unit))
            set(name == "stroke-width" ? STYLE_STROKE_WIDTH : STYLE_FONT_SIZE);
    } else if (name == "stroke-miterlimit") {
        // Miter limits below 1 are rejected.
        if (parseNumberText(v, number) && number >= 1.0) {
            d.number = number;
            set(STYLE_MITER_LIMIT);
        }
    } else if (name == "fill-rule") {
        const std::string low = lower(v);
        if (low == "evenodd" || low == "nonzero") {
            d.choice = low == "evenodd" ? SVG_FILLRULE_EVENODD : SVG_FILLRULE_NONZERO;
            set(STYLE_FILL_RULE);
        }
    } else if (name == "display") {
        // Only "none" compiles. Nothing sets displayed back to true, so a child cannot show what
        // an ancestor hid with display none.
        if (lower(v) == "none")
            set(STYLE_DISPLAY_NONE);
    } else if (name == "visibility") {
        const std::string low = lower(v);
        if (low == "hidden" || low == "collapse" || low == "visible") {
            // "collapse" is treated like "hidden"; "visible" can undo an inherited hidden.
            d.choice = low == "visible" ? 1 : 0;
            set(STYLE_VISIBILITY);
        }
    } else if (name == "color") {
        if (parseColor(v, d.rgb, d.alpha))
            set(STYLE_COLOR);
    } else if (name == "stop-color") {
        if (lower(v) == "currentcolor")
            set(STYLE_STOP_CURRENT_COLOR);
        else if (parseColor(v, d.rgb, d.alpha))
            set(STYLE_STOP_COLOR);
    }
    return d;
}

// ---------------------------------------------------------------------------------------------
// Simple style sheets.

struct CssRule {
    // Specificity adds 1 for a tag, 10 for a class and 100 for an id; order is the rule's index in
    // the rule list and breaks ties.
    std::string tag;  // empty: any
    std::string cls;
    std::string id;
    int specificity = 0;
    int order = 0;
    // Shared by the selectors of one rule (a rule of many selectors holds one copy).
    std::shared_ptr<const std::vector<StyleDeclaration>> declarations;
};

std::vector<std::pair<std::string, std::string>> parseDeclarations(const std::string& text)
{
    // Splits at ";" and at the first ":" of each item. Names are lower-cased and values keep their
    // case. "!important" and all after it are cut off, with no extra weight given. Items without a
    // colon or with an empty name are dropped.
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t semi = text.find(';', pos);
        if (semi == std::string::npos)
            semi = text.size();
        const std::string item = text.substr(pos, semi - pos);
        pos = semi + 1;
        const std::size_t colon = item.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = lower(trim(item.substr(0, colon)));
        std::string value = trim(item.substr(colon + 1));
        const std::string lowValue = lower(value);
        const std::size_t important = lowValue.find("!important");
        if (important != std::string::npos)
            value = trim(value.substr(0, important));
        if (!name.empty())
            out.emplace_back(name, value);
    }
    return out;
}

bool isNameChar(char ch)
{
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || isDigit(ch) || ch == '-' || ch == '_';
}

// One compound selector of the forms tag, *, .class, #id, tag.class, tag#id; false otherwise.
bool parseSelector(const std::string& text, CssRule& rule)
{
    // "rect.a#b" gives tag rect, class a and id b, with specificity 111. "g.a.b", descendant or
    // child combinators and attribute selectors fail, so that selector is ignored.
    const std::string s = trim(text);
    if (s.empty())
        return false;
    std::size_t i = 0;
    while (i < s.size() && (isNameChar(s[i]) || s[i] == '*'))
        ++i;
    rule.tag = s.substr(0, i);
    // "*" alone means any tag; a tag with "*" anywhere else, such as "a*", fails.
    if (rule.tag == "*")
        rule.tag.clear();
    else if (rule.tag.find('*') != std::string::npos)
        return false;
    int specificity = rule.tag.empty() ? 0 : 1;
    while (i < s.size()) {
        const char kind = s[i];
        if (kind != '.' && kind != '#')
            return false;
        std::size_t j = i + 1;
        while (j < s.size() && isNameChar(s[j]))
            ++j;
        if (j == i + 1)
            return false;
        const std::string name = s.substr(i + 1, j - i - 1);
        if (kind == '.') {
            if (!rule.cls.empty())
                return false;
            rule.cls = name;
            specificity += 10;
        } else {
            if (!rule.id.empty())
                return false;
            rule.id = name;
            specificity += 100;
        }
        i = j;
    }
    rule.specificity = specificity;
    return true;
}

// Reads the rules of a style sheet into rules. The reader only moves forward through the text:
// each character is looked at and copied a bounded number of times (scanned counts them), however
// many rules and at-rules the sheet holds.
void parseStyleSheet(const std::string& sheet, std::vector<CssRule>& rules, std::size_t& scanned)
{
    // Comments out, in one pass.
    std::string text;
    text.reserve(sheet.size());
    scanned += sheet.size();
    for (std::size_t c = 0; c < sheet.size();) {
        if (sheet.compare(c, 2, "/*") == 0) {
            const std::size_t e = sheet.find("*/", c + 2);
            // An unterminated comment ends the sheet there.
            if (e == std::string::npos)
                break;
            c = e + 2;
        } else {
            text += sheet[c++];
        }
    }
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t first = pos;
        while (first < text.size() && isSpace(text[first]))
            ++first;
        scanned += first - pos;
        if (first < text.size() && text[first] == '@') {
            // A statement at-rule (@import and the like) ends at its ";", unless a block opens
            // first: looked for only as far as whichever comes first.
            const std::size_t stop = text.find_first_of(";{", first);
            scanned += (stop == std::string::npos ? text.size() : stop + 1) - first;
            if (stop == std::string::npos)
                break;
            if (text[stop] == ';') {
                pos = stop + 1;
                continue;
            }
        }
        // With no "{" left, the rest of the text is dropped.
        const std::size_t open = text.find('{', first);
        if (open == std::string::npos)
            break;
        const std::string prelude = trim(text.substr(first, open - first));
        // The prelude's characters are counted twice, once for the search and once for the copy;
        // the block below is counted the same way.
        scanned += 2 * (open - first);
        // The block, nested blocks included.
        int depth = 1;
        std::size_t close = open + 1;
        // Counting braces skips nested blocks, such as those inside @media, as a whole. An
        // unclosed block runs to the end of the text.
        while (close < text.size() && depth > 0) {
            if (text[close] == '{')
                ++depth;
            else if (text[close] == '}')
                --depth;
            ++close;
        }
        // The closing brace is left out when one was found.
        const std::string body = text.substr(open + 1, (depth == 0 ? close - 1 : close) - open - 1);
        scanned += 2 * (close - open);
        pos = close;
        if (!prelude.empty() && prelude[0] == '@')
            continue;  // media queries, fonts: not for us
        // Declarations are compiled once per rule, and only those that apply something are kept.
        std::vector<StyleDeclaration> compiled;
        for (const auto& d : parseDeclarations(body)) {
            StyleDeclaration c = compileDeclaration(d.first, d.second);
            if (c.property != STYLE_NONE)
                compiled.push_back(std::move(c));
        }
        const auto declarations = std::make_shared<const std::vector<StyleDeclaration>>(std::move(compiled));
        // A selector repeated within one rule adds nothing: the copies share declarations and order.
        std::set<std::string> seen;
        std::size_t start = 0;
        // Splits the selector list at commas. A selector that fails to parse is dropped alone, and
        // the rest still apply. The "<=" lets the piece after the last comma be tried.
        while (start <= prelude.size()) {
            std::size_t comma = prelude.find(',', start);
            if (comma == std::string::npos)
                comma = prelude.size();
            CssRule rule;
            if (parseSelector(prelude.substr(start, comma - start), rule) &&
                seen.insert(rule.tag + '\n' + rule.cls + '\n' + rule.id).second) {
                // order equals the rule's index in rules, which is also the position CssIndex
                // files it under.
                rule.order = int(rules.size());
                rule.declarations = declarations;
                rules.push_back(rule);
            }
            start = comma + 1;
        }
    }
}

// Rules by the most selective part of their selector (positions in the rule list), so an element
// looks only at rules that can match it. The tags and classes of the rules are numbered, so that
// testing a rule against an element compares numbers, never names (a sheet of long names with a
// common beginning would make every test as long as the names).
struct CssIndex {
    static constexpr int kAnyName = -1;      // a rule without the part
    static constexpr int kUnknownName = -2;  // an element's name no rule has

    std::unordered_map<std::string, std::vector<std::size_t>> byId;     // rules with an id
    std::unordered_map<std::string, std::vector<std::size_t>> byClass;  // a class, no id
    std::unordered_map<std::string, std::vector<std::size_t>> byTag;    // neither; "" for *
    std::unordered_map<std::string, int> names;                         // tags and classes
    std::vector<std::pair<int, int>> tagAndClass;                       // per indexed rule
    std::size_t indexed = 0;                                            // rules before this position are in the maps

    // Adds the rules appended since the last call: each style element costs what it adds.
    void addNew(const std::vector<CssRule>& rules)
    {
        // Each rule is filed under one key, the most selective part it has: id, else class, else
        // tag. tagAndClass gets one entry per rule, so entries line up with rule positions.
        for (; indexed < rules.size(); ++indexed) {
            const CssRule& rule = rules[indexed];
            tagAndClass.emplace_back(number(rule.tag), number(rule.cls));
            if (!rule.id.empty())
                byId[rule.id].push_back(indexed);
            else if (!rule.cls.empty())
                byClass[rule.cls].push_back(indexed);
            else
                byTag[rule.tag].push_back(indexed);
        }
    }

    // An element's tag or class: its number, or kUnknownName.
    int find(const std::string& name) const
    {
        // Names no rule uses give kUnknownName, which never equals a rule's number.
        const auto found = names.find(name);
        return found == names.end() ? kUnknownName : found->second;
    }

private:
    int number(const std::string& name)
    {
        if (name.empty())
            return kAnyName;
        // A new name gets the next number; emplace leaves the number of a name already present
        // unchanged.
        return names.emplace(name, int(names.size())).first->second;
    }
};

// ---------------------------------------------------------------------------------------------
// Gradients as written, before href inheritance.

struct OptLength {
    // A gradient coordinate as written. set is true only when the attribute parsed. A "%" value
    // keeps its percentage number, and any other unit is already in pixels.
    bool set = false;
    double value = 0.0;
    bool percent = false;
};

struct RawGradient {
    // A gradient element's own attributes. Fields it leaves unset are taken later from gradients
    // reached through href, then from defaults.
    std::string id;
    bool radial = false;
    std::string href;
    OptLength x1, y1, x2, y2, cx, cy, r, fx, fy;
    bool unitsSet = false;
    bool userSpace = false;
    bool transformSet = false;
    Mat transform;
    std::vector<SvgGradientStop> stops;
};

// A shape's reference to a gradient, resolved once the whole file is read.
struct PendingPaint {
    // What resolvePaints needs once the file is read: the shape's index and which paint, the
    // inherited colour for currentColor fallbacks, the fill or stroke opacity, the transform, and
    // the shape's local bounds for bounding-box units.
    std::size_t shape = 0;
    bool stroke = false;
    PaintSpec paint;
    uint32_t currentColor = 0;
    double paintOpacity = 1.0;
    Mat ctm;
    double bounds[4] = {0, 0, 0, 0};  // local x0, y0, x1, y1
};

// ---------------------------------------------------------------------------------------------
// Paths in local coordinates.

struct LocalPath {
    std::vector<Point2f> points;
    bool closed = false;
};

class PathBuilder {
public:
    // Accumulates sub-paths as a start point followed by cubic triples, the layout SvgPath
    // expects. Each point draws from pointBudget when one is set. An empty budget sets overflow
    // and drops the point.
    std::vector<LocalPath> paths;
    std::size_t* pointBudget = nullptr;  // points left for the whole file
    CancelPoll* cancel = nullptr;        // asked once a stretch of commands (null: never)
    bool overflow = false;

    bool empty() const { return pts_.empty(); }
    // The current sub-path's last and first points; with nothing open they read as 0.
    double lastX() const { return pts_.empty() ? 0.0 : double(pts_.back().x); }
    double lastY() const { return pts_.empty() ? 0.0 : double(pts_.back().y); }
    double startX() const { return pts_.empty() ? 0.0 : double(pts_.front().x); }
    double startY() const { return pts_.empty() ? 0.0 : double(pts_.front().y); }

    void moveTo(double x, double y)
    {
        // A move while a sub-path is open commits that sub-path as open.
        if (!pts_.empty())
            finish(false);
        push(x, y);
    }

    void lineTo(double x, double y)
    {
        // With nothing open, the line starts at its own end point and adds a zero-length segment.
        if (pts_.empty())
            push(x, y);
        const double px = lastX();
        const double py = lastY();
        const double dx = x - px;
        const double dy = y - py;
        // Lines are stored as cubics with controls at one and two thirds: (0,0) to (3,6) gets
        // controls (1,2) and (2,4).
        cubicTo(px + dx / 3.0, py + dy / 3.0, x - dx / 3.0, y - dy / 3.0, x, y);
    }

    void cubicTo(double x1, double y1, double x2, double y2, double x, double y)
    {
        // A cubic with nothing open starts from the origin.
        if (pts_.empty())
            push(0.0, 0.0);
        push(x1, y1);
        push(x2, y2);
        push(x, y);
    }

    // Commits the current sub-path; a closed one first returns to its start by a line.
    void finish(bool closed)
    {
        // Fewer than 4 points is a lone start point without a segment, and it is dropped.
        if (pts_.size() >= 4) {
            // The closing line is added even when the path already ends at its start, giving a
            // zero-length last segment.
            if (closed)
                lineTo(startX(), startY());
            LocalPath path;
            path.points.swap(pts_);
            path.closed = closed;
            paths.push_back(std::move(path));
        }
        pts_.clear();
    }

private:
    std::vector<Point2f> pts_;

    void push(double x, double y)
    {
        // While the budget is empty, no further point is stored. readShape then discards the shape
        // and fails the parse.
        if (pointBudget) {
            if (*pointBudget == 0) {
                overflow = true;
                return;
            }
            --*pointBudget;
        }
        pts_.push_back(Point2f{float(x), float(y)});
    }
};

double vectorAngle(double ux, double uy, double vx, double vy)
{
    // The signed angle from u to v in (−π, π], from their cross and dot products.
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
}

void arcTo(PathBuilder& b, double rx, double ry, double angleDeg, bool largeArc, bool sweep, double x2, double y2)
{
    // Turns an elliptical arc from the current point to (x2, y2) into at most four cubics. An arc
    // back to the current point draws nothing, and a zero radius becomes a straight line.
    const double x1 = b.lastX();
    const double y1 = b.lastY();
    if (x1 == x2 && y1 == y2)
        return;
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    if (rx == 0.0 || ry == 0.0) {
        b.lineTo(x2, y2);
        return;
    }
    const double phi = std::fmod(angleDeg, 360.0) * kPi / 180.0;
    const double cosPhi = std::cos(phi);
    const double sinPhi = std::sin(phi);
    // Moves the chord's midpoint to the origin and rotates by −phi, so the ellipse is axis-aligned
    // in (x1p, y1p).
    const double dx2 = (x1 - x2) / 2.0;
    const double dy2 = (y1 - y2) / 2.0;
    const double x1p = cosPhi * dx2 + sinPhi * dy2;
    const double y1p = -sinPhi * dx2 + cosPhi * dy2;
    const double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
    // lambda > 1 means the radii cannot span the chord, so both grow by sqrt(lambda) until the
    // ellipse just fits. For radius 1 over a horizontal chord of length 4, x1p = −2 and lambda =
    // 4, so the radii become 2, a half circle.
    if (lambda > 1.0) {
        const double s = std::sqrt(lambda);
        rx *= s;
        ry *= s;
    }
    const double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
    const double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
    // A non-positive radicand, as in the grown case up to rounding, puts the centre at the chord's
    // midpoint. The sign picks which of the two possible centres matches the large-arc and sweep
    // flags.
    double coef = (num <= 0.0 || den <= 0.0) ? 0.0 : std::sqrt(num / den);
    if (largeArc == sweep)
        coef = -coef;
    const double cxp = coef * rx * y1p / ry;
    const double cyp = -coef * ry * x1p / rx;
    const double cx = cosPhi * cxp - sinPhi * cyp + (x1 + x2) / 2.0;
    const double cy = sinPhi * cxp + cosPhi * cyp + (y1 + y2) / 2.0;
    const double ux = (x1p - cxp) / rx;
    const double uy = (y1p - cyp) / ry;
    const double vx = (-x1p - cxp) / rx;
    const double vy = (-y1p - cyp) / ry;
    // theta1 is the start angle and dtheta the angle swept on the ellipse's unit-circle form.
    // dtheta is made negative without sweep and positive with it, so a large arc can turn by up to
    // a full circle.
    const double theta1 = vectorAngle(1.0, 0.0, ux, uy);
    double dtheta = vectorAngle(ux, uy, vx, vy);
    if (!sweep && dtheta > 0.0)
        dtheta -= 2.0 * kPi;
    else if (sweep && dtheta < 0.0)
        dtheta += 2.0 * kPi;
    // Non-finite values, for example from extreme radii, fall back to a straight line.
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(theta1) || !std::isfinite(dtheta)) {
        b.lineTo(x2, y2);
        return;
    }
    // At most one cubic per quarter turn: 100 degrees takes 2 segments and 360 takes 4, while the
    // 1e-9 keeps exactly 90 degrees at one. k is the handle factor 4/3·tan(δ/4) for an arc of
    // angle δ, applied along the tangents.
    int segments = int(std::ceil(std::fabs(dtheta) / (kPi / 2.0) - 1e-9));
    segments = std::max(1, std::min(4, segments));
    const double delta = dtheta / segments;
    const double k = 4.0 / 3.0 * std::tan(delta / 4.0);
    auto point = [&](double t, double& px, double& py) {
        const double ct = std::cos(t);
        const double st = std::sin(t);
        px = cx + rx * ct * cosPhi - ry * st * sinPhi;
        py = cy + rx * ct * sinPhi + ry * st * cosPhi;
    };
    auto tangent = [&](double t, double& tx, double& ty) {
        const double ct = std::cos(t);
        const double st = std::sin(t);
        tx = -rx * st * cosPhi - ry * ct * sinPhi;
        ty = -rx * st * sinPhi + ry * ct * cosPhi;
    };
    for (int i = 0; i < segments; ++i) {
        const double t1 = theta1 + i * delta;
        const double t2 = t1 + delta;
        double p1x, p1y, p2x, p2y, d1x, d1y, d2x, d2y;
        point(t1, p1x, p1y);
        point(t2, p2x, p2y);
        tangent(t1, d1x, d1y);
        tangent(t2, d2x, d2y);
        // The last segment ends exactly on the target, so rounding leaves no gap before the next
        // command.
        if (i == segments - 1) {
            p2x = x2;
            p2y = y2;
        }
        b.cubicTo(p1x + k * d1x, p1y + k * d1y, p2x - k * d2x, p2y - k * d2y, p2x, p2y);
    }
}

bool scanFlag(const char*& p, const char* end, bool& flag)
{
    // Flags are single "0" or "1" characters that need no separator: "0110 10" reads large 0,
    // sweep 1, then x 10 and y 10.
    skipSeparators(p, end);
    if (p < end && (*p == '0' || *p == '1')) {
        flag = *p == '1';
        ++p;
        return true;
    }
    return false;
}

int argumentCount(char cmd)
{
    // Numbers per command. -1 marks an unknown letter, which ends the path data.
    switch (cmd) {
    case 'M':
    case 'm':
    case 'L':
    case 'l':
    case 'T':
    case 't': return 2;
    case 'H':
    case 'h':
    case 'V':
    case 'v': return 1;
    case 'C':
    case 'c': return 6;
    case 'S':
    case 's':
    case 'Q':
    case 'q': return 4;
    case 'A':
    case 'a': return 7;
    default: return -1;
    }
}

// Path data; drawing stops at the first error, keeping what came before it.
void parsePathData(const std::string& d, PathBuilder& b)
{
    const char* p = d.data();
    const char* end = p + d.size();
    char cmd = 0;
    double cx = 0.0, cy = 0.0;        // current point
    double ctrlX = 0.0, ctrlY = 0.0;  // last control point for S and T
    char previous = 0;
    // Each pass reads one command's arguments. A number where a letter could stand repeats the
    // last command, so "L 1 2 3 4" draws two lines. A cancel counts one step per pass and is
    // reported as overflow.
    while (!b.overflow) {
        if (b.cancel && b.cancel->step()) {
            b.overflow = true;
            break;
        }
        skipSeparators(p, end);
        if (p >= end)
            break;
        const char ch = *p;
        if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) {
            ++p;
            // Z commits the sub-path as closed and reopens at its start, so a following command
            // without M continues from there. A second Z in a row finds only that start point and
            // commits nothing.
            if (ch == 'Z' || ch == 'z') {
                if (!b.empty()) {
                    cx = b.startX();
                    cy = b.startY();
                    b.finish(true);
                    b.moveTo(cx, cy);
                }
                cmd = ch;
                previous = ch;
                ctrlX = cx;
                ctrlY = cy;
                continue;
            }
            if (argumentCount(ch) < 0)
                break;
            cmd = ch;
        } else if (cmd == 0 || cmd == 'Z' || cmd == 'z') {
            break;
        }
        double a[7] = {0, 0, 0, 0, 0, 0, 0};
        bool large = false, sweep = false;
        const int n = argumentCount(cmd);
        bool ok = true;
        // Arc arguments 3 and 4 are flags read by scanFlag; their slots in a stay 0.
        for (int i = 0; i < n && ok; ++i) {
            if ((cmd == 'A' || cmd == 'a') && (i == 3 || i == 4)) {
                ok = scanFlag(p, end, i == 3 ? large : sweep);
                continue;
            }
            skipSeparators(p, end);
            ok = scanNumber(p, end, a[i]);
        }
        if (!ok)
            break;
        const bool rel = cmd >= 'a' && cmd <= 'z';
        const double ox = rel ? cx : 0.0;
        const double oy = rel ? cy : 0.0;
        // Relative commands add the current point as an offset and are then handled by their
        // upper-case case.
        const char up = char(rel ? cmd - 'a' + 'A' : cmd);
        // S and T reflect the previous control point only after a curve of their own family;
        // otherwise their first control is the current point.
        const bool prevCubic = previous == 'C' || previous == 'c' || previous == 'S' || previous == 's';
        const bool prevQuad = previous == 'Q' || previous == 'q' || previous == 'T' || previous == 't';
        switch (up) {
        case 'M':
            cx = ox + a[0];
            cy = oy + a[1];
            b.moveTo(cx, cy);
            ctrlX = cx;
            ctrlY = cy;
            // Further pairs are lines.
            cmd = rel ? 'l' : 'L';
            break;
        case 'L':
            cx = ox + a[0];
            cy = oy + a[1];
            b.lineTo(cx, cy);
            ctrlX = cx;
            ctrlY = cy;
            break;
        case 'H':
            cx = ox + a[0];
            b.lineTo(cx, cy);
            ctrlX = cx;
            ctrlY = cy;
            break;
        case 'V':
            cy = oy + a[0];
            b.lineTo(cx, cy);
            ctrlX = cx;
            ctrlY = cy;
            break;
        case 'C': {
            const double x1 = ox + a[0], y1 = oy + a[1];
            const double x2 = ox + a[2], y2 = oy + a[3];
            cx = ox + a[4];
            cy = oy + a[5];
            // A cubic with nothing open starts at the offset point: the origin for "C", the
            // current point for "c".
            if (b.empty())
                b.moveTo(ox, oy);
            b.cubicTo(x1, y1, x2, y2, cx, cy);
            ctrlX = x2;
            ctrlY = y2;
            break;
        }
        case 'S': {
            // Reflection: at current point (10,0) after a control at (8,2), the first control is
            // (12,−2).
            const double x1 = prevCubic ? 2.0 * cx - ctrlX : cx;
            const double y1 = prevCubic ? 2.0 * cy - ctrlY : cy;
            const double x2 = ox + a[0], y2 = oy + a[1];
            if (b.empty())
                b.moveTo(cx, cy);
            cx = ox + a[2];
            cy = oy + a[3];
            b.cubicTo(x1, y1, x2, y2, cx, cy);
            ctrlX = x2;
            ctrlY = y2;
            break;
        }
        case 'Q': {
            const double qx = ox + a[0], qy = oy + a[1];
            const double x = ox + a[2], y = oy + a[3];
            if (b.empty())
                b.moveTo(cx, cy);
            // The quadratic with control q becomes a cubic whose controls lie two thirds of the
            // way from each end toward q.
            b.cubicTo(cx + 2.0 / 3.0 * (qx - cx), cy + 2.0 / 3.0 * (qy - cy), x + 2.0 / 3.0 * (qx - x),
                      y + 2.0 / 3.0 * (qy - y), x, y);
            cx = x;
            cy = y;
            ctrlX = qx;
            ctrlY = qy;
            break;
        }
        case 'T': {
            const double qx = prevQuad ? 2.0 * cx - ctrlX : cx;
            const double qy = prevQuad ? 2.0 * cy - ctrlY : cy;
            const double x = ox + a[0], y = oy + a[1];
            if (b.empty())
                b.moveTo(cx, cy);
            b.cubicTo(cx + 2.0 / 3.0 * (qx - cx), cy + 2.0 / 3.0 * (qy - cy), x + 2.0 / 3.0 * (qx - x),
                      y + 2.0 / 3.0 * (qy - y), x, y);
            cx = x;
            cy = y;
            ctrlX = qx;
            ctrlY = qy;
            break;
        }
        case 'A': {
            const double x = ox + a[5], y = oy + a[6];
            if (b.empty())
                b.moveTo(cx, cy);
            arcTo(b, a[0], a[1], a[2], large, sweep, x, y);
            cx = x;
            cy = y;
            ctrlX = cx;
            ctrlY = cy;
            break;
        }
        default: break;
        }
        // Records the command just drawn for the next S or T. After M the letter recorded is "M",
        // not the line command used for further pairs.
        previous = up == 'M' ? 'M' : cmd;
    }
    // Whatever was open when the data ended or failed is committed as open.
    b.finish(false);
}

// ---------------------------------------------------------------------------------------------
// The parser.

struct Frame {
    // One open element: its inherited Attr, whether shapes below it are drawn, the gradient it
    // defines for its stop children, and its switch and style state.
    Attr attr;
    bool draw = true;   // shapes in this subtree are drawn
    int gradient = -1;  // index of the gradient this element defines
    // A switch frame; switchTaken is set by its first child allowed to draw, so later siblings are
    // not drawn.
    bool isSwitch = false;
    bool switchTaken = false;
    bool isStyle = false;
};

class Parser {
public:
    // A non-positive or non-finite dpi falls back to 1. pointBudget_ is shared by every shape's
    // PathBuilder, so maxPoints bounds the whole file.
    Parser(float dpi, const SvgLimits& limits, const SvgCancelled* cancelled)
        : dpi_(dpi > 0.0f && std::isfinite(dpi) ? dpi : 1.0f), limits_(limits), pointBudget_(limits.maxPoints),
          cancel_(cancelled)
    {
    }

    bool run(const char* text, std::size_t length, SvgImage& image);
    std::size_t styleSheetCharacters() const { return styleScanned_; }
    bool cancelled() const { return cancel_.stopped(); }

private:
    float dpi_;
    SvgLimits limits_;
    // Points at run's output only while run executes.
    SvgImage* image_ = nullptr;
    std::vector<Frame> stack_;
    std::vector<RawGradient> gradients_;
    // Gradient references of shapes, resolved after the last element is read.
    std::vector<PendingPaint> pending_;
    std::vector<CssRule> rules_;
    CssIndex cssIndex_;
    std::size_t styleWork_ = 0;  // candidate rules looked at and declarations applied
    std::string styleText_;
    std::size_t styleScanned_ = 0;  // characters of style sheets read
    std::size_t pointBudget_;
    CancelPoll cancel_;
    // Set by any limit hit while reading an element; run stops after that element.
    bool overflow_ = false;

    bool seenSvg_ = false;
    std::size_t svgFrame_ = 0;  // stack index of the first svg element
    bool svgClosed_ = false;
    bool hasWidth_ = false, hasHeight_ = false;
    double width_ = 0.0, height_ = 0.0;
    bool hasViewBox_ = false;
    double viewBox_[4] = {0, 0, 0, 0};
    std::string aspect_;

    // Percentages resolve against the viewBox size, else the svg width and height, else 100.
    // During parsing these are whatever the first svg element set.
    double viewportWidth() const { return hasViewBox_ ? viewBox_[2] : (hasWidth_ ? width_ : 100.0); }
    double viewportHeight() const { return hasViewBox_ ? viewBox_[3] : (hasHeight_ ? height_ : 100.0); }

    // axis 0: x, 1: y, 2: other (percent of the normalised diagonal).
    bool parseLength(const std::string& raw, int axis, double fontSize, double& out, bool* percentOut = nullptr) const;
    bool resolveLength(double v, LengthUnit unit, int axis, double fontSize, double& out, bool* percentOut) const;
    double lengthAttr(const QXmlStreamAttributes& attrs, const char* name, int axis, double fontSize,
                      double fallback) const;

    void applyProperty(Attr& attr, const std::string& name, const std::string& value);
    void applyDeclaration(Attr& attr, const StyleDeclaration& d) const;
    bool parseTransform(const std::string& text, Mat& out) const;
    void readStyle(const QXmlStreamReader& reader, const std::string& tag, Attr& attr);

    void startElement(const QXmlStreamReader& reader);
    void readSvgSize(const QXmlStreamAttributes& attrs);
    void readShape(const std::string& tag, const QXmlStreamAttributes& attrs, const Attr& attr);
    void addShape(PathBuilder& builder, const Attr& attr, const std::string& id);
    void readGradient(const std::string& tag, const QXmlStreamAttributes& attrs, Frame& frame);
    void readStop(const Attr& attr, const QXmlStreamAttributes& attrs, RawGradient& gradient);

    // False when the gradients' stops the shapes hold together pass the limit, or when cancelled.
    bool resolvePaints();
    bool finishViewport();
};

std::string attrText(const QXmlStreamAttributes& attrs, const char* name)
{
    // Only attributes without a namespace count; a missing one reads as empty text.
    for (const QXmlStreamAttribute& a : attrs) {
        if (a.namespaceUri().isEmpty() && a.name() == QLatin1String(name))
            return a.value().toString().toStdString();
    }
    return std::string();
}

bool hasAttr(const QXmlStreamAttributes& attrs, const char* name)
{
    for (const QXmlStreamAttribute& a : attrs)
        if (a.namespaceUri().isEmpty() && a.name() == QLatin1String(name))
            return true;
    return false;
}

std::string hrefOf(const QXmlStreamAttributes& attrs)
{
    // Accepts href with no namespace or in the xlink namespace. Only local "#id" references count,
    // returned without the "#"; otherwise the result is empty.
    for (const QXmlStreamAttribute& a : attrs) {
        if (a.name() != QLatin1String("href"))
            continue;
        if (a.namespaceUri().isEmpty() || a.namespaceUri() == QLatin1String(kXlinkNamespace)) {
            std::string ref = trim(a.value().toString().toStdString());
            if (!ref.empty() && ref[0] == '#')
                return ref.substr(1);
        }
    }
    return std::string();
}

bool Parser::parseLength(const std::string& raw, int axis, double fontSize, double& out, bool* percentOut) const
{
    double v = 0.0;
    LengthUnit unit = UNIT_PX;
    return scanLength(raw, v, unit) && resolveLength(v, unit, axis, fontSize, out, percentOut);
}

bool Parser::resolveLength(double v, LengthUnit unit, int axis, double fontSize, double& out, bool* percentOut) const
{
    // Physical units convert at dpi_: at 96, 1in gives 96, 12pt gives 16 and 10mm about 37.8. em
    // uses the inherited font size and ex half of it. Axis 2 percentages use the viewport diagonal
    // over √2: for 300 × 400 that base is √125000 ≈ 353.6.
    const double dpi = double(dpi_);
    bool percent = false;
    switch (unit) {
    case UNIT_PX: break;
    case UNIT_PT: v *= dpi / 72.0; break;
    case UNIT_PC: v *= dpi / 6.0; break;
    case UNIT_MM: v *= dpi / 25.4; break;
    case UNIT_CM: v *= dpi / 2.54; break;
    case UNIT_IN: v *= dpi; break;
    case UNIT_EM: v *= fontSize; break;
    case UNIT_EX: v *= fontSize * 0.5; break;
    case UNIT_PERCENT: {
        percent = true;
        const double w = viewportWidth();
        const double h = viewportHeight();
        const double base = axis == 0 ? w : (axis == 1 ? h : std::sqrt((w * w + h * h) / 2.0));
        v = v / 100.0 * base;
        break;
    }
    }
    if (!std::isfinite(v))
        return false;
    out = v;
    if (percentOut)
        *percentOut = percent;
    return true;
}

double Parser::lengthAttr(const QXmlStreamAttributes& attrs, const char* name, int axis, double fontSize,
                          double fallback) const
{
    // A missing or unparseable attribute gives the fallback; readShape passes -1 to tell an absent
    // rx or ry apart.
    double v = fallback;
    if (hasAttr(attrs, name) && !parseLength(attrText(attrs, name), axis, fontSize, v))
        v = fallback;
    return v;
}

bool Parser::parseTransform(const std::string& text, Mat& out) const
{
    // Reads lists such as "translate(10) scale(2)". An unknown name, a wrong argument count or
    // stray text fails the whole attribute, and the caller then keeps the parent's transform.
    Mat m;
    const char* p = text.data();
    const char* end = p + text.size();
    while (true) {
        skipSeparators(p, end);
        if (p >= end)
            break;
        const char* nameStart = p;
        while (p < end && ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')))
            ++p;
        const std::string name(nameStart, p);
        skipSpace(p, end);
        if (name.empty() || p >= end || *p != '(')
            return false;
        ++p;
        double v[6] = {0, 0, 0, 0, 0, 0};
        int n = 0;
        while (true) {
            skipSeparators(p, end);
            if (p < end && *p == ')') {
                ++p;
                break;
            }
            if (n >= 6 || !scanNumber(p, end, v[n]))
                return false;
            ++n;
        }
        // Each new transform applies before those already read, so "translate(10) scale(2)" maps x
        // to 2x + 10.
        Mat t;
        if (name == "matrix" && n == 6) {
            t.a = v[0];
            t.b = v[1];
            t.c = v[2];
            t.d = v[3];
            t.e = v[4];
            t.f = v[5];
        } else if (name == "translate" && (n == 1 || n == 2)) {
            t.e = v[0];
            t.f = n == 2 ? v[1] : 0.0;
        } else if (name == "scale" && (n == 1 || n == 2)) {
            t.a = v[0];
            t.d = n == 2 ? v[1] : v[0];
        } else if (name == "rotate" && (n == 1 || n == 3)) {
            // rotate(a, cx, cy) moves (cx, cy) to the origin, rotates, then moves it back.
            const double r = std::fmod(v[0], 360.0) * kPi / 180.0;
            Mat rot;
            rot.a = std::cos(r);
            rot.b = std::sin(r);
            rot.c = -std::sin(r);
            rot.d = std::cos(r);
            if (n == 3) {
                Mat to, back;
                to.e = -v[1];
                to.f = -v[2];
                back.e = v[1];
                back.f = v[2];
                t = then(then(to, rot), back);
            } else {
                t = rot;
            }
        } else if (name == "skewX" && n == 1) {
            t.c = std::tan(v[0] * kPi / 180.0);
        } else if (name == "skewY" && n == 1) {
            t.b = std::tan(v[0] * kPi / 180.0);
        } else {
            return false;
        }
        // The list applies right to left.
        m = then(t, m);
    }
    out = m;
    return true;
}

void Parser::applyProperty(Attr& attr, const std::string& name, const std::string& value)
{
    // Presentation attributes and the style attribute compile each declaration on the spot;
    // style-sheet rules reuse declarations compiled once.
    applyDeclaration(attr, compileDeclaration(name, value));
}

void Parser::applyDeclaration(Attr& attr, const StyleDeclaration& d) const
{
    double number = 0.0;
    // Declarations replace values rather than combine them. Even opacity only sets elementOpacity,
    // which startElement multiplies into the inherited opacity after every source has been
    // applied, so the last source wins.
    switch (d.property) {
    case STYLE_NONE: break;
    case STYLE_FILL: attr.fill = d.paint; break;
    case STYLE_STROKE: attr.stroke = d.paint; break;
    case STYLE_FILL_OPACITY: attr.fillOpacity = d.number; break;
    case STYLE_STROKE_OPACITY: attr.strokeOpacity = d.number; break;
    case STYLE_OPACITY: attr.elementOpacity = d.number; break;
    case STYLE_STROKE_WIDTH:
        // stroke-width resolves now, against the font size in effect at this point; a negative
        // result is ignored.
        if (resolveLength(d.number, d.unit, 2, attr.fontSize, number, nullptr) && number >= 0.0)
            attr.strokeWidth = number;
        break;
    case STYLE_MITER_LIMIT: attr.miterLimit = d.number; break;
    case STYLE_FILL_RULE: attr.fillRule = d.choice; break;
    case STYLE_DISPLAY_NONE: attr.displayed = false; break;
    case STYLE_VISIBILITY: attr.visible = d.choice != 0; break;
    case STYLE_COLOR: attr.color = d.rgb; break;
    case STYLE_FONT_SIZE:
        // font-size in em resolves against the inherited size, so 2em under 16 gives 32; a size of
        // zero or less is ignored.
        if (resolveLength(d.number, d.unit, 2, attr.fontSize, number, nullptr) && number > 0.0)
            attr.fontSize = number;
        break;
    case STYLE_STOP_COLOR:
        attr.stopColor = d.rgb;
        attr.stopColorAlpha = d.alpha;
        attr.stopCurrentColor = false;
        break;
    case STYLE_STOP_CURRENT_COLOR: attr.stopCurrentColor = true; break;
    case STYLE_STOP_OPACITY: attr.stopOpacity = d.number; break;
    }
}

// The attributes read as style. All others, such as geometry and transforms, are left to the
// element's own readers.
bool isStyleName(const std::string& name)
{
    // clang-format off
    static const char* const names[] = {
        "style", "class", "id", "fill", "stroke", "fill-opacity", "stroke-opacity", "opacity",
        "stroke-width", "stroke-miterlimit", "fill-rule", "display", "visibility", "color",
        "font-size", "stop-color", "stop-opacity"};
    // clang-format on
    for (const char* n : names)
        if (name == n)
            return true;
    return false;
}

// Presentation attributes, then matching style-sheet rules, then the style attribute.
void Parser::readStyle(const QXmlStreamReader& reader, const std::string& tag, Attr& attr)
{
    const QXmlStreamAttributes attrs = reader.attributes();
    std::string style;
    std::string classes;
    std::string id;
    for (const QXmlStreamAttribute& a : attrs) {
        // Namespaced attributes are skipped. Presentation attributes apply in file order as they
        // are met; style, class and id are kept for later.
        if (!a.namespaceUri().isEmpty())
            continue;
        const std::string name = a.name().toString().toStdString();
        // Geometry (path data can be megabytes) is read by the shape itself.
        if (!isStyleName(name))
            continue;
        const std::string value = a.value().toString().toStdString();
        if (name == "style")
            style = value;
        else if (name == "class")
            classes = value;
        else if (name == "id")
            id = value;
        else
            applyProperty(attr, name, value);
    }
    // Rule matching runs only once some style sheet has produced rules.
    if (!rules_.empty()) {
        std::vector<std::string> classList;
        // Splits the class attribute at blanks and removes duplicates, so a class listed twice
        // does not apply its rules twice.
        std::size_t pos = 0;
        while (pos < classes.size()) {
            while (pos < classes.size() && isSpace(classes[pos]))
                ++pos;
            std::size_t e = pos;
            while (e < classes.size() && !isSpace(classes[e]))
                ++e;
            if (e > pos)
                classList.push_back(classes.substr(pos, e - pos));
            pos = e;
        }
        std::sort(classList.begin(), classList.end());
        classList.erase(std::unique(classList.begin(), classList.end()), classList.end());
        styleWork_ += classList.size();
        // The key a rule is found under is the element's own (its id, a class, its tag), so only
        // the other parts are tested, by number.
        const int tagName = cssIndex_.find(tag);
        // Classes that no rule names are dropped. The sorted numbers let the test below use binary
        // search.
        std::vector<int> classNames;
        for (const std::string& cls : classList) {
            const int name = cssIndex_.find(cls);
            if (name != CssIndex::kUnknownName)
                classNames.push_back(name);
        }
        std::sort(classNames.begin(), classNames.end());
        std::vector<const CssRule*> matched;
        auto consider = [&](const std::unordered_map<std::string, std::vector<std::size_t>>& map,
                            const std::string& key) {
            const auto found = map.find(key);
            if (found == map.end())
                return;
            styleWork_ += found->second.size();
            for (const std::size_t at : found->second) {
                const std::pair<int, int> names = cssIndex_.tagAndClass[at];
                // A rule matches when each of its tag and class is absent or present on the
                // element. The part the rule is filed under already matched through the lookup
                // key.
                if (names.first != CssIndex::kAnyName && names.first != tagName)
                    continue;
                if (names.second != CssIndex::kAnyName &&
                    !std::binary_search(classNames.begin(), classNames.end(), names.second))
                    continue;
                matched.push_back(&rules_[at]);
            }
        };
        // Each rule sits under one key and the class list has no duplicates, so a rule is
        // considered at most once.
        if (!id.empty())
            consider(cssIndex_.byId, id);
        for (const std::string& cls : classList)
            consider(cssIndex_.byClass, cls);
        // Rules filed under this tag, then under "" for "*" rules.
        consider(cssIndex_.byTag, tag);
        if (!tag.empty())
            consider(cssIndex_.byTag, std::string());
        // Specificity first, then sheet order, so applying in sequence lets the more specific and
        // the later rule win.
        std::sort(matched.begin(), matched.end(), [](const CssRule* x, const CssRule* y) {
            return x->specificity != y->specificity ? x->specificity < y->specificity : x->order < y->order;
        });
        // styleWork_ adds up over the whole file: classes, candidate rules and applied
        // declarations all count.
        for (const CssRule* rule : matched)
            styleWork_ += rule->declarations->size();
        // Many rules over many shapes: refused before the work, like too many points.
        if (styleWork_ > limits_.maxStyleWork) {
            overflow_ = true;
            return;
        }
        for (const CssRule* rule : matched)
            for (const StyleDeclaration& d : *rule->declarations)
                applyDeclaration(attr, d);
    }
    // The style attribute comes last, so it overrides rules and presentation attributes.
    if (!style.empty())
        for (const auto& d : parseDeclarations(style))
            applyProperty(attr, d.first, d.second);
}

void Parser::readSvgSize(const QXmlStreamAttributes& attrs)
{
    seenSvg_ = true;
    // A viewBox needs four numbers with positive width and height; otherwise it is ignored.
    const std::vector<double> vb = parseNumberList(attrText(attrs, "viewBox"));
    if (vb.size() == 4 && vb[2] > 0.0 && vb[3] > 0.0) {
        hasViewBox_ = true;
        std::copy(vb.begin(), vb.end(), viewBox_);
    }
    // Kept as written; finishViewport looks for its keywords as case-sensitive substrings.
    aspect_ = trim(attrText(attrs, "preserveAspectRatio"));
    // Percentages of an unknown viewport count as absent.
    for (int axis = 0; axis < 2; ++axis) {
        const char* name = axis == 0 ? "width" : "height";
        if (!hasAttr(attrs, name))
            continue;
        double v = 0.0;
        bool percent = false;
        // Sizes resolve with a 16 px font size, and a "100%" width or height is ignored.
        if (parseLength(attrText(attrs, name), axis, 16.0, v, &percent) && !percent) {
            (axis == 0 ? width_ : height_) = v;
            (axis == 0 ? hasWidth_ : hasHeight_) = true;
        }
    }
}

void Parser::startElement(const QXmlStreamReader& reader)
{
    // Every element, drawn or not, pushes one frame, so each end element pops its own.
    const Frame& parent = stack_.back();
    Frame frame;
    // Copies the parent's state, then resets what does not inherit: the stop properties and the
    // element's own opacity.
    frame.attr = parent.attr;
    frame.draw = parent.draw;
    frame.attr.stopColor = 0;
    frame.attr.stopColorAlpha = 1.0f;
    frame.attr.stopCurrentColor = false;
    frame.attr.stopOpacity = 1.0;
    frame.attr.elementOpacity = 1.0;

    const std::string ns = reader.namespaceUri().toString().toStdString();
    const std::string tag = reader.name().toString().toStdString();
    const QXmlStreamAttributes attrs = reader.attributes();
    const bool svgElement = ns.empty() || ns == kSvgNamespace;

    const bool isGroup = tag == "g" || tag == "a" || tag == "svg" || tag == "switch";
    const bool isShape = tag == "path" || tag == "rect" || tag == "circle" || tag == "ellipse" || tag == "line" ||
                         tag == "polyline" || tag == "polygon";

    // Elements outside the SVG namespace are not styled or read, and nothing below them is drawn.
    if (!svgElement) {
        frame.draw = false;
        stack_.push_back(frame);
        return;
    }

    // A switch draws its first child that does not ask for extensions.
    if (stack_.size() > 1 && stack_.back().isSwitch) {
        Frame& sw = stack_.back();
        const bool rejected = hasAttr(attrs, "requiredExtensions") || hasAttr(attrs, "requiredFeatures");
        if (sw.switchTaken || rejected)
            frame.draw = false;
        else
            sw.switchTaken = true;
    }

    // Only the first svg element sets the viewport. Its stack index lets run notice when it
    // closes.
    if (tag == "svg" && !seenSvg_) {
        readSvgSize(attrs);
        svgFrame_ = stack_.size();
    }

    if (isGroup || isShape || tag == "linearGradient" || tag == "radialGradient" || tag == "stop") {
        readStyle(reader, tag, frame.attr);
        // Opacity multiplies down the tree: 0.5 inside a group at 0.5 gives 0.25.
        frame.attr.opacity = parent.attr.opacity * frame.attr.elementOpacity;
        Mat local;
        if (hasAttr(attrs, "transform") && parseTransform(attrText(attrs, "transform"), local))
            frame.attr.ctm = then(local, parent.attr.ctm);
        if (tag == "svg" && stack_.size() > 1) {
            // A nested drawing: placed at its x, y (its own viewport is not applied).
            Mat place;
            place.e = lengthAttr(attrs, "x", 0, frame.attr.fontSize, 0.0);
            place.f = lengthAttr(attrs, "y", 1, frame.attr.fontSize, 0.0);
            frame.attr.ctm = then(place, frame.attr.ctm);
        }
    }

    if (isGroup) {
        frame.isSwitch = tag == "switch";
    } else if (isShape) {
        // Shapes under a non-drawing ancestor are not read, so they cost no points.
        if (frame.draw)
            readShape(tag, attrs, frame.attr);
    } else if (tag == "linearGradient" || tag == "radialGradient") {
        readGradient(tag, attrs, frame);
    } else if (tag == "stop") {
        // A stop belongs to the gradient its direct parent defines; anywhere else it is ignored.
        const int g = parent.gradient;
        if (g >= 0)
            readStop(frame.attr, attrs, gradients_[std::size_t(g)]);
    } else if (tag == "style") {
        frame.isStyle = true;
        // This element's character data collects into the style text until the element closes.
        styleText_.clear();
    } else {
        // defs, clipPath, mask, symbol, marker, pattern, text and anything unknown.
        frame.draw = false;
    }
    stack_.push_back(frame);
}

void Parser::readShape(const std::string& tag, const QXmlStreamAttributes& attrs, const Attr& attr)
{
    PathBuilder b;
    b.pointBudget = &pointBudget_;
    b.cancel = &cancel_;
    const double fs = attr.fontSize;
    if (tag == "path") {
        parsePathData(attrText(attrs, "d"), b);
    } else if (tag == "rect") {
        const double x = lengthAttr(attrs, "x", 0, fs, 0.0);
        const double y = lengthAttr(attrs, "y", 1, fs, 0.0);
        const double w = lengthAttr(attrs, "width", 0, fs, 0.0);
        const double h = lengthAttr(attrs, "height", 1, fs, 0.0);
        double rx = lengthAttr(attrs, "rx", 0, fs, -1.0);
        double ry = lengthAttr(attrs, "ry", 1, fs, -1.0);
        // A rect without positive width and height draws nothing. A missing rx or ry copies the
        // other, and each is clamped to half its side.
        if (!(w > 0.0 && h > 0.0))
            return;
        if (rx < 0.0 && ry >= 0.0)
            rx = ry;
        if (ry < 0.0 && rx >= 0.0)
            ry = rx;
        rx = std::min(std::max(rx, 0.0), w / 2.0);
        ry = std::min(std::max(ry, 0.0), h / 2.0);
        if (rx == 0.0 || ry == 0.0) {
            b.moveTo(x, y);
            b.lineTo(x + w, y);
            b.lineTo(x + w, y + h);
            b.lineTo(x, y + h);
        } else {
            // Rounded corners are quarter-ellipse cubics whose handles lie kKappa × radius from
            // each arc end, which is radius × (1 − kKappa) from the corner along the edge.
            const double kx = rx * (1.0 - kKappa);
            const double ky = ry * (1.0 - kKappa);
            b.moveTo(x + rx, y);
            b.lineTo(x + w - rx, y);
            b.cubicTo(x + w - kx, y, x + w, y + ky, x + w, y + ry);
            b.lineTo(x + w, y + h - ry);
            b.cubicTo(x + w, y + h - ky, x + w - kx, y + h, x + w - rx, y + h);
            b.lineTo(x + rx, y + h);
            b.cubicTo(x + kx, y + h, x, y + h - ky, x, y + h - ry);
            b.lineTo(x, y + ry);
            b.cubicTo(x, y + ky, x + kx, y, x + rx, y);
        }
        b.finish(true);
    } else if (tag == "circle" || tag == "ellipse") {
        const double cx = lengthAttr(attrs, "cx", 0, fs, 0.0);
        const double cy = lengthAttr(attrs, "cy", 1, fs, 0.0);
        double rx, ry;
        if (tag == "circle") {
            // A circle's r resolves percentages against the diagonal.
            rx = ry = lengthAttr(attrs, "r", 2, fs, 0.0);
        } else {
            rx = lengthAttr(attrs, "rx", 0, fs, -1.0);
            ry = lengthAttr(attrs, "ry", 1, fs, -1.0);
            if (rx < 0.0)
                rx = ry;
            if (ry < 0.0)
                ry = rx;
        }
        // Missing rx or ry copies the other; without both positive, nothing is drawn.
        if (!(rx > 0.0 && ry > 0.0))
            return;
        const double kx = rx * kKappa;
        const double ky = ry * kKappa;
        // Four quarter cubics, starting at the rightmost point and heading toward +y.
        b.moveTo(cx + rx, cy);
        b.cubicTo(cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry);
        b.cubicTo(cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy);
        b.cubicTo(cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry);
        b.cubicTo(cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy);
        b.finish(true);
    } else if (tag == "line") {
        b.moveTo(lengthAttr(attrs, "x1", 0, fs, 0.0), lengthAttr(attrs, "y1", 1, fs, 0.0));
        b.lineTo(lengthAttr(attrs, "x2", 0, fs, 0.0), lengthAttr(attrs, "y2", 1, fs, 0.0));
        b.finish(false);
    } else {
        // polyline and polygon: an odd trailing number is ignored, and fewer than two points draw
        // nothing.
        const std::vector<double> v = parseNumberList(attrText(attrs, "points"), &cancel_);
        if (v.size() >= 4 && !cancel_.stopped()) {
            b.moveTo(v[0], v[1]);
            for (std::size_t i = 2; i + 1 < v.size() && !b.overflow; i += 2)
                b.lineTo(v[i], v[i + 1]);
        }
        b.finish(tag == "polygon");
    }
    // A shape cut short by the point budget or a cancel fails the whole parse rather than being
    // drawn in part.
    if (b.overflow || cancel_.stopped()) {
        overflow_ = true;
        return;
    }
    addShape(b, attr, attrText(attrs, "id"));
}

void Parser::addShape(PathBuilder& builder, const Attr& attr, const std::string& id)
{
    if (builder.paths.empty())
        return;
    // Bounds cover every local point, controls included, before the transform; gradients in
    // bounding-box units use them.
    double bounds[4] = {0, 0, 0, 0};
    bool first = true;
    SvgShape shape;
    shape.id = id;
    for (const LocalPath& local : builder.paths) {
        SvgPath path;
        path.closed = local.closed;
        path.points.reserve(local.points.size());
        bool finite = true;
        for (const Point2f& p : local.points) {
            if (first) {
                bounds[0] = bounds[2] = p.x;
                bounds[1] = bounds[3] = p.y;
                first = false;
            }
            bounds[0] = std::min(bounds[0], double(p.x));
            bounds[1] = std::min(bounds[1], double(p.y));
            bounds[2] = std::max(bounds[2], double(p.x));
            bounds[3] = std::max(bounds[3], double(p.y));
            double x, y;
            // Points go to root space now; finishViewport later maps them through the viewport.
            apply(attr.ctm, p.x, p.y, x, y);
            const Point2f q{float(x), float(y)};
            finite = finite && std::isfinite(q.x) && std::isfinite(q.y);
            path.points.push_back(q);
        }
        // A point beyond float range would poison every later computation on the path.
        if (finite)
            shape.paths.push_back(std::move(path));
    }
    if (shape.paths.empty())
        return;
    // maxShapes counts every kept shape, hidden ones included.
    if (image_->shapes.size() >= limits_.maxShapes) {
        overflow_ = true;
        return;
    }
    shape.opacity = float(std::min(1.0, std::max(0.0, attr.opacity)));
    // Scaled by the transform's average scale: width 2 under scale(3) gives 6.
    const double width = attr.strokeWidth * averageScale(attr.ctm);
    shape.strokeWidth = std::isfinite(width) ? float(width) : 0.0f;
    shape.miterLimit = float(attr.miterLimit);
    shape.fillRule = attr.fillRule;
    // Hidden shapes are still stored, marked not visible.
    shape.visible = attr.visible && attr.displayed;
    const std::size_t index = image_->shapes.size();
    for (int s = 0; s < 2; ++s) {
        const PaintSpec& spec = s == 0 ? attr.fill : attr.stroke;
        const double opacity = s == 0 ? attr.fillOpacity : attr.strokeOpacity;
        SvgPaint& paint = s == 0 ? shape.fill : shape.stroke;
        if (spec.kind == PAINT_COLOR || spec.kind == PAINT_CURRENT_COLOR) {
            const uint32_t rgb = spec.kind == PAINT_COLOR ? spec.rgb : attr.color;
            const double alpha = spec.kind == PAINT_COLOR ? double(spec.alpha) : 1.0;
            paint.type = SVG_PAINT_COLOR;
            // Opacity times the colour's alpha, truncated to a byte: fill-opacity 0.5 with an
            // opaque colour gives 127.
            paint.color = rgb | (uint32_t(std::min(1.0, std::max(0.0, opacity * alpha)) * 255.0) << 24);
        } else if (spec.kind == PAINT_URL) {
            // Gradient references wait with the shape's index, which stays valid because shapes
            // are only appended. Until they are resolved the paint stays none.
            PendingPaint pend;
            pend.shape = index;
            pend.stroke = s == 1;
            pend.paint = spec;
            pend.currentColor = attr.color;
            pend.paintOpacity = opacity;
            pend.ctm = attr.ctm;
            std::copy(bounds, bounds + 4, pend.bounds);
            pending_.push_back(pend);
        }
    }
    image_->shapes.push_back(std::move(shape));
}

void Parser::readGradient(const std::string& tag, const QXmlStreamAttributes& attrs, Frame& frame)
{
    RawGradient g;
    g.radial = tag == "radialGradient";
    g.id = attrText(attrs, "id");
    g.href = hrefOf(attrs);
    // A "%" value keeps its percentage number for later. Any other value resolves to pixels now. A
    // value that does not parse leaves the length unset.
    auto read = [&](const char* name, OptLength& out) {
        if (!hasAttr(attrs, name))
            return;
        const std::string text = trim(attrText(attrs, name));
        const char* p = text.data();
        const char* end = p + text.size();
        double v = 0.0;
        if (!scanNumber(p, end, v))
            return;
        const std::string unit = lower(trim(std::string(p, end)));
        out.percent = unit == "%";
        if (!out.percent) {
            double length = 0.0;
            if (!parseLength(text, 2, frame.attr.fontSize, length))
                return;
            v = length;
        }
        out.set = true;
        out.value = v;
    };
    read("x1", g.x1);
    read("y1", g.y1);
    read("x2", g.x2);
    read("y2", g.y2);
    read("cx", g.cx);
    read("cy", g.cy);
    read("r", g.r);
    read("fx", g.fx);
    read("fy", g.fy);
    const std::string units = trim(attrText(attrs, "gradientUnits"));
    // Any other value counts as unset, so a gradient reached through href or the default decides.
    if (units == "userSpaceOnUse" || units == "objectBoundingBox") {
        g.unitsSet = true;
        g.userSpace = units == "userSpaceOnUse";
    }
    if (hasAttr(attrs, "gradientTransform"))
        g.transformSet = parseTransform(attrText(attrs, "gradientTransform"), g.transform);
    frame.gradient = int(gradients_.size());
    // A gradient's children, its stops, are not drawn as shapes.
    frame.draw = false;
    gradients_.push_back(std::move(g));
}

void Parser::readStop(const Attr& attr, const QXmlStreamAttributes& attrs, RawGradient& gradient)
{
    double offset = 0.0;
    // Offsets are fractions clamped to 0..1 and never decrease: 0.5 followed by 0.3 stores 0.5 for
    // both.
    if (!parseFraction(attrText(attrs, "offset"), offset))
        offset = 0.0;
    if (!gradient.stops.empty())
        offset = std::max(offset, double(gradient.stops.back().offset));
    const uint32_t rgb = attr.stopCurrentColor ? attr.color : attr.stopColor;
    // Stop opacity times the colour's alpha, clamped and truncated to the alpha byte; stop-color
    // currentColor takes the inherited colour at full alpha.
    const double alpha = std::min(1.0, std::max(0.0, attr.stopOpacity * double(attr.stopColorAlpha)));
    SvgGradientStop stop;
    stop.color = rgb | (uint32_t(alpha * 255.0) << 24);
    stop.offset = float(offset);
    gradient.stops.push_back(stop);
}

bool Parser::resolvePaints()
{
    std::size_t stopsHeld = 0;
    std::unordered_map<std::string, std::size_t> byId;
    // When ids repeat, the first gradient with that id wins.
    for (std::size_t i = 0; i < gradients_.size(); ++i)
        if (!gradients_[i].id.empty() && byId.find(gradients_[i].id) == byId.end())
            byId[gradients_[i].id] = i;

    for (const PendingPaint& pend : pending_) {
        // One cancel step per pending paint.
        if (cancel_.step())
            return false;
        SvgShape& shape = image_->shapes[pend.shape];
        SvgPaint& paint = pend.stroke ? shape.stroke : shape.fill;
        // The chain of gradients through href, nearest first.
        std::vector<const RawGradient*> chain;
        auto it = pend.paint.url ? byId.find(*pend.paint.url) : byId.end();
        // Follows href through at most 32 gradients and stops at a repeat, so a self-reference or
        // a loop ends.
        while (it != byId.end() && chain.size() < 32) {
            const RawGradient* g = &gradients_[it->second];
            if (std::find(chain.begin(), chain.end(), g) != chain.end())
                break;
            chain.push_back(g);
            it = g->href.empty() ? byId.end() : byId.find(g->href);
        }
        const std::vector<SvgGradientStop>* stops = nullptr;
        // Stops come from the nearest gradient in the chain that has any.
        for (const RawGradient* g : chain) {
            if (!g->stops.empty()) {
                stops = &g->stops;
                break;
            }
        }
        // A missing gradient, or one without stops anywhere in the chain, falls back to the
        // paint's fallback colour, using the shape's colour for currentColor. Without a fallback
        // the paint is none.
        if (chain.empty() || !stops) {
            paint = SvgPaint();
            const PaintSpec& spec = pend.paint;
            if (spec.hasFallback && spec.fallbackKind != PAINT_NONE) {
                const uint32_t rgb = spec.fallbackKind == PAINT_COLOR ? spec.fallbackRgb : pend.currentColor;
                const double alpha = spec.fallbackKind == PAINT_COLOR ? double(spec.fallbackAlpha) : 1.0;
                paint.type = SVG_PAINT_COLOR;
                paint.color = rgb | (uint32_t(std::min(1.0, std::max(0.0, pend.paintOpacity * alpha)) * 255.0) << 24);
            }
            continue;
        }
        const RawGradient& top = *chain.front();
        // Each coordinate comes from the nearest gradient in the chain that sets it, else from the
        // default: x2 at 100%, centre and radius at 50%, other coordinates 0.
        auto length = [&](OptLength RawGradient::*member, double defaultValue, bool defaultPercent) {
            for (const RawGradient* g : chain)
                if ((g->*member).set)
                    return g->*member;
            OptLength d;
            d.set = true;
            d.value = defaultValue;
            d.percent = defaultPercent;
            return d;
        };
        // Units and the gradient transform inherit along the chain the same way. Linear or radial
        // is decided by the referenced gradient itself.
        bool userSpace = false;
        for (const RawGradient* g : chain)
            if (g->unitsSet) {
                userSpace = g->userSpace;
                break;
            }
        Mat gradientTransform;
        for (const RawGradient* g : chain)
            if (g->transformSet) {
                gradientTransform = g->transform;
                break;
            }
        // Lengths in the gradient's coordinate system: fractions of the bounding box, or user
        // units (percentages of the viewport).
        auto resolve = [&](const OptLength& l, int axis) {
            // In bounding-box units a percentage becomes a fraction of the box, so 50% gives 0.5.
            // In user space it is a percentage of the viewport, like other lengths.
            if (!userSpace)
                return l.percent ? l.value / 100.0 : l.value;
            if (!l.percent)
                return l.value;
            const double w = viewportWidth();
            const double h = viewportHeight();
            const double base = axis == 0 ? w : (axis == 1 ? h : std::sqrt((w * w + h * h) / 2.0));
            return l.value / 100.0 * base;
        };
        Mat toCoords;  // gradient space to the gradient's coordinate system
        float fx = 0.0f, fy = 0.0f;
        if (!top.radial) {
            const double x1 = resolve(length(&RawGradient::x1, 0.0, true), 0);
            const double y1 = resolve(length(&RawGradient::y1, 0.0, true), 1);
            const double x2 = resolve(length(&RawGradient::x2, 100.0, true), 0);
            const double y2 = resolve(length(&RawGradient::y2, 0.0, true), 1);
            const double dx = x2 - x1;
            const double dy = y2 - y1;
            // Gradient space to coordinates: the second gradient coordinate runs from 0 at (x1,
            // y1) to 1 at (x2, y2), and the first runs along the perpendicular.
            toCoords.a = dy;
            toCoords.b = -dx;
            toCoords.c = dx;
            toCoords.d = dy;
            toCoords.e = x1;
            toCoords.f = y1;
        } else {
            const OptLength cxl = length(&RawGradient::cx, 50.0, true);
            const OptLength cyl = length(&RawGradient::cy, 50.0, true);
            const double cx = resolve(cxl, 0);
            const double cy = resolve(cyl, 1);
            const double r = resolve(length(&RawGradient::r, 50.0, true), 2);
            const OptLength fxl = length(&RawGradient::fx, 0.0, false);
            const OptLength fyl = length(&RawGradient::fy, 0.0, false);
            bool fxSet = false, fySet = false;
            // A focal coordinate set nowhere in the chain is the centre, so the focus offset is
            // then 0.
            for (const RawGradient* g : chain) {
                fxSet = fxSet || g->fx.set;
                fySet = fySet || g->fy.set;
            }
            const double gfx = fxSet ? resolve(fxl, 0) : cx;
            const double gfy = fySet ? resolve(fyl, 1) : cy;
            // The unit circle is scaled by r and moved to the centre. The focus is stored relative
            // to that circle, so fx = cx + r/2 gives 0.5; a radius of 0 leaves it at 0.
            toCoords.a = r;
            toCoords.d = r;
            toCoords.e = cx;
            toCoords.f = cy;
            if (r > 0.0) {
                fx = float((gfx - cx) / r);
                fy = float((gfy - cy) / r);
            }
        }
        // With bounding-box units the unit square maps onto the shape's local bounds. The full
        // chain applies gradient coordinates, then gradientTransform, then the box, then the
        // shape's transform.
        Mat box;
        if (!userSpace) {
            box.a = pend.bounds[2] - pend.bounds[0];
            box.d = pend.bounds[3] - pend.bounds[1];
            box.e = pend.bounds[0];
            box.f = pend.bounds[1];
        }
        // Gradient space to the drawing's root space for now; inverted once the viewport is known.
        const Mat toRoot = then(then(then(toCoords, gradientTransform), box), pend.ctm);
        paint = SvgPaint();
        paint.type = top.radial ? SVG_PAINT_RADIAL_GRADIENT : SVG_PAINT_LINEAR_GRADIENT;
        // Every paint holds its own copy of the stops: a long gradient named by every shape
        // would otherwise multiply a small file many thousand times.
        stopsHeld += stops->size();
        // stopsHeld adds up over every pending paint of the file; passing maxGradientStops fails
        // the parse.
        if (stopsHeld > limits_.maxGradientStops)
            return false;
        paint.gradient.stops = *stops;
        paint.gradient.fx = fx;
        paint.gradient.fy = fy;
        // Stored as floats in xform until finishViewport replaces them with the inverse.
        const float m[6] = {float(toRoot.a), float(toRoot.b), float(toRoot.c),
                            float(toRoot.d), float(toRoot.e), float(toRoot.f)};
        std::copy(m, m + 6, paint.gradient.xform);
    }
    return true;
}

bool Parser::finishViewport()
{
    SvgImage& image = *image_;
    // Bounds of every point, for drawings that give neither size nor viewBox.
    double bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;
    bool any = false;
    for (const SvgShape& s : image.shapes)
        for (const SvgPath& p : s.paths) {
            // Cancel counts each path's points plus one, as the import's conversion loop does.
            if (cancel_.step(p.points.size() + 1))
                return false;
            for (const Point2f& q : p.points) {
                if (!any) {
                    bx0 = bx1 = q.x;
                    by0 = by1 = q.y;
                    any = true;
                }
                bx0 = std::min(bx0, double(q.x));
                by0 = std::min(by0, double(q.y));
                bx1 = std::max(bx1, double(q.x));
                by1 = std::max(by1, double(q.y));
            }
        }
    double vx = 0, vy = 0, vw = 0, vh = 0;
    // The viewport is the viewBox if there is one, else the given width and height. Otherwise it
    // is the points' bounds, with a given width or height replacing that axis from 0.
    if (hasViewBox_) {
        vx = viewBox_[0];
        vy = viewBox_[1];
        vw = viewBox_[2];
        vh = viewBox_[3];
    } else if (hasWidth_ && hasHeight_) {
        vw = width_;
        vh = height_;
    } else {
        vx = bx0;
        vy = by0;
        vw = bx1 - bx0;
        vh = by1 - by0;
        if (hasWidth_) {
            vx = 0.0;
            vw = width_;
        }
        if (hasHeight_) {
            vy = 0.0;
            vh = height_;
        }
    }
    // The output size is the given width and height, else the viewport's size, so a viewBox of 0 0
    // 50 50 without sizes gives 50 × 50.
    const double width = hasWidth_ ? width_ : vw;
    const double height = hasHeight_ ? height_ : vh;
    Mat view;
    if (vw > 0.0 && vh > 0.0) {
        double sx = width / vw;
        double sy = height / vh;
        double tx = -vx * sx;
        double ty = -vy * sy;
        const std::string aspect = aspect_;
        // Unless the aspect text starts with "none", one uniform scale is used: the smaller for
        // meet, the larger for slice. Spare room is split by the alignment, centred by default. A
        // viewBox of 0 0 100 50 in 200 × 200 with meet scales by 2 and sets ty = (200 − 100) × 0.5
        // = 50.
        if (aspect.compare(0, 4, "none") != 0) {
            const bool slice = aspect.find("slice") != std::string::npos;
            const double s = slice ? std::max(sx, sy) : std::min(sx, sy);
            double alignX = 0.5, alignY = 0.5;
            if (aspect.find("xMin") != std::string::npos)
                alignX = 0.0;
            else if (aspect.find("xMax") != std::string::npos)
                alignX = 1.0;
            if (aspect.find("YMin") != std::string::npos)
                alignY = 0.0;
            else if (aspect.find("YMax") != std::string::npos)
                alignY = 1.0;
            sx = sy = s;
            tx = -vx * s + (width - vw * s) * alignX;
            ty = -vy * s + (height - vh * s) * alignY;
        }
        view.a = sx;
        view.d = sy;
        view.e = tx;
        view.f = ty;
    }
    // The size must be finite, below 2^31 and positive. Only text with no svg element and no
    // shapes may be 0 × 0.
    const bool usable =
        std::isfinite(width) && std::isfinite(height) && width < 2147483648.0 && height < 2147483648.0 &&
        ((width > 0.0 && height > 0.0) || (!seenSvg_ && image.shapes.empty() && width >= 0.0 && height >= 0.0));
    if (!usable)
        return false;
    image.width = float(width);
    image.height = float(height);
    // Stroke widths scale by the view's average scale, as they did for each shape's transform.
    const double strokeScale = averageScale(view);
    for (SvgShape& s : image.shapes) {
        for (SvgPath& p : s.paths) {
            if (cancel_.step(p.points.size() + 1))
                return false;
            for (Point2f& q : p.points) {
                double x, y;
                apply(view, q.x, q.y, x, y);
                q.x = float(x);
                q.y = float(y);
            }
        }
        s.strokeWidth = float(double(s.strokeWidth) * strokeScale);
        for (SvgPaint* paint : {&s.fill, &s.stroke}) {
            if (paint->type != SVG_PAINT_LINEAR_GRADIENT && paint->type != SVG_PAINT_RADIAL_GRADIENT)
                continue;
            const float* m = paint->gradient.xform;
            Mat toRoot;
            toRoot.a = m[0];
            toRoot.b = m[1];
            toRoot.c = m[2];
            toRoot.d = m[3];
            toRoot.e = m[4];
            toRoot.f = m[5];
            Mat inverse;
            // xform becomes the map from final pixels to gradient space. A singular map, such as a
            // zero-size bounding box, falls back to identity.
            if (!invert(then(toRoot, view), inverse))
                inverse = Mat();
            const float out[6] = {float(inverse.a), float(inverse.b), float(inverse.c),
                                  float(inverse.d), float(inverse.e), float(inverse.f)};
            std::copy(out, out + 6, paint->gradient.xform);
        }
    }
    return true;
}

bool Parser::run(const char* text, std::size_t length, SvgImage& image)
{
    // The image is reset, and the root frame with a default Attr starts the stack, so every
    // element has a parent frame.
    image = SvgImage();
    image_ = &image;
    stack_.clear();
    stack_.push_back(Frame());

    // QByteArray takes an int length, so larger texts are refused; fromRawData wraps the text
    // without copying it.
    if (length > std::size_t(0x7FFFFFFF)) {
        image_ = nullptr;
        return false;
    }
    QXmlStreamReader reader(QByteArray::fromRawData(text, int(length)));
    bool ok = true;
    qint64 polledAt = 0;
    while (!reader.atEnd() && ok) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        // A token costs in proportion to its characters (a long text or attribute) at least.
        const qint64 at = reader.characterOffset();
        // Each token costs its new characters divided by kSvgCharactersPerStep, and at least one
        // step.
        if (cancel_.step(std::size_t(std::max<qint64>(1, (at - polledAt) / kSvgCharactersPerStep)))) {
            ok = false;
            break;
        }
        polledAt = at;
        if (token == QXmlStreamReader::StartElement) {
            // maxDepth bounds the stack of open elements.
            if (int(stack_.size()) > limits_.maxDepth) {
                ok = false;
                break;
            }
            startElement(reader);
            if (overflow_)
                ok = false;
        } else if (token == QXmlStreamReader::EndElement) {
            // The root frame is never popped, so startElement always finds a parent.
            if (stack_.size() > 1) {
                if (stack_.back().isStyle) {
                    // A style sheet takes effect when its element closes, for the elements that
                    // start after that.
                    parseStyleSheet(styleText_, rules_, styleScanned_);
                    cssIndex_.addNew(rules_);
                }
                if (seenSvg_ && stack_.size() - 1 == svgFrame_)
                    svgClosed_ = true;
                stack_.pop_back();
            }
        } else if (token == QXmlStreamReader::Characters) {
            // Text is appended only while the collected style text is under 1 MiB.
            if (stack_.size() > 1 && stack_.back().isStyle && styleText_.size() < (std::size_t(1) << 20))
                styleText_ += reader.text().toString().toStdString();
        }
    }
    // Broken XML inside the drawing (a file cut short, an entity bomb) fails; text that is not an
    // SVG drawing reads as no shapes, and junk after the drawing's end is passed over.
    if (ok && reader.hasError() && seenSvg_ && !svgClosed_)
        ok = false;
    // Gradients resolve before the viewport, so finishViewport inverts transforms that are already
    // in root space.
    if (ok)
        ok = resolvePaints() && !cancel_.stopped() && finishViewport();
    // Any failure returns an empty image.
    if (!ok)
        image = SvgImage();
    image_ = nullptr;
    return ok;
}

}  // namespace

bool parseSvgText(const char* text, std::size_t length, float dpi, SvgImage& image)
{
    // Default limits, no statistics and no cancel check.
    return parseSvgText(text, length, dpi, image, SvgLimits());
}

bool parseSvgText(const char* text, std::size_t length, float dpi, SvgImage& image, const SvgLimits& limits,
                  SvgParseStats* stats, const SvgCancelled& cancelled)
{
    // A null text parses as empty text. With no svg element and no shapes, this succeeds as a 0 ×
    // 0 image.
    if (!text)
        length = 0;
    Parser parser(dpi, limits, &cancelled);
    const bool ok = parser.run(text ? text : "", length, image);
    // Statistics are filled whether or not the parse succeeded.
    if (stats) {
        stats->styleSheetCharacters = parser.styleSheetCharacters();
        stats->cancelled = parser.cancelled();
    }
    return ok;
}
