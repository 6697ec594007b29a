// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace kronvald
{
namespace testing
{
struct Probe;
}

/** The knob's pointer: the two pre-rotated frames of the artwork nearest the knob's angle,
    crossfaded and turned by the angle that remains, rendered once per value into a small picture
    that every paint puts on screen in one draw. */
class PointerLayer
{
public:
    struct Plan
    {
        struct Frame
        {
            int index = 0;         // 0..26, frame i shows the bar at i * 10 - 130 degrees
            float residual = 0.0f; // degrees still to turn it, clockwise
            float opacity = 0.0f;
        };
        float angle = 0.0f; // knob angle, degrees, 0 up, clockwise
        std::array<Frame, 2> frames;
    };

    /** Which frames show the knob at @p angleDegrees (0 up, clockwise), and how. */
    static Plan plan (float angleDegrees);

    /** The frames scaled for the display, and the side of a square picture that holds any two of
        them turned by what remains. */
    void setFrames (juce::Array<juce::Image> scaledFrames, int scratchSide);

    /** Draws the frames straight onto @p g. */
    void drawDirect (juce::Graphics&, juce::Point<float> centre, float scale, float angleDegrees, float pixelScale) const;

    /** Draws through the cached picture, re-rendering it when the angle or its placement changed. */
    void draw (juce::Graphics&, juce::Point<float> centre, float scale, float angleDegrees, float pixelScale);

private:
    friend struct testing::Probe;

    juce::Rectangle<float> reach (juce::Point<float> centre, float scale, const Plan&, float pixelScale) const;

    juce::Array<juce::Image> frames;
    int scratchSize = 0;
    juce::Image scratch; // software, drawn into
    juce::Image cache;   // native, put on screen
    struct Placement
    {
        float angle = 0.0f;
        int side = 0, x = 0, y = 0;
        // Exact on purpose: any change of placement renders the pointer again.
        bool operator== (const Placement& other) const
        {
            return juce::exactlyEqual (angle, other.angle) && side == other.side && x == other.x && y == other.y;
        }
    };
    Placement cached;
    int renders = 0;
};
} // namespace kronvald
