#pragma once
// The "effect" element: one layer effect inside a "layer" element of the document file or the
// "layereffects" element of a preset. Effects with parameters are written by one generic loop
// over the parameters; the classes that keep plain fields have a field codec, registered by the
// effect library for their type id. The reader clones the prototype of the stored type id.

#include <string>

#include "document/imageeffect.h"
#include "tarrowind_std_core/data/twxml.h"

// Where an effect's own images go while writing: the counter shared with the file's other images
// (increased per image), the folder (ending in "/") and the name's prefix and suffix.
struct EffectImageTarget {
    int* counter = nullptr;
    std::string folder;
    std::string prefix;
    std::string suffix;
};

class ImageBudgetLeft;

// The images the effects of one file read, kept by the file's reader: each stored image decoded
// once for all the effects that name it, every use charged before the first is decoded.
class EffectImageStore {
public:
    // What readEffectImage gives for the name.
    virtual bool read(const std::string& fileName, long long maxPixels, IntImage& out) = 0;

protected:
    ~EffectImageStore() = default;
};

// Where an effect's own images come from while reading: the folder (ending in "/"), and the budget
// of the file they belong to (null for none), to which each image is charged by what it declares
// before it is decoded; or, when store is set, the file's store, which charged them already.
struct EffectImageSource {
    std::string folder;
    ImageBudgetLeft* budget = nullptr;
    EffectImageStore* store = nullptr;
};

// Writing and reading of the plain fields of one effect class.
struct EffectFieldCodec {
    // Appends the value elements of the fields (and any attribute that follows them).
    void (*write)(const ImageEffect& effect, XmlElement& element, const EffectImageTarget& images) = nullptr;
    // Applies the element's children, matched by their "name", to a new effect of the class;
    // images named by the element are read with readEffectImage.
    void (*read)(ImageEffect& effect, const XmlElement& element, const EffectImageSource& images) = nullptr;
};

// An image an effect stores (a plain file name in the source's folder), refused by what its headers
// declare before anything is decoded: more than maxPixels pixels, or more than the budget has
// left (the image as held, and the work of reading it). False, with nothing decoded, then.
bool readEffectImage(const EffectImageSource& images, const std::string& fileName, long long maxPixels, IntImage& out);

// Filled by the effect library before any document or preset is read.
void registerEffectFieldCodec(int typeId, const EffectFieldCodec& codec);
// Null when the type id has none.
const EffectFieldCodec* findEffectFieldCodec(int typeId);

// Appends one "effect" element to parent. imageCounter may be null (a local counter from 0 is
// used then); folder ends in "/".
void writeEffectElement(const ImageEffect& effect, XmlElement& parent, int* imageCounter, const std::string& folder,
                        const std::string& prefix, const std::string& suffix);
// A new effect (caller owns) of the element's type with its stored values and version, upgraded;
// null when the type id names no effect class. The caller sets the enabled flag from the element.
ImageEffect* readEffectElement(const XmlElement& element, const EffectImageSource& images);
ImageEffect* readEffectElement(const XmlElement& element, const std::string& folder);

// Integer value of a stored real: truncated toward zero and clamped into lo..hi; NaN counts as 0.
int effectIntFromReal(double value, int lo, int hi);
