// SPDX-License-Identifier: AGPL-3.0-or-later
// kronvald-plots OUT_DIR: drives the plug-in's processor and writes the measurements behind the
// README's curves as CSV (static.csv, mix.csv, waveform.csv); tools/plots/plots.py draws them.
// Everything is measured from processBlock, so the curves show what the plug-in does, not what
// its formulas are meant to do.
#include "DemoLoop.h"
#include "plugin/ParameterIds.h"
#include "plugin/PluginProcessor.h"

#include <array>
#include <cmath>
#include <fstream>
#include <iostream>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

/** Runs a fresh processor, stereo, at a steady mix over the whole buffer in place. */
void process (juce::AudioBuffer<float>& buffer, float mix)
{
    KronvaldAudioProcessor processor;
    auto* parameter = processor.getValueTreeState().getParameter (kronvald::ids::drywet);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (mix));
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const int n = juce::jmin (blockSize, buffer.getNumSamples() - start);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        processor.processBlock (block, midi);
    }
    processor.releaseResources();
}

float toDb (float gain) { return 20.0f * std::log10 (juce::jmax (gain, 1.0e-10f)); }
float fromDb (float db) { return std::pow (10.0f, db / 20.0f); }

juce::AudioBuffer<float> steady (float amplitude, double frequency, double seconds)
{
    juce::AudioBuffer<float> buffer (2, static_cast<int> (seconds * rate));
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const double phase = juce::MathConstants<double>::twoPi * frequency * i / rate;
        const float x = frequency > 0.0 ? amplitude * static_cast<float> (std::sin (phase)) : amplitude;
        buffer.setSample (0, i, x);
        buffer.setSample (1, i, x);
    }
    return buffer;
}

/** The wet path's gain against a steady level: a DC input settles the peak detector exactly on
    its level, so at mix 100 output over input is the wet gain there (make-up included). */
void writeStatic (std::ostream& out)
{
    out << "input_db,wet_gain_db\n";
    for (float db = -60.0f; db <= 0.001f; db += 0.25f)
    {
        auto buffer = steady (fromDb (db), 0.0, 0.2);
        const int last = buffer.getNumSamples() - 1;
        const float in = fromDb (db);
        process (buffer, 100.0f);
        out << db << "," << toDb (buffer.getSample (0, last) / in) << "\n";
    }
}

/** Output peak level against input peak level for a 1 kHz sine, over its second half second
    (the detector and the blend have settled), at five mix settings. */
void writeMix (std::ostream& out)
{
    const float mixes[] = { 0.0f, 25.0f, 50.0f, 75.0f, 100.0f };
    out << "input_db";
    for (float mix : mixes)
        out << ",mix_" << mix;
    out << "\n";
    for (float db = -60.0f; db <= 0.001f; db += 1.0f)
    {
        out << db;
        for (float mix : mixes)
        {
            auto buffer = steady (fromDb (db), 1000.0, 1.0);
            process (buffer, mix);
            const int half = buffer.getNumSamples() / 2;
            out << "," << toDb (buffer.getMagnitude (0, half, buffer.getNumSamples() - half));
        }
        out << "\n";
    }
}

/** Bars 3 and 4 of the demo loop, left channel, as the lowest and highest sample in each of
    `bins` slices: dry, at mix 50 and at mix 100. The first two bars are left out of the picture:
    the loop starts on a kick out of silence, where the detector is still at its floor and the
    first millisecond of the wet copy overshoots, which a running song never shows. */
void writeWaveform (std::ostream& out)
{
    const double bar = 60.0 / 174.0 * 4.0;
    const double seconds = 4.0 * bar;
    const auto dry = kronvald::demo::makeLoop (rate, seconds);
    auto half = dry;
    auto full = dry;
    process (half, 50.0f);
    process (full, 100.0f);

    const std::array<const juce::AudioBuffer<float>*, 3> renders { &dry, &half, &full };
    const int bins = 700;
    const int from = static_cast<int> (2.0 * bar * rate);
    const int length = dry.getNumSamples() - from;
    out << "time_s,dry_min,dry_max,mix50_min,mix50_max,mix100_min,mix100_max\n";
    for (int b = 0; b < bins; ++b)
    {
        const int start = from + static_cast<int> (static_cast<juce::int64> (length) * b / bins);
        const int end = from + static_cast<int> (static_cast<juce::int64> (length) * (b + 1) / bins);
        out << start / rate;
        for (const auto* buffer : renders)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax (buffer->getReadPointer (0, start), end - start);
            out << "," << range.getStart() << "," << range.getEnd();
        }
        out << "\n";
    }
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: kronvald-plots OUT_DIR\n";
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto dir = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    if (! dir.createDirectory())
    {
        std::cerr << "kronvald-plots: cannot create " << dir.getFullPathName() << "\n";
        return 1;
    }
    const std::pair<const char*, void (*) (std::ostream&)> tables[] = {
        { "static.csv", writeStatic }, { "mix.csv", writeMix }, { "waveform.csv", writeWaveform }
    };
    for (const auto& [name, write] : tables)
    {
        const auto path = dir.getChildFile (name).getFullPathName().toStdString();
        std::ofstream out (path);
        write (out);
        out.close();
        if (! out)
        {
            std::cerr << "kronvald-plots: writing " << path << " failed\n";
            return 1;
        }
        std::cout << "wrote " << path << "\n";
    }
    return 0;
}
