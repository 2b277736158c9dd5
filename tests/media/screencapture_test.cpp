// Screen capture against windows of known colours made directly on the X server (no toolkit),
// with the pointer placed by xdotool. Runs under Xvfb (1600x1000, no window manager).
#include "media/screencapture.h"

#include "support/command.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Rgb {
    int r, g, b;
};

// Our own connection with helpers to put plain windows on the screen.
class XDisplay {
public:
    // xcb_connect with no name uses the DISPLAY environment variable; on a failed connection
    // screen stays null, so ok() is false and the tests stop at their first assertion.
    XDisplay()
    {
        c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c))
            return;
        screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    }
    // Destroys every window still in the list, then flushes so the destroy requests reach the
    // server before the connection closes.
    ~XDisplay()
    {
        for (uint32_t w : windows)
            xcb_destroy_window(c, w);
        if (c) {
            xcb_flush(c);
            xcb_disconnect(c);
        }
    }
    // screen is set only when the connection had no error, so this also covers a connection that
    // failed afterwards.
    bool ok() const { return c && !xcb_connection_has_error(c) && screen; }

    // A mapped, unmanaged window filled with one colour.
    uint32_t window(int x, int y, int w, int h, Rgb colour, bool map = true)
    {
        const uint32_t id = xcb_generate_id(c);
        // Values follow the bit order of the mask: back pixel, then override-redirect. The colour
        // is packed as 0xRRGGBB for the root visual, e.g. kWindow {192, 128, 64} gives 0xC08040.
        // Override-redirect 1 keeps any window manager from framing or moving the window.
        const uint32_t values[] = {uint32_t(colour.r << 16 | colour.g << 8 | colour.b), 1};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, id, screen->root, int16_t(x), int16_t(y), uint16_t(w), uint16_t(h),
                          0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        if (map)
            xcb_map_window(c, id);
        // Every window made here is listed for the destructor; a test that destroys one itself
        // must pop it.
        windows.push_back(id);
        // Without the round trip, a capture or xdotool call could run before the window exists or
        // is mapped.
        sync();
        return id;
    }
    // What a window manager sets on a window it framed: left, right, top, bottom.
    void setFrameExtents(uint32_t window, uint32_t left, uint32_t right, uint32_t top, uint32_t bottom)
    {
        const char name[] = "_NET_FRAME_EXTENTS";
        // only_if_exists 0 creates the atom when the server lacks it; the reply is allocated by
        // xcb and freed below with std::free.
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(sizeof name - 1), name), nullptr);
        const uint32_t extents[] = {left, right, top, bottom};
        // Four 32-bit CARDINALs in the order left, right, top, bottom.
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom->atom, XCB_ATOM_CARDINAL, 32, 4, extents);
        std::free(atom);
        sync();
    }
    // The core "crosshair" cursor (hot spot at its centre) in red on blue for the window.
    void crosshairCursor(uint32_t window)
    {
        const char fontName[] = "cursor";
        const uint32_t font = xcb_generate_id(c);
        xcb_open_font(c, font, uint16_t(sizeof fontName - 1), fontName);
        const uint32_t cursor = xcb_generate_id(c);
        // In the core cursor font the mask glyph follows its source glyph, hence crosshair + 1;
        // the foreground is red (65535, 0, 0) and the background blue (0, 0, 65535).
        const uint16_t crosshair = 34;
        xcb_create_glyph_cursor(c, cursor, font, font, crosshair, crosshair + 1, 65535, 0, 0, 0, 0, 65535);
        xcb_change_window_attributes(c, window, XCB_CW_CURSOR, &cursor);
        // The window holds its own reference to the cursor, so the cursor and the font can be
        // released at once.
        xcb_free_cursor(c, cursor);
        xcb_close_font(c, font);
        sync();
    }
    // A reply comes only after the server has handled every earlier request, so this waits until
    // they have taken effect.
    void sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

    xcb_connection_t* c = nullptr;
    xcb_screen_t* screen = nullptr;
    std::vector<uint32_t> windows;
};

// Reads channels 0 to 2 as red, green and blue, which assumes RGBA order; the first test checks
// that format.
Rgb pixelAt(const IntImage& image, int x, int y)
{
    uint8_t p[4];
    image.getPixel8(x, y, p);
    return Rgb{p[0], p[1], p[2]};
}

::testing::AssertionResult isColour(const IntImage& image, int x, int y, Rgb want)
{
    const Rgb got = pixelAt(image, x, y);
    if (got.r == want.r && got.g == want.g && got.b == want.b)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << got.r << "," << got.g << ","
                                         << got.b << ", expected " << want.r << "," << want.g << "," << want.b;
}

// The backdrop fills the whole 1600 x 1000 screen, so any captured pixel outside a test window has
// a known colour; black is what a capture holds outside the screen.
const Rgb kBackdrop{32, 48, 64};
const Rgb kWindow{192, 128, 64};
const Rgb kBlack{0, 0, 0};

// Parks the pointer in the top-right corner, away from every pixel the tests look at.
void parkPointer()
{
    // (1599, 0) is the last column of the first row on a 1600-pixel-wide screen.
    runCommand("xdotool mousemove 1599 0");
}

}  // namespace

TEST(ScreenCaptureXvfb, WindowModeTakesTheVisibleFrameAndBlackOutsideTheScreen)
{
    XDisplay x;
    ASSERT_TRUE(x.ok());
    parkPointer();
    x.window(0, 0, 1600, 1000, kBackdrop);

    // expected is the captured rectangle in screen coordinates. For the framed case: x = 100 - 3 =
    // 97, y = 80 - 20 = 60, w = 201 + 3 + 5 = 209, h = 151 + 20 + 4 = 175. The client then spans
    // (3, 20) to (203, 170) in the capture, and (208, 174) is the frame's last pixel. In the
    // right-edge case, 1600 - 1500 = 100 columns are on screen, so column 100 onward is black.
    struct Case {
        const char* name;
        int x, y, w, h;
        uint32_t left, right, top, bottom;
        ScreenRect expected;
        // A pixel of the capture and its colour.
        std::vector<std::pair<std::pair<int, int>, Rgb>> pixels;
    };
    // clang-format off
    const Case cases[] = {
        {"framed window: the extents show what is on screen around the client",
         100, 80, 201, 151, 3, 5, 20, 4, {97, 60, 209, 175},
         {{{1, 1}, kBackdrop}, {{2, 19}, kBackdrop}, {{3, 20}, kWindow}, {{203, 170}, kWindow},
          {{204, 170}, kBackdrop}, {{203, 171}, kBackdrop}, {{208, 174}, kBackdrop}}},
        {"no window manager: the client alone", 300, 200, 64, 48, 0, 0, 0, 0, {300, 200, 64, 48},
         {{{0, 0}, kWindow}, {{63, 47}, kWindow}}},
        {"past the right and bottom edges", 1500, 900, 200, 150, 0, 0, 0, 0, {1500, 900, 200, 150},
         {{{99, 99}, kWindow}, {{100, 50}, kBlack}, {{50, 100}, kBlack}, {{199, 149}, kBlack}}},
        {"past the left and top edges", -50, -30, 120, 90, 0, 0, 0, 0, {-50, -30, 120, 90},
         {{{49, 29}, kBlack}, {{50, 10}, kBlack}, {{10, 30}, kBlack}, {{50, 30}, kWindow}, {{119, 89}, kWindow}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t id = x.window(c.x, c.y, c.w, c.h, kWindow);
        // The no-window-manager cases get no property at all, rather than one set to zero.
        if (c.left || c.right || c.top || c.bottom)
            x.setFrameExtents(id, c.left, c.right, c.top, c.bottom);
        ScreenCapture capture(id);
        ASSERT_TRUE(capture.isConnected());
        IntImage image;
        // true selects window mode; lastSource then gives where the capture began on screen.
        ASSERT_TRUE(capture.captureProgramWindow(image, true));
        EXPECT_EQ(image.width, c.expected.width);
        EXPECT_EQ(image.height, c.expected.height);
        EXPECT_EQ(capture.lastSource().x, c.expected.x);
        EXPECT_EQ(capture.lastSource().y, c.expected.y);
        EXPECT_EQ(image.pixelFormat, IntImage::INT_IMG_RGBA);
        for (const auto& p : c.pixels)
            EXPECT_TRUE(isColour(image, p.first.first, p.first.second, p.second));
        // Unmapped so it cannot show in later cases; it stays listed, so the destructor still
        // destroys it.
        xcb_unmap_window(x.c, id);
        x.sync();
    }
}

TEST(ScreenCaptureXvfb, WholeScreenIsThePrimaryMonitor)
{
    XDisplay x;
    ASSERT_TRUE(x.ok());
    parkPointer();
    x.window(0, 0, 1600, 1000, kBackdrop);
    x.window(400, 300, 50, 40, kWindow);
    // An independent account of the screen's size.
    int w = 0, h = 0;
    // xdotool prints the width and height separated by a space.
    ASSERT_EQ(std::sscanf(runCommand("xdotool getdisplaygeometry").c_str(), "%d %d", &w, &h), 2);

    ScreenCapture capture(0);
    IntImage image;
    ASSERT_TRUE(capture.captureProgramWindow(image, false));
    EXPECT_EQ(image.width, w);
    EXPECT_EQ(image.height, h);
    // The window spans x 400 to 449 and y 300 to 339; each check sits one pixel on either side of
    // an edge.
    EXPECT_TRUE(isColour(image, 399, 300, kBackdrop));
    EXPECT_TRUE(isColour(image, 400, 300, kWindow));
    EXPECT_TRUE(isColour(image, 449, 339, kWindow));
    EXPECT_TRUE(isColour(image, 450, 339, kBackdrop));
    // Window mode without a window fails, whole-screen mode does not need one.
    EXPECT_FALSE(capture.captureProgramWindow(image, true));
}

TEST(ScreenCaptureXvfb, FailedCaptureLeavesThePictureAlone)
{
    XDisplay x;
    ASSERT_TRUE(x.ok());
    // One window is never mapped and one is destroyed; with id 0, they make three ways for window
    // mode to fail.
    const uint32_t hidden = x.window(10, 10, 30, 20, kWindow, false);
    const uint32_t gone = x.window(10, 10, 30, 20, kWindow);
    xcb_destroy_window(x.c, gone);
    // Removed so the destructor does not destroy it a second time.
    x.windows.pop_back();
    x.sync();

    IntImage image(7, 5, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    const uint8_t mark[4] = {1, 2, 3, 4};
    // A marked last pixel shows whether a failed capture wrote into or resized the image.
    image.setPixel8(6, 4, mark);
    for (uint32_t id : {uint32_t(0), hidden, gone}) {
        ScreenCapture capture(id);
        EXPECT_FALSE(capture.captureProgramWindow(image, true)) << id;
        ASSERT_EQ(image.width, 7);
        ASSERT_EQ(image.height, 5);
        uint8_t p[4];
        image.getPixel8(6, 4, p);
        EXPECT_EQ(std::memcmp(p, mark, 4), 0);
    }
    // No display: every capture fails.
    ScreenCapture nowhere(0, ":4095");
    // No server is expected on display 4095.
    EXPECT_FALSE(nowhere.isConnected());
    EXPECT_FALSE(nowhere.captureProgramWindow(image, false));
    EXPECT_EQ(image.width, 7);
}

TEST(ScreenCaptureXvfb, CursorIsDrawnWithItsHotSpotOnThePointer)
{
    XDisplay x;
    ASSERT_TRUE(x.ok());
    const Rgb green{0, 160, 0};
    const uint32_t id = x.window(200, 150, 300, 200, green);
    x.crosshairCursor(id);

    for (const auto& pointer : {std::pair<int, int>{330, 260}, std::pair<int, int>{203, 153}}) {
        runCommand("xdotool mousemove " + std::to_string(pointer.first) + " " + std::to_string(pointer.second));
        int px = -1, py = -1;
        // xdotool getmouselocation output begins "x:N y:N".
        ASSERT_EQ(std::sscanf(runCommand("xdotool getmouselocation").c_str(), "x:%d y:%d", &px, &py), 2);
        ASSERT_EQ(px, pointer.first);
        ASSERT_EQ(py, pointer.second);
        x.sync();

        ScreenCapture capture(id);
        IntImage image;
        ASSERT_TRUE(capture.captureProgramWindow(image, true));
        // The cursor's red strokes: their box is centred on the pointer (window coordinates).
        int minX = image.width, minY = image.height, maxX = -1, maxY = -1;
        for (int y = 0; y < image.height; ++y)
            for (int xx = 0; xx < image.width; ++xx) {
                const Rgb p = pixelAt(image, xx, y);
                if (p.r > 200 && p.g < 60 && p.b < 60) {
                    minX = std::min(minX, xx);
                    maxX = std::max(maxX, xx);
                    minY = std::min(minY, y);
                    maxY = std::max(maxY, y);
                }
            }
        // The window sits at (200, 150), so the pointers map to (130, 110) and (3, 3) in the
        // capture.
        const int cx = px - 200, cy = py - 150;
        ASSERT_GE(maxX, 0) << "no cursor in the capture";
        // The crosshair's open centre shows its (blue) outline colour, not the window.
        EXPECT_TRUE(isColour(image, cx, cy, Rgb{0, 0, 255}));
        // minX cannot be below 0, so cx - minX > 3 fails when the cursor is clipped at the
        // window's left edge. At (3, 3) it is clipped, and its box starts at (0, 0).
        if (cx - minX > 3 && cy - minY > 3) {  // the whole cursor inside the window
            EXPECT_LE(std::abs((minX + maxX) / 2 - cx), 1);
            EXPECT_LE(std::abs((minY + maxY) / 2 - cy), 1);
        } else {  // cut by the window's corner: it starts there
            EXPECT_EQ(minX, 0);
            EXPECT_EQ(minY, 0);
        }
        // Far from the pointer the window is untouched.
        EXPECT_TRUE(isColour(image, 299, 199, green));
    }
}
