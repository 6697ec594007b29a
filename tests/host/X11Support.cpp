// SPDX-License-Identifier: AGPL-3.0-or-later
#include "X11Support.h"

#include <algorithm>
#include <iostream>
#include <set>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
// The client a window belongs to is in the high bits of its id, above the connection's resource
// mask, which only the display structure in Xlib's internal header tells.
#include <X11/Xlibint.h>
#undef min
#undef max

// Wraps Xlib for a test host: it finds windows that another client created inside a given window,
// finds a process's top-level window, reads sizes and screen positions, and injects wheel,
// pointer, button and close events. Most calls open their own display connection, make one request
// (syncing where events are sent) and close it again, so no connection is shared between calls.
// The exception is holdWindowManagerAtoms, whose static connection stays open. Foreign windows are
// told apart by the client bits of a window id, above the connection's resource mask. XInitThreads
// is meant to be the first Xlib call a program makes, so this belongs before any other.
void installXlibHandlers()
{
    XInitThreads();
    XSetErrorHandler ([] (Display* display, XErrorEvent* event) {
        // Each kind once: a server without a window manager repeats the same ones.
        static std::set<std::pair<int, int>> seen;
        // The pair's second is true only the first time an (error code, request code) combination
        // is inserted, so each combination prints once.
        if (seen.emplace (event->error_code, event->request_code).second)
        {
            char text[128] = {};
            XGetErrorText (display, event->error_code, text, sizeof (text));
            std::cerr << "X error, ignored as hosts do: " << text << " for request " << static_cast<int> (event->request_code) << "\n";
        }
        // A handler that returns lets the program carry on instead of Xlib's default exit.
        return 0;
    });
}

namespace
{
// A found window with its width and height at the time it was listed.
struct Sized
{
    Window window;
    std::pair<int, int> size;
};

/** The viewable windows inside @p window (at any depth, parents first) of a client other than @p ownClient. */
void collect (Display* display, Window window, XID ownClient, std::vector<Sized>& found)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    // A failed query leaves nothing to free and nothing to walk.
    if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return;
    for (unsigned int i = 0; i < count; ++i)
    {
        XWindowAttributes attributes {};
        // Only mapped, viewable children with client bits other than ownClient are recorded, but
        // the recursion below enters every child, so a foreign view nested inside one of our own
        // windows is still found.
        if (XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable
            && (children[i] & ~display->resource_mask) != ownClient)
            found.push_back ({ children[i], { attributes.width, attributes.height } });
        collect (display, children[i], ownClient, found);
    }
    if (children != nullptr)
        XFree (children);
}

std::vector<Sized> foreignWindows (unsigned long window)
{
    std::vector<Sized> found;
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return found;
    XSync (display, False);
    // The window's own client bits: with a mask of 0x1FFFFF, window 0x3A00007 gives 0x3A00000, and
    // a child 0x4200010 gives 0x4200000, so it counts as foreign.
    collect (display, window, window & ~display->resource_mask, found);
    XCloseDisplay (display);
    return found;
}
} // namespace

std::vector<std::pair<int, int>> foreignWindowSizes (unsigned long window)
{
    std::vector<std::pair<int, int>> sizes;
    for (const auto& w : foreignWindows (window))
        sizes.push_back (w.size);
    return sizes;
}

std::vector<std::pair<int, int>> waitForForeignWindowSize (unsigned long window, std::pair<int, int> size,
                                                           const std::function<void()>& between)
{
    std::vector<std::pair<int, int>> sizes;
    // The list starts empty, so there is always at least one look, and between() runs before each
    // look, the first included; after 100 looks the last sizes are returned even without a match.
    for (int look = 0; look < 100 && std::find (sizes.begin(), sizes.end(), size) == sizes.end(); ++look)
    {
        between();
        sizes = foreignWindowSizes (window);
    }
    return sizes;
}

unsigned long foreignWindowOfSize (unsigned long window, std::pair<int, int> size)
{
    // The first match in the parents-first order wins.
    for (const auto& w : foreignWindows (window))
        if (w.size == size)
            return w.window;
    return 0;
}

namespace
{
/** One connection for one request, closed on every path. */
struct Connection
{
    Connection() : display (XOpenDisplay (nullptr)) {}
    ~Connection()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }
    Connection (const Connection&) = delete;
    Connection& operator= (const Connection&) = delete;
    Display* display;
};

bool viewable (Display* display, Window window)
{
    XWindowAttributes attributes {};
    return XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

// Reads one 32-bit CARDINAL of _NET_WM_PID. Xlib hands format-32 data back as longs, hence the
// long read. It gives -1 when the property is absent or shaped otherwise, and -1 matches no pid.
long processOf (Display* display, Window window)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty (display, window, XInternAtom (display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                            &type, &format, &count, &after, &data) == Success
        && data != nullptr && format == 32 && count == 1)
        pid = *reinterpret_cast<long*> (data);
    if (data != nullptr)
        XFree (data);
    return pid;
}

/** The viewable children of the root, in stacking order, bottom first. */
std::vector<unsigned long> viewableTopLevel (Display* display)
{
    std::vector<unsigned long> found;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    // XQueryTree returns the children bottom first, so the first window matching a pid is the
    // lowest in the stack.
    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
        return found;
    for (unsigned int i = 0; i < count; ++i)
        if (viewable (display, children[i]))
            found.push_back (children[i]);
    if (children != nullptr)
        XFree (children);
    return found;
}
} // namespace

unsigned long windowOfProcess (int pid)
{
    Connection c;
    if (c.display == nullptr)
        return 0;
    for (const auto window : viewableTopLevel (c.display))
        if (processOf (c.display, window) == pid)
            return window;
    return 0;
}

std::pair<int, int> windowSize (unsigned long window)
{
    Connection c;
    XWindowAttributes attributes {};
    if (c.display == nullptr || XGetWindowAttributes (c.display, window, &attributes) == 0)
        return { 0, 0 };
    return { attributes.width, attributes.height };
}

bool sendWheelNotch (unsigned long window, int x, int y, bool up, unsigned long time)
{
    Connection c;
    if (c.display == nullptr)
        return false;
    XEvent event {};
    event.xbutton.type = ButtonPress;
    event.xbutton.display = c.display;
    event.xbutton.window = window;
    event.xbutton.root = DefaultRootWindow (c.display);
    event.xbutton.time = time;
    event.xbutton.x = x;
    event.xbutton.y = y;
    event.xbutton.same_screen = True;
    // X reports wheel notches as button 4 (up) and button 5 (down).
    event.xbutton.button = up ? Button4 : Button5;
    // Nonzero means only that the event was converted and queued, not that the client acted on it.
    // The sync flushes it before the connection closes.
    const bool sent = XSendEvent (c.display, window, True, ButtonPressMask, &event) != 0;
    XSync (c.display, False);
    return sent;
}

std::vector<unsigned long> topLevelWindows()
{
    Connection c;
    return c.display == nullptr ? std::vector<unsigned long>() : viewableTopLevel (c.display);
}

std::vector<int> screenBounds (unsigned long window)
{
    Connection c;
    XWindowAttributes attributes {};
    Window child = 0;
    int x = 0, y = 0;
    if (c.display == nullptr || XGetWindowAttributes (c.display, window, &attributes) == 0
        || ! XTranslateCoordinates (c.display, window, DefaultRootWindow (c.display), 0, 0, &x, &y, &child))
        return { 0, 0, 0, 0 };
    return { x, y, attributes.width, attributes.height };
}

bool movePointer (unsigned long window, int x, int y)
{
    // The bounds come from a separate connection first; a width of 0 means the window could not be
    // read.
    const auto at = screenBounds (window);
    Connection c;
    if (c.display == nullptr || at[2] == 0)
        return false;
    // Screen -1 selects the current screen, and the coordinates are root-relative, hence the
    // window's origin is added.
    const bool moved = XTestFakeMotionEvent (c.display, -1, at[0] + x, at[1] + y, CurrentTime) != 0;
    XSync (c.display, False);
    return moved;
}

bool clickButton (unsigned int button)
{
    Connection c;
    if (c.display == nullptr)
        return false;
    const bool clicked = XTestFakeButtonEvent (c.display, button, True, CurrentTime) != 0
                         && XTestFakeButtonEvent (c.display, button, False, 50) != 0;
    XSync (c.display, False);
    return clicked;
}

bool sendCloseRequest (unsigned long window)
{
    Connection c;
    if (c.display == nullptr)
        return false;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (c.display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    // The protocol atom rides in the first data word, as format 32 requires.
    event.xclient.data.l[0] = static_cast<long> (XInternAtom (c.display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window.
    const bool sent = XSendEvent (c.display, window, False, NoEventMask, &event) != 0;
    XSync (c.display, False);
    return sent;
}

void holdWindowManagerAtoms()
{
    // A static connection lasts until the process exits, keeping the atoms interned here alive
    // after every other connection has closed.
    static Connection held;
    if (held.display != nullptr)
    {
        XInternAtom (held.display, "WM_PROTOCOLS", False);
        XInternAtom (held.display, "WM_DELETE_WINDOW", False);
        XSync (held.display, False);
    }
}
