#pragma once
// In-place colour adjustments of an IntImage (saturation, hue shift, exposure, contrast). Each
// holds its settings as MultiData numbers from 0 to 100, where 50 leaves the image unchanged.

#include <cstdint>
#include <string>
#include <vector>

#include "tarrowind_std_core/data/multidata.h"

class IntImage;
struct IntRect;

class IntImageMod {
public:
    explicit IntImageMod(const std::string& name);
    virtual ~IntImageMod();
    IntImageMod(const IntImageMod&) = delete;
    IntImageMod& operator=(const IntImageMod&) = delete;

    // Adjusts the colour samples of `region` (null: the whole image) in place; alpha is never
    // touched. A region reaching outside the image is clipped to it.
    virtual void apply(IntImage* image, const IntRect* region) = 0;

    double lumaWeights[3];
    std::string name;
    std::vector<MultiData*> params;
    int32_t ownsParams;

protected:
    // Creates a number item with limits 0..100, appends it to `params` and returns it.
    MultiData* addNumber(const char* itemName, double value);
};

class IntImageModSaturation : public IntImageMod {
public:
    explicit IntImageModSaturation(double amount);
    void apply(IntImage* image, const IntRect* region) override;

    MultiData* amountParam;
};

class IntImageModHueShift : public IntImageMod {
public:
    explicit IntImageModHueShift(double amount);
    void apply(IntImage* image, const IntRect* region) override;

    MultiData* amountParam;
};

class IntImageModExposure : public IntImageMod {
public:
    explicit IntImageModExposure(double amount);
    void apply(IntImage* image, const IntRect* region) override;
    void apply8(IntImage* image, const IntRect* region);
    void apply16(IntImage* image, const IntRect* region);

    MultiData* amountParam;
};

class IntImageModContrast : public IntImageMod {
public:
    explicit IntImageModContrast(double amount);
    void apply(IntImage* image, const IntRect* region) override;
    void apply8(IntImage* image, const IntRect* region);
    void apply16(IntImage* image, const IntRect* region);

    MultiData* amountParam;
    MultiData* originParam;
};
