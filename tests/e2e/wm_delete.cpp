// Asks a window to close as a window manager's close button does (WM_DELETE_WINDOW), which
// `xdotool windowclose` does not: that destroys the window under the program.
// Usage: wm_delete WINDOW_ID
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

#include "xcb_tool.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: wm_delete WINDOW_ID\n");
        return 2;
    }
    xcb_connection_t* c = connectToDisplay();
    if (!c)
        return 1;
    xcb_client_message_event_t e;
    memset(&e, 0, sizeof e);
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
    e.type = atom(c, "WM_PROTOCOLS");
    e.data.data32[0] = atom(c, "WM_DELETE_WINDOW");
    e.data.data32[1] = XCB_CURRENT_TIME;
    // Checked, so the server has carried the request out before we hang up: an X server drops the
    // requests it has not yet run when their client disconnects, which lost about one close
    // request in four on a loaded machine.
    xcb_generic_error_t* error = xcb_request_check(
        c, xcb_send_event_checked(c, 0, e.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e)));
    xcb_disconnect(c);
    if (error) {
        fprintf(stderr, "WM_DELETE_WINDOW not sent: X error %d\n", int(error->error_code));
        free(error);
        return 1;
    }
    return 0;
}
