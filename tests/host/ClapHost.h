// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <clap/clap.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A CLAP host of our own, on the SDK's headers alone: it opens the built KRONVALD.clap the way a
// DAW does (dlopen, clap_entry, the factory) and drives one instance through the C interface, so
// nothing of the framework stands between the test and the file hosts load.
namespace kronvald::claphost
{
/** The library and its entry, initialised for as long as this lives. */
class Library
{
public:
    /** Opens @p path; on failure, says why in @p error and returns nullptr. */
    static std::shared_ptr<Library> open (const std::string& path, std::string& error);
    ~Library();

    const clap_plugin_factory* factory() const { return pluginFactory; }

private:
    Library() = default;
    void* handle = nullptr;
    const clap_plugin_entry* entry = nullptr;
    const clap_plugin_factory* pluginFactory = nullptr;
};

/** One parameter change, at a frame of the next block. */
struct ParamChange
{
    clap_id id;
    double value;
    std::uint32_t time = 0;
};

/** One instance and the host's side of it. Calls that CLAP gives the main thread are made on the
    caller's thread; process() on whichever thread calls it. */
class Plugin
{
public:
    /** Creates and initialises the library's first plug-in; nullptr with @p error on failure. */
    static std::unique_ptr<Plugin> create (std::shared_ptr<Library> library, std::string& error);
    ~Plugin();

    const clap_plugin_descriptor& descriptor() const { return *plugin->desc; }
    template <typename Extension>
    const Extension* extension (const char* id) const
    {
        return static_cast<const Extension*> (plugin->get_extension (plugin, id));
    }

    bool activate (double sampleRate, std::uint32_t maxFrames);
    void deactivate();

    /** Changes queued for the next process() or flush(); the queue holds a fixed number and never
        allocates, so the audio thread may fill it. */
    bool queue (ParamChange change);

    /** One block of @p channels channels, in place when @p in == @p out. */
    clap_process_status process (const float* const* in, float* const* out, std::uint32_t channels, std::uint32_t frames);

    /** The params extension's flush, with the queued changes; for a plug-in that is not processing. */
    void flush();

    double parameter (clap_id id) const;
    std::string text (clap_id id, double value) const;

    /** The saved block, or nothing if the plug-in refused. */
    bool save (std::vector<std::uint8_t>& block) const;
    /** Restores a block handed over in reads of at most @p chunk bytes; @p failAfter bytes in,
        the stream reports an error (never, by default); each read claims @p overclaim bytes more
        than it gave, as a faulty host's stream may. */
    bool load (const std::vector<std::uint8_t>& block, std::size_t chunk = 1 << 16, std::size_t failAfter = SIZE_MAX,
               std::int64_t overclaim = 0);

    /** What the plug-in sent the host: events from process() and flush(), and its requests. */
    struct Sent
    {
        std::uint16_t type;
        clap_id id;
        double value;
    };
    std::vector<Sent> takeSent();
    std::atomic<int> flushRequests { 0 }, rescans { 0 };

    const clap_plugin* raw() const { return plugin; }

private:
    Plugin (std::shared_ptr<Library>);
    static Plugin& of (const clap_host* host) { return *static_cast<Plugin*> (host->host_data); }

    std::shared_ptr<Library> library;
    clap_host host {};
    clap_host_params hostParams {};
    const clap_plugin* plugin = nullptr;
    bool active = false;

    static constexpr std::size_t capacity = 64;
    clap_event_param_value changes[capacity] {};
    std::uint32_t changeCount = 0;
    Sent sent[capacity] {};
    std::size_t sentCount = 0;
    std::uint64_t steadyTime = 0;
};
} // namespace kronvald::claphost
