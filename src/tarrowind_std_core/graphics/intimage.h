#pragma once
// IntImage: the engine's pixel container (8- or 16-bit samples, RGBA / RGB / grey, no row
// padding), with compositing, pixel colour conversions and the bridge to QImage.
//
// The header is organised in sections; each group of engine operations has its own section
// here and its own intimage_*.cpp file.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tarrowind_std_core/data/twcolor.h"
#include "tarrowind_std_core/data/twgeometry.h"

struct Matrix4d;
class QImage;
class ColorManager;
class BezierPath;

// A pixel rectangle: top-left pixel and size.
struct IntRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// The smallest rectangle holding both; an empty one adds nothing.
inline IntRect unite(const IntRect& a, const IntRect& b)
{
    if (a.width <= 0 || a.height <= 0)
        return b;
    if (b.width <= 0 || b.height <= 0)
        return a;
    const int64_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int64_t x1 = std::max(int64_t(a.x) + a.width, int64_t(b.x) + b.width);
    const int64_t y1 = std::max(int64_t(a.y) + a.height, int64_t(b.y) + b.height);
    return IntRect{int32_t(x0), int32_t(y0), int32_t(std::min<int64_t>(x1 - x0, INT32_MAX)),
                   int32_t(std::min<int64_t>(y1 - y0, INT32_MAX))};
}

// ------------------------------------------------------------------------------------------
// Blend modes (the number stored in a layer's "blendmode" attribute)
// ------------------------------------------------------------------------------------------

enum BlendMode : int {
    BLEND_NORMAL = 0,
    BLEND_SCREEN = 1,
    BLEND_OVERLAY = 2,
    BLEND_HUE = 3,
    BLEND_ADD = 4,
    BLEND_MULTIPLY = 5,
    BLEND_SOFT_LIGHT = 6,
    BLEND_HARD_LIGHT = 7,
    BLEND_DARKEN = 8,
    BLEND_LIGHTEN = 9,
    BLEND_ERASE = 10,
    BLEND_OPACITY_MASK = 11,
};
constexpr int BLEND_MODE_COUNT = 12;

class IntImage {
public:
    enum BitDepth : int32_t { INT_IMG_8 = 0, INT_IMG_16 = 1 };
    enum PixelFormat : int32_t { INT_IMG_RGBA = 0, INT_IMG_RGB = 1, INT_IMG_MONO = 2 };

    // Largest number of samples (width x height x samples per pixel) an image may hold. Larger
    // requests are refused, so sample offsets always fit an int32 and a corrupt size in a file
    // can never ask for a huge or wrapped allocation.
    static constexpr int64_t MAX_SAMPLES = int64_t(1) << 30;

    // ---- Raster image: fields (in this order; a plain value type, no virtual functions) ----
    int32_t width = 0;
    int32_t height = 0;
    int32_t bytesPerPixel = 4;  // samples per pixel: 4 RGBA, 3 RGB, 1 MONO
    int32_t colorChannels = 3;
    uint8_t* data = nullptr;  // uint8 samples (INT_IMG_8) or native uint16 samples (INT_IMG_16)
    int32_t bitDepth = INT_IMG_8;
    int32_t pixelFormat = INT_IMG_RGBA;

    // ---- Raster image: life cycle ----
    // An empty 8-bit RGBA image without buffer.
    IntImage() = default;
    IntImage(int32_t width, int32_t height, int32_t pixelFormat, int32_t bitDepth);
    IntImage(const IntImage& other);
    IntImage(IntImage&& other) noexcept;
    ~IntImage();
    IntImage& operator=(const IntImage& other);
    IntImage& operator=(IntImage&& other) noexcept;

    // Sets up the image (contents undefined). An existing buffer is released first. Returns
    // false when the size is refused (too large) or the buffer cannot be allocated: the image is
    // then empty (width and height 0, no buffer). A size below 1 or an unknown depth gives an
    // image without buffer and counts as success.
    bool init(int32_t width, int32_t height, int32_t pixelFormat, int32_t bitDepth);
    // Frees the buffer; width and height become 0. Format and depth are kept.
    void release();
    // The same result as operator=, copying rows in parallel.
    void assign(const IntImage& other);
    // Re-creates the buffer when the size differs (contents undefined then). False as for init.
    bool setSize(int32_t width, int32_t height);
    // Re-creates the buffer when anything differs (contents undefined then). False as for init.
    bool reset(int32_t width, int32_t height, int32_t pixelFormat, int32_t bitDepth);

    // Whether an image of this geometry may be created (see MAX_SAMPLES).
    static bool sizeAllowed(int32_t width, int32_t height, int32_t pixelFormat);

    // ---- Raster image: accessors ----
    int32_t getWidth() const { return width; }
    int32_t getHeight() const { return height; }
    int32_t getBytesPerPixel() const { return bytesPerPixel; }
    int32_t getColorChannels() const { return colorChannels; }
    int32_t getPixelFormat() const { return pixelFormat; }
    int32_t getBitDepth() const { return bitDepth; }
    bool hasData() const { return data != nullptr; }
    // Samples in the buffer (0 without buffer) and bytes (twice the samples at 16 bits).
    size_t sampleCount() const;
    size_t byteCount() const;
    // Largest sample value: 255 or 65535.
    int32_t maxSample() const { return bitDepth == INT_IMG_16 ? 65535 : 255; }
    uint8_t* data8() { return data; }
    const uint8_t* data8() const { return data; }
    uint16_t* data16() { return reinterpret_cast<uint16_t*>(data); }
    const uint16_t* data16() const { return reinterpret_cast<const uint16_t*>(data); }
    // Index of the first sample of pixel (x, y).
    size_t sampleIndex(int32_t x, int32_t y) const
    {
        return (size_t(uint32_t(y)) * size_t(uint32_t(width)) + size_t(uint32_t(x))) * size_t(bytesPerPixel);
    }

    // ---- Raster image: pixel access (coordinates are not checked) ----
    // R, G, B, A as bytes (16-bit samples by their high byte; missing alpha 255; grey in R, G, B).
    void getPixel8(int32_t x, int32_t y, uint8_t out[4]) const;
    // Stores the samples the format holds; a 16-bit image stores value x 257.
    void setPixel8(int32_t x, int32_t y, const uint8_t rgba[4]);
    // R, G, B, A as 16-bit values (8-bit samples x 257; missing alpha 65535).
    void getPixel16(int32_t x, int32_t y, uint16_t out[4]) const;
    // Stores the samples the format holds; an 8-bit image stores the high byte.
    void setPixel16(int32_t x, int32_t y, const uint16_t rgba[4]);
    // Writes bytesPerPixel samples from r, g, b, a, each truncate(component x maximum).
    void setPixelColor(int32_t x, int32_t y, const ColorRGBAd& c);
    // The same for the colour samples only; alpha is kept.
    void setPixelColorOnly(int32_t x, int32_t y, const ColorRGBAd& c);

    // ---- Raster image: whole-image operations ----
    // Every pixel gets the colour (all samples, or the colour channels only when colorOnly).
    void fill(const ColorRGBAd& c, bool colorOnly);
    // Every alpha sample of an RGBA image becomes 0.
    void clearAlpha();
    // Every alpha sample of an RGBA image becomes truncate(alpha x factor), in single precision.
    void multiplyAlpha(float factor);
    // Reverses every row.
    void mirrorHorizontal();
    // The smallest rectangle holding every pixel whose alpha is not 0 (RGBA images); (0, 0,
    // width, height) for images without alpha; (0, 0, 0, 0) when there is no such pixel.
    // stop (when given) is read between rows: once it is set the search gives up, and what it
    // returns means nothing (a composition being stopped throws its picture away).
    IntRect opaqueBounds(const std::atomic<bool>* stop = nullptr) const;
    // Copies the block of this image starting at (x, y) into dst at (0, 0), converting depth and
    // format; as much as fits in both images.
    void copyRegion(IntImage& dst, int32_t x, int32_t y) const;
    // Writes src with its top-left pixel at (x, y), converting depth and format; pixels outside
    // this image are skipped.
    void paste(const IntImage& src, int32_t x, int32_t y);

    // ---- Resampling, transformed drawing, distance transform and outline ----
    // (intimage_resample.cpp)
    // Fills this image (keeping its size, format and depth) from src by nearest-neighbour
    // sampling of each destination pixel's centre. An empty source leaves the image unchanged.
    void resampleFrom(const IntImage& src);
    // Draws src mapped through m (row vectors, perspective divide by w) over this image; an
    // RGBA source is blended with its alpha scaled by opacity, other sources are copied.
    // Points at or behind the horizon (w <= 0) are not drawn.
    void drawTransformed(const IntImage& src, const Matrix4d& m, float opacity);
    // Squared Euclidean distances (row-major, one per pixel) to the shape of pixels whose alpha
    // (RGBA) or grey (MONO) is >= threshold, or with inside set from the shape to its outside.
    // Exact below max(width, height)^2 + 1; farther pixels get at least that. RGBA or MONO only.
    // stop (when given) is read between blocks of columns and of rows: once it is set the
    // transform gives up, and what out holds means nothing (a composition being stopped throws
    // its picture away).
    void distanceTransform(std::vector<float>& out, bool inside, int threshold,
                           const std::atomic<bool>* stop = nullptr);
    // One-dimensional transform of n values: d[q] = min over p of (q - p)^2 + f[p]. v and z are
    // scratch arrays of n and n + 1 elements.
    static void distanceTransform1D(const float* f, float* d, int n, int* v, double* z);
    // Colours every transparent pixel next to (left, right, above, below) a non-transparent one
    // and composites that outline over the image. Images with 4 samples per pixel only.
    void addOutline(const ColorRGBAd& colour);
    // ---- Drawing primitives, rectangles, dabs and flood fill (intimage_draw.cpp,
    // intimage_fill.cpp; point lists and rasterisers in pointlist.h) ----
    // Thick strokes: a capsule of radius width around each segment between consecutive points
    // (a one-pixel line when width <= 1), in a DRAW_MODE_* mode. 8-bit RGBA images only. z takes
    // part in a segment's direction but is not drawn; one point draws nothing.
    static void drawPolyline(IntImage* img, const std::vector<Vec3>& points, const ColorRGBAd& colour, float width,
                             int drawMode);
    // The path's pixel-exact one-pixel outline, always in DRAW_MODE_NORMAL (the last argument is
    // not used). 8-bit RGBA images only.
    static void drawBezierPath(IntImage* img, const BezierPath& path, const ColorRGBAd& colour, int unused = 0);
    // Fills the rectangle clipped to the image in a DRAW_MODE_* mode; any format and depth.
    void fillRect(int x, int y, int w, int h, const ColorRGBAd& colour, int drawMode);
    // An elliptic dab, full coverage inside radius x hardness, falling off linearly to the radius;
    // any format and depth (erasing needs an alpha channel). Rows run in parallel.
    void drawDab(int x, int y, const ColorRGBAd& colour, float radius, float radiusY, float hardness, int drawMode);
    // Fills the 4-connected region of pixels equal to the seed pixel (or transparent like a
    // transparent seed). 8-bit RGBA images only. *changed (when given): the bounding rectangle
    // of the pixels painted, empty when none.
    void floodFill(int x, int y, const ColorRGBAd& colour, IntRect* changed = nullptr);

    // ---- Compositing ----
    // Composites src with its top-left pixel at (x, y) in the given blend mode (any value
    // outside 0..11 composites as BLEND_NORMAL). Pixels outside this image are skipped.
    void drawImage(const IntImage& src, int32_t x, int32_t y, int blendMode);

    // ---- Colour management (colormanager.cpp) ----
    // Converts the colour samples in place from the manager's working space to the display
    // space, or back; alpha is kept. Nothing happens unless the manager converts.
    void applyColorTransform(const ColorManager& cm);
    void applyInverseColorTransform(const ColorManager& cm);

private:
    void copySamplesFrom(const IntImage& other, bool parallelRows);
};

// ------------------------------------------------------------------------------------------
// Drawing modes of the drawing primitives, rectangles and dabs
// ------------------------------------------------------------------------------------------

enum DrawMode : int {
    DRAW_MODE_NORMAL = 0,      // paint the colour, alpha included
    DRAW_MODE_ERASE = 1,       // make pixels transparent
    DRAW_MODE_COLOR_ONLY = 2,  // change colour channels only; alpha stays
};

// ------------------------------------------------------------------------------------------
// Compositing kernels: one straight-alpha colour into one RGBA pixel, in place
// ------------------------------------------------------------------------------------------

// Dispatchers: the blend mode picks the kernel; any value outside 1..11 runs the normal kernel.
void blendPixel8(uint8_t pixel[4], const ColorRGBAd& colour, int blendMode);
void blendPixel16(uint16_t pixel[4], const ColorRGBAd& colour, int blendMode);

void blendNormal8(uint8_t pixel[4], const ColorRGBAd& colour);
void blendNormal16(uint16_t pixel[4], const ColorRGBAd& colour);
void blendScreen8(uint8_t pixel[4], const ColorRGBAd& colour);
void blendScreen16(uint16_t pixel[4], const ColorRGBAd& colour);
void blendOverlay8(uint8_t pixel[4], const ColorRGBAd& colour);
void blendOverlay16(uint16_t pixel[4], const ColorRGBAd& colour);
void blendMultiply8(uint8_t pixel[4], const ColorRGBAd& colour);
void blendMultiply16(uint16_t pixel[4], const ColorRGBAd& colour);
void blendAdd8(uint8_t pixel[4], const ColorRGBAd& colour);
void blendAdd16(uint16_t pixel[4], const ColorRGBAd& colour);
void blendHardLight8(uint8_t pixel[4], const ColorRGBAd& colour);
void blendHardLight16(uint16_t pixel[4], const ColorRGBAd& colour);
void blendDarken8(uint8_t pixel[4], const ColorRGBAd& colour);
void blendDarken16(uint16_t pixel[4], const ColorRGBAd& colour);
void blendLighten8(uint8_t pixel[4], const ColorRGBAd& colour);
void blendLighten16(uint16_t pixel[4], const ColorRGBAd& colour);

// Puts the colour behind an 8-bit pixel (the pixel stays in front).
void blendBehind8(uint8_t pixel[4], const ColorRGBAd& colour);

// Display name of a blend mode ("Normal" ... "Opacity mask"), "Unspecified" for other values.
const char* blendModeName(int blendMode);

// One row of drawImage between 8-bit RGBA images: n source pixels composited onto n destination
// pixels (separate buffers) in the blend mode, on the calling thread, with the same bytes as
// drawImage of one-row images. For callers that composite many short runs.
void drawImageRow8(uint8_t* dst, const uint8_t* src, int32_t n, int blendMode);

// Whether the compositing rows (drawImage's and the composition's) use AVX2: the processor has it
// (and FMA) and the environment variable TG_NO_AVX2 is unset or "0". Decided once per process; either way
// the results are the same.
bool blendRowsUseAvx2();

// Whether the environment variable that turns a row variant off is set to anything but "0".
bool rowVariantTurnedOff(const char* variable);

// ------------------------------------------------------------------------------------------
// Pixel colour conversions (hue in degrees, saturation, value and lightness 0..1)
// ------------------------------------------------------------------------------------------

void rgbToHsv8(const uint8_t rgb[3], float& h, float& s, float& v);
void hsvToRgb8(float h, float s, float v, uint8_t out[3]);
void rgbToHsv16(const uint16_t rgb[3], float& h, float& s, float& v);
void hsvToRgb16(float h, float s, float v, uint16_t out[3]);
// Hue of a pure red is 360 here, not 0.
void rgbToHsl8(const uint8_t rgb[3], float& h, float& s, float& l);
// Hue of the colour's r, g, b in degrees, 0 for a grey.
double hueOfColor(const ColorRGBAd& c);

// ------------------------------------------------------------------------------------------
// QImage bridge (32-bit words 0xAARRGGBB, straight alpha)
// ------------------------------------------------------------------------------------------

// Writes every pixel of src into dst. dst is re-created at src's size when the size differs;
// a dst that is not a 32-bit ARGB/RGB image is re-created as QImage::Format_ARGB32.
void intImageToQImage(QImage& dst, const IntImage& src);
// Writes every pixel of src into dst with setPixel8; dst keeps its format and depth and takes
// src's size. A src that is not a 32-bit ARGB/RGB image is converted to Format_ARGB32 first.
void qImageToIntImage(IntImage& dst, const QImage& src);
