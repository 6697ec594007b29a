// SPDX-License-Identifier: AGPL-3.0-or-later
#include "DemoLoop.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace kronvald::demo
{
namespace
{
// The default length in tools/demo/Main.cpp repeats this tempo as 60 / 174 * 16 seconds, so
// changing one without the other leaves that default off four whole bars.
constexpr double bpm = 174.0;
constexpr double twoPi = 6.283185307179586;

struct Hit
{
    // Position of the hit within one bar, from 0 to 15.
    int sixteenth;
    float velocity;
};

// One bar of a two-step beat, in sixteenths.
constexpr Hit kicks[] = { { 0, 1.0f }, { 10, 0.9f } };
constexpr Hit snares[] = { { 4, 1.0f }, { 12, 1.0f }, { 15, 0.35f } };
// Bass notes (semitones above E1) per eighth of the bar.
constexpr int bassLine[] = { 0, 0, 12, 0, 3, 3, 5, 7 };

double noteHz (int semitonesAboveE1) { return 41.2034 * std::pow (2.0, semitonesAboveE1 / 12.0); }

float kick (double t)
{
    // A negative t means the hit has not started yet in this bar.
    if (t < 0.0 || t > 0.35)
        return 0.0f;
    // This phase is the integral of a pitch of 48 + 110 * e^(-28t) Hz, so the pitch falls from 158
    // Hz at the hit toward 48 Hz.
    const double phase = twoPi * (48.0 * t + (110.0 / 28.0) * (1.0 - std::exp (-28.0 * t)));
    return static_cast<float> (std::sin (phase) * std::exp (-9.0 * t));
}

float snare (double t, juce::Random& noise)
{
    if (t < 0.0 || t > 0.3)
        return 0.0f;
    const double tone = std::sin (twoPi * 185.0 * t) * std::exp (-30.0 * t);
    // Noise is drawn only inside the snare's window, so the draws shared with the hats depend on
    // the sample position, yet they repeat the same way on every run.
    const double hiss = (noise.nextFloat() * 2.0 - 1.0) * std::exp (-16.0 * t);
    return static_cast<float> (0.45 * tone + 0.55 * hiss);
}

// The phase is in cycles, so its fractional part gives a ramp from -1 to 1 once per cycle.
float saw (double phase) { return static_cast<float> (2.0 * (phase - std::floor (phase)) - 1.0); }
} // namespace

juce::AudioBuffer<float> makeLoop (double sampleRate, double seconds)
{
    // Rounding to the nearest sample and clamping at zero means 1.5 s at 48000 Hz gives 72000
    // samples, and a negative length gives an empty buffer.
    const int numSamples = juce::jmax (0, static_cast<int> (std::lround (seconds * sampleRate)));
    juce::AudioBuffer<float> out (2, numSamples);
    out.clear();

    // At 174 BPM a sixteenth lasts about 0.0862 s and a bar about 1.379 s.
    const double sixteenth = 60.0 / bpm / 4.0;
    const double bar = sixteenth * 16.0;
    // The fixed seed makes every call produce the same noise, and so the same samples.
    juce::Random noise (174);
    float hatState = 0.0f, bassLow = 0.0f, bassLow2 = 0.0f;

    for (int n = 0; n < numSamples; ++n)
    {
        const double t = n / sampleRate;
        const double inBar = std::fmod (t, bar);
        const int barIndex = static_cast<int> (t / bar);

        float drums = 0.0f;
        for (const auto& h : kicks)
            drums += 0.9f * h.velocity * kick (inBar - h.sixteenth * sixteenth);
        float sn = 0.0f;
        for (const auto& h : snares)
            sn += h.velocity * snare (inBar - h.sixteenth * sixteenth, noise);

        // Hats: high-passed noise on every eighth, quieter on the off-sixteenths.
        const int step = static_cast<int> (inBar / sixteenth);
        const double sinceStep = inBar - step * sixteenth;
        const float white = noise.nextFloat() * 2.0f - 1.0f;
        // Subtracting the previous noise sample acts as a one-sample high-pass filter.
        const float high = white - hatState;
        hatState = white;
        const float hatLevel = (step % 2 == 0 ? 0.22f : 0.1f) * static_cast<float> (std::exp (-55.0 * sinceStep));

        // Reese-style bass: two detuned saws through a gently moving two-pole low-pass.
        const int eighth = static_cast<int> (inBar / (2.0 * sixteenth));
        // On odd bars the last two eighths drop two semitones, so eighth 6 plays 5 - 2 = 3.
        const int note = bassLine[eighth] + (barIndex % 2 == 1 && eighth >= 6 ? -2 : 0);
        const double hz = noteHz (note);
        // The second saw runs 0.7% sharp, so the two beat at about 0.29 Hz on E1.
        const float raw = 0.5f * (saw (hz * t) + saw (hz * 1.007 * t));
        // The filter coefficient swings between 0.02 and 0.05 once every 4 s.
        const float cutoff = 0.02f + 0.015f * static_cast<float> (std::sin (twoPi * 0.25 * t) + 1.0);
        // These are two cascaded one-pole smoothers whose state carries across samples, so the
        // state variables must stay outside the loop.
        bassLow += cutoff * (raw - bassLow);
        bassLow2 += cutoff * (bassLow - bassLow2);
        const double noteTime = std::fmod (inBar, 2.0 * sixteenth);
        // The level ramps up over 2.5 ms at each eighth (1 / 400 s), so new notes start without a
        // click.
        const float bass = 0.55f * bassLow2 * static_cast<float> (std::min (1.0, noteTime * 400.0));

        const float centre = drums + bass;
        out.setSample (0, n, 0.8f * (centre + 0.5f * sn + 0.8f * high * hatLevel));
        out.setSample (1, n, 0.8f * (centre + 0.45f * sn + 1.1f * high * hatLevel));
    }

    // A silent or zero-length buffer skips normalising, which avoids dividing by zero.
    const float peak = out.getMagnitude (0, numSamples);
    if (peak > 0.0f)
        out.applyGain (0.89f / peak); // about -1 dBFS
    return out;
}

juce::String writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    // The hidden temporary file beside the target means the target is replaced only once a
    // complete WAV has been written.
    juce::TemporaryFile temp (file, juce::TemporaryFile::useHiddenFile);
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temp.getFile());
        if (! stream->openedOk())
            return "cannot write " + file.getFullPathName();
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            stream.get(), sampleRate, static_cast<unsigned int> (buffer.getNumChannels()), 32, {}, 0));
        if (writer == nullptr)
            return "cannot write a WAV file at " + file.getFullPathName();
        // Release ownership only after a writer exists; if creation fails, the unique_ptr still
        // deletes the stream.
        stream.release(); // the writer owns it now
        if (! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
            return "writing failed: " + file.getFullPathName();
    }
    // Reached after the writer's scope has closed, so the file is flushed and closed before it
    // replaces the target.
    if (! temp.overwriteTargetFileWithTemporary())
        return "cannot replace " + file.getFullPathName();
    return {};
}
} // namespace kronvald::demo
