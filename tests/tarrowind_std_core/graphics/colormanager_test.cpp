#include "tarrowind_std_core/graphics/colormanager.h"

#include "tarrowind_std_core/graphics/intimage.h"

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace {

// ---- Stand-in monitor ---------------------------------------------------------------------

std::vector<uint8_t> gMonitor;
std::vector<uint8_t> monitorProfile()
{
    return gMonitor;
}

class ColorManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gMonitor.clear();
        setDisplayColorProfileSource(&monitorProfile);
    }
    void TearDown() override { setDisplayColorProfileSource(nullptr); }
};

// A profile LittleCMS opens that cannot convert RGB.
std::vector<uint8_t> greyProfileBytes()
{
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(p, nullptr, &size);
    std::vector<uint8_t> grey(size);
    cmsSaveProfileToMem(p, grey.data(), &size);
    cmsCloseProfile(p);
    return grey;
}

std::string describe(const std::vector<uint8_t>& bytes)
{
    cmsHPROFILE p = cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
    if (!p)
        return "<unreadable>";
    char text[256] = {};
    cmsGetProfileInfoASCII(p, cmsInfoDescription, "en", "US", text, sizeof(text));
    cmsCloseProfile(p);
    return text;
}

// ---- Independent colour maths: RGB -> XYZ from the primaries, then into the other space -----

struct Space {
    double xy[3][2];
    double (*toLinear)(double);
    double (*fromLinear)(double);
};

double srgbDecode(double v)
{
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
double srgbEncode(double v)
{
    return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}
double adobeDecode(double v)
{
    return std::pow(v, 563.0 / 256.0);
}
double adobeEncode(double v)
{
    return std::pow(v, 256.0 / 563.0);
}
double bt709Decode(double v)
{
    return std::pow(v, 2.4);
}
double bt709Encode(double v)
{
    return std::pow(v, 1 / 2.4);
}

const Space kSrgb = {{{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}}, srgbDecode, srgbEncode};
const Space kAdobe = {{{0.64, 0.33}, {0.21, 0.71}, {0.15, 0.06}}, adobeDecode, adobeEncode};
const Space kBt709 = {{{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}}, bt709Decode, bt709Encode};

using M3 = std::array<std::array<double, 3>, 3>;

M3 invert(const M3& m)
{
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    M3 r;
    r[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    r[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    r[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    return r;
}

// Linear RGB -> XYZ for primaries with a D65 white (columns scaled so that white maps to D65).
M3 rgbToXyz(const Space& s)
{
    M3 p;
    for (int c = 0; c < 3; ++c) {
        const double x = s.xy[c][0], y = s.xy[c][1];
        p[0][c] = x / y;
        p[1][c] = 1.0;
        p[2][c] = (1 - x - y) / y;
    }
    const double wx = 0.3127, wy = 0.3290;
    const double white[3] = {wx / wy, 1.0, (1 - wx - wy) / wy};
    const M3 inv = invert(p);
    double scale[3];
    for (int i = 0; i < 3; ++i)
        scale[i] = inv[i][0] * white[0] + inv[i][1] * white[1] + inv[i][2] * white[2];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            p[r][c] *= scale[c];
    return p;
}

// Both spaces share the D65 white, so the adaptation to the connection space cancels out.
std::array<double, 3> convert(const Space& from, const Space& to, const double rgb[3])
{
    const M3 a = rgbToXyz(from);
    const M3 b = invert(rgbToXyz(to));
    double lin[3], xyz[3];
    for (int i = 0; i < 3; ++i)
        lin[i] = from.toLinear(rgb[i]);
    for (int r = 0; r < 3; ++r)
        xyz[r] = a[r][0] * lin[0] + a[r][1] * lin[1] + a[r][2] * lin[2];
    std::array<double, 3> out;
    for (int r = 0; r < 3; ++r) {
        const double v = b[r][0] * xyz[0] + b[r][1] * xyz[1] + b[r][2] * xyz[2];
        out[r] = to.fromLinear(std::min(1.0, std::max(0.0, v)));
    }
    return out;
}

const uint8_t kSamples[][3] = {{255, 0, 0}, {0, 255, 0},     {0, 0, 255},    {255, 255, 255},
                               {0, 0, 0},   {128, 128, 128}, {200, 100, 50}, {12, 180, 240}};

}  // namespace

TEST_F(ColorManagerTest, BuiltInProfilesAreVersion2DisplayProfilesWithTheirNames)
{
    struct Case {
        int type;
        const char* description;
    } cases[] = {{COLOR_PROFILE_SRGB, "sRGB2014"},
                 {COLOR_PROFILE_ADOBE_RGB, "Adobe RGB (1998)"},
                 {COLOR_PROFILE_BT709, "ITU-R BT.709 Reference Display"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        const std::vector<uint8_t> bytes = colorProfileBytes(c.type);
        ASSERT_GE(bytes.size(), 128u);
        // The header's own size field, the 'acsp' signature, version 2, display class, RGB, XYZ.
        const uint32_t declared = uint32_t(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
        EXPECT_EQ(declared, bytes.size());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + 36, 4), "acsp");
        EXPECT_EQ(bytes[8], 2);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + 12, 4), "mntr");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + 16, 4), "RGB ");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + 20, 4), "XYZ ");
        EXPECT_EQ(describe(bytes), c.description);
        // Asked again, the same bytes: nothing time-dependent is stamped in.
        EXPECT_EQ(colorProfileBytes(c.type), bytes);
    }
    EXPECT_EQ(srgbProfileBytes(), colorProfileBytes(COLOR_PROFILE_SRGB));
    EXPECT_EQ(adobeRgbProfileBytes(), colorProfileBytes(COLOR_PROFILE_ADOBE_RGB));
    EXPECT_EQ(bt709ProfileBytes(), colorProfileBytes(COLOR_PROFILE_BT709));
    for (int type : {-1, int(COLOR_PROFILE_NONE), 1, 6, 100})
        EXPECT_TRUE(colorProfileBytes(type).empty()) << type;
}

TEST_F(ColorManagerTest, DisplayTypeAsksTheMonitor)
{
    gMonitor = adobeRgbProfileBytes();
    EXPECT_EQ(colorProfileBytes(COLOR_PROFILE_DISPLAY), gMonitor);
    EXPECT_EQ(getDisplayColorProfile(), gMonitor);
    // A desktop that publishes no profile, or one that is not a readable RGB profile (junk, cut
    // short, grey): the display is sRGB.
    std::vector<uint8_t> truncated = adobeRgbProfileBytes();
    truncated.resize(200);
    for (const std::vector<uint8_t>& published :
         {std::vector<uint8_t>(), std::vector<uint8_t>(300, 0x5a), truncated, greyProfileBytes()}) {
        gMonitor = published;
        EXPECT_EQ(getDisplayColorProfile(), srgbProfileBytes()) << published.size();
        EXPECT_EQ(colorProfileBytes(COLOR_PROFILE_DISPLAY), srgbProfileBytes());
    }
    // Without the stand-in, the offscreen session has no monitor profile: sRGB again.
    setDisplayColorProfileSource(nullptr);
    EXPECT_EQ(getDisplayColorProfile(), srgbProfileBytes());
}

// Where the desktop publishes no monitor profile the display is sRGB, so each working space
// still converts: the values agree with a transform LittleCMS builds here from the same profiles.
TEST_F(ColorManagerTest, WithoutAMonitorProfileTheDisplayIsSrgb)
{
    gMonitor.clear();
    const std::vector<uint8_t> srgb = srgbProfileBytes();
    for (int type : {int(COLOR_PROFILE_ADOBE_RGB), int(COLOR_PROFILE_BT709)}) {
        SCOPED_TRACE(type);
        ColorManager cm;
        cm.setWorkingProfile(type);
        ASSERT_TRUE(cm.valid);
        EXPECT_FALSE(cm.sameProfiles);
        EXPECT_EQ(cm.displayProfile, srgb);
        const std::vector<uint8_t> working = colorProfileBytes(type);
        cmsHPROFILE from = cmsOpenProfileFromMem(working.data(), cmsUInt32Number(working.size()));
        cmsHPROFILE to = cmsOpenProfileFromMem(srgb.data(), cmsUInt32Number(srgb.size()));
        cmsHTRANSFORM there = cmsCreateTransform(from, TYPE_RGB_8, to, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
        cmsHTRANSFORM back = cmsCreateTransform(to, TYPE_RGB_8, from, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
        std::vector<uint8_t> in;
        for (const auto& s : kSamples)
            in.insert(in.end(), {s[0], s[1], s[2], 77});
        const int n = int(in.size() / 4);
        std::vector<uint8_t> expectThere, expectBack;
        for (int i = 0; i < n; ++i) {
            uint8_t a[3], b[3];
            cmsDoTransform(there, &in[size_t(i) * 4], a, 1);
            cmsDoTransform(back, &in[size_t(i) * 4], b, 1);
            expectThere.insert(expectThere.end(), {a[0], a[1], a[2], 77});
            expectBack.insert(expectBack.end(), {b[0], b[1], b[2], 77});
        }
        cmsDeleteTransform(there);
        cmsDeleteTransform(back);
        cmsCloseProfile(from);
        cmsCloseProfile(to);
        std::vector<uint8_t> px = in;
        applyColorTransformToBuffer(cm, true, px.data(), n, 1, 4, 0);
        EXPECT_EQ(px, expectThere);
        EXPECT_NE(px, in);
        px = in;
        applyColorTransformToBuffer(cm, false, px.data(), n, 1, 4, 0);
        EXPECT_EQ(px, expectBack);
    }
    // sRGB's red is about (219, 0, 0) in Adobe RGB (1998).
    ColorManager adobe;
    adobe.setWorkingProfile(COLOR_PROFILE_ADOBE_RGB);
    uint8_t red[3] = {255, 0, 0};
    applyColorTransformToBuffer(adobe, false, red, 1, 1, 3, 0);
    EXPECT_NEAR(red[0], 219, 1);
    EXPECT_LE(red[1], 1);
    EXPECT_LE(red[2], 1);

    // Working in sRGB on an sRGB display: the identity, exact at both depths and not computed.
    ColorManager same;
    same.setWorkingProfile(COLOR_PROFILE_SRGB);
    ASSERT_TRUE(same.valid);
    EXPECT_TRUE(same.sameProfiles);
    std::vector<uint16_t> deep;
    for (int v = 0; v < 65536; v += 97)
        deep.insert(deep.end(), {uint16_t(v), uint16_t(65535 - v), uint16_t(v / 3), uint16_t(v)});
    std::vector<uint16_t> copy = deep;
    applyColorTransformToBuffer(same, true, copy.data(), int(deep.size() / 4), 1, 4, 1);
    applyColorTransformToBuffer(same, false, copy.data(), int(deep.size() / 4), 1, 4, 1);
    EXPECT_EQ(copy, deep);
}

TEST_F(ColorManagerTest, ConversionsMatchTheColourMathsOfThePublishedSpaces)
{
    struct Case {
        int working;
        const Space* from;
        std::vector<uint8_t> (*display)();
        const Space* to;
    } cases[] = {{COLOR_PROFILE_SRGB, &kSrgb, adobeRgbProfileBytes, &kAdobe},
                 {COLOR_PROFILE_ADOBE_RGB, &kAdobe, srgbProfileBytes, &kSrgb},
                 {COLOR_PROFILE_SRGB, &kSrgb, bt709ProfileBytes, &kBt709},
                 {COLOR_PROFILE_BT709, &kBt709, adobeRgbProfileBytes, &kAdobe}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.working);
        gMonitor = c.display();
        ColorManager cm;
        cm.setWorkingProfile(c.working);
        ASSERT_TRUE(cm.valid);
        for (const auto& s : kSamples) {
            const double in[3] = {s[0] / 255.0, s[1] / 255.0, s[2] / 255.0};
            const std::array<double, 3> expect = convert(*c.from, *c.to, in);
            uint8_t px8[3] = {s[0], s[1], s[2]};
            cmsDoTransform(cm.forward8, px8, px8, 1);
            uint16_t px16[3] = {uint16_t(s[0] * 257), uint16_t(s[1] * 257), uint16_t(s[2] * 257)};
            cmsDoTransform(cm.forward16, px16, px16, 1);
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(px8[k], expect[k] * 255.0, 1.0) << int(s[0]) << "," << int(s[1]) << "," << int(s[2]);
                // In linear light: near black a steep encoding curve magnifies any rounding.
                EXPECT_NEAR(c.to->toLinear(px16[k] / 65535.0), c.to->toLinear(expect[k]), 5e-4)
                    << int(s[0]) << "," << int(s[1]) << "," << int(s[2]);
            }
        }
    }
    // A familiar figure: sRGB's pure green seen through Adobe RGB (1998).
    gMonitor = adobeRgbProfileBytes();
    ColorManager cm;
    cm.setWorkingProfile(COLOR_PROFILE_SRGB);
    uint8_t green[3] = {0, 255, 0};
    cmsDoTransform(cm.forward8, green, green, 1);
    EXPECT_NEAR(green[0], 144, 1);
    EXPECT_EQ(green[1], 255);
    EXPECT_NEAR(green[2], 60, 1);
}

TEST_F(ColorManagerTest, SameProfileOnBothSidesGivesTheIdentity)
{
    gMonitor = srgbProfileBytes();
    ColorManager cm;
    cm.setWorkingProfile(COLOR_PROFILE_SRGB);
    ASSERT_TRUE(cm.valid);
    std::vector<uint8_t> rgb;
    for (int v = 0; v < 256; ++v)
        rgb.insert(rgb.end(), {uint8_t(v), uint8_t(255 - v), uint8_t(v * 7)});
    std::vector<uint8_t> out = rgb;
    applyColorTransformToBuffer(cm, true, out.data(), 256, 1, 3, 0);
    EXPECT_EQ(out, rgb);
    applyColorTransformToBuffer(cm, false, out.data(), 256, 1, 3, 0);
    EXPECT_EQ(out, rgb);
}

// The life of one manager: each step's type, profiles, validity and whether images change.
TEST_F(ColorManagerTest, RebuildsFollowTheChosenTypeAndTheMonitor)
{
    auto converts = [](const ColorManager& cm) {
        std::vector<uint8_t> px = {200, 100, 50, 10, 20, 30};
        applyColorTransformToBuffer(cm, true, px.data(), 2, 1, 3, 0);
        return px != std::vector<uint8_t>{200, 100, 50, 10, 20, 30};
    };

    ColorManager cm;
    EXPECT_FALSE(cm.valid);
    EXPECT_EQ(cm.profileType, COLOR_PROFILE_NONE);

    // No colour management on a fresh manager: nothing is built, nothing converts.
    gMonitor = adobeRgbProfileBytes();
    cm.setWorkingProfile(COLOR_PROFILE_NONE);
    EXPECT_FALSE(cm.valid);
    EXPECT_EQ(cm.profileType, COLOR_PROFILE_NONE);
    EXPECT_TRUE(cm.workingProfile.empty());
    EXPECT_EQ(cm.displayProfile, gMonitor);
    EXPECT_FALSE(converts(cm));

    cm.setWorkingProfile(COLOR_PROFILE_SRGB);
    EXPECT_TRUE(cm.valid);
    EXPECT_EQ(cm.workingProfile, srgbProfileBytes());
    EXPECT_TRUE(converts(cm));

    // The display type keeps the transforms but never uses them.
    cm.setWorkingProfile(COLOR_PROFILE_DISPLAY);
    EXPECT_TRUE(cm.valid);
    EXPECT_NE(cm.forward8, nullptr);
    EXPECT_EQ(cm.profileType, COLOR_PROFILE_DISPLAY);
    EXPECT_EQ(cm.workingProfile, gMonitor);
    EXPECT_FALSE(converts(cm));

    // Back to none: the same.
    cm.setWorkingProfile(COLOR_PROFILE_SRGB);
    cm.setWorkingProfile(COLOR_PROFILE_NONE);
    EXPECT_TRUE(cm.valid);
    EXPECT_FALSE(converts(cm));

    // A new working space while no monitor profile is published: rebuilt against sRGB.
    gMonitor.clear();
    cm.setWorkingProfile(COLOR_PROFILE_ADOBE_RGB);
    EXPECT_TRUE(cm.valid);
    EXPECT_EQ(cm.displayProfile, srgbProfileBytes());
    EXPECT_EQ(cm.profileType, COLOR_PROFILE_ADOBE_RGB);
    EXPECT_TRUE(converts(cm));

    // Working in sRGB there: the same profile on both sides, nothing changes.
    cm.setWorkingProfile(COLOR_PROFILE_SRGB);
    EXPECT_TRUE(cm.valid);
    EXPECT_FALSE(converts(cm));

    // A monitor profile appears: rebuilt against it.
    gMonitor = adobeRgbProfileBytes();
    cm.setWorkingProfile(COLOR_PROFILE_SRGB);
    EXPECT_TRUE(cm.valid);
    EXPECT_FALSE(cm.sameProfiles);
    EXPECT_TRUE(converts(cm));

    // An unused type number has no profile; old transforms do not survive under it either.
    cm.setWorkingProfile(1);
    EXPECT_FALSE(cm.valid);
    EXPECT_FALSE(converts(cm));
}

TEST_F(ColorManagerTest, UnusableMonitorProfilesMeanSrgbAndUnusableWorkingProfilesConvertNothing)
{
    // A header-sized run of junk, a truncated real profile, and a profile LittleCMS opens but
    // cannot convert RGB with (a grey profile).
    std::vector<uint8_t> junk(300, 0x5a);
    std::vector<uint8_t> truncated = srgbProfileBytes();
    truncated.resize(200);
    std::vector<uint8_t> grey = greyProfileBytes();
    for (const auto* bad : {&junk, &truncated, &grey}) {
        // As the monitor's profile it stands for no profile: the display is sRGB.
        gMonitor = *bad;
        ColorManager cm;
        cm.setWorkingProfile(COLOR_PROFILE_ADOBE_RGB);
        EXPECT_TRUE(cm.valid);
        EXPECT_EQ(cm.displayProfile, srgbProfileBytes());
        // As the working profile it cannot be used.
        gMonitor = srgbProfileBytes();
        cm.setProfiles(COLOR_PROFILE_ADOBE_RGB, *bad);
        EXPECT_FALSE(cm.valid);
        std::vector<uint8_t> px = {1, 2, 3};
        applyColorTransformToBuffer(cm, true, px.data(), 1, 1, 3, 0);
        EXPECT_EQ(px, (std::vector<uint8_t>{1, 2, 3}));
    }
}

TEST_F(ColorManagerTest, ATransformSetThatFailsHalfwayIsNotKept)
{
    // A display profile that LittleCMS can convert into (it has a device-from-PCS table) but
    // not out of: the working-to-display transform is made, the way back is not.
    cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(p, 2.1);
    cmsSetDeviceClass(p, cmsSigDisplayClass);
    cmsSetColorSpace(p, cmsSigRgbData);
    cmsSetPCS(p, cmsSigXYZData);
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, 3, 3);
    const cmsUInt16Number grid[2 * 2 * 2 * 3] = {0,     0, 0, 0,     0, 65535, 0,     65535, 0, 0,     65535, 65535,
                                                 65535, 0, 0, 65535, 0, 65535, 65535, 65535, 0, 65535, 65535, 65535};
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocCLut16bit(nullptr, 2, 3, 3, grid));
    cmsWriteTag(p, cmsSigBToA0Tag, lut);
    cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsPipelineFree(lut);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(p, nullptr, &size);
    std::vector<uint8_t> outputOnly(size);
    cmsSaveProfileToMem(p, outputOnly.data(), &size);
    cmsCloseProfile(p);

    // Check the fixture does what it says.
    {
        const std::vector<uint8_t> srgb = srgbProfileBytes();
        cmsHPROFILE display = cmsOpenProfileFromMem(outputOnly.data(), size);
        ASSERT_NE(display, nullptr);
        cmsHPROFILE working = cmsOpenProfileFromMem(srgb.data(), cmsUInt32Number(srgb.size()));
        cmsHTRANSFORM there = cmsCreateTransform(working, TYPE_RGB_8, display, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
        cmsHTRANSFORM back = cmsCreateTransform(display, TYPE_RGB_8, working, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
        EXPECT_NE(there, nullptr);
        EXPECT_EQ(back, nullptr);
        if (there)
            cmsDeleteTransform(there);
        if (back)
            cmsDeleteTransform(back);
        cmsCloseProfile(display);
        cmsCloseProfile(working);
    }

    gMonitor = outputOnly;
    ColorManager cm;
    cm.setWorkingProfile(COLOR_PROFILE_SRGB);
    // Not valid, and the one transform that was made is gone (the leak checker would see it).
    EXPECT_FALSE(cm.valid);
    EXPECT_EQ(cm.forward8, nullptr);
    EXPECT_EQ(cm.reverse8, nullptr);
}

// Whole rows per call give exactly what one call per pixel gives; alpha is never touched.
TEST_F(ColorManagerTest, RowConversionEqualsPixelConversionAndKeepsAlpha)
{
    gMonitor = adobeRgbProfileBytes();
    ColorManager cm;
    cm.setWorkingProfile(COLOR_PROFILE_SRGB);
    ASSERT_TRUE(cm.valid);
    std::mt19937 random(7);
    const int w = 37, h = 5;
    for (bool forward : {true, false}) {
        for (int spp : {3, 4}) {
            SCOPED_TRACE(testing::Message() << "forward " << forward << " samples " << spp);
            std::vector<uint8_t> a8(size_t(w) * h * spp);
            std::vector<uint16_t> a16(a8.size());
            for (size_t i = 0; i < a8.size(); ++i) {
                a8[i] = uint8_t(random());
                a16[i] = uint16_t(random());
            }
            std::vector<uint8_t> b8 = a8;
            std::vector<uint16_t> b16 = a16;
            applyColorTransformToBuffer(cm, forward, a8.data(), w, h, spp, 0);
            applyColorTransformToBuffer(cm, forward, a16.data(), w, h, spp, 1);
            cmsHTRANSFORM t8 = forward ? cm.forward8 : cm.reverse8;
            cmsHTRANSFORM t16 = forward ? cm.forward16 : cm.reverse16;
            std::vector<uint8_t> alpha8;
            std::vector<uint16_t> alpha16;
            for (size_t p = 0; p < size_t(w) * h; ++p) {
                if (spp == 4) {
                    alpha8.push_back(b8[p * 4 + 3]);
                    alpha16.push_back(b16[p * 4 + 3]);
                }
                cmsDoTransform(t8, &b8[p * spp], &b8[p * spp], 1);
                cmsDoTransform(t16, &b16[p * spp], &b16[p * spp], 1);
                if (spp == 4) {
                    // A one-pixel RGB call writes three samples only.
                    EXPECT_EQ(b8[p * 4 + 3], alpha8.back());
                    EXPECT_EQ(b16[p * 4 + 3], alpha16.back());
                }
            }
            EXPECT_EQ(a8, b8);
            EXPECT_EQ(a16, b16);
            if (spp == 4) {
                for (size_t p = 0; p < size_t(w) * h; ++p) {
                    ASSERT_EQ(a8[p * 4 + 3], alpha8[p]);
                    ASSERT_EQ(a16[p * 4 + 3], alpha16[p]);
                }
            }
        }
    }
}

TEST_F(ColorManagerTest, OnlyEightAndSixteenBitColourBuffersAreConverted)
{
    gMonitor = adobeRgbProfileBytes();
    ColorManager cm;
    cm.setWorkingProfile(COLOR_PROFILE_SRGB);
    ASSERT_TRUE(cm.valid);
    // 8-bit through the 8-bit transform, 16-bit through the 16-bit one.
    uint8_t p8[3] = {0, 255, 0}, e8[3] = {0, 255, 0};
    uint16_t p16[3] = {0, 65535, 0}, e16[3] = {0, 65535, 0};
    cmsDoTransform(cm.forward8, e8, e8, 1);
    cmsDoTransform(cm.forward16, e16, e16, 1);
    applyColorTransformToBuffer(cm, true, p8, 1, 1, 3, 0);
    applyColorTransformToBuffer(cm, true, p16, 1, 1, 3, 1);
    EXPECT_EQ(std::memcmp(p8, e8, 3), 0);
    EXPECT_EQ(std::memcmp(p16, e16, 6), 0);
    EXPECT_NE(p16[0] >> 8, 0);  // the 16-bit call really read 16-bit samples
    // Another depth, a grey layout, a missing buffer: left alone, no crash.
    uint8_t other[6] = {0, 255, 0, 0, 255, 0};
    applyColorTransformToBuffer(cm, true, other, 1, 1, 3, 2);
    applyColorTransformToBuffer(cm, true, other, 6, 1, 1, 0);
    applyColorTransformToBuffer(cm, true, nullptr, 6, 1, 3, 0);
    EXPECT_EQ(other[0], 0);
    EXPECT_EQ(other[1], 255);
}

// The image operations: both directions, both depths, RGB and RGBA, alpha kept; forward matches
// the colour maths, and at 8 bits the way back returns to the start.
TEST_F(ColorManagerTest, ImagesConvertBothWaysAndKeepTheirAlpha)
{
    gMonitor = adobeRgbProfileBytes();
    ColorManager cm;
    cm.setWorkingProfile(COLOR_PROFILE_SRGB);
    ASSERT_TRUE(cm.valid);
    const uint8_t pixels[6][4] = {{0, 255, 0, 0},      {255, 0, 0, 1},      {0, 0, 255, 128},
                                  {200, 100, 50, 254}, {12, 180, 240, 255}, {128, 128, 128, 77}};
    for (int depth : {int(IntImage::INT_IMG_8), int(IntImage::INT_IMG_16)}) {
        for (int format : {int(IntImage::INT_IMG_RGBA), int(IntImage::INT_IMG_RGB)}) {
            SCOPED_TRACE(testing::Message() << "depth " << depth << " format " << format);
            IntImage image(3, 2, format, depth);
            for (int i = 0; i < 6; ++i)
                image.setPixel8(i % 3, i / 3, pixels[i]);
            const IntImage original = image;
            image.applyColorTransform(cm);
            for (int i = 0; i < 6; ++i) {
                const double in[3] = {pixels[i][0] / 255.0, pixels[i][1] / 255.0, pixels[i][2] / 255.0};
                const std::array<double, 3> expect = convert(kSrgb, kAdobe, in);
                uint16_t now[4], before[4];
                image.getPixel16(i % 3, i / 3, now);
                original.getPixel16(i % 3, i / 3, before);
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(now[k], expect[k] * 65535.0, depth == IntImage::INT_IMG_8 ? 257 : 2 * 257) << i;
                EXPECT_EQ(now[3], before[3]) << i;
            }
            image.applyInverseColorTransform(cm);
            for (int i = 0; i < 6; ++i) {
                uint16_t now[4], before[4];
                image.getPixel16(i % 3, i / 3, now);
                original.getPixel16(i % 3, i / 3, before);
                EXPECT_EQ(now[3], before[3]) << i;
                if (depth == IntImage::INT_IMG_8) {
                    for (int k = 0; k < 3; ++k)
                        EXPECT_NEAR(now[k] >> 8, before[k] >> 8, 2) << i;
                }
            }
        }
    }
    // No colour management: the image stays as it is, bit for bit.
    ColorManager none;
    none.setWorkingProfile(COLOR_PROFILE_NONE);
    IntImage image(4, 4, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    image.fill(ColorRGBAd{0.2, 0.9, 0.1, 0.5}, false);
    const IntImage original = image;
    image.applyColorTransform(none);
    image.applyInverseColorTransform(none);
    EXPECT_EQ(std::memcmp(image.data, original.data, original.byteCount()), 0);
}
