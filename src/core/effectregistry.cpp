/*
 * Makes one disabled object of each effect class through a factory table whose order is the
 * prototype order. buildEffectPrototypes registers the field codecs and fills the global
 * effectPrototypes on its first call, handing ownership to a function-local static owner, while
 * buildMenuEffectPrototypes makes fresh objects of the first MENU_EFFECT_COUNT entries for a
 * caller that owns them. At exit the owner empties the global array before deleting the
 * prototypes.
 */
#include "core/effectregistry.h"

#include <memory>
#include <vector>

#include "core/imageeffectanimatetransform.h"
#include "core/imageeffectauto.h"
#include "core/imageeffectautoshade.h"
#include "core/imageeffectcolorize.h"
#include "core/imageeffectdither.h"
#include "core/imageeffectglow.h"
#include "core/imageeffectgradient.h"
#include "core/imageeffectgroundshadow.h"
#include "core/imageeffectmirror.h"
#include "core/imageeffectoutline.h"
#include "core/imageeffectpalette.h"
#include "core/imageeffectparticles.h"
#include "core/imageeffectremap.h"
#include "core/imageeffectrepeat.h"
#include "core/imageeffecttext.h"

namespace {

using EffectFactory = ImageEffect* (*)();

// Every class is constructed with false, so both prototypes and menu entries start disabled.
template <typename T>
ImageEffect* makeDisabled()
{
    return new T(false);
}

// Every class in prototype order; the menu offers the first MENU_EFFECT_COUNT.
const EffectFactory kFactories[] = {
    makeDisabled<ImageEffectAnimateTransform>,
    makeDisabled<ImageEffectAutoGradation>,
    makeDisabled<ImageEffectAutoColor>,
    makeDisabled<ImageEffectAutoshade>,
    makeDisabled<ImageEffectColorAdjustments>,
    makeDisabled<ImageEffectColorKey>,
    makeDisabled<ImageEffectColorize>,
    makeDisabled<ImageEffectAlphaFullOrNone>,
    makeDisabled<ImageEffectDither>,
    makeDisabled<ImageEffectShadow>,
    makeDisabled<ImageEffectGlow>,
    makeDisabled<ImageEffectGradient>,
    makeDisabled<ImageEffectGroundShadow>,
    makeDisabled<ImageEffectMirror>,
    makeDisabled<ImageEffectNoise>,
    makeDisabled<ImageEffectOutline>,
    makeDisabled<ImageEffectParticles>,
    makeDisabled<ImageEffectText>,
    makeDisabled<ImageEffectRemapColorMulti>,
    makeDisabled<ImageEffectRemapPalette>,
    makeDisabled<ImageEffectRepeat>,
    makeDisabled<ImageEffectRemapColorSingle>,
    makeDisabled<ImageEffectRestrictPalette>,
    makeDisabled<ImageEffectRestrictPaletteTolerance>,
};
// The table holds 24 factories; the menu takes the first 21, so RemapColorSingle, RestrictPalette
// and RestrictPaletteTolerance exist only as prototypes.
constexpr int kFactoryCount = int(sizeof kFactories / sizeof kFactories[0]);

// Owns the prototypes; at exit the list is emptied before they are released, so nothing can
// reach a released prototype through it.
struct PrototypeOwner {
    std::vector<std::unique_ptr<ImageEffect>> effects;
    ~PrototypeOwner()
    {
        effectPrototypes = TWArray<ImageEffect*>();
        effects.clear();
    }
};

}  // namespace

TWArray<ImageEffect*>* buildEffectPrototypes()
{
    static PrototypeOwner owner;
    static bool built = false;
    if (built)
        return &effectPrototypes;
    // built is set before the loop, so later calls return the array as it stands and never append
    // a second set.
    built = true;
    registerEffectFieldCodecs();
    for (int i = 0; i < kFactoryCount; ++i) {
        ImageEffect* e = kFactories[i]();
        // The owner takes each new prototype before the array gets it, so every prototype in
        // effectPrototypes is deleted at exit.
        owner.effects.emplace_back(e);
        effectPrototypes.append(e);
    }
    return &effectPrototypes;
}

TWArray<ImageEffect*>* buildMenuEffectPrototypes(TWArray<ImageEffect*>* out)
{
    if (!out)
        return out;
    // Both bounds are checked, so the loop stops at the end of the table even if it were shorter
    // than MENU_EFFECT_COUNT.
    for (int i = 0; i < kFactoryCount && i < MENU_EFFECT_COUNT; ++i)
        out->append(kFactories[i]());
    return out;
}
