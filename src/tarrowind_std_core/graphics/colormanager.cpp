#include "tarrowind_std_core/graphics/colormanager.h"

#include <cmath>
#include <cstring>
#include <string>

#include <QGuiApplication>

#include "tarrowind_std_core/data/twparallel.h"
#include "tarrowind_std_core/graphics/intimage.h"

#ifdef TW_HAVE_XCB
#include <cstdlib>
#include <xcb/xcb.h>
#endif

namespace {

// ---- Built-in profiles --------------------------------------------------------------------

struct ProfileRecipe {
    const char* description;
    cmsCIExyY white;
    cmsCIExyYTRIPLE primaries;
    // Transfer curve: a pure gamma, or the sRGB piecewise curve sampled at 1024 points.
    double gamma;
    bool srgbCurve;
    // Fixed creation stamp, so that the bytes are the same in every run.
    int year, month, day;
};

const cmsCIExyY kD65 = {0.3127, 0.3290, 1.0};

// Published primaries (IEC 61966-2-1, Adobe RGB (1998), ITU-R BT.709) with a D65 white.
// clang-format off
const ProfileRecipe kSrgb = {
    "sRGB2014", kD65,
    {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}},
    0.0, true, 2015, 2, 15};
// clang-format on
// clang-format off
const ProfileRecipe kAdobeRgb = {
    "Adobe RGB (1998)", kD65,
    {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}},
    563.0 / 256.0, false, 1999, 12, 1};
// clang-format on
// BT.1886 reference display with a zero black level: a pure 2.4 power law.
// clang-format off
const ProfileRecipe kBt709 = {
    "ITU-R BT.709 Reference Display", kD65,
    {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}},
    2.4, false, 2016, 6, 1};
// clang-format on

double srgbToLinear(double v)
{
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

void putBigEndian16(uint8_t* p, int v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

std::vector<uint8_t> buildProfile(const ProfileRecipe& recipe)
{
    std::vector<uint8_t> bytes;
    cmsToneCurve* curve = nullptr;
    if (recipe.srgbCurve) {
        cmsUInt16Number table[1024];
        for (int i = 0; i < 1024; ++i)
            table[i] = cmsUInt16Number(std::lround(srgbToLinear(i / 1023.0) * 65535.0));
        curve = cmsBuildTabulatedToneCurve16(nullptr, 1024, table);
    } else {
        curve = cmsBuildGamma(nullptr, recipe.gamma);
    }
    if (!curve)
        return bytes;
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&recipe.white, &recipe.primaries, curves);
    cmsFreeToneCurve(curve);
    if (!profile)
        return bytes;

    cmsSetProfileVersion(profile, 2.1);
    cmsSetDeviceClass(profile, cmsSigDisplayClass);
    cmsSetHeaderRenderingIntent(profile, INTENT_PERCEPTUAL);
    bool ok = true;
    cmsMLU* description = cmsMLUalloc(nullptr, 1);
    cmsMLU* copyright = cmsMLUalloc(nullptr, 1);
    ok = description && copyright && cmsMLUsetASCII(description, "en", "US", recipe.description) &&
         cmsMLUsetASCII(copyright, "en", "US", "No copyright, use freely") &&
         cmsWriteTag(profile, cmsSigProfileDescriptionTag, description) &&
         cmsWriteTag(profile, cmsSigCopyrightTag, copyright) &&
         // One curve serves all three channels.
         cmsLinkTag(profile, cmsSigGreenTRCTag, cmsSigRedTRCTag) &&
         cmsLinkTag(profile, cmsSigBlueTRCTag, cmsSigRedTRCTag);
    if (description)
        cmsMLUfree(description);
    if (copyright)
        cmsMLUfree(copyright);

    cmsUInt32Number size = 0;
    if (ok && cmsSaveProfileToMem(profile, nullptr, &size) && size >= 128) {
        bytes.resize(size);
        if (!cmsSaveProfileToMem(profile, bytes.data(), &size) || size != bytes.size())
            bytes.clear();
    }
    cmsCloseProfile(profile);

    if (!bytes.empty()) {
        // LittleCMS stamps the current time into the header (bytes 24..35, no profile ID is
        // written); a fixed date keeps exported files reproducible.
        uint8_t* date = bytes.data() + 24;
        std::memset(date, 0, 12);
        putBigEndian16(date, recipe.year);
        putBigEndian16(date + 2, recipe.month);
        putBigEndian16(date + 4, recipe.day);
    }
    return bytes;
}

// Built once per process (function-local statics are initialised thread-safely).
const std::vector<uint8_t>& cachedProfile(int which)
{
    static const std::vector<uint8_t> profiles[3] = {buildProfile(kSrgb), buildProfile(kAdobeRgb),
                                                     buildProfile(kBt709)};
    return profiles[which];
}

// ---- Monitor profile ------------------------------------------------------------------------

DisplayColorProfileSource gDisplaySource = nullptr;

#ifdef TW_HAVE_XCB
// The largest monitor profile we accept from the window system.
constexpr uint32_t kMaxDisplayProfileBytes = 64u << 20;

std::vector<uint8_t> readRootWindowIccProfile()
{
    std::vector<uint8_t> bytes;
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (!connection)
        return bytes;
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return bytes;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem > 0) {
        const xcb_window_t root = screens.data->root;
        const char name[] = "_ICC_PROFILE";
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof(name) - 1, name), nullptr);
        if (atom && atom->atom != XCB_ATOM_NONE) {
            // Ask for the size first, then for the whole value.
            xcb_get_property_reply_t* head = xcb_get_property_reply(
                connection, xcb_get_property(connection, 0, root, atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
                nullptr);
            if (head && head->format == 8 && head->bytes_after > 0 && head->bytes_after <= kMaxDisplayProfileBytes) {
                const uint32_t size = head->bytes_after;
                xcb_get_property_reply_t* reply = xcb_get_property_reply(
                    connection,
                    xcb_get_property(connection, 0, root, atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, (size + 3) / 4),
                    nullptr);
                if (reply && reply->format == 8) {
                    const int length = xcb_get_property_value_length(reply);
                    const uint8_t* value = static_cast<const uint8_t*>(xcb_get_property_value(reply));
                    if (length > 0 && uint32_t(length) == size)
                        bytes.assign(value, value + length);
                }
                std::free(reply);
            }
            std::free(head);
        }
        std::free(atom);
    }
    xcb_disconnect(connection);
    return bytes;
}
#endif

std::vector<uint8_t> readWindowSystemProfile()
{
#ifdef TW_HAVE_XCB
    // Only a session on X11 has a root window to ask; offscreen, Wayland and no application at
    // all mean no monitor profile.
    if (QGuiApplication::instance() && QGuiApplication::platformName() == QLatin1String("xcb"))
        return readRootWindowIccProfile();
#endif
    return {};
}

// A profile LittleCMS opens whose data colour space is RGB.
bool isReadableRgbProfile(const std::vector<uint8_t>& bytes)
{
    if (bytes.size() < 128)
        return false;
    cmsHPROFILE profile = cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
    if (!profile)
        return false;
    const bool rgb = cmsGetColorSpace(profile) == cmsSigRgbData;
    cmsCloseProfile(profile);
    return rgb;
}

// ---- Image conversion ---------------------------------------------------------------------

template <typename Sample>
void transformRow(const ColorManager& cm, bool forward, Sample* row, int width, int samplesPerPixel,
                  std::vector<Sample>& scratch)
{
    // The manager is tested again before every call into LittleCMS.
    if (!cm.valid || !cm.converts() || cm.sameProfiles)
        return;
    constexpr bool is8 = sizeof(Sample) == 1;
    cmsHTRANSFORM transform = forward ? (is8 ? cm.forward8 : cm.forward16) : (is8 ? cm.reverse8 : cm.reverse16);
    if (!transform)
        return;
    if (samplesPerPixel == 3) {
        cmsDoTransform(transform, row, row, cmsUInt32Number(width));
        return;
    }
    // Other layouts: gather R, G, B into one contiguous row, convert it in one call and scatter
    // it back; the other samples (alpha) keep their values. Each pixel passes through the same
    // pipeline as a one-pixel call would, so the result is identical.
    scratch.resize(size_t(width) * 3);
    for (int x = 0; x < width; ++x) {
        const Sample* p = row + size_t(x) * samplesPerPixel;
        Sample* s = scratch.data() + size_t(x) * 3;
        s[0] = p[0];
        s[1] = p[1];
        s[2] = p[2];
    }
    if (!cm.valid || !cm.converts())
        return;
    cmsDoTransform(transform, scratch.data(), scratch.data(), cmsUInt32Number(width));
    for (int x = 0; x < width; ++x) {
        Sample* p = row + size_t(x) * samplesPerPixel;
        const Sample* s = scratch.data() + size_t(x) * 3;
        p[0] = s[0];
        p[1] = s[1];
        p[2] = s[2];
    }
}

template <typename Sample>
void transformRows(const ColorManager& cm, bool forward, Sample* data, int width, int height, int samplesPerPixel)
{
    const size_t rowSamples = size_t(width) * size_t(samplesPerPixel);
    parallelFor(0, height, [&](int y) {
        std::vector<Sample> scratch;
        transformRow(cm, forward, data + size_t(y) * rowSamples, width, samplesPerPixel, scratch);
    });
}

}  // namespace

// ---- Public functions ---------------------------------------------------------------------

std::vector<uint8_t> srgbProfileBytes()
{
    return cachedProfile(0);
}

std::vector<uint8_t> adobeRgbProfileBytes()
{
    return cachedProfile(1);
}

std::vector<uint8_t> bt709ProfileBytes()
{
    return cachedProfile(2);
}

std::vector<uint8_t> colorProfileBytes(int profileType)
{
    switch (profileType) {
    case COLOR_PROFILE_DISPLAY: return getDisplayColorProfile();
    case COLOR_PROFILE_SRGB: return srgbProfileBytes();
    case COLOR_PROFILE_ADOBE_RGB: return adobeRgbProfileBytes();
    case COLOR_PROFILE_BT709: return bt709ProfileBytes();
    default: return {};
    }
}

void setDisplayColorProfileSource(DisplayColorProfileSource source)
{
    gDisplaySource = source;
}

std::vector<uint8_t> getDisplayColorProfile()
{
    std::vector<uint8_t> published = gDisplaySource ? gDisplaySource() : readWindowSystemProfile();
    if (isReadableRgbProfile(published))
        return published;
    // Most Linux desktops publish no monitor profile: the display is then taken to be sRGB, so
    // that working spaces and export conversions still mean what they say.
    return srgbProfileBytes();
}

ColorManager::~ColorManager()
{
    releaseTransforms();
}

bool ColorManager::converts() const
{
    return profileType != COLOR_PROFILE_NONE && profileType != COLOR_PROFILE_DISPLAY;
}

void ColorManager::releaseTransforms()
{
    for (cmsHTRANSFORM* t : {&forward8, &reverse8, &forward16, &reverse16}) {
        if (*t)
            cmsDeleteTransform(*t);
        *t = nullptr;
    }
    valid = false;
    sameProfiles = false;
}

void ColorManager::setWorkingProfile(int type)
{
    setProfiles(type, colorProfileBytes(type));
}

void ColorManager::setProfiles(int type, const std::vector<uint8_t>& profile)
{
    profileType = type;
    workingProfile = profile;
    displayProfile = getDisplayColorProfile();

    if (displayProfile.empty() || workingProfile.empty() || type == COLOR_PROFILE_DISPLAY) {
        // Nothing to build. Under "none" and "display" the transforms are never used, so they
        // may stay; under any other type they would convert from a working space that is no
        // longer the chosen one, so they go.
        if (converts())
            releaseTransforms();
        return;
    }

    cmsHPROFILE working = cmsOpenProfileFromMem(workingProfile.data(), cmsUInt32Number(workingProfile.size()));
    cmsHPROFILE display = cmsOpenProfileFromMem(displayProfile.data(), cmsUInt32Number(displayProfile.size()));
    releaseTransforms();
    if (working && display) {
        forward8 = cmsCreateTransform(working, TYPE_RGB_8, display, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
        if (forward8)
            reverse8 = cmsCreateTransform(display, TYPE_RGB_8, working, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
        if (reverse8)
            forward16 = cmsCreateTransform(working, TYPE_RGB_16, display, TYPE_RGB_16, INTENT_PERCEPTUAL, 0);
        if (forward16)
            reverse16 = cmsCreateTransform(display, TYPE_RGB_16, working, TYPE_RGB_16, INTENT_PERCEPTUAL, 0);
    }
    if (display)
        cmsCloseProfile(display);
    if (working)
        cmsCloseProfile(working);

    if (forward8 && reverse8 && forward16 && reverse16) {
        valid = true;
        sameProfiles = workingProfile == displayProfile;
    } else
        releaseTransforms();  // a partial set is never kept
}

void applyColorTransformToBuffer(const ColorManager& cm, bool forward, void* data, int width, int height,
                                 int samplesPerPixel, int bitDepth)
{
    if (!cm.converts() || cm.sameProfiles || !data || width < 1 || height < 1 || samplesPerPixel < 3)
        return;
    if (bitDepth == 0)
        transformRows(cm, forward, static_cast<uint8_t*>(data), width, height, samplesPerPixel);
    else if (bitDepth == 1)
        transformRows(cm, forward, static_cast<uint16_t*>(data), width, height, samplesPerPixel);
}

void IntImage::applyColorTransform(const ColorManager& cm)
{
    applyColorTransformToBuffer(cm, true, data, width, height, bytesPerPixel, bitDepth);
}

void IntImage::applyInverseColorTransform(const ColorManager& cm)
{
    applyColorTransformToBuffer(cm, false, data, width, height, bytesPerPixel, bitDepth);
}
