// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "ui/GlowText.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <limits>

namespace kronvald
{
/** The over sign: "OVER" glowing warm red in the gap under the knob while the output goes over
    full scale, and for a second after the last over, so that a single one is seen. Hidden the
    rest of the time, when the panel is exactly as it would be without it. It keeps no clock: the
    editor's tick tells it the time with each look at the output. */
class OverSign final : public juce::Component
{
public:
    OverSign();

    /** One look at the output at @p nowMs: @p wentOver if it went over since the last look. */
    void update (bool wentOver, double nowMs);

    bool isLit() const noexcept { return isVisible(); }

    void paint (juce::Graphics&) override;

private:
    double lastOverMs = -std::numeric_limits<double>::infinity();
    GlowText word;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverSign)
};
} // namespace kronvald
