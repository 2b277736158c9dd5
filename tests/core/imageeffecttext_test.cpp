/*
 * Tests the text effect, which wraps text into lines and draws them at one of nine anchors inside
 * a layer area of a picture. Most tests pick a font by its display name, draw on an opaque black
 * picture, and then either compare the bytes with a reference drawing or check the bounds of the
 * ink. The reference builds its own type engine and repeats the placement rules: a baseline row
 * from the anchor, a column shift from each line's free width, and one line advance per line.
 * Other tests cover the glyph-load cost of long text, defaults and pixel size, overhanging words,
 * 16-bit depth, colour scaling, font selection, clones, the font lister and out-of-range font
 * indices.
 */
#include "core/imageeffecttext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

#include "tarrowind_std_core/graphics/intimage.h"

namespace {

// Tests that need these fonts fail through textEffect when the font is missing; the defaults test
// only skips when no fonts are listed at all.
const char* kSans = "DejaVu Sans Book";
const char* kSansBold = "DejaVu Sans Bold";

// A text effect set to a font by name; null (and a failure) when the font is not installed.
std::unique_ptr<ImageEffectText> textEffect(const char* font)
{
    std::unique_ptr<ImageEffectText> e(new ImageEffectText(true));
    // The search is a linear scan for an exact name match, and the first match wins.
    for (int i = 0; i < e->fontNames.count(); ++i) {
        if (std::string(e->fontNames.at(i)->c_str()) == font) {
            e->fontIndex = i;
            return e;
        }
    }
    // ADD_FAILURE records a failure without stopping the test, so each caller follows it with
    // ASSERT_NE on the null result.
    ADD_FAILURE() << font << " is not installed";
    return nullptr;
}

IntImage opaqueBlack(int w, int h, int depth = IntImage::INT_IMG_8)
{
    IntImage img(w, h, IntImage::INT_IMG_RGBA, depth);
    // The background is black, so inkOf, which looks only at colour channels, reads an untouched
    // picture as empty.
    img.fill(ColorRGBAd{0, 0, 0, 1}, false);
    return img;
}

// ctx of a cw x ch layer area moved by (dx, dy).
FrameContext context(int cw, int ch, float dx, float dy)
{
    FrameContext ctx;
    ctx.width = cw;
    ctx.height = ch;
    // m12 and m13 shift the layer area. For example, context(100, 60, 10, 6) gives the area from
    // (10, 6) to (110, 66) in picture pixels.
    ctx.layerMatrix.m12 = dx;
    ctx.layerMatrix.m13 = dy;
    return ctx;
}

struct Ink {
    // The minimums start at INT_MAX so the first ink pixel sets them. maxX stays -1 only when no
    // pixel has ink, which is what any() tests.
    int minX = INT_MAX, minY = INT_MAX, maxX = -1, maxY = -1;
    bool any() const { return maxX >= 0; }
};

Ink inkOf(const IntImage& img)
{
    Ink ink;
    for (int y = 0; y < img.getHeight(); ++y)
        for (int x = 0; x < img.getWidth(); ++x) {
            uint8_t p[4];
            img.getPixel8(x, y, p);
            // Alpha is ignored. Ink is any nonzero colour channel, so the same check works on the
            // transparent black pictures too.
            if (p[0] || p[1] || p[2]) {
                ink.minX = std::min(ink.minX, x);
                ink.maxX = std::max(ink.maxX, x);
                ink.minY = std::min(ink.minY, y);
                ink.maxY = std::max(ink.maxY, y);
            }
        }
    return ink;
}

bool sameBytes(const IntImage& a, const IntImage& b)
{
    // Byte counts are compared first so std::equal never reads past the end of the shorter buffer.
    return a.byteCount() == b.byteCount() && std::equal(a.data8(), a.data8() + a.byteCount(), b.data8());
}

// The reference drawing of the lines: pen positions from the anchor rules, glyphs from an engine
// of its own.
IntImage expectedText(const FontFileEntry& font, float size, const std::string& text, int anchor, float x0, float y0,
                      float x1, float y1, int w, int h)
{
    TWTypeEngine ref;
    ref.fontPath = font.path;
    ref.familyName = font.familyName;
    ref.styleName = font.styleName;
    ref.size = size;
    ref.ensureLoaded();
    EXPECT_TRUE(ref.faceReady);
    // A width of 0 means the width equals the height. The size is in 26.6 fixed point at 100 dpi,
    // so 10 points gives 10 * 100 / 72 ≈ 13.9 pixels per em.
    EXPECT_EQ(FT_Set_Char_Size(ref.face, 0, FT_F26Dot6(std::trunc(size * 64.0f)), 100, 0), 0);
    // metrics.height is in 26.6 units, so dividing by 64 gives the line advance in pixels.
    const float advance = float(ref.face->size->metrics.height / 64.0);
    std::vector<float> widths;
    // Lines are wrapped to the area width, and widths receives each line's measured width.
    const std::vector<std::string> lines = ref.wrapText(text, x1 - x0, &widths);
    const int n = int(lines.size());
    // The first baseline of a top row sits the point size below the top edge; for example, 6 + 10
    // = 16.
    const float top = y0 + size;
    // For a bottom row, the last baseline lands on the lower edge, so the first one is n - 1
    // advances above it. With three lines that is 66 - 2 * advance.
    const float bottom = y1 - float(n - 1) * advance;
    const float rowStart[3] = {top, (bottom - top) * 0.5f + top, bottom};
    // anchor % 3 picks the row (top, middle, bottom) and anchor / 3 picks the column (left,
    // centre, right). For example, anchor 5 is the middle row in the right column.
    float baseline = rowStart[anchor % 3];
    IntImage out = opaqueBlack(w, h);
    for (int i = 0; i < n; ++i) {
        // free is negative when a line is wider than the area, so centred and right-aligned lines
        // then start left of x0.
        const float free = (x1 - x0) - widths[size_t(i)];
        const float x = x0 + (anchor / 3 == 1 ? free * 0.5f : anchor / 3 == 2 ? free : 0.0f);
        ref.drawGlyphs8(out.data8(), w, h, 4, lines[size_t(i)], x, baseline, false);
        baseline += advance;
    }
    return out;
}

TEST(TextEffect, NineAnchorsPlaceTheLinesInTheLayerArea)
{
    std::unique_ptr<ImageEffectText> e = textEffect(kSans);
    ASSERT_NE(e, nullptr);
    e->setFontSize(100.0f);  // (120 + 80) x 100 x 0.0005 = 10 points
    e->setDisplayText("Tg\nMiddle\nxy");
    const FrameContext ctx = context(100, 60, 10, 6);  // the area (10, 6) to (110, 66)
    for (int anchor = 0; anchor < 9; ++anchor) {
        SCOPED_TRACE(anchor);
        e->setAlignment(anchor);
        IntImage img = opaqueBlack(120, 80);
        e->apply(&img, &ctx);
        const IntImage expected =
            expectedText(e->fontFiles[size_t(e->fontIndex)], 10.0f, e->displayText, anchor, 10, 6, 110, 66, 120, 80);
        EXPECT_TRUE(sameBytes(img, expected));

        // Independently of the reference: the ink sits at the anchor's side of the area.
        const Ink ink = inkOf(img);
        ASSERT_TRUE(ink.any());
        const int column = anchor / 3;
        const int row = anchor % 3;
        if (column == 0) {
            // A tolerance of 2 pixels allows for the glyphs' side bearings.
            EXPECT_NEAR(ink.minX, 10, 2);
        }
        if (column == 2) {
            // 109 is the last pixel column inside the area, because its right edge at 110 is
            // exclusive.
            EXPECT_NEAR(ink.maxX, 109, 2);
        }
        if (column == 1) {
            // The centre of the area is 10 + 100 / 2 = 60.
            EXPECT_NEAR((ink.minX + ink.maxX) * 0.5, 60, 2);
        }
        if (row == 0) {
            EXPECT_NEAR(ink.minY, 6 + 10 * 100 / 72.0 - 10, 4);  // cap height below the top
        }
        if (row == 2) {
            EXPECT_NEAR(ink.maxY, 66 + 3, 2);  // the descender of the y below the lower edge
        }
        if (row == 1) {
            // The middle of the area is 6 + 60 / 2 = 36.
            EXPECT_NEAR((ink.minY + ink.maxY) * 0.5, 36, 4);
        }
    }
}

// A long text on a small picture costs its visible lines: 1,200 lines on 120 x 80 give the
// bytes of drawing every line, on an opaque picture and on a transparent one, for the three rows
// of anchors, while the glyphs loaded stay a few hundred (each line was drawn and measured again
// at every space: 1 MB of text took over 2 s on 256 x 256).
TEST(TextEffect, ALongTextCostsItsVisibleLines)
{
    std::unique_ptr<ImageEffectText> e = textEffect(kSans);
    ASSERT_NE(e, nullptr);
    e->setFontSize(100.0f);
    std::string text;
    for (int k = 0; k < 1200; ++k)
        text += k % 2 ? "Tg xy\n" : "ab cd\n";
    e->setDisplayText(text);
    const FrameContext ctx = context(100, 60, 10, 6);
    for (int anchor : {0, 1, 2}) {
        for (bool opaque : {true, false}) {
            SCOPED_TRACE(testing::Message() << anchor << " " << opaque);
            e->setAlignment(anchor);
            IntImage img = opaqueBlack(120, 80);
            if (!opaque)
                img.fill(ColorRGBAd{0, 0, 0, 0}, false);
            // The glyph-load counter is global, so the difference across one apply measures only
            // that call.
            const int64_t before = typeEngineGlyphLoads();
            e->apply(&img, &ctx);
            EXPECT_LT(typeEngineGlyphLoads() - before, 200);
            IntImage expected = expectedText(e->fontFiles[size_t(e->fontIndex)], 10.0f, e->displayText, anchor, 10, 6,
                                             110, 66, 120, 80);
            // expectedText always draws on opaque black, so for the transparent case the reference
            // is drawn again onto a cleared picture.
            if (!opaque) {
                expected.fill(ColorRGBAd{0, 0, 0, 0}, false);
                // The reference again, over a transparent picture.
                TWTypeEngine ref;
                const FontFileEntry& font = e->fontFiles[size_t(e->fontIndex)];
                ref.fontPath = font.path;
                ref.familyName = font.familyName;
                ref.styleName = font.styleName;
                ref.size = 10.0f;
                ref.ensureLoaded();
                ASSERT_EQ(FT_Set_Char_Size(ref.face, 0, FT_F26Dot6(std::trunc(10.0f * 64.0f)), 100, 0), 0);
                const float advance = float(ref.face->size->metrics.height / 64.0);
                std::vector<float> widths;
                const std::vector<std::string> lines = ref.wrapText(e->displayText, 100.0f, &widths);
                // These are the ctx values written out: the area top 6 plus the size 10, and the
                // lower edge at 66.
                const float top = 6.0f + 10.0f, bottom = 66.0f - float(lines.size() - 1) * advance;
                const float rowStart[3] = {top, (bottom - top) * 0.5f + top, bottom};
                // Anchors 0 to 2 are the left column, so the anchor indexes the row directly and x
                // stays at the left edge, 10.
                float baseline = rowStart[anchor];
                for (size_t i = 0; i < lines.size(); ++i, baseline += advance)
                    ref.drawGlyphs8(expected.data8(), 120, 80, 4, lines[i], 10.0f, baseline, false);
            }
            EXPECT_TRUE(sameBytes(img, expected));
            EXPECT_TRUE(inkOf(img).any());
        }
    }
}

TEST(TextEffect, DefaultsOnA32PixelImage)
{
    std::unique_ptr<ImageEffectText> e(new ImageEffectText(true));
    if (e->fontFiles.empty())
        GTEST_SKIP() << "no fonts installed";
    EXPECT_EQ(e->fontSize, 64.0f);
    EXPECT_EQ(e->displayText, "Lorem ipsum");
    EXPECT_EQ(e->alignment, TEXT_ALIGN_CENTER);
    EXPECT_EQ(e->fontIndex, 0);
    EXPECT_EQ(e->alignmentNames.count(), 9);
    EXPECT_EQ(e->fontNames.count(), int(e->fontFiles.size()));
    IntImage img = opaqueBlack(32, 32);
    const FrameContext ctx = context(32, 32, 0, 0);
    e->apply(&img, &ctx);
    // 64 * (32 + 32) * 0.0005 = 2.048.
    EXPECT_FLOAT_EQ(e->pixelSize(32, 32, ctx), 2.048f);
    // The composition's size does not change the text size, only the picture's does.
    const FrameContext big = context(64, 64, 0, 0);
    // 64 * (16 + 16) * 0.0005 = 1.024: the picture's 16 x 16 sets the size, not the 64 x 64
    // context.
    EXPECT_FLOAT_EQ(e->pixelSize(16, 16, big), 1.024f);
}

TEST(TextEffect, WideWordStaysOnOneLineAndOverhangs)
{
    std::unique_ptr<ImageEffectText> e = textEffect(kSans);
    ASSERT_NE(e, nullptr);
    e->setFontSize(100.0f);  // 10 points on 100 x 100
    e->setDisplayText("Wwwwwwww");
    // The area is 20 x 20 at (40, 40), far narrower than the word.
    const FrameContext ctx = context(20, 20, 40, 40);
    e->setAlignment(TEXT_ALIGN_TOP_LEFT);
    IntImage left = opaqueBlack(100, 100);
    e->apply(&left, &ctx);
    const Ink l = inkOf(left);
    EXPECT_NEAR(l.minX, 40, 1);
    // The area ends at 60, so ink past 80 shows the word was neither broken nor clipped to the
    // area.
    EXPECT_GT(l.maxX, 80);
    // One line at 10 points and 100 dpi is about 14 pixels tall, so a second line would exceed
    // this bound.
    EXPECT_LT(l.maxY - l.minY, 14);  // one line

    e->setAlignment(TEXT_ALIGN_CENTER);
    IntImage centre = opaqueBlack(100, 100);
    e->apply(&centre, &ctx);
    const Ink c = inkOf(centre);
    EXPECT_LT(c.minX, 30);
    EXPECT_GT(c.maxX, 70);
    // The area's centre is 40 + 20 / 2 = 50, so a centred wide word overhangs both sides equally.
    EXPECT_NEAR((c.minX + c.maxX) * 0.5, 50, 2);
}

TEST(TextEffect, SixteenBitImagesGetTheSameText)
{
    std::unique_ptr<ImageEffectText> e = textEffect(kSans);
    ASSERT_NE(e, nullptr);
    e->setFontSize(150.0f);
    // setColor takes channels on a 0 to 255 scale.
    const float red[4] = {255, 0, 0, 255};
    e->setColor(red);
    const FrameContext ctx = context(40, 30, 0, 0);
    IntImage eight = opaqueBlack(40, 30);
    IntImage sixteen = opaqueBlack(40, 30, IntImage::INT_IMG_16);
    e->apply(&eight, &ctx);
    e->apply(&sixteen, &ctx);
    ASSERT_TRUE(inkOf(eight).any());
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            uint8_t a[4], b[4];
            eight.getPixel8(x, y, a);
            sixteen.getPixel8(x, y, b);
            // Both depths are read back as 8-bit values, so an exact match means the 16-bit
            // drawing converts to the same bytes.
            ASSERT_EQ(std::vector<int>(a, a + 4), std::vector<int>(b, b + 4)) << x << "," << y;
        }
}

TEST(TextEffect, DisabledEffectDrawsNothing)
{
    std::unique_ptr<ImageEffectText> e = textEffect(kSans);
    ASSERT_NE(e, nullptr);
    e->enabled = false;
    IntImage img = opaqueBlack(32, 32);
    const FrameContext ctx = context(32, 32, 0, 0);
    e->apply(&img, &ctx);
    EXPECT_FALSE(inkOf(img).any());
}

TEST(TextEffect, ColourSettersUseTheUnitScale)
{
    ImageEffectText e(false);
    // The alpha given, 17, is not kept: textColor.a stays 1 and color() reports 255. Red is
    // divided by 255, giving 1.
    const float rgba[4] = {255, 0, 0, 17};
    e.setColor(rgba);
    EXPECT_NEAR(e.textColor.r, 1.0, 1e-7);
    EXPECT_EQ(e.textColor.g, 0.0);
    EXPECT_EQ(e.textColor.b, 0.0);
    EXPECT_EQ(e.textColor.a, 1.0);
    const std::array<float, 4> back = e.color();
    EXPECT_NEAR(back[0], 255.0f, 1e-4f);
    EXPECT_EQ(back[1], 0.0f);
    EXPECT_EQ(back[3], 255.0f);
}

TEST(TextEffect, SetFontNameKeepsTheFontForUnknownNames)
{
    std::unique_ptr<ImageEffectText> e = textEffect(kSansBold);
    ASSERT_NE(e, nullptr);
    const int bold = e->fontIndex;
    // An unknown name leaves the current font selected.
    e->setFontName("Nonexistent Font Regular");
    EXPECT_EQ(e->fontIndex, bold);
    e->setFontName(kSans);
    EXPECT_EQ(std::string(e->fontNames.at(e->fontIndex)->c_str()), kSans);
}

TEST(TextEffect, CloneDrawsItsOwnFont)
{
    std::unique_ptr<ImageEffectText> e = textEffect(kSans);
    ASSERT_NE(e, nullptr);
    e->setFontSize(150.0f);
    e->setDisplayText("Bold?");
    const FrameContext ctx = context(60, 30, 0, 0);
    IntImage first = opaqueBlack(60, 30);
    e->apply(&first, &ctx);

    std::unique_ptr<ImageEffectText> copy(dynamic_cast<ImageEffectText*>(e->clone()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->displayText, e->displayText);
    EXPECT_EQ(copy->fontNames.count(), e->fontNames.count());
    copy->setFontName(kSansBold);
    // Changing the copy's font must leave the original's index alone.
    ASSERT_NE(copy->fontIndex, e->fontIndex);
    IntImage bold = opaqueBlack(60, 30);
    copy->apply(&bold, &ctx);
    EXPECT_FALSE(sameBytes(bold, first));

    IntImage again = opaqueBlack(60, 30);
    e->apply(&again, &ctx);
    // Redrawing with the original after the copy has drawn must give the same bytes, so the two do
    // not share font state that changes output.
    EXPECT_TRUE(sameBytes(again, first));
}

// Counts how many times the font lister is called.
int scans = 0;
std::vector<FontFileEntry> noFonts()
{
    ++scans;
    return {};
}

TEST(TextEffect, FontsAreScannedOnceAndAnEmptyListDrawsNothing)
{
    scans = 0;
    ImageEffectText::setFontLister(noFonts);
    {
        ImageEffectText a(true);
        ImageEffectText b(true);
        std::unique_ptr<ImageEffect> c(a.clone());
        // Two constructions and a clone call the lister only once in total.
        EXPECT_EQ(scans, 1);
        EXPECT_TRUE(a.fontFiles.empty());
        EXPECT_EQ(a.fontNames.count(), 0);
        IntImage img = opaqueBlack(32, 32);
        const FrameContext ctx = context(32, 32, 0, 0);
        a.apply(&img, &ctx);
        c->apply(&img, &ctx);
        EXPECT_FALSE(inkOf(img).any());
    }
    // The real lister is put back because later tests in the same process need fonts; a new
    // instance then sees a non-empty list again.
    ImageEffectText::setFontLister(listFontFiles);
    ImageEffectText restored(true);
    EXPECT_FALSE(restored.fontFiles.empty());
}

TEST(TextEffect, DamagedFontIndexDrawsNothing)
{
    std::unique_ptr<ImageEffectText> e = textEffect(kSans);
    ASSERT_NE(e, nullptr);
    const FrameContext ctx = context(32, 32, 0, 0);
    // These values cover below the range, one past its end, and the largest int; each must draw
    // nothing.
    for (int index : {-1, int(e->fontFiles.size()), INT_MAX}) {
        e->fontIndex = index;
        IntImage img = opaqueBlack(32, 32);
        e->apply(&img, &ctx);
        EXPECT_FALSE(inkOf(img).any()) << index;
    }
}

}  // namespace
