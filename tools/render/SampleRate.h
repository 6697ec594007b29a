// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

namespace kronvald::render
{
/** The sample rates the renderer takes from a file of any format: whole numbers of Hz from 1 to
    the largest a WAV header holds as the framework reads it (a signed 32-bit number), since the
    output carries the input's rate. One rule for every reader, so that a rate refused in one
    format is refused in all. */
constexpr double lowestRate = 1.0, highestRate = 2147483647.0;

/** Empty if the renderer takes a file whose header gives @p rate (in Hz), otherwise why not. A
    rate between whole numbers (an old AIFF file's 22,254.545 Hz) is taken: the readers round it
    down, as they always have. */
inline juce::String refusedRate (double rate)
{
    if (std::isnan (rate))
        return "the file's sample rate is not a number";
    if (rate >= lowestRate && rate <= highestRate)
        return {};
    return "the file's sample rate of " + juce::String::formatted ("%.10g", rate) + " Hz is not one the renderer takes (1 to 2147483647 Hz)";
}
} // namespace kronvald::render
