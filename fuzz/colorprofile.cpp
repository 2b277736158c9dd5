// Arbitrary bytes as the monitor's and as the working profile: the manager must end valid or
// not valid without crashing, and converting an image must stay inside it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tarrowind_std_core/graphics/colormanager.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {
std::vector<uint8_t> gBytes;
std::vector<uint8_t> fuzzedMonitor()
{
    return gBytes;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    gBytes.assign(data, data + size);
    setDisplayColorProfileSource(&fuzzedMonitor);
    IntImage image(7, 3, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    image.fill(ColorRGBAd{0.3, 0.6, 0.9, 0.5}, false);
    IntImage deep(5, 2, IntImage::INT_IMG_RGB, IntImage::INT_IMG_16);
    deep.fill(ColorRGBAd{0.9, 0.1, 0.4, 1.0}, false);

    ColorManager asMonitor;
    asMonitor.setWorkingProfile(COLOR_PROFILE_SRGB);
    image.applyColorTransform(asMonitor);
    deep.applyInverseColorTransform(asMonitor);

    gBytes = srgbProfileBytes();
    ColorManager asWorking;
    asWorking.setProfiles(COLOR_PROFILE_ADOBE_RGB, std::vector<uint8_t>(data, data + size));
    image.applyInverseColorTransform(asWorking);
    deep.applyColorTransform(asWorking);
    return 0;
}
