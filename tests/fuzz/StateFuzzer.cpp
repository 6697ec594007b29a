// SPDX-License-Identifier: AGPL-3.0-or-later
// Feeds arbitrary bytes to setStateInformation, as a damaged or hostile project file would, then
// renders a block. Beyond what the sanitizers catch (crashes, leaks, undefined behaviour), it
// stops on a parameter that is not a finite value within 0..100, on output that is not finite for
// finite input, and on a state that does not survive being saved and restored again.

#include "plugin/PluginProcessor.h"
#include "plugin/ParameterIds.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
[[noreturn]] void fail (const char* what, float value)
{
    std::fprintf (stderr, "kronvald-state-fuzzer: %s (%g)\n", what, static_cast<double> (value));
    std::abort();
}

float dryWet (KronvaldAudioProcessor& p) { return p.apvts.getRawParameterValue (kronvald::ids::drywet)->load(); }

bool inRange (float value) { return value >= 0.0f && value <= 100.0f; }

void restoreAndRender (const std::uint8_t* data, std::size_t size)
{
    KronvaldAudioProcessor p;
    p.setRateAndBufferSizeDetails (48000.0, 64);
    p.prepareToPlay (48000.0, 64);
    p.setStateInformation (data, static_cast<int> (size));

    const float value = dryWet (p);
    if (! inRange (value))
        fail ("drywet outside 0..100 after restoring", value);
    const float reported = p.apvts.getParameter (kronvald::ids::drywet)->getValue();
    if (! (reported >= 0.0f && reported <= 1.0f))
        fail ("normalised drywet outside 0..1 after restoring", reported);

    juce::AudioBuffer<float> block (2, 64);
    for (int n = 0; n < 64; ++n)
    {
        block.setSample (0, n, 0.9f * std::sin (0.3f * static_cast<float> (n)));
        block.setSample (1, n, 0.1f);
    }
    juce::MidiBuffer midi;
    p.processBlock (block, midi);
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < 64; ++n)
            if (! std::isfinite (block.getSample (c, n)))
                fail ("output not finite", block.getSample (c, n));
    const float meter = p.outputLevel.load();
    if (! (meter >= 0.0f && meter <= 1.0f))
        fail ("meter outside 0..1", meter);

    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    KronvaldAudioProcessor again;
    again.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    if (! juce::exactlyEqual (dryWet (again), value))
        fail ("the saved state restores another value", dryWet (again));
}
} // namespace

// libFuzzer's entry points.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The parameter state runs a timer, which wants the framework's message manager.
    juce::initialiseJuce_GUI();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    restoreAndRender (data, size);

    // The framework's own statics (the list of objects deleted at shutdown, the timer thread)
    // come into being with the first processor. Registered after them, the shutdown runs before
    // they are destroyed at exit.
    [[maybe_unused]] static const int shutdownAtExit = std::atexit ([] { juce::shutdownJuce_GUI(); });
    return 0;
}
