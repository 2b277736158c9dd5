// Field codecs of the effect element for the classes that keep plain fields. Integer fields are
// stored as reals; values read back are clamped where the class has a valid range, because a
// file may come from anyone.

#include <climits>
#include <string>

#include "core/effectregistry.h"
#include "core/effecttype.h"
#include "core/imageeffectanimatetransform.h"
#include "core/imageeffectauto.h"
#include "core/imageeffectdither.h"
#include "core/imageeffectpalette.h"
#include "core/imageeffectparticles.h"
#include "core/imageeffecttext.h"
#include "document/compressedimage.h"
#include "document/effectxml.h"
#include "document/xmlvalues.h"

namespace {

// A child's field name is its "name" attribute; a child without one gives an empty name, which
// none of the readers below match, so it is passed over.
std::string childName(const XmlElement& child)
{
    return child.attribute("name", "");
}

// Reads the child as a real and turns it into an int through effectIntFromReal with lo and hi as
// the range; without bounds the whole int range is allowed.
int intFrom(const XmlElement& child, int lo = INT_MIN, int hi = INT_MAX)
{
    return effectIntFromReal(readRealElement(child), lo, hi);
}

// ---- Restrict palette (legacy), type 2 ----

void writeRestrictPalette(const ImageEffect& effect, XmlElement& e, const EffectImageTarget&)
{
    // Each codec casts to its own class and does nothing when the effect is another class, so a
    // pair registered under the wrong type neither writes nor changes anything.
    const auto* fx = dynamic_cast<const ImageEffectRestrictPalette*>(&effect);
    if (!fx)
        return;
    writeColorListElement(e, "maincolors", fx->mainColors);
    writeColorListElement(e, "remapcolors", fx->remapColors);
    // doRemap is an integer; any nonzero value is written as true, and readRestrictPalette turns
    // it back into 1 or 0.
    writeBoolElement(e, "doremap", fx->doRemap != 0);
}

void readRestrictPalette(ImageEffect& effect, const XmlElement& e, const EffectImageSource&)
{
    auto* fx = dynamic_cast<ImageEffectRestrictPalette*>(&effect);
    if (!fx)
        return;
    // Readers walk the children in file order and match them by name: unknown names are skipped, a
    // missing child leaves its field as it was, and a repeated child is applied again, so the last
    // one wins.
    for (const XmlElement& c : e.children) {
        const std::string name = childName(c);
        if (name == "maincolors")
            fx->setMainColors(readColorListElement(c));
        else if (name == "remapcolors")
            fx->setRemapColors(readColorListElement(c));
        else if (name == "doremap")
            fx->setDoRemap(readBoolElement(c) ? 1 : 0);
    }
}

// ---- Automatic gradation, type 6, and automatic colours, type 8 ----

void writeAutoGradation(const ImageEffect& effect, XmlElement& e, const EffectImageTarget&)
{
    const auto* fx = dynamic_cast<const ImageEffectAutoGradation*>(&effect);
    if (!fx)
        return;
    // The two colours travel as one two-entry colour list named "colors", first colour then
    // second.
    TWArray<TWRGBColor> colors;
    colors.append(fx->firstColor);
    colors.append(fx->secondColor);
    writeColorListElement(e, "colors", colors);
    writeRealElement(e, "levels", fx->levels);
}

void readAutoGradation(ImageEffect& effect, const XmlElement& e, const EffectImageSource&)
{
    auto* fx = dynamic_cast<ImageEffectAutoGradation*>(&effect);
    if (!fx)
        return;
    for (const XmlElement& c : e.children) {
        const std::string name = childName(c);
        if (name == "colors") {
            const TWArray<TWRGBColor> list = readColorListElement(c);
            // A list with fewer than two entries is ignored and the current colours stay; entries
            // after the second are not used.
            if (list.count() >= 2)
                fx->setColors(*list.at(0), *list.at(1));
        } else if (name == "levels") {
            // Read without bounds here because setLevels clamps to 2..16, so 40 from a file
            // becomes 16.
            fx->setLevels(intFrom(c));
        }
    }
}

void writeAutoColor(const ImageEffect& effect, XmlElement& e, const EffectImageTarget&)
{
    if (const auto* fx = dynamic_cast<const ImageEffectAutoColor*>(&effect))
        writeRealElement(e, "levels", fx->levels);
}

void readAutoColor(ImageEffect& effect, const XmlElement& e, const EffectImageSource&)
{
    auto* fx = dynamic_cast<ImageEffectAutoColor*>(&effect);
    if (!fx)
        return;
    for (const XmlElement& c : e.children) {
        if (childName(c) == "levels")
            fx->setLevels(intFrom(c));
    }
}

// ---- Dither, type 11, and noise, type 12 ----

void writeDither(const ImageEffect& effect, XmlElement& e, const EffectImageTarget& images)
{
    const auto* fx = dynamic_cast<const ImageEffectDither*>(&effect);
    if (!fx)
        return;
    writeColorListElement(e, "colors", fx->colors);
    writeRealElement(e, "style", fx->style);
    writeBoolElement(e, "isrelative", fx->isRelative);
    // The pattern is saved as an image file in the target folder only when the effect uses a
    // custom image, and the attribute keeps the name saveImageCbiz returns.
    if (fx->usesCustomImage()) {
        int local = 0;
        // A counter shared through the target numbers saved images across the document; without
        // one, a local counter starting at 0 names the file.
        int& counter = images.counter ? *images.counter : local;
        const std::string base = nextImageFileName(images.prefix, images.suffix, counter);
        e.setAttribute("customimage", saveImageCbiz(images.folder, base, fx->customPattern));
    }
}

void readDither(ImageEffect& effect, const XmlElement& e, const EffectImageSource& images)
{
    auto* fx = dynamic_cast<ImageEffectDither*>(&effect);
    if (!fx)
        return;
    for (const XmlElement& c : e.children) {
        const std::string name = childName(c);
        if (name == "colors")
            fx->setColors(readColorListElement(c));
        else if (name == "style")
            fx->setStyle(intFrom(c, DITHER_STYLE_25, DITHER_STYLE_CHOOSE_FILE));
        else if (name == "isrelative")
            fx->setRelative(readBoolElement(c));
    }
    // Checked after the loop, so the style read from the file decides whether an image is loaded,
    // whatever order the children came in.
    if (fx->usesCustomImage()) {
        // Only a plain file name inside the folder, refused by its declared size before it is
        // decoded: a tiny file may name a pattern of 16384 x 16384.
        IntImage pattern;
        // When readEffectImage returns false the effect keeps the pattern it already had.
        if (readEffectImage(images, e.attribute("customimage", ""), ImageEffectDither::MAX_PATTERN_PIXELS, pattern))
            fx->setCustomImage(pattern);
    }
}

void writeNoise(const ImageEffect& effect, XmlElement& e, const EffectImageTarget&)
{
    const auto* fx = dynamic_cast<const ImageEffectNoise*>(&effect);
    if (!fx)
        return;
    writeColorListElement(e, "colors", fx->colors);
    // Density and mix are written as floats; on reading they go through setDensity and setMix with
    // no bounds of their own here.
    writeFloatElement(e, "density", fx->density);
    writeFloatElement(e, "mix", fx->mix);
}

void readNoise(ImageEffect& effect, const XmlElement& e, const EffectImageSource&)
{
    auto* fx = dynamic_cast<ImageEffectNoise*>(&effect);
    if (!fx)
        return;
    for (const XmlElement& c : e.children) {
        const std::string name = childName(c);
        if (name == "colors")
            fx->setColors(readColorListElement(c));
        else if (name == "density")
            fx->setDensity(readFloatElement(c));
        else if (name == "mix")
            fx->setMix(readFloatElement(c));
    }
}

// ---- Text, type 18 ----

void writeText(const ImageEffect& effect, XmlElement& e, const EffectImageTarget&)
{
    const auto* fx = dynamic_cast<const ImageEffectText*>(&effect);
    if (!fx)
        return;
    TWArray<TWRGBColor> color;
    // textColor is kept in unit values and written as a one-entry colour list in 0..255, alpha
    // fixed at 255, like the other effects' colour lists.
    color.append(TWRGBColor(float(fx->textColor.r * 255.0), float(fx->textColor.g * 255.0),
                            float(fx->textColor.b * 255.0), 255.0f));
    writeColorListElement(e, "color", color);
    writeFloatElement(e, "fontSize", fx->fontSize);
    writeFloatElement(e, "lineHeight", fx->lineHeight);
    writeFloatElement(e, "opacity", fx->opacity);
    writeRealElement(e, "alignment", fx->alignment);
    writeStringElement(e, "displayText", TWString(fx->displayText.c_str()));
    TWString fontName("");
    // The chosen font's name is written only when fontIndex lies inside fontNames and the entry
    // has a string; otherwise an empty name is stored.
    if (fx->fontIndex >= 0 && fx->fontIndex < fx->fontNames.count() && fx->fontNames.at(fx->fontIndex)->c_str())
        fontName = *fx->fontNames.at(fx->fontIndex);
    writeStringElement(e, "fontName", fontName);
    writeBoolElement(e, "antiAliasing", fx->antiAliasing);
}

void readText(ImageEffect& effect, const XmlElement& e, const EffectImageSource&)
{
    auto* fx = dynamic_cast<ImageEffectText*>(&effect);
    if (!fx)
        return;
    for (const XmlElement& c : e.children) {
        const std::string name = childName(c);
        if (name == "color") {
            const TWArray<TWRGBColor> list = readColorListElement(c);
            // Only the first colour of the list is used, and an empty list leaves the text colour
            // unchanged.
            if (list.count() > 0) {
                const TWRGBColor& first = *list.at(0);
                // The components go to setColor on the 0..255 scale they were stored in, alpha
                // included.
                const float rgba[4] = {first.r, first.g, first.b, first.a};
                fx->setColor(rgba);
            }
        } else if (name == "fontSize") {
            fx->setFontSize(readFloatElement(c));
        } else if (name == "lineHeight") {
            fx->setLineHeight(readFloatElement(c));
        } else if (name == "opacity") {
            fx->setOpacity(readFloatElement(c));
        } else if (name == "alignment") {
            // An unknown anchor draws like the first one; store it as that, so the panel's
            // anchor list is never indexed past its end.
            const int a = intFrom(c);
            fx->setAlignment(a >= TEXT_ALIGN_TOP_LEFT && a <= TEXT_ALIGN_BOTTOM_RIGHT ? a : TEXT_ALIGN_TOP_LEFT);
        } else if (name == "displayText") {
            fx->setDisplayText(readStringElement(c).c_str());
        } else if (name == "fontName") {
            // The font travels by name, not by the index the writer held.
            fx->setFontName(readStringElement(c));
        } else if (name == "antiAliasing") {
            fx->setAntiAliasing(readBoolElement(c));
        }
    }
}

// ---- Particles, type 17 ----

// The float settings in written order.
struct ParticleFloat {
    const char* key;
    // A pointer to member, so one loop over a table writes or reads every listed float field.
    float ImageEffectParticles::*field;
};

// The floats are split in two tables because the three integer settings are written between them;
// the written order is before-count floats, count, seed, type, then after-type floats.
const ParticleFloat kParticleFloatsBeforeCount[] = {
    {"pDirectionRange", &ImageEffectParticles::pDirectionRange},
    {"pSpeed", &ImageEffectParticles::pSpeed},
    {"pSpeedRange", &ImageEffectParticles::pSpeedRange},
    {"pScaleStartRange", &ImageEffectParticles::pScaleStartRange},
    {"pScaleSpeed", &ImageEffectParticles::pScaleSpeed},
    {"pScaleSpeedRange", &ImageEffectParticles::pScaleSpeedRange},
    {"pRotationStartRange", &ImageEffectParticles::pRotationStartRange},
    {"pRotationSpeed", &ImageEffectParticles::pRotationSpeed},
    {"pRotationSpeedRange", &ImageEffectParticles::pRotationSpeedRange},
};

const ParticleFloat kParticleFloatsAfterType[] = {
    {"pLifetime", &ImageEffectParticles::pLifetime},
    {"pStartTime", &ImageEffectParticles::pStartTime},
    {"pEmitterRandomness", &ImageEffectParticles::pEmitterRandomness},
    {"pWobbleWidth", &ImageEffectParticles::pWobbleWidth},
    {"pWobbleSpeed", &ImageEffectParticles::pWobbleSpeed},
    {"pWobbleRandomness", &ImageEffectParticles::pWobbleRandomness},
    {"pFlickerOnTime", &ImageEffectParticles::pFlickerOnTime},
    {"pFlickerOffTime", &ImageEffectParticles::pFlickerOffTime},
    {"pFlickerRandomness", &ImageEffectParticles::pFlickerRandomness},
    {"pOpacitySpeed", &ImageEffectParticles::pOpacitySpeed},
    {"pOpacityStartAmt", &ImageEffectParticles::pOpacityStartAmt},
    {"pOpacityStartAmtRange", &ImageEffectParticles::pOpacityStartAmtRange},
    {"pOpacityDelayTime", &ImageEffectParticles::pOpacityDelayTime},
    {"pOpacityDelayRange", &ImageEffectParticles::pOpacityDelayRange},
};

void writeParticles(const ImageEffect& effect, XmlElement& e, const EffectImageTarget&)
{
    const auto* fx = dynamic_cast<const ImageEffectParticles*>(&effect);
    if (!fx)
        return;
    writePoint2dElement(e, "pDirection", fx->pDirection.x, fx->pDirection.y);
    for (const ParticleFloat& f : kParticleFloatsBeforeCount)
        writeFloatElement(e, f.key, fx->*f.field);
    writeRealElement(e, "pNumParticles", fx->pNumParticles);
    writeRealElement(e, "pRandomSeed", fx->pRandomSeed);
    writeRealElement(e, "pParticleType", fx->pParticleType);
    for (const ParticleFloat& f : kParticleFloatsAfterType)
        writeFloatElement(e, f.key, fx->*f.field);
}

void readParticles(ImageEffect& effect, const XmlElement& e, const EffectImageSource&)
{
    auto* fx = dynamic_cast<ImageEffectParticles*>(&effect);
    if (!fx)
        return;
    for (const XmlElement& c : e.children) {
        const std::string name = childName(c);
        if (name == "pDirection") {
            // Particle settings are assigned directly rather than through setters, so the bounds
            // given to intFrom are the only limits applied on reading.
            fx->pDirection = readPoint2dElement(c);
        } else if (name == "pNumParticles") {
            // The particle count is kept at 0 or above; the seed may be any int.
            fx->pNumParticles = intFrom(c, 0);
        } else if (name == "pRandomSeed") {
            fx->pRandomSeed = intFrom(c);
        } else if (name == "pParticleType") {
            // The type is bounded to PARTICLE_TYPE_FIELD..PARTICLE_TYPE_BURST, so a stored type
            // outside that range is pulled to the nearer end.
            fx->pParticleType = intFrom(c, PARTICLE_TYPE_FIELD, PARTICLE_TYPE_BURST);
        } else {
            // Any other name is looked up in both float tables; a name found in neither is
            // ignored.
            for (const ParticleFloat& f : kParticleFloatsBeforeCount)
                if (name == f.key)
                    fx->*f.field = readFloatElement(c);
            for (const ParticleFloat& f : kParticleFloatsAfterType)
                if (name == f.key)
                    fx->*f.field = readFloatElement(c);
        }
    }
}

// ---- Animated transform, type 24 ----
// Besides the four motion values the element carries the cycle ("duration", "repeatType"), which
// older readers pass over; without them an effect keeps its constructor's values.

void writeAnimateTransform(const ImageEffect& effect, XmlElement& e, const EffectImageTarget&)
{
    const auto* fx = dynamic_cast<const ImageEffectAnimateTransform*>(&effect);
    if (!fx)
        return;
    writePoint2dElement(e, "direction", fx->direction.x, fx->direction.y);
    writeFloatElement(e, "speed", fx->speed);
    writeFloatElement(e, "rotationSpeed", fx->rotationSpeed);
    writeFloatElement(e, "scaleSpeed", fx->scaleSpeed);
    // Cycle length and repeat mode follow the four motion values.
    writeFloatElement(e, "duration", fx->duration);
    writeRealElement(e, "repeatType", fx->repeatType);
}

void readAnimateTransform(ImageEffect& effect, const XmlElement& e, const EffectImageSource&)
{
    auto* fx = dynamic_cast<ImageEffectAnimateTransform*>(&effect);
    if (!fx)
        return;
    for (const XmlElement& c : e.children) {
        const std::string name = childName(c);
        if (name == "direction")
            fx->direction = readPoint2dElement(c);
        else if (name == "speed")
            fx->speed = readFloatElement(c);
        else if (name == "rotationSpeed")
            fx->rotationSpeed = readFloatElement(c);
        else if (name == "scaleSpeed")
            fx->scaleSpeed = readFloatElement(c);
        else if (name == "duration")
            fx->duration = readFloatElement(c);
        else if (name == "repeatType")
            fx->repeatType = intFrom(c, ANIMATE_REPEAT_LOOP, ANIMATE_REPEAT_PING_PONG);
    }
}

}  // namespace

// Registers one write/read pair per plain-field class, keyed by its type id; buildEffectPrototypes
// calls this once before it makes the prototypes.
void registerEffectFieldCodecs()
{
    registerEffectFieldCodec(EFFECT_TYPE_RESTRICT_PALETTE, {writeRestrictPalette, readRestrictPalette});
    registerEffectFieldCodec(EFFECT_TYPE_AUTO_GRADATION, {writeAutoGradation, readAutoGradation});
    registerEffectFieldCodec(EFFECT_TYPE_AUTO_COLOR, {writeAutoColor, readAutoColor});
    registerEffectFieldCodec(EFFECT_TYPE_DITHER, {writeDither, readDither});
    registerEffectFieldCodec(EFFECT_TYPE_NOISE, {writeNoise, readNoise});
    registerEffectFieldCodec(EFFECT_TYPE_PARTICLES, {writeParticles, readParticles});
    registerEffectFieldCodec(EFFECT_TYPE_TEXT, {writeText, readText});
    registerEffectFieldCodec(EFFECT_TYPE_ANIMATE_TRANSFORM, {writeAnimateTransform, readAnimateTransform});
}
