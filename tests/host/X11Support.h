// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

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
