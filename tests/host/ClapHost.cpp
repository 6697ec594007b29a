// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ClapHost.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

namespace kronvald::claphost
{
// Opens the library, checks its entry, initialises it and fetches the plug-in factory; each
// failure fills error and returns nullptr. Dropping the half-built Library then runs the
// destructor, which closes the handle.
std::shared_ptr<Library> Library::open (const std::string& path, std::string& error)
{
    std::shared_ptr<Library> library (new Library());
    // RTLD_NOW resolves every symbol at load time, so a missing symbol fails here rather than
    // during a later call; RTLD_LOCAL keeps the library's symbols out of the global namespace.
    library->handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library->handle == nullptr)
    {
        error = dlerror();
        return nullptr;
    }
    // clap_entry is a data symbol, the entry structure itself, so the address dlsym returns is
    // cast straight to it.
    library->entry = static_cast<const clap_plugin_entry*> (dlsym (library->handle, "clap_entry"));
    if (library->entry == nullptr || ! clap_version_is_compatible (library->entry->clap_version))
    {
        error = "no compatible clap_entry in " + path;
        return nullptr;
    }
    if (! library->entry->init (path.c_str()))
    {
        // Cleared so that the destructor does not call deinit for an entry whose init refused.
        library->entry = nullptr;
        error = "clap_entry.init refused " + path;
        return nullptr;
    }
    // The factory belongs to the loaded code and stays valid only while the handle is open; Plugin
    // keeps a shared_ptr to the Library for that reason.
    library->pluginFactory = static_cast<const clap_plugin_factory*> (library->entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
    if (library->pluginFactory == nullptr)
    {
        error = "no plug-in factory";
        return nullptr;
    }
    return library;
}

// deinit runs before dlclose because the entry's code lives in the library that dlclose unloads.
Library::~Library()
{
    if (entry != nullptr)
        entry->deinit();
    if (handle != nullptr)
        dlclose (handle);
}

// Plugin holds the library, and members are destroyed after the destructor body, so the instance
// is destroyed before the library can be closed.
Plugin::Plugin (std::shared_ptr<Library> lib) : library (std::move (lib))
{
    host.clap_version = CLAP_VERSION;
    // host_data points back at this Plugin, so the capture-less callbacks below can recover it
    // through of(h).
    host.host_data = this;
    host.name = "kronvald-clap-host";
    host.vendor = "Kronvald";
    host.url = "";
    host.version = "1";
    // Only the params extension is offered; every other id gets nullptr, which tells the plug-in
    // the host lacks it.
    host.get_extension = [] (const clap_host* h, const char* id) -> const void* {
        return std::strcmp (id, CLAP_EXT_PARAMS) == 0 ? &of (h).hostParams : nullptr;
    };
    // Restart, process and callback requests are accepted and dropped; the tests drive those calls
    // themselves.
    host.request_restart = [] (const clap_host*) {};
    host.request_process = [] (const clap_host*) {};
    host.request_callback = [] (const clap_host*) {};
    // rescan and request_flush only count their calls, in the atomics the tests poll, since the
    // plug-in may call them from another thread.
    hostParams.rescan = [] (const clap_host* h, clap_param_rescan_flags) { ++of (h).rescans; };
    hostParams.clear = [] (const clap_host*, clap_id, clap_param_clear_flags) {};
    hostParams.request_flush = [] (const clap_host* h) { ++of (h).flushRequests; };
}

// Always instantiates descriptor 0 of the factory. The Plugin must exist before create_plugin,
// because its clap_host is passed in and must outlive the instance.
std::unique_ptr<Plugin> Plugin::create (std::shared_ptr<Library> library, std::string& error)
{
    const auto* factory = library->factory();
    if (factory->get_plugin_count (factory) < 1)
    {
        error = "the factory holds no plug-in";
        return nullptr;
    }
    const auto* desc = factory->get_plugin_descriptor (factory, 0);
    std::unique_ptr<Plugin> result (new Plugin (library));
    result->plugin = factory->create_plugin (factory, &result->host, desc->id);
    if (result->plugin == nullptr)
    {
        error = "create_plugin failed";
        return nullptr;
    }
    // When init fails, result is released here, and its destructor still calls destroy on the
    // created instance.
    if (! result->plugin->init (result->plugin))
    {
        error = "init failed";
        return nullptr;
    }
    return result;
}

Plugin::~Plugin()
{
    if (plugin != nullptr)
    {
        // An active instance is stopped and deactivated first, since CLAP does not allow
        // destroying an active plug-in.
        deactivate();
        plugin->destroy (plugin);
    }
}

// Deactivates first so it can be called again with new settings. The minimum block is fixed at 1
// frame, and processing starts at once on the caller's thread.
bool Plugin::activate (double sampleRate, std::uint32_t maxFrames)
{
    deactivate();
    active = plugin->activate (plugin, sampleRate, 1, maxFrames);
    if (active)
        plugin->start_processing (plugin);
    return active;
}

void Plugin::deactivate()
{
    if (! active)
        return;
    // stop_processing precedes deactivate, the reverse of the order activate() uses.
    plugin->stop_processing (plugin);
    plugin->deactivate (plugin);
    active = false;
}

// Returns false without queuing once the 64 slots are full; slots are reused after the next
// process() or flush() resets changeCount.
bool Plugin::queue (ParamChange change)
{
    if (changeCount == capacity)
        return false;
    auto& event = changes[changeCount++];
    // Zeroing clears whatever the slot held from an earlier block before the fields are set.
    event = {};
    // The header fields are size, time (the frame inside the block), event space, type and flags,
    // here none.
    event.header = { sizeof (event), change.time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
    event.param_id = change.id;
    // -1 in each of these fields is the CLAP wildcard, so the change applies to every note, port,
    // channel and key.
    event.note_id = event.port_index = event.channel = event.key = -1;
    event.value = change.value;
    return true;
}

namespace
{
struct Events
{
    clap_input_events in;
    clap_output_events out;
};
} // namespace

// Both event lists carry this Plugin as ctx, so the callbacks read the queue and fill sent
// directly. frames == UINT32_MAX is reserved to mean flush.
clap_process_status Plugin::process (const float* const* input, float* const* output, std::uint32_t channels, std::uint32_t frames)
{
    clap_input_events in { this,
                           [] (const clap_input_events* list) { return static_cast<Plugin*> (list->ctx)->changeCount; },
                           [] (const clap_input_events* list, std::uint32_t index) -> const clap_event_header* {
                               auto& self = *static_cast<Plugin*> (list->ctx);
                               return index < self.changeCount ? &self.changes[index].header : nullptr;
                           } };
    clap_output_events out { this, [] (const clap_output_events* list, const clap_event_header* event) {
                                auto& self = *static_cast<Plugin*> (list->ctx);
                                // Once sent is full, or for events outside the core space,
                                // try_push reports failure to the plug-in and records nothing.
                                if (self.sentCount == capacity || event->space_id != CLAP_CORE_EVENT_SPACE_ID)
                                    return false;
                                auto& record = self.sent[self.sentCount++];
                                // Events of other core types are kept with CLAP_INVALID_ID and
                                // value 0; only their type is recorded.
                                record = { event->type, CLAP_INVALID_ID, 0.0 };
                                if (event->type == CLAP_EVENT_PARAM_VALUE)
                                {
                                    const auto* change = reinterpret_cast<const clap_event_param_value*> (event);
                                    record.id = change->param_id;
                                    record.value = change->value;
                                }
                                else if (event->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || event->type == CLAP_EVENT_PARAM_GESTURE_END)
                                    record.id = reinterpret_cast<const clap_event_param_gesture*> (event)->param_id;
                                return true;
                            } };
    if (frames == UINT32_MAX) // flush(): the same lists, no audio
    {
        // The extension is used without a null check, so this path needs a plug-in that offers
        // params.
        const auto* params = extension<clap_plugin_params> (CLAP_EXT_PARAMS);
        params->flush (plugin, &in, &out);
        // Queued changes are consumed once, by this flush or by the block below, never by both.
        changeCount = 0;
        return CLAP_PROCESS_CONTINUE;
    }

    clap_audio_buffer inputs {}, outputs {};
    // One port each way with the caller's channel count; the same pointers for input and output
    // give in-place processing.
    inputs.data32 = const_cast<float**> (input);
    inputs.channel_count = channels;
    outputs.data32 = const_cast<float**> (output);
    outputs.channel_count = channels;
    clap_process process {};
    // steady_time is read before it is advanced: blocks of 512 frames get 0, 512, 1024 and so on.
    process.steady_time = static_cast<std::int64_t> (steadyTime);
    process.frames_count = frames;
    process.audio_inputs = &inputs;
    process.audio_outputs = &outputs;
    process.audio_inputs_count = 1;
    process.audio_outputs_count = 1;
    process.in_events = &in;
    process.out_events = &out;
    steadyTime += frames;
    const auto status = plugin->process (plugin, &process);
    changeCount = 0;
    return status;
}

void Plugin::flush()
{
    // The null buffers are never read, because UINT32_MAX takes the flush branch before any audio
    // is set up.
    process (nullptr, nullptr, 0, UINT32_MAX);
}

// -1.0 stands for both a missing params extension and a refused get_value, so callers cannot tell
// those apart from a real value of -1.
double Plugin::parameter (clap_id id) const
{
    double value = -1.0;
    const auto* params = extension<clap_plugin_params> (CLAP_EXT_PARAMS);
    return params != nullptr && params->get_value (plugin, id, &value) ? value : -1.0;
}

std::string Plugin::text (clap_id id, double value) const
{
    // The zero-filled buffer of CLAP_NAME_SIZE bytes is handed over together with its size, so the
    // plug-in can bound its write.
    char text[CLAP_NAME_SIZE] = {};
    const auto* params = extension<clap_plugin_params> (CLAP_EXT_PARAMS);
    // "(refused)" is returned when there is no params extension or when value_to_text returns
    // false.
    return params != nullptr && params->value_to_text (plugin, id, value, text, sizeof (text)) ? text : "(refused)";
}

bool Plugin::save (std::vector<std::uint8_t>& block) const
{
    // The block is emptied first, so a successful save leaves only the new bytes in it.
    block.clear();
    const auto* state = extension<clap_plugin_state> (CLAP_EXT_STATE);
    // The write callback appends every byte it is given and reports the full size, so the plug-in
    // never sees a short write.
    clap_ostream stream { &block, [] (const clap_ostream* s, const void* data, std::uint64_t size) -> std::int64_t {
                             auto& out = *static_cast<std::vector<std::uint8_t>*> (s->ctx);
                             const auto* bytes = static_cast<const std::uint8_t*> (data);
                             out.insert (out.end(), bytes, bytes + size);
                             return static_cast<std::int64_t> (size);
                         } };
    return state != nullptr && state->save (plugin, &stream);
}

bool Plugin::load (const std::vector<std::uint8_t>& block, std::size_t chunk, std::size_t failAfter, std::int64_t overclaim)
{
    struct Reader
    {
        const std::vector<std::uint8_t>& block;
        std::size_t chunk, failAfter;
        std::int64_t overclaim;
        std::size_t position = 0;
    } reader { block, chunk, failAfter, overclaim };
    const auto* state = extension<clap_plugin_state> (CLAP_EXT_STATE);
    // Each read gives at most the request, the chunk and the rest of the block, whichever is
    // smallest. Example: a 100-byte block with chunk 64 gives 64 bytes, then 36, then 0 at the
    // end.
    clap_istream stream { &reader, [] (const clap_istream* s, void* data, std::uint64_t size) -> std::int64_t {
                             auto& r = *static_cast<Reader*> (s->ctx);
                             // The check happens before a read, so a read can run past failAfter.
                             // With failAfter 50 and chunk 64, the first read gives 64 bytes and
                             // only the next one returns -1.
                             if (r.position >= r.failAfter)
                                 return -1;
                             const auto n = std::min ({ static_cast<std::size_t> (size), r.chunk, r.block.size() - r.position });
                             std::memcpy (data, r.block.data() + r.position, n);
                             r.position += n;
                             // The end of the block is reported as 0 with no overclaim; any other
                             // read reports n plus overclaim bytes.
                             return n == 0 ? 0 : static_cast<std::int64_t> (n) + r.overclaim;
                         } };
    return state != nullptr && state->load (plugin, &stream);
}

std::vector<Plugin::Sent> Plugin::takeSent()
{
    // Copies the records and empties the log, so each event is returned only once.
    std::vector<Sent> result (sent, sent + sentCount);
    sentCount = 0;
    return result;
}
} // namespace kronvald::claphost
