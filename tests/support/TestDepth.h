// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <cstdlib>
#include <cstring>

namespace kronvald::testing
{
/** Whether the long runs go to their full length (./test.sh --long and --all set
    KRONVALD_LONG_TESTS=1). The quick default keeps what each long run proves at a smaller size. */
inline bool longRuns()
{
    const char* value = std::getenv ("KRONVALD_LONG_TESTS");
    return value != nullptr && std::strcmp (value, "1") == 0;
}

/** @p quick by default, @p full in long runs. */
template <typename T>
T byDepth (T quick, T full)
{
    return longRuns() ? full : quick;
}
} // namespace kronvald::testing
