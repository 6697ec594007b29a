// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <functional>
#include <utility>
#include <vector>

// What the host test needs of Xlib, behind plain types: Xlib's macros (None, Bool, Status...) must
// not meet JUCE's headers.

/** Thread support and a lenient error handler, set up as every DAW sets them up: JUCE leaves both
    to the application unless it is a JUCEApplication, and a plug-in leaves them to its host.
    Without a handler Xlib ends the process at the first error, and a server with no window
    manager, like Xvfb, answers some of JUCE's window requests with one. */
void installXlibHandlers();

/** Width and height of every viewable window inside @p window that another X client created: a
    plug-in's own view, which its copy of JUCE opens on a connection of its own. */
std::vector<std::pair<int, int>> foreignWindowSizes (unsigned long window);

/** Looks up to 100 times for a window of another client at @p size inside @p window, calling
    @p between (about 50 ms of waiting, or of the host's own work) before each look; the sizes of
    those windows at the last look, which hold @p size once it showed. */
std::vector<std::pair<int, int>> waitForForeignWindowSize (unsigned long window, std::pair<int, int> size,
                                                           const std::function<void()>& between);

/** The viewable top-level window whose _NET_WM_PID is @p pid, or 0. */
unsigned long windowOfProcess (int pid);

/** Width and height of @p window, or 0, 0 if there is no such window. */
std::pair<int, int> windowSize (unsigned long window);

/** Sends one notch of the mouse wheel (up or down) to @p window at x, y in its coordinates, as a
    wheel's button press stamped with @p time in milliseconds. */
bool sendWheelNotch (unsigned long window, int x, int y, bool up, unsigned long time);

/** Every viewable window at the top level (a child of the root), in stacking order, bottom first. */
std::vector<unsigned long> topLevelWindows();

/** The viewable window of another client inside @p window at @p size, or 0 (see foreignWindowSizes). */
unsigned long foreignWindowOfSize (unsigned long window, std::pair<int, int> size);

/** Left, top, width and height of @p window on the screen, or all 0 if there is no such window. */
std::vector<int> screenBounds (unsigned long window);

/** Moves the real pointer to x, y in @p window's coordinates, as a user's mouse does (XTest). */
bool movePointer (unsigned long window, int x, int y);

/** Presses and releases mouse @p button (1 left, 3 right) where the pointer is (XTest). */
bool clickButton (unsigned int button);

/** Asks @p window to close the way a window manager's close button does (WM_DELETE_WINDOW).
    JUCE looks up the atoms involved once, at its start, without creating them; on a server with
    no window manager they exist only if holdWindowManagerAtoms() was called before. */
bool sendCloseRequest (unsigned long window);

/** Creates the window manager's protocol atoms and keeps a connection open for the rest of the
    process, so that the server, which forgets its atoms when its last client leaves, keeps them. */
void holdWindowManagerAtoms();
