#pragma once
// Frames of a layer and their content. A frame record carries the key flags, the visibility and
// the transform of one animation frame, and on image keys its content: a raster image that can
// shrink to a cropped compact form, or one vector shape.

#include <cstdint>

#include "document/vectorshape.h"
#include "tarrowind_std_core/data/matrix.h"
#include "tarrowind_std_core/data/twgeometry.h"

class IntImage;
struct IntRect;

// Content kinds, shared with the layer kinds.
constexpr int LAYER_KIND_BITMAP = 2;
constexpr int LAYER_KIND_VECTOR = 3;
constexpr int LAYER_KIND_MASTER = 4;

// Transform of a key frame. z and scaleZ are carried but not used by the composition.
struct LayerTransform {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float rotation = 0.0f;  // degrees
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    float scaleZ = 1.0f;

    bool operator==(const LayerTransform& o) const
    {
        return x == o.x && y == o.y && z == o.z && rotation == o.rotation && scaleX == o.scaleX && scaleY == o.scaleY &&
               scaleZ == o.scaleZ;
    }
    bool operator!=(const LayerTransform& o) const { return !(*this == o); }
};

class FrameImageData {
public:
    FrameImageData() = default;
    FrameImageData(const FrameImageData&) = delete;
    FrameImageData& operator=(const FrameImageData&) = delete;
    virtual ~FrameImageData();

    // A new object of the same kind (caller owns): a copy, or an empty content of the same size.
    virtual FrameImageData* clone(bool withContent) const = 0;
    // Draws the content onto the target through the matrix (identity when null).
    virtual void draw(IntImage* target, const MatrixOld* matrix) const = 0;
    // The rectangle of an 8-bit RGBA width × height target outside which draw() through the
    // matrix changes no pixel (empty when it changes none); false when that is not known without
    // drawing.
    virtual bool drawnArea(const MatrixOld* matrix, int width, int height, IntRect* out) const;
    virtual void compact();
    virtual int kind() const;
    virtual Vec3 size() const;
    virtual Vec3 origin() const;
    virtual bool hasContent() const;
    virtual Vec3 contentEnd() const;
    virtual Vec3 contentStart() const;
    virtual Vec3 centre() const;
    virtual bool isVector() const;
    // The in-between content at t toward other (caller owns), null when the kinds cannot tween.
    virtual FrameImageData* interpolate(const FrameImageData* other, float t) const;
};

// One frame of a layer. Copying a record copies the content pointer; who owns the content is
// the caller's business. The two-argument constructor makes a copy with its own content.
struct FrameRecord {
    bool keyTransform = false;
    bool keyVisibility = false;
    bool keyImage = false;
    bool visible = true;
    LayerTransform transform;
    FrameImageData* image = nullptr;

    FrameRecord() = default;
    FrameRecord(const FrameRecord&) = default;
    FrameRecord& operator=(const FrameRecord&) = default;
    // The fields of other with its content cloned (when cloneContent) or shared.
    FrameRecord(const FrameRecord& other, bool cloneContent);

    // No keys, visible, the default transform, no content (not deleted).
    void reset();
};

// Raster content, 8-bit RGBA. Exactly one of image and compactImage is set, except in an empty
// clone; the bounds are in full-image coordinates in both forms. Pixel writers call expand()
// first and updateBounds() afterwards.
class FrameImageDataBitmap : public FrameImageData {
public:
    IntImage* image = nullptr;
    int minX = -1;
    int maxX = -1;
    int minY = -1;
    int maxY = -1;
    IntImage* compactImage = nullptr;
    int compactX = -1;
    int compactY = -1;
    int fullWidth = -1;
    int fullHeight = -1;

    FrameImageDataBitmap() = default;
    explicit FrameImageDataBitmap(const IntImage& source);
    ~FrameImageDataBitmap() override;

    // Recomputes the bounds from the full image; nothing in compact form.
    void updateBounds();
    // The bounds after pixels changed only inside the inclusive rectangle (x0, y0)-(x1, y1):
    // scans that rectangle alone when the change could not make a pixel transparent (the old
    // bounds grow by what it holds), and when it could, rescans the whole image only if the
    // rectangle reaches the old bounds' edges. Gives updateBounds' result whenever the bounds
    // were exact before the change. Nothing in compact form.
    void updateBoundsInRect(int x0, int y0, int x1, int y1, bool mayClear);
    // Back to full form; nothing in full form. False when the full image cannot be made (it
    // then stays compact).
    bool expand();
    // The empty compact form of a width × height image of that format and depth.
    void makeEmptyCompact(int width, int height, int pixelFormat, int bitDepth);

    // Without content: the empty compact form of the same size, whatever form this one has.
    FrameImageData* clone(bool withContent) const override;
    void draw(IntImage* target, const MatrixOld* matrix) const override;
    // draw restricted to the target's pixels inside clip: those get what draw gives them, the
    // others are left alone.
    void drawClipped(IntImage* target, const MatrixOld* matrix, const IntRect& clip) const;
    // Crops to the bounds, recomputed first.
    void compact() override;
    // compact() without the scan, for bounds known to be exact (updateBounds ran, or the content
    // was cloned, and no pixel changed since): a scan of the whole image saved.
    void compactWithKnownBounds();
    // Takes the content of a width × height 8-bit RGBA image given as packed rows, in the form
    // compact() gives it, without making the full image when it crops. False, unchanged, when
    // memory runs out.
    bool assignCompactRgba8(const uint8_t* rows, int width, int height);
    // Takes made (owned) as the content of a width × height 8-bit RGBA image whose pixels with
    // alpha not 0 lie in the inclusive bounds (x0, y0)-(x1, y1) (x1 < 0 for none): made holds
    // that rectangle, or the whole image when the bounds reach every edge; null for none.
    void takeCropRgba8(IntImage* made, int width, int height, int x0, int y0, int x1, int y1);
    int kind() const override;
    Vec3 size() const override;
    Vec3 origin() const override;
    bool hasContent() const override;
    Vec3 contentEnd() const override;
    Vec3 contentStart() const override;
    Vec3 centre() const override;
    bool isVector() const override;
};

// The first and last pixel of an 8-bit RGBA row whose alpha is not 0 (-1 when none).
void rgba8RowAlphaSpan(const uint8_t* row, int width, int& first, int& last);

// Vector content: one shape with its sampled bounds.
class FrameImageDataVector : public FrameImageData {
public:
    VectorShape shape;
    Vec3 boundsMin;
    Vec3 boundsMax;

    // The default shape but not filled; bounds (0, 0, 0).
    FrameImageDataVector();
    explicit FrameImageDataVector(const VectorShape& source);

    void setShape(const VectorShape& source);
    // Erases the path that is that very object; the bounds are recomputed in any case.
    void removePath(const BezierPath* path);
    void updateBounds();

    FrameImageData* clone(bool withContent) const override;
    void draw(IntImage* target, const MatrixOld* matrix) const override;
    // Where the shape's rasterising can write: the box of its mapped points with a margin.
    bool drawnArea(const MatrixOld* matrix, int width, int height, IntRect* out) const override;
    void compact() override;
    int kind() const override;
    Vec3 size() const override;
    Vec3 origin() const override;
    bool hasContent() const override;
    Vec3 contentEnd() const override;
    Vec3 contentStart() const override;
    Vec3 centre() const override;
    bool isVector() const override;
    // Bounds stay those of the clone; the shape moves toward the other's when they match.
    FrameImageData* interpolate(const FrameImageData* other, float t) const override;
};
