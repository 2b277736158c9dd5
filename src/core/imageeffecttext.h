#pragma once
// Text effect: a block of UTF-8 text wrapped to the width of the layer's area, drawn in one of
// the installed fonts at a size that follows the image size, in one of nine anchor positions.
//
// The installed fonts are scanned once per program run; every text effect (and every clone)
// takes its list from that scan. Each pass loads its font into a type engine of its own and
// leaves the effect as it was, so passes of one effect may run side by side (views, the preview
// and the export render one document at once).

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "document/imageeffect.h"
#include "tarrowind_std_core/data/twarray.h"
#include "tarrowind_std_core/data/twcolor.h"
#include "tarrowind_std_core/data/twstring.h"
#include "tarrowind_std_core/graphics/twtypeengine.h"

// Anchors, column by column.
enum TextAlignment : int32_t {
    TEXT_ALIGN_TOP_LEFT = 0,
    TEXT_ALIGN_MIDDLE_LEFT = 1,
    TEXT_ALIGN_BOTTOM_LEFT = 2,
    TEXT_ALIGN_TOP_CENTER = 3,
    TEXT_ALIGN_CENTER = 4,
    TEXT_ALIGN_BOTTOM_CENTER = 5,
    TEXT_ALIGN_TOP_RIGHT = 6,
    TEXT_ALIGN_MIDDLE_RIGHT = 7,
    TEXT_ALIGN_BOTTOM_RIGHT = 8,
};

class ImageEffectText : public ImageEffect {
public:
    explicit ImageEffectText(bool enabled);

    const char* displayName() const override;
    void apply(IntImage* img, const FrameContext* ctx) override;
    // The text's size in pixels on a width x height picture of a composition of ctx's size.
    float pixelSize(int width, int height, const FrameContext& ctx) const;
    ImageEffect* clone() const override;
    int typeId() const override;

    void setFontSize(float value) { fontSize = value; }
    void setLineHeight(float value) { lineHeight = value; }
    void setOpacity(float value) { opacity = value; }
    void setAlignment(int value) { alignment = value; }
    // (r, g, b, 255) of the text colour in 0..255.
    std::array<float, 4> color() const;
    // r, g, b in 0..255 become the text colour; its alpha is always 1.
    void setColor(const float rgba[4]);
    void setDisplayText(std::string text) { displayText = std::move(text); }
    // Selects the first font whose name equals name; keeps the current one when none does.
    void setFontName(const TWString& name);
    void setAntiAliasing(bool value) { antiAliasing = value; }

    // The installed faces, scanned on the first call only.
    static const std::vector<FontFileEntry>& installedFonts();
    // Replaces the scan (listFontFiles by default) and forgets the list scanned so far; for tests
    // that need a known font list.
    static void setFontLister(std::vector<FontFileEntry> (*lister)());

    float fontSize = 64.0f;  // thousandths of the image's half perimeter
    std::string displayText = "Lorem ipsum";
    int32_t alignment = TEXT_ALIGN_CENTER;
    ColorRGBAd textColor{1.0, 1.0, 1.0, 1.0};
    float opacity = 1.0f;
    int32_t fontIndex = 0;
    float lineHeight = 1.0f;
    bool antiAliasing = false;
    std::vector<FontFileEntry> fontFiles;
    TWArray<TWString> fontNames;       // family and style of each font, same order
    TWArray<TWString> alignmentNames;  // labels of the nine anchors
};
