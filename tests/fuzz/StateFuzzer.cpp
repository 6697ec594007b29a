// SPDX-License-Identifier: AGPL-3.0-or-later
// Feeds arbitrary bytes, as a damaged or hostile project file would, to setStateInformation, then
// renders a block, and to the VST3 wrapper's setState as the chunk a host hands it (the framework's
// trailer included; the wrapper is compiled into this program). Beyond what the sanitizers catch
// (crashes, leaks, undefined behaviour), it stops on a parameter that is not a finite value within
// 0..100, on output that is not finite for finite input, and on a state that does not survive
// being saved and restored again.

#include "plugin/PluginProcessor.h"
#include "plugin/ParameterIds.h"

#include <juce_gui_basics/juce_gui_basics.h>

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The VST3 wrapper's entry point.
extern "C" Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory();

namespace
{
[[noreturn]] void fail (const char* what, float value)
{
    std::fprintf (stderr, "kronvald-state-fuzzer: %s (%g)\n", what, static_cast<double> (value));
    std::abort();
}

float dryWet (KronvaldAudioProcessor& p) { return p.getValueTreeState().getRawParameterValue (kronvald::ids::drywet)->load(); }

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
    const float reported = p.getValueTreeState().getParameter (kronvald::ids::drywet)->getValue();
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
    const float meter = p.getOutputLevel();
    if (! (meter >= 0.0f && meter <= 1.0f))
        fail ("meter outside 0..1", meter);

    juce::MemoryBlock saved;
    p.getStateInformation (saved);

    // The VST3 build restores without telling the parameter's listeners; it must end where the
    // restore that tells them does.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    KronvaldAudioProcessor quiet;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    quiet.setStateInformation (data, static_cast<int> (size));
    if (! juce::exactlyEqual (dryWet (quiet), value))
        fail ("a quiet restore ends at another value", dryWet (quiet));
    juce::MemoryBlock quietlySaved;
    quiet.getStateInformation (quietlySaved);
    if (quietlySaved != saved)
        fail ("a quiet restore saves another block", static_cast<float> (quietlySaved.getSize()));

    KronvaldAudioProcessor again;
    again.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    if (! juce::exactlyEqual (dryWet (again), value))
        fail ("the saved state restores another value", dryWet (again));
}

using namespace Steinberg;

// What a Linux host offers the wrapper to run its messages on. Given one, the wrapper keeps this
// thread as the framework's message thread rather than starting one of its own beside the
// processors made here; nothing is ever dispatched, as on the processor's path.
class HostRunLoop final : public Linux::IRunLoop
{
public:
    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler*, Linux::FileDescriptor) override { return kResultTrue; }
    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler*) override { return kResultTrue; }
    tresult PLUGIN_API registerTimer (Linux::ITimerHandler*, Linux::TimerInterval) override { return kResultTrue; }
    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler*) override { return kResultTrue; }

    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        if (FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            *object = this;
            return kResultOk;
        }
        *object = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

/** The plug-in's audio component as a VST3 host makes it, through the wrapper's factory. One serves
    the whole run: before each input it is given back the state it started with. */
class Vst3Component
{
public:
    Vst3Component()
    {
        IPtr<IPluginFactory> factory (GetPluginFactory(), false);
        FUnknownPtr<IPluginFactory3> factory3 (factory);
        if (factory3 == nullptr)
            fail ("no VST3 factory", 0.0f);
        factory3->setHostContext (&runLoop);
        for (int32 i = 0; i < factory->countClasses() && component == nullptr; ++i)
        {
            PClassInfo info {};
            void* object = nullptr;
            if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0
                && factory->createInstance (info.cid, Vst::IComponent::iid, &object) == kResultOk)
                component = owned (static_cast<Vst::IComponent*> (object));
        }
        if (component == nullptr)
            fail ("no VST3 audio component", 0.0f);
        initial = save();
    }

    void restore (const void* data, std::size_t size)
    {
        MemoryStream stream (const_cast<void*> (data), static_cast<TSize> (size));
        component->setState (&stream);
    }

    juce::MemoryBlock save()
    {
        MemoryStream stream;
        component->getState (&stream);
        return { stream.getData(), static_cast<size_t> (stream.getSize()) };
    }

    void reset() { restore (initial.getData(), initial.getSize()); }

private:
    HostRunLoop runLoop;
    IPtr<Vst::IComponent> component;
    juce::MemoryBlock initial;
};

Vst3Component* vst3 = nullptr;

void restoreThroughTheVst3Wrapper (const std::uint8_t* data, std::size_t size)
{
    vst3->reset();
    vst3->restore (data, size);
    const auto saved = vst3->save();
    vst3->restore (saved.getData(), saved.getSize());
    if (vst3->save() != saved)
        fail ("the VST3 chunk saved restores another state", static_cast<float> (saved.getSize()));
}
} // namespace

// libFuzzer's entry points.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The parameter state runs a timer, which wants the framework's message manager.
    juce::initialiseJuce_GUI();
    vst3 = new Vst3Component();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    restoreAndRender (data, size);
    restoreThroughTheVst3Wrapper (data, size);

    // The framework's own statics (the list of objects deleted at shutdown, the timer thread)
    // come into being with the first processor. Registered after them, the shutdown runs before
    // they are destroyed at exit, after the component has gone.
    [[maybe_unused]] static const int shutdownAtExit = std::atexit ([] {
        delete vst3;
        vst3 = nullptr;
        juce::shutdownJuce_GUI();
    });
    return 0;
}
