// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace kronvald::demo
{
/** A drum-and-bass loop synthesised from nothing (no sample files): kick, snare, hats and a
    detuned saw bass at 174 BPM, stereo, peaking a little below full scale. Deterministic: the
    same arguments always give the same samples. */
juce::AudioBuffer<float> makeLoop (double sampleRate, double seconds);

/** Writes @p buffer as a 32-bit float WAV; returns an error message, empty on success. */
juce::String writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate);
} // namespace kronvald::demo
