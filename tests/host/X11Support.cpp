// SPDX-License-Identifier: AGPL-3.0-or-later
#include "X11Support.h"

#include <iostream>
#include <set>

#include <X11/Xlib.h>
// The client a window belongs to is in the high bits of its id, above the connection's resource
// mask, which only the display structure in Xlib's internal header tells.
#include <X11/Xlibint.h>
#undef min
#undef max

void installXlibHandlers()
{
    XInitThreads();
    XSetErrorHandler ([] (Display* display, XErrorEvent* event) {
        // Each kind once: a server without a window manager repeats the same ones.
        static std::set<std::pair<int, int>> seen;
        if (seen.emplace (event->error_code, event->request_code).second)
        {
            char text[128] = {};
            XGetErrorText (display, event->error_code, text, sizeof (text));
            std::cerr << "X error, ignored as hosts do: " << text << " for request " << static_cast<int> (event->request_code) << "\n";
        }
        return 0;
    });
}

namespace
{
void collect (Display* display, Window window, XID ownClient, std::vector<std::pair<int, int>>& sizes)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return;
    for (unsigned int i = 0; i < count; ++i)
    {
        XWindowAttributes attributes {};
        if (XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable
            && (children[i] & ~display->resource_mask) != ownClient)
            sizes.emplace_back (attributes.width, attributes.height);
        collect (display, children[i], ownClient, sizes);
    }
    if (children != nullptr)
        XFree (children);
}
} // namespace

std::vector<std::pair<int, int>> foreignWindowSizes (unsigned long window)
{
    std::vector<std::pair<int, int>> sizes;
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return sizes;
    XSync (display, False);
    collect (display, window, window & ~display->resource_mask, sizes);
    XCloseDisplay (display);
    return sizes;
}
