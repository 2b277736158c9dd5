#pragma once
// Screen capture for the time-lapse recorder: one picture of the program's window (its visible
// frame) or of the primary monitor, with the mouse cursor drawn in. X11 only, over a connection
// of its own, so the recording thread can capture while the GUI thread waits for it.

#include <cstdint>
#include <string>

#include "tarrowind_std_core/graphics/intimage.h"

struct xcb_connection_t;
struct xcb_xfixes_get_cursor_image_cookie_t;

// A rectangle in root-window pixels.
struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class ScreenCapture {
public:
    // Connects to the X display (empty: $DISPLAY). window is the X id of the top-level window to
    // film in window mode; 0 means none.
    explicit ScreenCapture(uint32_t window, const std::string& displayName = std::string());
    ~ScreenCapture();
    ScreenCapture(const ScreenCapture&) = delete;
    ScreenCapture& operator=(const ScreenCapture&) = delete;

    bool isConnected() const { return connection != nullptr; }

    // One capture into out as 8-bit RGBA (alpha 255): the window's visible frame when
    // cropToWindow, else the primary monitor. Parts outside the root window are black; the cursor
    // is drawn with its hot spot at the pointer. False (out untouched) without a connection, when
    // the window is gone or not shown, or when the server refuses the picture.
    bool captureProgramWindow(IntImage& out, bool cropToWindow);

    // The window's visible frame: its geometry widened by the window manager's
    // _NET_FRAME_EXTENTS. False when the window is gone or not shown.
    bool windowFrame(ScreenRect& rect);
    // The primary RandR output's rectangle, or the whole root window without one.
    ScreenRect primaryScreen();
    // The rectangle the last successful capture copied.
    ScreenRect lastSource() const { return source; }

private:
    bool copyScreen(const ScreenRect& rect, IntImage& out);
    // Draws the cursor image asked for with xcb_xfixes_get_cursor_image.
    void drawCursor(const ScreenRect& rect, xcb_xfixes_get_cursor_image_cookie_t asked, IntImage& out);

    xcb_connection_t* connection = nullptr;
    uint32_t root = 0;
    int rootWidth = 0;
    int rootHeight = 0;
    uint32_t window = 0;
    uint32_t frameExtentsAtom = 0;
    bool haveRandr = false;
    bool haveXfixes = false;
    ScreenRect source;
    IntImage scratch;  // the next capture, exchanged with the caller's image on success
};
