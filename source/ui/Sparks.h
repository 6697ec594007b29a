// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kronvald
{
namespace testing
{
struct Probe;
}

/** One spark rising across the knob's face, in knob units relative to the knob centre (y down). */
struct Spark
{
    float x, y;       // position
    float vx, vy;     // units per second; negative vy rises
    float age, life;  // seconds; removed when age reaches life
    float size;       // sets the glow and core radii
    float brightness; // peak opacity
};

/** The sparks that rise across the knob's face while audio passes: the louder, the more. They
    move on the clock of whoever calls advance (the editor's timer) and are only drawn in paint. */
class Sparks
{
public:
    Sparks() = default;

    /** The output level, 0 to 1, that sets how many are born (level squared x 15 per second). */
    void setLevel (float newLevel) noexcept { level = newLevel; }
    float getLevel() const noexcept { return level; }

    /** Moves every spark on to @p nowMs, removes the dead and spawns the new. The first call only
        starts the clock. */
    void advance (double nowMs);

    /** True while something is alive or about to be born. */
    bool isAnimating() const noexcept;

    void draw (juce::Graphics&, juce::Point<float> centre, float scale) const;

    /** Opacity of a spark from its age and its distance from the centre. */
    static float opacity (const Spark&);

    /** Seeds the births, so that the same levels on the same clock give the same sparks. */
    void setSeed (juce::int64 seed) { random.setSeed (seed); }

    static constexpr int maxSparks = 16;

private:
    friend struct testing::Probe;

    juce::Array<Spark> sparks;
    juce::Random random;
    double lastTimeMs = 0.0;
    float level = 0.0f;
    float spawnCredit = 0.0f;
};
} // namespace kronvald
