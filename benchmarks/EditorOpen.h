// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace editoropen
{
/** Opens each plug-in's window in a fresh jalv.gtk3 @p repetitions times, interleaved, and prints
    a table of the median times from starting jalv to its window being mapped and to its pixels
    settling (the last change before @p quietMs of stillness). Needs an X display and a JACK
    server (scripts/peer-bench.sh --editor-open starts both). Answers the exit code. */
int run (int repetitions, int quietMs, const std::vector<std::pair<std::string, std::string>>& plugins);
} // namespace editoropen
