#pragma once
// Mirror: makes a layer symmetric by copying one side, mirrored, onto the other side (or onto
// the three other quadrants). Version 2 mirrors whole pixels about the document's centre lines
// or next to the content's edges, with an offset and an opacity; version 1, kept for old
// documents, mirrors about the document's centre lines or about the layer's own centre lines
// through the layer matrix. The parameter list depends on the version.

#include <cstdint>
#include <string>
#include <vector>

#include "document/imageeffect.h"

class ImageEffectMirror : public ImageEffect {
public:
    explicit ImageEffectMirror(bool enabled);

    // The old-variant label for version 1.
    const char* displayName() const override;
    int version() const override;
    // Rebuilds the parameters of that version with their defaults.
    void setVersion(int version) override;
    void apply(IntImage* img, const FrameContext* ctx) override;
    ImageEffect* clone() const override;
    int typeId() const override;

    // Positions of the parameters and the effect's own version (the base version is not used).
    int32_t axisIndex = -1;
    int32_t opacityIndex = -1;
    int32_t offsetIndex = -1;
    int32_t mirrorVersion = 2;

private:
    void applyVersion2(IntImage* img);
    void applyVersion1(IntImage* img, const FrameContext* ctx);
};

// The ten axis choices of each version; the side named is the side that is kept.
std::vector<std::string> mirrorAxisNamesV1();
std::vector<std::string> mirrorAxisNamesV2();
