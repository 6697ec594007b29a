// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <clap/clap.h>

#include "plugin/PluginProcessor.h"

#include <atomic>
#include <memory>

namespace kronvald::clap
{
/** One instance of the plug-in as a CLAP host sees it: our processor behind the format's C
    interface, with the extensions a host needs for an effect with one knob: audio ports (stereo, or
    mono through the port configurations), parameters (the mix, and a bypass the host may switch),
    state (the same block the other formats save) and the editor on X11. No latency, and
    the tail left to the host's default, as the other formats report them.

    Threads as the format names them: the host's main thread creates, activates, saves, restores
    and shows the editor; the audio thread runs process(). The framework's own message thread is a
    thread of ours (as the LV2 wrapper runs it), so the editor is touched only under its lock. */
class ClapPlugin final : private juce::AudioProcessorListener
{
public:
    static const clap_plugin_descriptor descriptor;

    /** A new instance for the host, or nullptr when the host lacks what the format requires. */
    static const clap_plugin* create (const clap_host* host);

    // Stable for saved projects and host automation, like the parameter's text ID.
    static constexpr clap_id mixId = 0;
    static constexpr clap_id bypassId = 1;

private:
    explicit ClapPlugin (const clap_host* host);
    ~ClapPlugin() override;

    static ClapPlugin& self (const clap_plugin* plugin) { return *static_cast<ClapPlugin*> (plugin->plugin_data); }

    bool activate (double sampleRate, uint32_t maxFrames);
    void deactivate();
    clap_process_status process (const clap_process* process) noexcept;
    /** Applies the events from @p next on whose time is at most @p until. */
    void applyEvents (const clap_input_events* in, uint32_t until, uint32_t& next) noexcept;
    void applyEvent (const clap_event_header* event) noexcept;
    void renderSpan (float* const* channels, uint32_t start, uint32_t frames) noexcept;
    void sendEditorChanges (const clap_output_events* out) noexcept;
    const void* extension (const char* id) const;

    // The extensions' tables point back here through the plug-in they are called for.
    static const clap_plugin_audio_ports audioPorts;
    static const clap_plugin_audio_ports_config audioPortsConfig;
    static const clap_plugin_params params;
    static const clap_plugin_state state;
    static const clap_plugin_gui gui;

    bool paramInfo (uint32_t index, clap_param_info* info) const;
    bool paramValue (clap_id id, double* value) const;
    bool valueToText (clap_id id, double value, char* text, uint32_t capacity) const;
    bool textToValue (clap_id id, const char* text, double* value) const;
    bool save (const clap_ostream* stream);
    bool load (const clap_istream* stream);

    bool guiCreate (const char* api, bool floating);
    void guiDestroy();
    bool guiSetScale (double scale);
    bool guiGetSize (uint32_t* width, uint32_t* height);
    bool guiSetParent (const clap_window* window);
    bool guiShow (bool visible);

    // Editor changes to the mix reach the host as events from process() or flush(): the knob's
    // gestures and its newest value, gathered here by the message thread.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    clap_plugin plugin {};
    const clap_host* host;
    const clap_host_params* hostParams = nullptr;

    struct Framework; // the framework's initialiser and message thread, shared by every instance
    std::unique_ptr<Framework> framework;
    std::unique_ptr<KronvaldAudioProcessor> processor;
    juce::RangedAudioParameter* mix = nullptr;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    double editorScale = 1.0;

    int channels = 2; // the port configuration's, changed only while deactivated
    bool active = false;
    std::atomic<bool> bypassed { false };
    juce::AudioBuffer<float> span; // refers to the host's buffers, never owns memory
    juce::MidiBuffer noMidi;

    // The mix as the host last set it; the processor echoes every change to its listeners, and an
    // echo of the host's own value is not the editor's.
    std::atomic<float> hostMix { -1.0f };
    static constexpr unsigned gestureBegan = 1, valueChanged = 2, gestureEnded = 4;
    std::atomic<unsigned> editorFlags { 0 };
    std::atomic<float> editorMix { 0.0f };
};
} // namespace kronvald::clap
