#pragma once
// What the journeys' small X tools share: the display connection and atom look-ups.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

// The display of $DISPLAY, or null after saying so on stderr.
inline xcb_connection_t* connectToDisplay()
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "no X display\n");
        xcb_disconnect(c);
        return nullptr;
    }
    return c;
}

inline xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}
