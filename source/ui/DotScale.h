// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/Layout.h"

#include <functional>

namespace kronvald
{
namespace testing
{
struct Probe;
}

/** The arc of 41 dots around the knob. Dots up to the knob's position glow. The dots live in an
    off-screen layer at the display's physical density; a move of the knob redraws only the dots
    whose state changed, and 250 ms after the last such change the whole layer is redrawn once. */
class DotScale : public juce::Component
{
public:
    DotScale();

    void setProportion (float p);
    bool isSettleDue (double nowMs) const;
    void paint (juce::Graphics& g) override;

    /** Replaces the millisecond clock (tests drive it by hand). */
    void setClock (std::function<double()> newClock) { clock = std::move (newClock); }

    static constexpr int dotCount = layout::dots::count;
    static constexpr float designWidth = layout::dots::width;

    /** Centre of dot @p index for a component centre and unit. */
    static juce::Point<float> dotCentre (juce::Point<float> centre, float unit, int index);

    /** Draws dot @p index, lit or not, in the dot scale's own coordinates. */
    static void drawOneDot (juce::Graphics&, juce::Point<float> centre, float unit, int index, bool lit);

private:
    friend struct testing::Probe;

    void drawAllDots (float scale, float unit, juce::Point<float> centre);

    float proportion = 0.0f;
    int litCount = -1;
    juce::Image layer;
    juce::Image nativeLayer;
    bool layerChanged = true;
    int layerLitCount = -2;
    double settleAtMs = 0.0;
    std::function<double()> clock { [] { return juce::Time::getMillisecondCounterHiRes(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DotScale)
};
} // namespace kronvald
