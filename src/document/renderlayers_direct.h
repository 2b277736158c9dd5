#pragma once
// The composition's short cut for plain layers: a bitmap drawn through a matrix that only moves
// it by whole pixels is composited straight from its stored pixels into the picture below it,
// with the same bytes as drawing it into a blank picture and compositing that.

#include "tarrowind_std_core/data/matrix.h"
#include "tarrowind_std_core/graphics/intimage.h"

class FrameImageDataBitmap;
struct TileSet;

// Where a bitmap's stored pixels land: pixel (x, y) of the target, for (x, y) in rect, takes
// pixel (x - dx, y - dy) of source.
struct PlainPlacement {
    const IntImage* source = nullptr;
    int dx = 0;
    int dy = 0;
    IntRect rect;                      // clipped to the target; empty when nothing lands
    const IntImage* target = nullptr;  // the picture it was found for, where the caller keeps that
    const TileSet* tiles = nullptr;    // the target's tiles the source's pixels with alpha land in, when known
};

// Whether drawing content into target through matrix moves its stored pixels by whole pixels
// (an identity or whole-pixel translation matrix, 8-bit RGBA on both sides), and where they land.
bool plainPlacement(const FrameImageDataBitmap& content, const MatrixOld& matrix, const IntImage& target,
                    PlainPlacement* out);

// Rows [y0, y1) of target (8-bit RGBA) receive, in blendMode, what drawing the placement into a
// blank picture and compositing that picture normally onto a second blank picture leaves there.
// blendMode must be one that leaves the target alone under transparent source pixels. With
// ontoBlank the target's pixels in the rectangle are taken as 0 whatever they hold (they are
// written, not read); normal mode only.
void compositePlacementRows(IntImage& target, const PlainPlacement& placement, int blendMode, bool ontoBlank, int y0,
                            int y1);
// What drawing the placement's bitmap into target does to rows [y0, y1): its pixels whose alpha
// is not 0 replace the target's, the rest stay.
void drawPlacementRows(IntImage& target, const PlainPlacement& placement, int y0, int y1);

// IntImage::multiplyAlpha on n pixels of an 8-bit RGBA row; table[a] is its result for alpha a.
void multiplyAlphaRow(uint8_t* pixels, int n, float factor, const uint8_t table[256]);

// Every pixel of the row segment becomes what compositing it normally onto a fully transparent
// pixel gives: alpha 0 clears the colour, alpha between 0 and the maximum
// goes through the normal kernel's rounding. 8-bit RGBA.
void settleOverBlank(IntImage& img, int y, int x0, int x1);
