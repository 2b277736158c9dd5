#pragma once
// Colour management: the ICC profiles of the working space and of the monitor, and the four
// LittleCMS transforms between them that views run over their images.

#include <cstdint>
#include <vector>

#include <lcms2.h>

enum : int32_t {
    COLOR_PROFILE_NONE = 0,
    COLOR_PROFILE_DISPLAY = 2,
    COLOR_PROFILE_SRGB = 3,
    COLOR_PROFILE_ADOBE_RGB = 4,
    COLOR_PROFILE_BT709 = 5,
};

// ICC bytes of a profile type: 2 the monitor's profile, 3 sRGB, 4 Adobe RGB (1998), 5 the
// BT.709 reference display; empty for every other value.
std::vector<uint8_t> colorProfileBytes(int profileType);
std::vector<uint8_t> srgbProfileBytes();
std::vector<uint8_t> adobeRgbProfileBytes();
std::vector<uint8_t> bt709ProfileBytes();

// The ICC profile of the primary monitor (the X11 root window's "_ICC_PROFILE"). Where the
// desktop publishes none, or one that is not a readable RGB profile, the display is sRGB (as
// colour-managed programs on Linux assume) and the result is the built-in sRGB profile.
std::vector<uint8_t> getDisplayColorProfile();

// Replaces where getDisplayColorProfile reads the published profile from (tests use it to stand
// in for a monitor; returning empty stands for a desktop that publishes none); null restores the
// window system.
using DisplayColorProfileSource = std::vector<uint8_t> (*)();
void setDisplayColorProfileSource(DisplayColorProfileSource source);

class ColorManager {
public:
    ColorManager() = default;
    ~ColorManager();
    ColorManager(const ColorManager&) = delete;
    ColorManager& operator=(const ColorManager&) = delete;

    void setWorkingProfile(int profileType);
    void setProfiles(int profileType, const std::vector<uint8_t>& workingProfile);

    // True when the transforms should run for this manager's type (not none, not the display).
    bool converts() const;

    bool valid = false;
    // The working and display profiles are the same bytes: the transforms are the identity, so
    // the image operations leave pixels exactly as they are without running them.
    bool sameProfiles = false;
    cmsHTRANSFORM forward8 = nullptr;   // working to display, TYPE_RGB_8
    cmsHTRANSFORM forward16 = nullptr;  // working to display, TYPE_RGB_16
    cmsHTRANSFORM reverse8 = nullptr;   // display to working, TYPE_RGB_8
    cmsHTRANSFORM reverse16 = nullptr;  // display to working, TYPE_RGB_16
    std::vector<uint8_t> displayProfile;
    std::vector<uint8_t> workingProfile;
    int32_t profileType = COLOR_PROFILE_NONE;

private:
    void releaseTransforms();
};

// Converts a buffer of interleaved samples in place (rows in parallel), through the manager's
// forward or reverse transforms. bitDepth 0 is 8-bit, 1 is 16-bit; other depths, fewer than three
// samples per pixel and a manager that does not convert leave the buffer alone.
void applyColorTransformToBuffer(const ColorManager& cm, bool forward, void* data, int width, int height,
                                 int samplesPerPixel, int bitDepth);
