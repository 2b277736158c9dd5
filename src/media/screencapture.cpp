/*
 * Captures X11 screen pixels into an 8-bit RGBA IntImage over an xcb connection of its own. The
 * constructor connects and checks that root pixels are 32 bits, little-endian, with one byte each
 * for red, green and blue. It then records the root, the frame-extents atom and whether RandR 1.3
 * and XFixes can be used; if a check fails, connection stays null and captureProgramWindow and
 * windowFrame return false. captureProgramWindow refreshes the root size and takes its rectangle
 * from windowFrame or primaryScreen. It then copies the pixels into scratch with copyScreen and
 * blends the cursor with drawCursor. Only after that does it swap scratch into the caller's image.
 */
#include "media/screencapture.h"

#include "tarrowind_std_core/data/twdiagnostics.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace {

// Replies are malloc'ed by xcb and freed with free().
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
// Reply owns an xcb reply, so it is freed on every return path, early returns included.
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// Takes the error by address: the reply call that fills it is the other argument, and argument
// order is unspecified.
template <typename T>
Reply<T> takeReply(T* reply, xcb_generic_error_t** error)
{
    // Any error the reply call filled in is thrown away; a failed request shows as a null reply,
    // which callers test instead. Resetting the pointer lets one error variable serve each later
    // request.
    std::free(*error);
    *error = nullptr;
    return Reply<T>(reply);
}

// A window manager's frame side; anything beyond this is a broken property, not a frame.
constexpr uint32_t kMaxFrameExtent = 4096;

}  // namespace

ScreenCapture::ScreenCapture(uint32_t windowId, const std::string& displayName) : window(windowId)
{
    int screenNumber = 0;
    // An empty name passes nullptr, so xcb uses $DISPLAY; screenNumber receives the index of the
    // default screen.
    connection = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &screenNumber);
    if (xcb_connection_has_error(connection)) {
        // xcb_connect returns a connection object even when it fails, and that object must still
        // be released with xcb_disconnect.
        xcb_disconnect(connection);
        connection = nullptr;
        reportDiagnostic("screen capture: cannot connect to the X display\n");
        return;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    // Steps the roots iterator to the default screen. If the setup lists fewer screens, screen
    // ends null and the layout check below fails.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    const xcb_screen_t* screen = screens.rem > 0 ? screens.data : nullptr;

    // The copy below reads 32-bit pixels with red, green and blue in the low three bytes (blue
    // first): the layout of every true-colour X server on a little-endian machine.
    bool layoutKnown = false;
    if (screen && setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) {
        bool bits32 = false;
        // Finds the pixmap format of the root depth; the last matching entry decides bits32.
        for (xcb_format_iterator_t f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0; xcb_format_next(&f))
            if (f.data->depth == screen->root_depth)
                bits32 = f.data->bits_per_pixel == 32;
        bool masks = false;
        // Searches the visuals of every allowed depth for the root visual, which must have red,
        // green and blue masks of one byte each, red highest.
        for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(screen); d.rem > 0; xcb_depth_next(&d))
            for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v))
                if (v.data->visual_id == screen->root_visual)
                    masks =
                        v.data->red_mask == 0xFF0000u && v.data->green_mask == 0xFF00u && v.data->blue_mask == 0xFFu;
        layoutKnown = bits32 && masks;
    }
    if (!layoutKnown) {
        reportDiagnostic("screen capture: unsupported pixel layout of the X display\n");
        xcb_disconnect(connection);
        connection = nullptr;
        return;
    }
    // screen is non-null here, because layoutKnown can be true only when it was.
    root = screen->root;
    rootWidth = screen->width_in_pixels;
    rootHeight = screen->height_in_pixels;

    const char atomName[] = "_NET_FRAME_EXTENTS";
    xcb_generic_error_t* error = nullptr;
    // only_if_exists is 0, so the server creates the atom if it does not exist. A failed request
    // leaves frameExtentsAtom 0, and windowFrame then skips the extents query.
    auto atom =
        takeReply(xcb_intern_atom_reply(
                      connection, xcb_intern_atom(connection, 0, uint16_t(sizeof atomName - 1), atomName), &error),
                  &error);
    frameExtentsAtom = atom ? atom->atom : 0;

    // Both extensions answer nothing before their version was asked.
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(connection, &xcb_randr_id);
    if (randr && randr->present) {
        auto version = takeReply(
            xcb_randr_query_version_reply(connection, xcb_randr_query_version(connection, 1, 3), &error), &error);
        // The server answers with the version it supports, so any answer of 1.3 or later turns on
        // the primary-output lookup.
        haveRandr = version && (version->major_version > 1 || version->minor_version >= 3);
    }
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
    if (xfixes && xfixes->present) {
        auto version = takeReply(
            xcb_xfixes_query_version_reply(connection, xcb_xfixes_query_version(connection, 4, 0), &error), &error);
        // Any major version of 1 or more turns on cursor drawing.
        haveXfixes = version && version->major_version >= 1;
    }
}

ScreenCapture::~ScreenCapture()
{
    // A constructor that failed has already disconnected and nulled connection, so only a live
    // connection is closed here.
    if (connection)
        xcb_disconnect(connection);
}

bool ScreenCapture::windowFrame(ScreenRect& rect)
{
    // A window id of 0 means none was given, so window mode has nothing to film.
    if (!connection || window == 0)
        return false;
    // Every question is sent before the first answer is awaited: one round trip per capture.
    const xcb_get_window_attributes_cookie_t attributesAsked = xcb_get_window_attributes(connection, window);
    const xcb_get_geometry_cookie_t geometryAsked = xcb_get_geometry(connection, window);
    const xcb_translate_coordinates_cookie_t originAsked = xcb_translate_coordinates(connection, window, root, 0, 0);
    xcb_get_property_cookie_t extentsAsked{};
    if (frameExtentsAtom)
        extentsAsked = xcb_get_property(connection, 0, window, frameExtentsAtom, XCB_ATOM_CARDINAL, 0, 4);
    xcb_generic_error_t* error = nullptr;
    // Every reply that was asked for is collected, even after an earlier one failed, so none is
    // left pending on the connection.
    auto attributes = takeReply(xcb_get_window_attributes_reply(connection, attributesAsked, &error), &error);
    auto geometry = takeReply(xcb_get_geometry_reply(connection, geometryAsked, &error), &error);
    auto origin = takeReply(xcb_translate_coordinates_reply(connection, originAsked, &error), &error);
    Reply<xcb_get_property_reply_t> property;
    if (frameExtentsAtom)
        property = takeReply(xcb_get_property_reply(connection, extentsAsked, &error), &error);
    // An unviewable window or any missing answer yields no rectangle, and rect is left as it was.
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE || !geometry || !origin)
        return false;
    // left, right, top, bottom, set on the client window by the window manager that framed it.
    uint32_t extents[4] = {0, 0, 0, 0};
    // Only a 32-bit property of exactly 16 bytes (four values) is used; otherwise the frame is the
    // bare client window.
    if (property && property->format == 32 && xcb_get_property_value_length(property.get()) == 16) {
        std::memcpy(extents, xcb_get_property_value(property.get()), sizeof extents);
        for (uint32_t& e : extents)
            if (e > kMaxFrameExtent)
                e = 0;
    }
    // Example: a client origin of (100, 80) with extents left 4, right 4, top 30, bottom 4 and a
    // size of 800x600 gives the frame (96, 50), 808x634.
    rect.x = origin->dst_x - int(extents[0]);
    rect.y = origin->dst_y - int(extents[2]);
    rect.width = int(geometry->width) + int(extents[0] + extents[1]);
    rect.height = int(geometry->height) + int(extents[2] + extents[3]);
    return true;
}

ScreenRect ScreenCapture::primaryScreen()
{
    // Each fallback returns the whole root, as recorded at the last refresh.
    ScreenRect whole{0, 0, rootWidth, rootHeight};
    if (!connection || !haveRandr)
        return whole;
    xcb_generic_error_t* error = nullptr;
    // The chain goes from the primary output to the current screen resources (for their
    // timestamp), then to the output's CRTC, then to that CRTC's rectangle. Any step that fails
    // falls back to the whole root.
    auto primary = takeReply(
        xcb_randr_get_output_primary_reply(connection, xcb_randr_get_output_primary(connection, root), &error), &error);
    if (!primary || primary->output == XCB_NONE)
        return whole;
    auto resources = takeReply(xcb_randr_get_screen_resources_current_reply(
                                   connection, xcb_randr_get_screen_resources_current(connection, root), &error),
                               &error);
    if (!resources)
        return whole;
    auto output = takeReply(
        xcb_randr_get_output_info_reply(
            connection, xcb_randr_get_output_info(connection, primary->output, resources->config_timestamp), &error),
        &error);
    // An output not driven by a CRTC has no rectangle on the root.
    if (!output || output->crtc == XCB_NONE)
        return whole;
    auto crtc = takeReply(
        xcb_randr_get_crtc_info_reply(
            connection, xcb_randr_get_crtc_info(connection, output->crtc, resources->config_timestamp), &error),
        &error);
    // A CRTC of zero size gives nothing to capture, so the whole root is used instead.
    if (!crtc || crtc->width == 0 || crtc->height == 0)
        return whole;
    return ScreenRect{crtc->x, crtc->y, crtc->width, crtc->height};
}

bool ScreenCapture::captureProgramWindow(IntImage& out, bool cropToWindow)
{
    if (!connection)
        return false;
    // The root may have been resized (RandR) since the last capture.
    xcb_generic_error_t* error = nullptr;
    auto rootGeometry =
        takeReply(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, root), &error), &error);
    if (!rootGeometry)
        return false;
    // The refreshed size is what copyScreen clips against and what primaryScreen falls back to.
    rootWidth = rootGeometry->width;
    rootHeight = rootGeometry->height;

    ScreenRect rect;
    if (cropToWindow) {
        if (!windowFrame(rect))
            return false;
    } else {
        rect = primaryScreen();
    }
    // An empty rectangle, or one too large for an RGBA IntImage, is refused before any pixels are
    // requested.
    if (rect.width < 1 || rect.height < 1 || !IntImage::sizeAllowed(rect.width, rect.height, IntImage::INT_IMG_RGBA))
        return false;
    // Asked before the screen copy waits for its picture: both answers come in one round trip.
    xcb_xfixes_get_cursor_image_cookie_t cursorAsked{};
    // The cursor request is sent now, so its answer travels with the answer to the image request.
    if (haveXfixes)
        cursorAsked = xcb_xfixes_get_cursor_image(connection);
    if (!copyScreen(rect, scratch)) {
        if (haveXfixes)
            xcb_discard_reply(connection, cursorAsked.sequence);
        return false;
    }
    if (haveXfixes)
        drawCursor(rect, cursorAsked, scratch);
    // out receives the new picture and scratch keeps out's former image; on any failure above, out
    // is untouched.
    std::swap(out, scratch);
    source = rect;
    return true;
}

bool ScreenCapture::copyScreen(const ScreenRect& rect, IntImage& out)
{
    // The whole rectangle is allocated, even when only part of it lies on the screen.
    if (!out.reset(rect.width, rect.height, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8) || !out.hasData())
        return false;
    uint8_t* pixels = out.data8();
    const size_t rowBytes = size_t(rect.width) * 4;
    const int left = std::max(rect.x, 0);
    const int top = std::max(rect.y, 0);
    // left, top, right and bottom clip the rectangle to the root; the 64-bit sums keep x + width
    // from overflowing int.
    const int right = int(std::min<int64_t>(int64_t(rect.x) + rect.width, rootWidth));
    const int bottom = int(std::min<int64_t>(int64_t(rect.y) + rect.height, rootHeight));
    // Black wherever the rectangle leaves the screen; a rectangle on the screen (every frame of
    // an ordinary recording) is overwritten whole by the copy below.
    if (left != rect.x || top != rect.y || right - left != rect.width || bottom - top != rect.height) {
        for (int y = 0; y < rect.height; ++y) {
            uint8_t* row = pixels + size_t(y) * rowBytes;
            for (int x = 0; x < rect.width; ++x) {
                row[4 * x + 0] = 0;
                row[4 * x + 1] = 0;
                row[4 * x + 2] = 0;
                row[4 * x + 3] = 255;
            }
        }
    }
    // A rectangle wholly off the screen stays all black and still counts as a capture.
    if (right <= left || bottom <= top)
        return true;
    const int w = right - left;
    const int h = bottom - top;

    xcb_generic_error_t* error = nullptr;
    // Z_PIXMAP with an all-ones plane mask returns whole pixels in the server's format, the 32-bit
    // layout the constructor checked.
    auto image = takeReply(xcb_get_image_reply(connection,
                                               xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(left),
                                                             int16_t(top), uint16_t(w), uint16_t(h), ~0u),
                                               &error),
                           &error);
    if (!image)
        return false;
    const uint8_t* data = xcb_get_image_data(image.get());
    const size_t length = size_t(std::max(0, xcb_get_image_data_length(image.get())));
    // The row stride comes from the reply length, since rows may carry padding. A stride below 4
    // bytes per pixel means the reply cannot hold the rows that were asked for. h is at least 1
    // here.
    const size_t stride = length / size_t(h);
    if (stride < size_t(w) * 4)
        return false;
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = data + size_t(y) * stride;
        // Example: with rect.x at -10, left is 0, so source column 0 lands 10 pixels into the
        // destination row.
        uint8_t* dst = pixels + size_t(top - rect.y + y) * rowBytes + size_t(left - rect.x) * 4;
        for (int x = 0; x < w; ++x) {
            // Server bytes per pixel are blue, green, red and an unused byte. They are reordered
            // to red, green, blue, and alpha is set to opaque.
            dst[4 * x + 0] = src[4 * x + 2];
            dst[4 * x + 1] = src[4 * x + 1];
            dst[4 * x + 2] = src[4 * x + 0];
            dst[4 * x + 3] = 255;
        }
    }
    return true;
}

void ScreenCapture::drawCursor(const ScreenRect& rect, xcb_xfixes_get_cursor_image_cookie_t asked, IntImage& out)
{
    xcb_generic_error_t* error = nullptr;
    auto cursor = takeReply(xcb_xfixes_get_cursor_image_reply(connection, asked, &error), &error);
    if (!cursor || cursor->width == 0 || cursor->height == 0)
        return;
    const int count = xcb_xfixes_get_cursor_image_cursor_image_length(cursor.get());
    // A reply holding fewer pixels than width x height is skipped rather than read past its end.
    if (count < int(cursor->width) * int(cursor->height))
        return;
    const uint32_t* argb = xcb_xfixes_get_cursor_image_cursor_image(cursor.get());
    // The hot spot is the point that sits on the pointer position.
    const int left = int(cursor->x) - int(cursor->xhot) - rect.x;
    const int top = int(cursor->y) - int(cursor->yhot) - rect.y;
    uint8_t* pixels = out.data8();
    for (int cy = 0; cy < cursor->height; ++cy) {
        const int y = top + cy;
        // Cursor rows and columns outside the picture are clipped pixel by pixel.
        if (y < 0 || y >= out.height)
            continue;
        for (int cx = 0; cx < cursor->width; ++cx) {
            const int x = left + cx;
            if (x < 0 || x >= out.width)
                continue;
            // Each cursor pixel is one 32-bit ARGB value, with alpha in the top byte.
            const uint32_t p = argb[size_t(cy) * cursor->width + size_t(cx)];
            const uint32_t a = p >> 24;
            // A fully transparent, colourless pixel leaves the destination as it is.
            if (a == 0 && (p & 0xFFFFFFu) == 0)
                continue;
            // Premultiplied: result = source + destination x (1 - alpha).
            const uint32_t src[3] = {(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF};
            uint8_t* dst = pixels + (size_t(y) * size_t(out.width) + size_t(x)) * 4;
            for (int c = 0; c < 3; ++c) {
                // Example: source red 128 with alpha 128 over a destination of 200 gives 128 +
                // (200*127 + 127)/255 = 128 + 100 = 228. The +127 rounds to nearest, and the min
                // keeps the sum within 255.
                const uint32_t v = src[c] + (uint32_t(dst[c]) * (255 - a) + 127) / 255;
                dst[c] = uint8_t(std::min<uint32_t>(v, 255));
            }
        }
    }
}
