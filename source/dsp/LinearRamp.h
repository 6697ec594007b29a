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
} // namespace kronvald
