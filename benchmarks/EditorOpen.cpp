// SPDX-License-Identifier: AGPL-3.0-or-later
// A cold open of a plug-in's window in a real host, as a user meets it: jalv.gtk3 started afresh,
// timed from the start to the host's window being mapped (an X event, no polling) and to the
// window's pixels settling. The second is the sign that the plug-in has drawn its content: the
// window's image is read every few milliseconds and the time is that of its last change before it
// stays still for a while. A window that never stills (a meter that moves) is reported as such.
#include "EditorOpen.h"

#include "support/Process.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string_view>
#include <thread>

namespace editoropen
{
namespace
{
using Clock = std::chrono::steady_clock;

constexpr int capMs = 15000;   // a window not mapped or not still by then is reported as such
constexpr int samplingMs = 4;  // how often the window's image is read once it is mapped

struct Times
{
    double mappedMs = -1.0, settledMs = -1.0; // < 0: never
};

double msSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

long pidOf (Display* display, Window window)
{
    const Atom property = XInternAtom (display, "_NET_WM_PID", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty (display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success
        && data != nullptr && count == 1 && format == 32)
        pid = static_cast<long> (*reinterpret_cast<unsigned long*> (data));
    if (data != nullptr)
        XFree (data);
    return pid;
}

/** A hash of what @p window shows now, or 0 if it cannot be read. */
std::size_t imageHash (Display* display, Window window)
{
    XWindowAttributes attributes;
    if (XGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable)
        return 0;
    XImage* image = XGetImage (display, window, 0, 0, static_cast<unsigned> (attributes.width), static_cast<unsigned> (attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return 0;
    const std::string_view bytes (image->data, static_cast<size_t> (image->bytes_per_line) * static_cast<size_t> (image->height));
    const auto hash = std::hash<std::string_view>() (bytes) ^ (static_cast<size_t> (attributes.width) << 20) ^ static_cast<size_t> (attributes.height);
    XDestroyImage (image);
    return hash;
}

int lenientErrors (Display*, XErrorEvent*)
{
    return 0; // a window that goes while it is looked at
}

Times openOnce (Display* display, const std::string& uri, int quietMs)
{
    Times times;
    const Window root = DefaultRootWindow (display);
    XSelectInput (display, root, SubstructureNotifyMask);
    XSync (display, True);

    kronvald::testing::Launch launch;
    launch.args = { "jalv.gtk3", uri };
    launch.noInput = true;
    launch.output = launch.errors = kronvald::testing::Stream::discard;
    const auto start = Clock::now();
    kronvald::testing::Process jalv (launch);
    if (! jalv.started())
        return times;
    const auto pid = jalv.id();

    Window shown = 0;
    pollfd connection { ConnectionNumber (display), POLLIN, 0 };
    while (shown == 0 && msSince (start) < capMs)
    {
        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);
            if (event.type == MapNotify && event.xmap.event == root && pidOf (display, event.xmap.window) == pid)
            {
                shown = event.xmap.window;
                times.mappedMs = msSince (start);
                break;
            }
        }
        if (shown == 0)
            poll (&connection, 1, 5);
    }

    if (shown != 0)
    {
        std::size_t last = 0;
        double changedMs = times.mappedMs;
        while (msSince (start) < capMs)
        {
            const auto now = imageHash (display, shown);
            const double at = msSince (start);
            if (now != last)
            {
                last = now;
                changedMs = at;
            }
            else if (at - changedMs >= quietMs)
            {
                times.settledMs = changedMs;
                break;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (samplingMs));
        }
    }

    jalv.signal (SIGTERM);
    jalv.wait (std::chrono::seconds (2)); // then killed
    XSelectInput (display, root, NoEventMask);
    return times;
}

double median (std::vector<double> v)
{
    if (v.empty() || std::any_of (v.begin(), v.end(), [] (double x) { return x < 0.0; }))
        return -1.0;
    std::sort (v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

std::string cell (double ms)
{
    char text[32];
    if (ms < 0.0)
        return "never";
    std::snprintf (text, sizeof (text), "%.0f", ms);
    return text;
}
} // namespace

int run (int repetitions, int quietMs, const std::vector<std::pair<std::string, std::string>>& plugins)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        std::fprintf (stderr, "no X display: run it through scripts/peer-bench.sh --editor-open\n");
        return 1;
    }
    XSetErrorHandler (lenientErrors);

    std::vector<std::vector<double>> mapped (plugins.size()), settled (plugins.size());
    openOnce (display, plugins.front().second, quietMs); // a first jalv fills the disk cache for all
    for (int r = 0; r < repetitions; ++r)
        for (size_t p = 0; p < plugins.size(); ++p)
        {
            const auto t = openOnce (display, plugins[p].second, quietMs);
            mapped[p].push_back (t.mappedMs);
            settled[p].push_back (t.settledMs);
        }
    XCloseDisplay (display);

    std::printf ("jalv.gtk3 started afresh until its window is mapped, and until the window's pixels last change before %d ms of stillness;\n"
                 "median of %d interleaved runs, in ms (\"never\": not within %d s in some run)\n\n",
                 quietMs, repetitions, capMs / 1000);
    std::printf ("| plug-in | mapped | drawn and still |\n|---|---:|---:|\n");
    for (size_t p = 0; p < plugins.size(); ++p)
        std::printf ("| %s | %s | %s |\n", plugins[p].first.c_str(), cell (median (mapped[p])).c_str(), cell (median (settled[p])).c_str());
    return 0;
}
} // namespace editoropen
