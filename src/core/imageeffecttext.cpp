/*
 * Draws the effect's text into 8- or 16-bit images, using a font list that is scanned once and
 * held in a function-local static. The constructor and every clone copy that list into fontFiles,
 * so a later setFontLister does not change existing effects. apply turns fontSize into pixels and
 * loads the chosen face into a local engine. It then takes the text box from the layer matrix,
 * wraps the text to the box width, places the lines by the anchor index and draws only the lines
 * that can reach the picture.
 */
#include "core/imageeffecttext.h"
#include "core/effecttype.h"

#include <cmath>

#include "tarrowind_std_core/graphics/intimage.h"

namespace {

// The function that fills the cache; a null pointer makes the scan yield an empty list.
std::vector<FontFileEntry> (*fontLister)() = listFontFiles;
bool fontsScanned = false;

std::vector<FontFileEntry>& fontCache()
{
    static std::vector<FontFileEntry> fonts;
    return fonts;
}

}  // namespace

const std::vector<FontFileEntry>& ImageEffectText::installedFonts()
{
    if (!fontsScanned) {
        // The scan runs only when fontsScanned is false, so its result stays until setFontLister
        // clears the flag.
        fontCache() = fontLister ? fontLister() : std::vector<FontFileEntry>();
        fontsScanned = true;
    }
    return fontCache();
}

void ImageEffectText::setFontLister(std::vector<FontFileEntry> (*lister)())
{
    fontLister = lister;
    fontsScanned = false;
    fontCache().clear();
}

ImageEffectText::ImageEffectText(bool enabled) : ImageEffect(enabled)
{
    fontFiles = installedFonts();
    if (fontNames.count() == 0) {
        for (const FontFileEntry& f : fontFiles)
            fontNames.append(TWString((f.familyName + " " + f.styleName).c_str()));
    }
    // The labels follow the TextAlignment values, so a label's position in the list equals its
    // anchor index.
    for (const char* label : {"Top Left", "Middle Left", "Bottom Left", "Top Center", "Center", "Bottom Center",
                              "Top Right", "Middle Right", "Bottom Right"})
        alignmentNames.append(TWString(label));
}

const char* ImageEffectText::displayName() const
{
    return "Text";
}

int ImageEffectText::typeId() const
{
    return EFFECT_TYPE_TEXT;
}

ImageEffect* ImageEffectText::clone() const
{
    // The constructor copies the current installed list, and the assignment below then replaces
    // it, so the clone keeps the source's fonts and names.
    ImageEffectText* e = new ImageEffectText(enabled);
    copyBaseTo(*e);
    e->fontSize = fontSize;
    e->displayText = displayText;
    e->alignment = alignment;
    e->textColor = textColor;
    e->opacity = opacity;
    e->fontIndex = fontIndex;
    e->lineHeight = lineHeight;
    e->antiAliasing = antiAliasing;
    e->fontFiles = fontFiles;
    e->fontNames = fontNames;
    e->alignmentNames = alignmentNames;
    return e;
}

std::array<float, 4> ImageEffectText::color() const
{
    // Channels stored as 0..1 are scaled to 0..255; the stored alpha is ignored and 255 is always
    // reported.
    return {float(textColor.r * 255.0), float(textColor.g * 255.0), float(textColor.b * 255.0), 255.0f};
}

void ImageEffectText::setColor(const float rgba[4])
{
    // The factor is 1/255, which maps 0..255 back to 0..1.
    textColor.r = double(rgba[0] * 0.003921569f);
    textColor.g = double(rgba[1] * 0.003921569f);
    textColor.b = double(rgba[2] * 0.003921569f);
    textColor.a = 1.0;
}

void ImageEffectText::setFontName(const TWString& name)
{
    for (int i = 0; i < fontNames.count(); ++i) {
        // The first match wins when two fonts share a name.
        if (*fontNames.at(i) == name) {
            fontIndex = i;
            return;
        }
    }
}

float ImageEffectText::pixelSize(int width, int height, const FrameContext& ctx) const
{
    // (W + H) x fontSize x 0.0005, reached through the composition's size.
    const int cw = ctx.width;
    const int ch = ctx.height;
    float scaled;
    // Both branches give (W + H) x fontSize x 0.0005; for example, 1920 + 1080 = 3000, and with
    // fontSize 64 that is 96 px.
    if (ch + cw > 0) {
        scaled = float(ch + cw) * fontSize;
        scaled = scaled * 0.5f;
        scaled = scaled * (float(height + width) / float(ch + cw));
    } else {
        scaled = float(height + width) * fontSize * 0.5f;
    }
    return float(double(scaled) * 0.001);
}

void ImageEffectText::apply(IntImage* img, const FrameContext* ctx)
{
    if (!enabled || !img || !ctx || !img->hasData())
        return;
    const bool eightBit = img->getBitDepth() == IntImage::INT_IMG_8;
    if (!eightBit && img->getBitDepth() != IntImage::INT_IMG_16)
        return;
    // Without installed fonts (or with an index a damaged value left outside the list) there is
    // no face to draw with.
    if (fontIndex < 0 || size_t(fontIndex) >= fontFiles.size())
        return;
    const FontFileEntry& font = fontFiles[size_t(fontIndex)];
    const int W = img->getWidth();
    const int H = img->getHeight();
    const int cw = ctx->width;
    const int ch = ctx->height;
    const float size = pixelSize(W, H, *ctx);

    // A pass of its own: nothing of it is kept in the effect.
    TWTypeEngine engine;
    engine.fontPath = font.path;
    engine.familyName = font.familyName;
    engine.styleName = font.styleName;
    engine.size = size;
    engine.color = ColorRGBAd{textColor.r, textColor.g, textColor.b, double(opacity)};
    engine.ensureLoaded();
    if (!engine.faceReady || !engine.face)
        return;
    const float height26 = size * 64.0f;
    // Sizes FreeType cannot scale to draw nothing.
    if (!(height26 >= 1.0f && height26 < 1.0e7f))
        return;
    // A width of 0 takes the height, and the size is given in 26.6 units; for example, 96 px
    // becomes 6144.
    if (FT_Set_Char_Size(engine.face, 0, FT_F26Dot6(std::trunc(height26)), 100, 0) != 0)
        return;
    // The face's line height in 26.6 units is turned into pixels (1/64) and scaled by lineHeight.
    const float lineAdvance = float(double(engine.face->size->metrics.height) * 0.015625) * lineHeight;

    const MatrixOld& L = ctx->layerMatrix;
    // The layer origin and the composition's far corner (cw, ch) are each mapped through the
    // matrix and divided by their w; the difference in x gives the wrap width.
    const float x0 = L.m12 / L.m15;
    const float y0 = L.m13 / L.m15;
    const double w = double(cw) * double(L.m3) + double(ch) * double(L.m7) + double(L.m15);
    const float x1 = float((double(cw) * double(L.m0) + double(ch) * double(L.m4) + double(L.m12)) / w);
    const float y1 = float((double(cw) * double(L.m1) + double(ch) * double(L.m5) + double(L.m13)) / w);
    const float boxWidth = x1 - x0;

    std::vector<float> widths;
    const std::vector<std::string> lines = engine.wrapText(displayText, boxWidth, &widths);
    const size_t n = lines.size();

    // The first baseline sits one size below the box top, and bottom puts the last line's baseline
    // on the box bottom. Example: y0 0, y1 1080, size 96, 3 lines of 110 give top 96, bottom 860
    // and middle 478.
    const float top = y0 + size;
    const float bottom = y1 - float(n > 0 ? n - 1 : 0) * lineAdvance;
    const bool known = alignment >= 0 && alignment <= 8;
    // Anchor 4 gives row 1 and column 1 (centre); any value outside 0..8 falls back to top left.
    const int row = known ? alignment % 3 : 0;     // 0 top, 1 middle, 2 bottom
    const int column = known ? alignment / 3 : 0;  // 0 left, 1 centre, 2 right
    float baseline = top;
    if (row == 2)
        baseline = bottom;
    else if (row == 1)
        baseline = (bottom - top) * 0.5f + top;

    // A line draws nothing when no glyph of the face can reach the picture's rows from its
    // baseline: a long text on a small picture costs its visible lines.
    const FT_Size_Metrics& metrics = engine.face->size->metrics;
    // The face's bounding box, scaled to pixels with 2 px of margin, bounds what any glyph can
    // cover above and below its baseline.
    const float above = float(FT_MulFix(engine.face->bbox.yMax, metrics.y_scale)) / 64.0f + 2.0f;
    const float below = float(-FT_MulFix(engine.face->bbox.yMin, metrics.y_scale)) / 64.0f + 2.0f;
    long long translucent = -1;  // counted by the first line drawn
    for (size_t i = 0; i < n; ++i, baseline += lineAdvance) {
        // The loop header still advances a skipped line's baseline, so the lines after it keep
        // their places.
        if (!(baseline - above <= float(H) && baseline + below >= 0.0f))
            continue;
        // A line without a measured width counts as 0 wide, so a centred one starts at the box
        // middle.
        const float lineWidth = i < widths.size() ? widths[i] : 0.0f;
        float x = x0;
        if (column == 1)
            x = x0 + (boxWidth - lineWidth) * 0.5f;
        else if (column == 2)
            x = x0 + (boxWidth - lineWidth);
        if (eightBit)
            engine.drawGlyphs8(img->data8(), W, H, img->getBytesPerPixel(), lines[i], x, baseline, antiAliasing,
                               &translucent);
        else
            engine.drawGlyphs16(img->data16(), W, H, img->getBytesPerPixel(), lines[i], x, baseline, antiAliasing,
                                &translucent);
    }
}
