// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "dsp/LinearRamp.h"

namespace kronvald
{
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
