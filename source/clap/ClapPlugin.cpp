// SPDX-License-Identifier: AGPL-3.0-or-later
#include "clap/ClapPlugin.h"

#include "plugin/ParameterIds.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD
 #include <juce_audio_plugin_client/detail/juce_LinuxMessageThread.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kronvald::clap
{
namespace
{
// A saved block is a few hundred bytes; anything near this is no block of ours.
constexpr int64_t maximumStateBytes = 1 << 20;

// CLAP requires the list to end with a null pointer.
const char* const features[] = { CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_COMPRESSOR,
                                 CLAP_PLUGIN_FEATURE_STEREO, CLAP_PLUGIN_FEATURE_MONO, nullptr };

// The two layouts a host may pick while the plug-in is deactivated; the id is the channel count.
constexpr clap_id stereoConfig = 2, monoConfig = 1;

// Copies at most capacity - 1 bytes and always terminates, cutting long names short. capacity must
// be at least 1.
void copyName (char* destination, const char* source, size_t capacity)
{
    std::strncpy (destination, source, capacity - 1);
    destination[capacity - 1] = '\0';
}
} // namespace

// Held apart from the processor so JUCE is set up before the processor exists and torn down only
// after it is gone.
struct ClapPlugin::Framework
{
    juce::ScopedJuceInitialiser_GUI initialiser;
#if JUCE_LINUX || JUCE_BSD
    juce::SharedResourcePointer<juce::detail::MessageThread> messageThread;
#endif
};

const clap_plugin_descriptor ClapPlugin::descriptor = {
    CLAP_VERSION_INIT,
    "audio.kronvald.kronvald",
    "KRONVALD",
    "Kronvald",
    "https://kronvald.audio",
    "",
    "",
    JucePlugin_VersionString,
    "One-knob parallel compressor",
    features,
};

// Refuses a missing host or one whose CLAP version is incompatible. The object lives on the heap
// until the host's destroy call deletes it.
const clap_plugin* ClapPlugin::create (const clap_host* host)
{
    if (host == nullptr || ! clap_version_is_compatible (host->clap_version))
        return nullptr;
    return &(new ClapPlugin (host))->plugin;
}

// Fills the clap_plugin table with captureless lambdas that reach this object again through
// plugin_data. Nothing heavy happens until init.
ClapPlugin::ClapPlugin (const clap_host* hostToUse) : host (hostToUse)
{
    plugin.desc = &descriptor;
    plugin.plugin_data = this;
    // The host calls init before the other calls. It creates the framework, then the processor.
    // hostMix starts at the current mix value, so the listener registered next does not echo that
    // value back. The host's params extension may be absent, which leaves hostParams null.
    plugin.init = [] (const clap_plugin* p) {
        auto& me = self (p);
        me.framework = std::make_unique<Framework>();
        me.processor = std::make_unique<KronvaldAudioProcessor>();
        me.mix = me.processor->getValueTreeState().getParameter (ids::drywet);
        me.hostMix = me.mix->getValue();
        me.processor->addListener (&me);
        me.hostParams = static_cast<const clap_host_params*> (me.host->get_extension (me.host, CLAP_EXT_PARAMS));
        return true;
    };
    // Frees what create allocated.
    plugin.destroy = [] (const clap_plugin* p) { delete &self (p); };
    // The minimum frame count is ignored; only the maximum sizes the buffers.
    plugin.activate = [] (const clap_plugin* p, double rate, uint32_t, uint32_t maxFrames) {
        return self (p).activate (rate, maxFrames);
    };
    plugin.deactivate = [] (const clap_plugin* p) { self (p).deactivate(); };
    plugin.start_processing = [] (const clap_plugin*) { return true; };
    plugin.stop_processing = [] (const clap_plugin*) {};
    // The processor is prepared only while active, so a reset before activation is ignored.
    plugin.reset = [] (const clap_plugin* p) {
        if (auto& me = self (p); me.active)
            me.processor->reset();
    };
    plugin.process = [] (const clap_plugin* p, const clap_process* process) { return self (p).process (process); };
    plugin.get_extension = [] (const clap_plugin* p, const char* id) { return self (p).extension (id); };
    plugin.on_main_thread = [] (const clap_plugin*) {};
}

// processor is null when init never ran. The editor goes first, then the listener, then the
// resources. The framework goes last, after everything that uses JUCE.
ClapPlugin::~ClapPlugin()
{
    if (processor != nullptr)
    {
        guiDestroy();
        processor->removeListener (this);
        deactivate();
        // The processor's parts may post to the message thread; it goes while that thread waits.
        const juce::MessageManagerLock lock;
        processor.reset();
    }
    framework.reset();
}

bool ClapPlugin::activate (double sampleRate, uint32_t maxFrames)
{
    // The framework's buffers and the engine's take an int count; a rate that is no rate would
    // make every time constant meaningless.
    if (! (sampleRate >= 1.0 && sampleRate <= 1.0e6) || maxFrames == 0 || maxFrames > (1u << 24))
        return false;
    // The port config chosen while inactive fixes the channel count: 1 gives mono, anything else
    // stereo, on both buses.
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (! processor->setBusesLayout (layout))
        return false;
    // Both calls take the frame count as int, which the 2^24 cap keeps in range.
    processor->setRateAndBufferSizeDetails (sampleRate, static_cast<int> (maxFrames));
    processor->prepareToPlay (sampleRate, static_cast<int> (maxFrames));
    active = true;
    return true;
}

// Releases only after a successful activate, so a second call, or the destructor's, does nothing
// more.
void ClapPlugin::deactivate()
{
    if (active)
        processor->releaseResources();
    active = false;
}

// Each extension is a static table shared by all instances. The GUI is offered only on Linux and
// BSD builds.
const void* ClapPlugin::extension (const char* id) const
{
    if (std::strcmp (id, CLAP_EXT_AUDIO_PORTS) == 0)
        return &audioPorts;
    if (std::strcmp (id, CLAP_EXT_AUDIO_PORTS_CONFIG) == 0)
        return &audioPortsConfig;
    if (std::strcmp (id, CLAP_EXT_PARAMS) == 0)
        return &params;
    if (std::strcmp (id, CLAP_EXT_STATE) == 0)
        return &state;
#if JUCE_LINUX || JUCE_BSD
    if (std::strcmp (id, CLAP_EXT_GUI) == 0)
        return &gui;
#endif
    return nullptr;
}

//==============================================================================
clap_process_status ClapPlugin::process (const clap_process* p) noexcept
{
    // Output is processed in place. Each input channel is first moved to its output unless the
    // host already pairs them, and memmove allows the two to overlap.
    const auto frames = p->frames_count;
    const auto wanted = static_cast<uint32_t> (channels);
    // The host must send exactly the active config's channel count on the first input and output
    // port.
    if (p->audio_inputs_count < 1 || p->audio_outputs_count < 1 || p->audio_inputs[0].channel_count != wanted
        || p->audio_outputs[0].channel_count != wanted || p->audio_outputs[0].data32 == nullptr
        || p->audio_inputs[0].data32 == nullptr)
        return CLAP_PROCESS_ERROR;

    // Two slots suffice because channels is 1 or 2.
    float* out[2] = {};
    for (uint32_t c = 0; c < wanted; ++c)
    {
        out[c] = p->audio_outputs[0].data32[c];
        const float* in = p->audio_inputs[0].data32[c];
        if (out[c] == nullptr || in == nullptr)
            return CLAP_PROCESS_ERROR;
        if (in != out[c])
            std::memmove (out[c], in, frames * sizeof (float));
    }

    // Each parameter event takes effect at its own sample: the block is rendered in spans between
    // them, which the engine's ramp makes no different from one block where nothing changes.
    uint32_t start = 0, next = 0;
    const auto events = p->in_events->size (p->in_events);
    // Take 256 frames with events at 0 and 100. The first event applies and 0..100 renders; then
    // the second applies and 100..256 renders. Events at or past the block's end wait for the
    // final sweep.
    while (start < frames)
    {
        applyEvents (p->in_events, start, next);
        uint32_t end = frames;
        if (next < events)
            end = std::min (p->in_events->get (p->in_events, next)->time, frames);
        renderSpan (out, start, end - start);
        start = end;
    }
    applyEvents (p->in_events, UINT32_MAX, next); // none should be left: a host's stray late ones
    sendEditorChanges (p->out_events);
    return CLAP_PROCESS_CONTINUE;
}

// next persists across calls, so each event is applied once and in order. The loop stops at the
// first event later than until, leaving next on it.
void ClapPlugin::applyEvents (const clap_input_events* in, uint32_t until, uint32_t& next) noexcept
{
    for (const auto count = in->size (in); next < count; ++next)
    {
        const auto* event = in->get (in, next);
        if (event->time > until)
            return;
        applyEvent (event);
    }
}

void ClapPlugin::applyEvent (const clap_event_header* event) noexcept
{
    // Only core parameter-value events of full size count; all others are skipped.
    if (event->space_id != CLAP_CORE_EVENT_SPACE_ID || event->type != CLAP_EVENT_PARAM_VALUE
        || event->size < sizeof (clap_event_param_value))
        return;
    const auto& change = *reinterpret_cast<const clap_event_param_value*> (event);
    if (! std::isfinite (change.value))
        return;
    if (change.param_id == bypassId)
    {
        // Bypass is on for any value at or above 0.5.
        bypassed.store (change.value >= 0.5, std::memory_order_relaxed);
        return;
    }
    if (change.param_id != mixId)
        return;
    // hostMix is stored before the parameter is set. The listener callback that follows then sees
    // the same value and sends nothing back to the host.
    const auto normalised = std::clamp (mix->convertTo0to1 (static_cast<float> (change.value)), 0.0f, 1.0f);
    hostMix.store (normalised, std::memory_order_relaxed);
    mix->setValueNotifyingHost (normalised);
}

// span refers to the host's memory from start on, so the processor writes straight into the output
// with no copy.
void ClapPlugin::renderSpan (float* const* out, uint32_t start, uint32_t frames) noexcept
{
    float* channelsAt[2] = {};
    for (int c = 0; c < channels; ++c)
        channelsAt[c] = out[c] + start;
    span.setDataToReferTo (channelsAt, channels, static_cast<int> (frames));
    if (bypassed.load (std::memory_order_relaxed))
        processor->processBlockBypassed (span, noMidi);
    else
        processor->processBlock (span, noMidi);
}

void ClapPlugin::sendEditorChanges (const clap_output_events* out) noexcept
{
    // exchange takes and clears all pending flags at once, so each editor change is reported a
    // single time.
    const auto flags = editorFlags.exchange (0, std::memory_order_acq_rel);
    if (flags == 0 || out == nullptr)
        return;
    // Events are pushed at sample 0 in begin, value, end order. When all three come in one block,
    // the value change lands inside its gesture.
    auto gesture = [&] (uint16_t type) {
        clap_event_param_gesture event { { sizeof (event), 0, CLAP_CORE_EVENT_SPACE_ID, type, 0 }, mixId };
        out->try_push (out, &event.header);
    };
    if ((flags & gestureBegan) != 0)
        gesture (CLAP_EVENT_PARAM_GESTURE_BEGIN);
    if ((flags & valueChanged) != 0)
    {
        // editorMix is normalised, while the host works in the parameter's plain range.
        const auto plain = mix->convertFrom0to1 (editorMix.load (std::memory_order_relaxed));
        clap_event_param_value event { { sizeof (event), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 },
                                       mixId, nullptr, -1, -1, -1, -1, plain };
        out->try_push (out, &event.header);
    }
    if ((flags & gestureEnded) != 0)
        gesture (CLAP_EVENT_PARAM_GESTURE_END);
}

// Only index 0, the mix, is forwarded, and a value equal to hostMix came from the host itself.
// request_flush asks the host to call flush or process soon, so the change is delivered even when
// no audio runs.
void ClapPlugin::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value)
{
    if (index != 0 || juce::exactlyEqual (value, hostMix.load (std::memory_order_relaxed)))
        return;
    editorMix.store (value, std::memory_order_relaxed);
    editorFlags.fetch_or (valueChanged, std::memory_order_acq_rel);
    if (hostParams != nullptr)
        hostParams->request_flush (host);
}

// Gesture begin only sets a flag; the value change or gesture end that follows requests the flush.
void ClapPlugin::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    if (index == 0)
        editorFlags.fetch_or (gestureBegan, std::memory_order_acq_rel);
}

void ClapPlugin::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    if (index != 0)
        return;
    editorFlags.fetch_or (gestureEnded, std::memory_order_acq_rel);
    if (hostParams != nullptr)
        hostParams->request_flush (host);
}

//==============================================================================
const clap_plugin_audio_ports ClapPlugin::audioPorts = {
    [] (const clap_plugin*, bool) -> uint32_t { return 1; },
    [] (const clap_plugin* p, uint32_t index, bool isInput, clap_audio_port_info* info) {
        // There is one main port each way, sized by the chosen config. Input 0 and output 1 name
        // each other as their in-place pair.
        if (index != 0 || info == nullptr)
            return false;
        const auto count = self (p).channels;
        info->id = isInput ? 0 : 1;
        copyName (info->name, isInput ? "Input" : "Output", sizeof (info->name));
        info->flags = CLAP_AUDIO_PORT_IS_MAIN;
        info->channel_count = static_cast<uint32_t> (count);
        info->port_type = count == 1 ? CLAP_PORT_MONO : CLAP_PORT_STEREO;
        info->in_place_pair = isInput ? 1 : 0;
        return true;
    },
};

const clap_plugin_audio_ports_config ClapPlugin::audioPortsConfig = {
    [] (const clap_plugin*) -> uint32_t { return 2; },
    [] (const clap_plugin*, uint32_t index, clap_audio_ports_config* config) {
        // Index 0 is stereo and index 1 mono. Their ids are also their channel counts.
        if (index > 1 || config == nullptr)
            return false;
        const bool stereo = index == 0;
        const auto type = stereo ? CLAP_PORT_STEREO : CLAP_PORT_MONO;
        *config = {};
        config->id = stereo ? stereoConfig : monoConfig;
        copyName (config->name, stereo ? "Stereo" : "Mono", sizeof (config->name));
        config->input_port_count = config->output_port_count = 1;
        config->has_main_input = config->has_main_output = true;
        config->main_input_channel_count = config->main_output_channel_count = stereo ? 2u : 1u;
        config->main_input_port_type = config->main_output_port_type = type;
        return true;
    },
    [] (const clap_plugin* p, clap_id id) {
        auto& me = self (p);
        // A config can be chosen only while inactive, because activate reads channels to build the
        // layout.
        if (me.active || (id != stereoConfig && id != monoConfig))
            return false;
        me.channels = static_cast<int> (id);
        return true;
    },
};

//==============================================================================
const clap_plugin_params ClapPlugin::params = {
    [] (const clap_plugin*) -> uint32_t { return 2; },
    [] (const clap_plugin* p, uint32_t index, clap_param_info* info) { return self (p).paramInfo (index, info); },
    [] (const clap_plugin* p, clap_id id, double* value) { return self (p).paramValue (id, value); },
    [] (const clap_plugin* p, clap_id id, double value, char* text, uint32_t capacity) {
        return self (p).valueToText (id, value, text, capacity);
    },
    [] (const clap_plugin* p, clap_id id, const char* text, double* value) { return self (p).textToValue (id, text, value); },
    [] (const clap_plugin* p, const clap_input_events* in, const clap_output_events* out) {
        // Only while not processing, or from the audio thread: either way no render runs beside it.
        auto& me = self (p);
        // Starting from 0 with no time limit applies every event in the queue.
        uint32_t next = 0;
        if (in != nullptr)
            me.applyEvents (in, UINT32_MAX, next);
        me.sendEditorChanges (out);
    },
};

// Index 0 is the mix, reported in its plain range by converting the normalised ends and default.
// Index 1 is the host's bypass switch, stepped over 0..1.
bool ClapPlugin::paramInfo (uint32_t index, clap_param_info* info) const
{
    if (info == nullptr || index > 1)
        return false;
    *info = {};
    if (index == 0)
    {
        info->id = mixId;
        info->flags = CLAP_PARAM_IS_AUTOMATABLE;
        // The name is cut to CLAP_NAME_SIZE - 1 characters, leaving room for the terminator.
        copyName (info->name, mix->getName (CLAP_NAME_SIZE - 1).toRawUTF8(), sizeof (info->name));
        info->min_value = mix->convertFrom0to1 (0.0f);
        info->max_value = mix->convertFrom0to1 (1.0f);
        info->default_value = mix->convertFrom0to1 (mix->getDefaultValue());
    }
    else
    {
        info->id = bypassId;
        info->flags = CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_BYPASS;
        copyName (info->name, "Bypass", sizeof (info->name));
        info->min_value = 0.0;
        info->max_value = 1.0;
        info->default_value = 0.0;
    }
    return true;
}

// The mix is read from the parameter itself, so it includes editor moves not yet flushed to the
// host.
bool ClapPlugin::paramValue (clap_id id, double* value) const
{
    if (value == nullptr)
        return false;
    if (id == mixId)
        *value = mix->convertFrom0to1 (mix->getValue());
    else if (id == bypassId)
        *value = bypassed.load() ? 1.0 : 0.0;
    else
        return false;
    return true;
}

// Non-finite values and unknown ids fail. Mix text is limited to capacity - 1 characters before
// copyName truncates by bytes.
bool ClapPlugin::valueToText (clap_id id, double value, char* text, uint32_t capacity) const
{
    if (text == nullptr || capacity == 0 || ! std::isfinite (value))
        return false;
    juce::String result;
    if (id == mixId)
        result = mix->getText (mix->convertTo0to1 (static_cast<float> (value)), static_cast<int> (capacity) - 1);
    else if (id == bypassId)
        result = value >= 0.5 ? "On" : "Off";
    else
        return false;
    copyName (text, result.toRawUTF8(), capacity);
    return true;
}

bool ClapPlugin::textToValue (clap_id id, const char* text, double* value) const
{
    // Only the mix parses text, so bypass text returns false.
    if (text == nullptr || value == nullptr || id != mixId)
        return false;
    const auto plain = mix->convertFrom0to1 (mix->getValueForText (juce::String::fromUTF8 (text)));
    if (! std::isfinite (plain))
        return false;
    *value = plain;
    return true;
}

//==============================================================================
const clap_plugin_state ClapPlugin::state = {
    [] (const clap_plugin* p, const clap_ostream* stream) { return self (p).save (stream); },
    [] (const clap_plugin* p, const clap_istream* stream) { return self (p).load (stream); },
};

// A stream may accept fewer bytes than offered, so writing loops until the whole block is out. A
// zero, negative or oversized count fails.
bool ClapPlugin::save (const clap_ostream* stream)
{
    if (stream == nullptr)
        return false;
    juce::MemoryBlock block;
    processor->getStateInformation (block);
    const auto* bytes = static_cast<const char*> (block.getData());
    uint64_t written = 0;
    while (written < block.getSize())
    {
        const auto n = stream->write (stream, bytes + written, block.getSize() - written);
        if (n <= 0 || static_cast<uint64_t> (n) > block.getSize() - written)
            return false;
        written += static_cast<uint64_t> (n);
    }
    return true;
}

// Reads in 4 KiB chunks until the stream returns 0. It fails on an error, an impossible count or a
// total above 1 MiB, and an empty stream fails too.
bool ClapPlugin::load (const clap_istream* stream)
{
    if (stream == nullptr)
        return false;
    juce::MemoryBlock block;
    char chunk[4096];
    for (;;)
    {
        const auto n = stream->read (stream, chunk, sizeof (chunk));
        if (n < 0 || n > static_cast<int64_t> (sizeof (chunk)) || static_cast<int64_t> (block.getSize()) + n > maximumStateBytes)
            return false;
        if (n == 0)
            break;
        block.append (chunk, static_cast<size_t> (n));
    }
    if (block.isEmpty())
        return false;
    // A host may restore while the audio thread plays, which tells the parameter's listeners the
    // host's automation: this restore tells none of them (as for the VST3), and the host reads the
    // values back on the rescan below.
    using Restore = kronvald::state::StateBlock::Restore;
    if (! processor->restoreState (block.getData(), static_cast<int> (block.getSize()), Restore::quiet))
        return false;
    // hostMix is resynced so the restored value is not later echoed to the host as an editor
    // change.
    hostMix = mix->getValue();
    if (hostParams != nullptr)
        hostParams->rescan (host, CLAP_PARAM_RESCAN_VALUES);
    return true;
}

//==============================================================================
const clap_plugin_gui ClapPlugin::gui = {
    [] (const clap_plugin*, const char* api, bool floating) {
        // Only an embedded X11 window is supported.
        return ! floating && api != nullptr && std::strcmp (api, CLAP_WINDOW_API_X11) == 0;
    },
    [] (const clap_plugin*, const char** api, bool* floating) {
        if (api == nullptr || floating == nullptr)
            return false;
        *api = CLAP_WINDOW_API_X11;
        *floating = false;
        return true;
    },
    [] (const clap_plugin* p, const char* api, bool floating) { return self (p).guiCreate (api, floating); },
    [] (const clap_plugin* p) { self (p).guiDestroy(); },
    [] (const clap_plugin* p, double scale) { return self (p).guiSetScale (scale); },
    [] (const clap_plugin* p, uint32_t* width, uint32_t* height) { return self (p).guiGetSize (width, height); },
    [] (const clap_plugin*) { return false; },                              // can_resize: the size follows the zoom
    [] (const clap_plugin*, clap_gui_resize_hints*) { return false; },      // get_resize_hints
    [] (const clap_plugin* p, uint32_t* width, uint32_t* height) {          // adjust_size: to our own
        return self (p).guiGetSize (width, height);
    },
    [] (const clap_plugin* p, uint32_t width, uint32_t height) {            // set_size: only our own
        // The host may set only the size the editor already has.
        uint32_t w = 0, h = 0;
        return self (p).guiGetSize (&w, &h) && w == width && h == height;
    },
    [] (const clap_plugin* p, const clap_window* window) { return self (p).guiSetParent (window); },
    [] (const clap_plugin*, const clap_window*) { return false; },          // set_transient: not floating
    [] (const clap_plugin*, const char*) {},                                // suggest_title
    [] (const clap_plugin* p) { return self (p).guiShow (true); },
    [] (const clap_plugin* p) { return self (p).guiShow (false); },
};

// One editor exists at a time, and JUCE components are touched only while the message manager lock
// is held. The scale from any earlier set_scale is applied at once.
bool ClapPlugin::guiCreate (const char* api, bool floating)
{
    if (floating || api == nullptr || std::strcmp (api, CLAP_WINDOW_API_X11) != 0 || editor != nullptr)
        return false;
    const juce::MessageManagerLock lock;
    editor.reset (processor->createEditorIfNeeded());
    if (editor == nullptr)
        return false;
    editor->setScaleFactor (static_cast<float> (editorScale));
    return true;
}

void ClapPlugin::guiDestroy()
{
    if (editor == nullptr)
        return;
    const juce::MessageManagerLock lock;
    editor.reset();
}

// The scale is kept so an editor created later starts with it.
bool ClapPlugin::guiSetScale (double scale)
{
    // X11 has no scale of its own: the host's is the one the editor draws at.
    if (! std::isfinite (scale) || scale <= 0.0)
        return false;
    editorScale = scale;
    if (editor != nullptr)
    {
        const juce::MessageManagerLock lock;
        editor->setScaleFactor (static_cast<float> (scale));
    }
    return true;
}

// For a 400 by 300 editor at scale 1.5, the host is told 600 by 450.
bool ClapPlugin::guiGetSize (uint32_t* width, uint32_t* height)
{
    if (editor == nullptr || width == nullptr || height == nullptr)
        return false;
    const juce::MessageManagerLock lock;
    // Pixels on X11: the editor's size in points times the scale it draws at.
    const auto scale = juce::Component::getApproximateScaleFactorForComponent (editor.get());
    *width = static_cast<uint32_t> (std::lround (editor->getWidth() * scale));
    *height = static_cast<uint32_t> (std::lround (editor->getHeight() * scale));
    return *width > 0 && *height > 0;
}

// The editor becomes a child of the host's X11 window, whose id is passed as the native parent
// handle. Success means it actually reached the desktop.
bool ClapPlugin::guiSetParent (const clap_window* window)
{
#if JUCE_LINUX || JUCE_BSD
    if (editor == nullptr || window == nullptr || window->x11 == 0)
        return false;
    const juce::MessageManagerLock lock;
    editor->addToDesktop (0, reinterpret_cast<void*> (window->x11));
    return editor->isOnDesktop();
#else
    // Offered on X11 alone (extension()): other systems' windows are not attached here yet.
    juce::ignoreUnused (window);
    return false;
#endif
}

// Show and hide share this; it fails only when no editor has been created.
bool ClapPlugin::guiShow (bool visible)
{
    if (editor == nullptr)
        return false;
    const juce::MessageManagerLock lock;
    editor->setVisible (visible);
    return true;
}
} // namespace kronvald::clap
