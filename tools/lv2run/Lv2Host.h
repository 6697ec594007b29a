// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <lilv/lilv.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// A small LV2 host on lilv: it gives a plug-in the features a JUCE-built one requires (URID map,
// options with the block lengths, bounded block length), connects every port, and sends
// parameters the way LV2 plug-ins without control ports take them: as patch:Set messages on the
// control atom port.
namespace kronvald::lv2
{
/** The plug-ins that lilv finds on LV2_PATH, or on its default path when that is unset. */
class World
{
public:
    World();
    ~World();
    World (const World&) = delete;
    World& operator= (const World&) = delete;

    LilvWorld* get() const { return world; }
    const LilvPlugin* find (const std::string& uri) const;

private:
    LilvWorld* world;
};

/** A patch:writable property of the plug-in, as its bundle describes it. Absent numbers are NaN. */
struct Parameter
{
    std::string uri, label, type;
    float minimum, maximum, defaultValue;
};

/** What a host may tell a plug-in of its blocks beyond their real bound: tests use it to announce
    lengths and option types that no sane host sends. */
struct Announced
{
    std::optional<std::int64_t> maxBlockLength; // unset: the real bound
    bool asLong = false;              // sent as an atom:Long rather than an atom:Int
};

class Plugin
{
public:
    /** Instantiates and activates @p uri for blocks of 1 to @p maxBlock frames; nullptr with a
        message in @p error when that fails. */
    static std::unique_ptr<Plugin> create (const World& world, const std::string& uri, double sampleRate,
                                           std::uint32_t maxBlock, std::string& error, Announced announced = {});
    ~Plugin();
    Plugin (const Plugin&) = delete;
    Plugin& operator= (const Plugin&) = delete;

    std::size_t numAudioInputs() const { return audioInputs.size(); }
    std::size_t numAudioOutputs() const { return audioOutputs.size(); }
    const std::vector<Parameter>& parameters() const { return params; }

    /** Queues a patch:Set for the next run(). @p name is the property's URI or its last part
        ("drywet"); the value must lie in the property's declared range. Returns an error
        message, empty on success. */
    std::string setParameter (const std::string& name, double value);

    /** Sets the control input port named @p symbol; false if there is none. */
    bool setControl (const std::string& symbol, float value);

    /** Processes @p frames (up to maxBlock) from numAudioInputs() buffers into numAudioOutputs().
        A null buffer leaves that port unconnected. */
    void run (const float* const* inputs, float* const* outputs, std::uint32_t frames);

    /** Called just before and just after the plug-in's own run, on the thread that runs it. */
    struct RunWatch
    {
        void (*before) (void* context) = nullptr;
        void (*after) (void* context) = nullptr;
        void* context = nullptr;
    };
    void setRunWatch (RunWatch watch) { runWatch = watch; }

    /** Saves the plug-in's state through its state interface, then restores that state into it;
        false if the plug-in has none. The format lets a host do this beside run(). */
    bool saveAndRestoreState();

private:
    // Locked: a plug-in may map from its state functions while a host thread runs it.
    struct UridMap
    {
        std::mutex lock;
        std::unordered_map<std::string, LV2_URID> ids;
        std::vector<std::string> uris;
        LV2_URID_Map map { this, &UridMap::mapUri };
        LV2_URID_Unmap unmap { this, &UridMap::unmapUrid };

        LV2_URID operator() (const char* uri) { return mapUri (this, uri); }
        static LV2_URID mapUri (LV2_URID_Map_Handle handle, const char* uri);
        static const char* unmapUrid (LV2_URID_Unmap_Handle handle, LV2_URID urid);
    };

    struct PendingSet
    {
        LV2_URID property, type;
        double value;
    };

    /** What the plug-in is given at instantiation; it may keep pointers into it for its life. */
    struct Features
    {
        std::int32_t minBlockLength = 1, maxBlockLength = 0, announcedMaxBlockLength = 0, sequenceSize = 0;
        std::int64_t announcedLongMaxBlockLength = 0;
        float sampleRate = 0.0f;
        std::vector<LV2_Options_Option> options;
        LV2_Feature map {}, unmap {}, optionsFeature {}, boundedBlockLength {};
        std::vector<const LV2_Feature*> list;
    };

    Plugin() = default;
    void provideFeatures (double sampleRate, Announced announced);
    std::string connectPorts (const World& world, const LilvPlugin* plugin);
    void writeControlSequence();

    std::unique_ptr<UridMap> urids = std::make_unique<UridMap>();
    Features features;
    const LilvPlugin* description = nullptr;
    LilvInstance* instance = nullptr;
    RunWatch runWatch;
    LV2_URID sequenceType = 0, chunkType = 0;
    std::unordered_map<std::string, std::uint32_t> controlPorts;
    bool active = false;
    std::uint32_t maxBlock = 0;
    std::vector<std::uint32_t> audioInputs, audioOutputs;
    std::vector<float> controlValues; // one per port; unused for ports of other kinds

    struct AtomPort
    {
        bool input;
        std::vector<std::uint64_t> buffer; // 8-byte aligned, as atoms must be
    };
    std::vector<AtomPort> atomPorts;
    AtomPort* controlInput = nullptr; // the atom input that takes patch messages
    std::vector<Parameter> params;
    std::vector<PendingSet> pending;
};
} // namespace kronvald::lv2
