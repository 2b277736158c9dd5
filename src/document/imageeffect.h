#pragma once
// ImageEffect: the base of every layer effect. The layer-tree composition runs effects through
// this interface and the effect reader clones prototypes by type id, so the base, the shared
// helpers and the prototype list live with the document model; the effect classes themselves
// live in core/ and fill the prototype list at start-up.

#include <cstdint>
#include <string>
#include <vector>

#include "document/rendercontext.h"
#include "tarrowind_std_core/data/matrix.h"
#include "tarrowind_std_core/data/twarray.h"
#include "tarrowind_std_core/data/twparameter.h"
#include "tarrowind_std_core/data/twstring.h"

class IntImage;

// How far an effect's pass reaches: its result at a pixel depends only on the pixels of the
// picture within `radius` pixels of it (on each axis) and not on where the pixel lies, so a
// change of the picture inside a rectangle changes the result only inside that rectangle grown
// by the radius, and the pass run on a piece of the picture gives the same pixels there. Effects
// that look at the whole layer (its bounds, its colours, positions in the picture) reach it all.
struct EffectReach {
    int radius = -1;  // -1: the whole layer

    bool wholeLayer() const { return radius < 0; }
    static EffectReach whole() { return EffectReach{}; }
    static EffectReach within(int r) { return EffectReach{r < 0 ? 0 : r}; }
};

class ImageEffect {
public:
    explicit ImageEffect(bool enabled);
    virtual ~ImageEffect();

    ImageEffect(const ImageEffect&) = delete;
    ImageEffect& operator=(const ImageEffect&) = delete;

    // Constant label of the class (UTF-8).
    virtual const char* displayName() const = 0;
    virtual int version() const;
    virtual void setVersion(int version);
    // Brings values read from an older version to the current meaning; the reader calls it last.
    virtual void upgradeFromVersion();
    // The in-place pass of effects that need only the sizes and the layer matrix.
    virtual void applyPixels(IntImage* img, int effectIndex, int width, int height, const MatrixOld* layerMatrix);
    // The pass the composition calls; by default forwards to applyPixels.
    virtual void apply(IntImage* img, const FrameContext* ctx);
    // How far apply reaches for that context (the one apply would get); the whole layer unless
    // the class declares less.
    virtual EffectReach reach(const FrameContext* ctx) const;
    // A new heap object of the same class carrying this one's parameters, flag, version and
    // fields (see copyBaseTo).
    virtual ImageEffect* clone() const = 0;
    // 1..25 for the effect classes; 0 here.
    virtual int typeId() const;
    // Matrices the layer is drawn through, one drawing per matrix; out is emptied here.
    virtual TWArray<MatrixOld>* frameTransforms(TWArray<MatrixOld>* out, const FrameContext* ctx);

    // The parameter list itself, edited in place by the effect panel and the effect reader.
    std::vector<TWParameter>* parameters() { return &myParameters; }
    const std::vector<TWParameter>* parameters() const { return &myParameters; }
    // First parameter whose key equals key exactly, null when none does.
    TWParameter* findParameter(const std::string& key);
    const TWParameter* findParameter(const std::string& key) const;

    std::vector<TWParameter> myParameters;
    bool enabled = false;
    int32_t myVersion = 1;

protected:
    // For clone: replaces dst's parameters by copies of ours and copies enabled and version.
    // Change callbacks are copied as they are; a class whose callbacks point into its own
    // parameters must bind them again on the copy.
    void copyBaseTo(ImageEffect& dst) const;
};

// Reproducible hash noise in 0..1 (1.0 possible): integer hash of x in wrapping 32-bit
// arithmetic, scaled by 2^-31 in single precision.
float effectHashNoise(uint32_t x);

// Falloff of a position t in 0..1 by a shape f: t^f below 1, 1 - (1 - t)^(2 - f) above 1,
// t itself at 1. One overload per precision; callers pick theirs.
float falloffCurve(float t, float f);
double falloffCurve(double t, double f);

// Choice texts of the particle type, the repeat type of the animated transform and the dither
// style, built on each call.
TWArray<TWString> particleTypeNames();
TWArray<TWString> animateRepeatTypeNames();
TWArray<TWString> ditherStyleNames();

// Colour floats in 0..255 to doubles in 0..1; returns out.
double* colorFloatsToUnitDoubles(const float rgba[4], double out[4]);
// Address of component 1, 2 or 3 for channel 1, 2 or 3, of component 0 otherwise.
float* effectColorChannel(float colour[4], int channel);
void noOperation();

// One object of every effect class, filled once at start-up by the effect library
// (buildEffectPrototypes) before any document or preset is read; never edited afterwards.
extern TWArray<ImageEffect*> effectPrototypes;

// The first prototype with that type id, null when none (type id 15 and unknown ids).
ImageEffect* findEffectPrototype(int typeId);
