// Lists the shown top-level windows, one a line, bottom to top:
//   ID KIND X Y WIDTH HEIGHT NAME
// ID in decimal (as xdotool prints it); KIND "popup" for override-redirect windows (menus,
// tooltips, completer lists, flyouts: nothing a window manager would manage, so never a dialog)
// and "window" for the others; NAME the title (_NET_WM_NAME, else WM_NAME). With CLASS, only the
// windows whose WM_CLASS instance or class is CLASS (ignoring case).
// Usage: xwindows [CLASS]
//
// Unlike `xdotool search` this never fails on a window that goes while it looks: xdotool sets no
// X error handler, so a window destroyed during its walk ends the search with BadWindow and an
// empty answer, which a caller waiting for a dialog to go takes for "gone". Here a window that
// vanished is only left out.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>
#include <xcb/xcb.h>

#include "xcb_tool.h"

namespace {

std::string property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t name, xcb_atom_t type)
{
    std::string value;
    auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, type, 0, 1024), nullptr);
    if (r) {
        value.assign(static_cast<const char*>(xcb_get_property_value(r)),
                     static_cast<size_t>(xcb_get_property_value_length(r)));
        free(r);
    }
    return value;
}

bool classMatches(const std::string& wmClass, const char* wanted)
{
    // WM_CLASS holds the instance and the class, each ended by a NUL.
    size_t start = 0;
    while (start < wmClass.size()) {
        const size_t end = wmClass.find('\0', start);
        const std::string part = wmClass.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (strcasecmp(part.c_str(), wanted) == 0)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 2) {
        fprintf(stderr, "usage: xwindows [CLASS]\n");
        return 2;
    }
    xcb_connection_t* c = connectToDisplay();
    if (!c)
        return 1;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t netName = atom(c, "_NET_WM_NAME"), utf8 = atom(c, "UTF8_STRING");
    auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!tree) {
        fprintf(stderr, "the window tree could not be read\n");
        return 1;
    }
    const xcb_window_t* children = xcb_query_tree_children(tree);
    const std::vector<xcb_window_t> ids(children, children + xcb_query_tree_children_length(tree));
    free(tree);
    for (xcb_window_t id : ids) {
        // A window destroyed since the tree was read answers with an error: left out.
        auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr);
        if (!attributes)
            continue;
        const bool shown = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        const bool popup = attributes->override_redirect;
        free(attributes);
        if (!shown)
            continue;
        if (argc == 2 && !classMatches(property(c, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING), argv[1]))
            continue;
        auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
        if (!geometry)
            continue;
        std::string name = property(c, id, netName, utf8);
        if (name.empty())
            name = property(c, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
        for (char& ch : name)
            if (ch == '\n')
                ch = ' ';
        printf("%u %s %d %d %d %d %s\n", unsigned(id), popup ? "popup" : "window", int(geometry->x), int(geometry->y),
               int(geometry->width), int(geometry->height), name.c_str());
        free(geometry);
    }
    xcb_disconnect(c);
    return 0;
}
