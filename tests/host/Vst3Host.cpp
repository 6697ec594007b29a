// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Vst3Host.h"

#include <public.sdk/source/common/memorystream.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

// The host's own copies of the IIDs it asks for.
namespace Steinberg::Vst
{
// Each DEF_CLASS_IID here defines the storage for an interface's iid that this file names through
// Vst::IComponent::iid, Vst::IEditController::iid and the like; declaring the interfaces in
// headers alone leaves those symbols undefined.
DEF_CLASS_IID (IComponent)
DEF_CLASS_IID (IAudioProcessor)
DEF_CLASS_IID (IEditController)
DEF_CLASS_IID (IHostApplication)
DEF_CLASS_IID (IConnectionPoint)
DEF_CLASS_IID (IParameterChanges)
DEF_CLASS_IID (IParamValueQueue)
} // namespace Steinberg::Vst

namespace kronvald::vst3
{
tresult PLUGIN_API HostApplication::getName (Vst::String128 name)
{
    // std::copy returns the position after the last unit copied, so the 16 units of the name fill
    // the first 16 places of the 128-unit buffer and the terminating 0 lands at index 16.
    const std::u16string_view ours = u"kronvald-rt-vst3";
    *std::copy (ours.begin(), ours.end(), name) = 0;
    return kResultOk;
}

// The host makes no objects for the plug-in: whatever class is asked for, the result is a null
// pointer and kResultFalse.
tresult PLUGIN_API HostApplication::createInstance (TUID, TUID, void** obj)
{
    *obj = nullptr;
    return kResultFalse;
}

void ParameterChanges::add (Vst::ParamID id, int32 offset, Vst::ParamValue value)
{
    // addParameterData sets index to the queue's place and creates the queue for a new id;
    // addPoint then overwrites index with the point's place. Neither value is read afterwards.
    int32 index = 0;
    if (auto* queue = addParameterData (id, index))
        queue->addPoint (offset, value, index);
}

// Seeking back to byte 0 lets a stream that getState has just written be read from its start by
// setComponentState.
void rewind (IBStream& stream) { stream.seek (0, IBStream::kIBSeekSet, nullptr); }

Module::Module (const std::string& path)
{
    // RTLD_NOW resolves every symbol at load, so a library with a missing symbol fails here with
    // dlerror's message rather than later, in the middle of a test.
    handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        error = dlerror();
        return;
    }
    // ModuleEntry must be called and must succeed before the factory is asked for; ModuleExit is
    // kept so that unload can call it.
    const auto entry = reinterpret_cast<bool (*) (void*)> (dlsym (handle, "ModuleEntry"));
    if (entry == nullptr || ! entry (handle))
    {
        error = "ModuleEntry is missing or failed";
        return;
    }
    leave = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit"));
    const auto getFactory = reinterpret_cast<IPluginFactory* (PLUGIN_API*) ()> (dlsym (handle, "GetPluginFactory"));
    factory.reset (getFactory != nullptr ? getFactory() : nullptr);
    // The first class in the factory's list whose category is the audio-effect category wins. A
    // missing GetPluginFactory leaves factory empty, so the loop is skipped and the error below is
    // reported.
    for (int32 i = 0; factory != nullptr && i < factory->countClasses(); ++i)
        if (PClassInfo info; factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
        {
            std::memcpy (effect, info.cid, sizeof (TUID));
            return;
        }
    error = "no audio effect class in the plug-in's factory";
}

// The factory is released before ModuleExit runs, and ModuleExit runs before dlclose, while the
// library's code is still mapped. Nulling handle and leave makes a second unload do nothing.
void Module::unload()
{
    factory.reset();
    if (leave != nullptr)
        leave();
    if (handle != nullptr)
        dlclose (handle);
    leave = nullptr, handle = nullptr;
}

Vst::AudioBusBuffers* StereoBus::point()
{
    buffers.numChannels = 2;
    // Silence flags are cleared on every block, so that flags a plug-in set on an earlier block
    // are not passed back to it.
    buffers.silenceFlags = 0;
    buffers.channelBuffers32 = channels.data();
    return &buffers;
}

// Only the first n samples of each channel are checked, so samples left over from a longer earlier
// block are ignored; n must not exceed a channel's length.
bool StereoBus::finite (int32 n) const
{
    return std::all_of (samples.begin(), samples.end(), [n] (const auto& channel) {
        return std::all_of (channel.begin(), channel.begin() + n, [] (float x) { return std::isfinite (x); });
    });
}

Vst::ProcessData& Block::prepare (Shape shape, int32 samples)
{
    // Both change lists and the whole ProcessData are reset, so nothing from the previous block
    // reaches this one. A flush block has no buses at all.
    changes.clear();
    outputChanges.clear();
    data = {};
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = samples;
    data.inputParameterChanges = &changes;
    data.outputParameterChanges = &outputChanges;
    if (shape == Shape::flush)
        return data;
    data.numInputs = data.numOutputs = 1;
    // The bare buses claim two channels each but carry no channel pointers: bare[0] serves as the
    // input and bare[1] as the output.
    for (auto& bus : bare)
        bus.numChannels = 2, bus.channelBuffers32 = nullptr;
    data.inputs = shape == Shape::stereo ? in.point() : &bare[0];
    data.outputs = shape == Shape::stereo ? out.point() : &bare[1];
    return data;
}

void Block::fill (int64 first, int32 n, float amplitude, double hz, double rate, double phase)
{
    // Each sample's phase comes from its absolute index first + i, so consecutive blocks continue
    // one wave. At 48000 Hz, 1000 Hz repeats every 48 samples, and block 1 of 64 samples starts at
    // sample 64.
    for (size_t i = 0; i < static_cast<size_t> (n); ++i)
        in.samples[0][i] = in.samples[1][i] = amplitude
            * static_cast<float> (std::sin (2.0 * std::numbers::pi * hz * static_cast<double> (first + static_cast<int64> (i)) / rate + phase));
}

// An empty string means success. After a failure the instance may be partly built, and close copes
// with that. The host is static, so it outlives every object initialised with it.
std::string Instance::open (const Module& module)
{
    if (! module.error.empty())
        return module.error;
    static HostApplication host;

    void* object = nullptr;
    if (module.factory->createInstance (module.effect, Vst::IComponent::iid, &object) != kResultOk)
        return "the factory made no component";
    component.reset (static_cast<Vst::IComponent*> (object));
    if (component->initialize (&host) != kResultOk)
        return "the component did not initialise";
    processor = component.get();
    if (processor.get() == nullptr)
        return "the component is no IAudioProcessor";

    TUID controllerId {};
    // When the component names no controller class, or the factory cannot make one, the component
    // itself must serve as the controller; only a separate controller is terminated on its own in
    // close.
    if (component->getControllerClassId (controllerId) == kResultOk
        && module.factory->createInstance (controllerId, Vst::IEditController::iid, &object) == kResultOk)
    {
        controller.reset (static_cast<Vst::IEditController*> (object));
        if (controller->initialize (&host) != kResultOk)
            return "the edit controller did not initialise";
        separateController = true;
    }
    else
        controller = component.get();
    if (controller.get() == nullptr)
        return "no edit controller";
    componentPoint = component.get();
    controllerPoint = controller.get();
    if (componentPoint && controllerPoint)
    {
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
    }
    // The component's state is handed to the controller so that the controller's parameters start
    // out matching the processor's.
    MemoryStream state;
    if (component->getState (&state) != kResultOk)
        return "the component gave no state";
    rewind (state);
    controller->setComponentState (&state);

    Vst::SpeakerArrangement stereo[] = { Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kStereo };
    // Only kResultTrue is accepted: one stereo input and one stereo output.
    if (processor->setBusArrangements (&stereo[0], 1, &stereo[1], 1) != kResultTrue)
        return "stereo buses refused";
    component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
    component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);

    bool foundMix = false, foundBypass = false;
    std::string titles;
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        if (controller->getParameterInfo (i, info) != kResultOk)
            return "no information on parameter " + std::to_string (i);
        const std::u16string title (reinterpret_cast<const char16_t*> (info.title));
        titles += " '" + std::string (title.begin(), title.end()) + "'"; // ASCII is all a message needs
        // Because the bypass flag is tested first, a parameter both flagged as bypass and titled
        // Dry/Wet counts as the bypass.
        if ((info.flags & Vst::ParameterInfo::kIsBypass) != 0)
            bypass = info.id, foundBypass = true;
        else if (title == u"Dry/Wet")
            mix = info.id, foundMix = true;
    }
    if (! foundMix || ! foundBypass)
        return "no Dry/Wet and bypass among the parameters:" + titles;
    return {};
}

// The steps run in the reverse order of open. Each one checks what it needs, so close also works
// after a failed open; terminate is called on the component only once when it doubles as the
// controller.
void Instance::close()
{
    if (active)
        stop();
    if (componentPoint && controllerPoint)
    {
        componentPoint->disconnect (controllerPoint);
        controllerPoint->disconnect (componentPoint);
    }
    componentPoint.reset(), controllerPoint.reset(), processor.reset();
    if (separateController)
        controller->terminate();
    controller.reset();
    if (component)
        component->terminate();
    component.reset();
    separateController = false;
}

tresult Instance::setup (double rate, int32 sampleSize)
{
    Vst::ProcessSetup wanted { Vst::kRealtime, sampleSize, maxBlock, rate };
    return processor->setupProcessing (wanted);
}

tresult Instance::start()
{
    // Processing is switched on only after activation succeeds. The active flag is what lets close
    // call stop.
    const auto answer = component->setActive (true);
    if (answer != kResultOk)
        return answer;
    active = true;
    processor->setProcessing (true);
    return answer;
}

void Instance::stop()
{
    processor->setProcessing (false);
    component->setActive (false);
    active = false;
}

tresult Instance::mixFor (std::u16string text, Vst::ParamValue& value)
{
    // The value is preset to -1 so that a caller can tell if the plug-in left it unset. The text
    // is taken by value because the call needs a non-const pointer.
    value = -1.0;
    return controller->getParamValueByString (mix, reinterpret_cast<Vst::TChar*> (text.data()), value);
}

Instance::Played Instance::play (int blocks, int32 n, double rate, const std::function<void (int, ParameterChanges&)>& queue, double phase)
{
    Played played;
    played.in.resize (static_cast<size_t> (blocks * n));
    played.out.fill (played.in);
    for (int i = 0; i < blocks; ++i)
    {
        auto& data = block.prepare (Shape::stereo, n);
        block.fill (int64 { i } * n, n, 0.9f, 1000.0, rate, phase);
        // The callback may add parameter points for block i before process runs. Each refused call
        // adds 1 to refused. With 4 blocks of 128 samples, block 2 lands at offset 256 in the
        // recordings.
        queue (i, block.changes);
        played.refused += processor->process (data) != kResultOk;
        const auto at = std::ptrdiff_t { i } * n;
        std::copy_n (block.in.samples[0].begin(), n, played.in.begin() + at);
        for (size_t c = 0; c < 2; ++c)
            std::copy_n (block.out.samples[c].begin(), n, played.out[c].begin() + at);
    }
    return played;
}
} // namespace kronvald::vst3
