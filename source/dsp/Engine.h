// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <cmath>
#include <functional>
#include <limits>

namespace kronvald
{
/** A value that ramps linearly to its target over a fixed number of samples. It behaves exactly
    like the framework's linear SmoothedValue (reset, setTargetValue, getNextValue), so the engine
    needs no framework to build; tests hold the two side by side. */
class LinearRamp
{
public:
    /** Ramp length floor (seconds * sampleRate); the value stops where its target is. */
    void reset (double sampleRate, double rampSeconds) noexcept
    {
        rampLength = static_cast<int> (std::floor (rampSeconds * sampleRate));
        setCurrentAndTargetValue (target);
    }

    void setCurrentAndTargetValue (float value) noexcept
    {
        current = target = value;
        countdown = 0;
    }

    /** A target within rounding of the present one changes nothing, so a ramp under way goes on;
        any other starts a full-length ramp from wherever the value has got to. */
    void setTargetValue (float value) noexcept
    {
        if (approximatelyEqual (value, target))
            return;
        if (rampLength <= 0)
        {
            setCurrentAndTargetValue (value);
            return;
        }
        target = value;
        countdown = rampLength;
        step = (target - current) / static_cast<float> (countdown);
    }

    float getNextValue() noexcept
    {
        if (countdown <= 0)
            return target;
        if (--countdown > 0)
            current += step;
        else
            current = target;
        return current;
    }

    bool isSmoothing() const noexcept { return countdown > 0; }
    float getTargetValue() const noexcept { return target; }
    float getCurrentValue() const noexcept { return current; }

    /** Equal within the smallest normal float, or within one epsilon of the larger magnitude;
        infinities and NaN only when exactly equal. */
    static bool approximatelyEqual (float a, float b) noexcept
    {
        if (! (std::isfinite (a) && std::isfinite (b)))
            return std::equal_to<float>() (a, b); // exact on purpose
        const float diff = std::abs (a - b);
        const float larger = std::abs (a) > std::abs (b) ? std::abs (a) : std::abs (b);
        return diff <= std::numeric_limits<float>::min() || diff <= std::numeric_limits<float>::epsilon() * larger;
    }

private:
    float current = 0.0f, target = 0.0f, step = 0.0f;
    int countdown = 0, rampLength = 0;
};

/** The signal path: a linked peak detector in dB (1 ms attack, 30 ms release) driving a soft-knee
    4:1 compressor at -30 dB whose output is raised by 20 dB, blended with the dry input by a mix
    ramped over 30 ms, plus the output meter. Works in place; allocates and locks nothing. The
    caller sets flush-to-zero around process() if it wants denormals flushed. */
class Engine
{
public:
    /** Restarts the detector and snaps the mix to @p dryWet (0..100) without a ramp. */
    void prepare (double sampleRate, float dryWet) noexcept;

    /** Processes @p numChannels channels of @p numSamples samples in place. @p dryWet (0..100) is
        this block's mix target; a value that is not finite keeps the last finite one. */
    void process (float* const* channels, int numChannels, int numSamples, float dryWet) noexcept;

    /** Output peak, 0..1, held and falling with a 300 ms time constant; updated by every
        non-empty block. */
    float outputLevel() const noexcept { return level; }

    float envelopeDb() const noexcept { return envelope; }
    const LinearRamp& mixRamp() const noexcept { return mix; }

private:
    float envelope = -100.0f;
    float attack = 0.0f, release = 0.0f;
    LinearRamp mix;
    float lastDryWet = 0.0f;
    float level = 0.0f;
    double rate = 0.0;
};
} // namespace kronvald
