// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/base/smartpointer.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <array>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

// A small VST3 host on the format's own interfaces, no framework: a hosting framework would smooth
// over the very calls the tests are about. It loads one bundle's library, makes instances as a host
// does, and hands process() what a real-time host hands it: fixed buffers and parameter queues that
// allocate nothing while the audio thread fills and reads them.
namespace kronvald::vst3
{
using namespace Steinberg;

constexpr int32 maxBlock = 1024; // the longest block the host announces

/** An object of the host's that the plug-in may hold but never outlives, so no count is kept. */
template <typename Interface>
class HostObject : public Interface
{
public:
    tresult PLUGIN_API queryInterface (const TUID wanted, void** obj) override
    {
        const bool ours = FUnknownPrivate::iidEqual (wanted, Interface::iid.toTUID()) || FUnknownPrivate::iidEqual (wanted, FUnknown::iid.toTUID());
        *obj = ours ? static_cast<Interface*> (this) : nullptr;
        return ours ? kResultOk : kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

class HostApplication final : public HostObject<Vst::IHostApplication>
{
public:
    tresult PLUGIN_API getName (Vst::String128 name) override;
    // Nothing to offer: the plug-in's two halves talk in-process.
    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override;
};

// Fixed capacity: filled and read on the audio thread, they must allocate nothing, or the watch
// would blame the plug-in for the host.
class ValueQueue final : public HostObject<Vst::IParamValueQueue>
{
public:
    void reset (Vst::ParamID newId) noexcept { id = newId, count = 0; }
    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return count; }
    tresult PLUGIN_API getPoint (int32 index, int32& offset, Vst::ParamValue& value) override
    {
        if (index < 0 || index >= count)
            return kInvalidArgument;
        std::tie (offset, value) = points[static_cast<size_t> (index)];
        return kResultOk;
    }
    tresult PLUGIN_API addPoint (int32 offset, Vst::ParamValue value, int32& index) override
    {
        if (count == static_cast<int32> (points.size()))
            return kResultFalse;
        points[static_cast<size_t> (count)] = { offset, value };
        index = count++;
        return kResultOk;
    }

private:
    std::array<std::pair<int32, Vst::ParamValue>, 16> points {};
    Vst::ParamID id = 0;
    int32 count = 0;
};

class ParameterChanges final : public HostObject<Vst::IParameterChanges>
{
public:
    void clear() noexcept { count = 0; }
    int32 PLUGIN_API getParameterCount() override { return count; }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < count ? &queues[static_cast<size_t> (index)] : nullptr;
    }
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override
    {
        for (index = 0; index < count; ++index)
            if (queues[static_cast<size_t> (index)].getParameterId() == id)
                return &queues[static_cast<size_t> (index)];
        if (count == static_cast<int32> (queues.size()))
            return nullptr;
        queues[static_cast<size_t> (count)].reset (id);
        return &queues[static_cast<size_t> (count++)];
    }
    void add (Vst::ParamID id, int32 offset, Vst::ParamValue value);

private:
    std::array<ValueQueue, 8> queues;
    int32 count = 0;
};

/** Back to the start of a saved state, for the next reader. */
void rewind (IBStream& stream);

/** A bundle's library, entered once and left once, as a host does: a host program holds one for
    its whole life. */
struct Module
{
    /** Opens the library at @p path and finds its audio effect; a failure is in error. */
    explicit Module (const std::string& path);
    ~Module() { unload(); }
    Module (const Module&) = delete;
    Module& operator= (const Module&) = delete;

    void unload();

    void* handle = nullptr;
    bool (*leave)() = nullptr;
    IPtr<IPluginFactory> factory;
    TUID effect {};
    std::string error;
};

/** A stereo bus's samples for the longest block, and the format's view of them. */
struct StereoBus
{
    std::array<std::array<float, maxBlock>, 2> samples {};
    std::array<Vst::Sample32*, 2> channels { samples[0].data(), samples[1].data() };
    Vst::AudioBusBuffers buffers;

    Vst::AudioBusBuffers* point();

    /** Whether the first @p n samples of both channels are finite. */
    bool finite (int32 n) const;
};

enum class Shape
{
    stereo,
    noChannelBuffers, // both buses counted, their channel pointers null
    flush,            // no buses at all: parameter changes only
};

/** Everything process() is handed, kept by the host for the instance's whole life. */
struct Block
{
    StereoBus in, out;
    std::array<Vst::AudioBusBuffers, 2> bare;
    ParameterChanges changes, outputChanges;
    Vst::ProcessData data;

    Vst::ProcessData& prepare (Shape shape, int32 samples);

    /** The input: a sine of @p hz at @p rate, the same in both channels, at @p phase in frame 0. */
    void fill (int64 first, int32 n, float amplitude, double hz, double rate, double phase = 0.0);
};

/** One instance, created, initialised and connected as a host does, its buses stereo. */
class Instance
{
public:
    /** Makes the instance from @p module's effect; returns what failed, empty if nothing did. */
    std::string open (const Module& module);
    void close();

    tresult setup (double rate, int32 sampleSize = Vst::kSample32);
    /** Activates the component and starts processing; the answer is setActive's. */
    tresult start();
    void stop();

    /** The normalised value the plug-in itself gives its Dry/Wet's text @p text, in @p value. */
    tresult mixFor (std::u16string text, Vst::ParamValue& value);

    struct Played
    {
        std::vector<float> in;
        std::array<std::vector<float>, 2> out;
        int refused = 0; // process() calls that did not answer kResultOk
    };

    /** Plays @p blocks blocks of @p n samples of a 0.9 sine at 1 kHz at @p rate, at @p phase in its
        first sample, on the calling thread; @p queue (i, changes) adds block i's parameter changes. */
    Played play (int blocks, int32 n, double rate, const std::function<void (int, ParameterChanges&)>& queue, double phase = 0.0);

    IPtr<Vst::IComponent> component;
    FUnknownPtr<Vst::IAudioProcessor> processor;
    FUnknownPtr<Vst::IEditController> controller;
    FUnknownPtr<Vst::IConnectionPoint> componentPoint, controllerPoint;
    Vst::ParamID mix = 0, bypass = 0;
    bool separateController = false, active = false;
    Block block;
};
} // namespace kronvald::vst3
