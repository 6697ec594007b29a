// SPDX-License-Identifier: AGPL-3.0-or-later
// The built KRONVALD.clap under our own CLAP host (ClapHost.h, no framework): what a host reads of
// it, what it hears (the same bits as the processor run directly by kronvald-render, which the
// VST3 and LV2 are held to), its saved state, the editor through the GUI extension, hostile input,
// and every process() after warm-up watched for what a real-time thread must not do.
#include "ClapHost.h"
#include "Wav.h"
#include "X11Support.h"
#include "support/AudioThread.h"
#include "support/Process.h"
#include "support/RealtimeWatch.h"
#include "support/SwitchSmoothness.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
using kronvald::claphost::Library;
using kronvald::claphost::ParamChange;
using kronvald::claphost::Plugin;
using kronvald::rt::Counts;
using kronvald::rt::Tally;
using kronvald::rt::Watch;

// The ids the plug-in gives its two parameters, as the tests below check with get_info.
constexpr clap_id mixId = 0, bypassId = 1;
constexpr double sampleRate = 48000.0; // the demo loop's
constexpr std::uint32_t maxBlock = 4096;

// The library is opened once, by the first caller, and stays open until the program exits. A
// failure is reported on every call, so each test that needs the library fails with the reason.
std::shared_ptr<Library> library()
{
    // Static, because the failure message must still be readable by the callers that come after
    // the first one.
    static std::string error;
    static const auto lib = Library::open (KRONVALD_CLAP_FILE, error);
    EXPECT_NE (lib, nullptr) << error;
    return lib;
}

// Each call makes a fresh, initialised instance on the shared library, and returns nullptr when
// the library or the instance could not be made.
std::unique_ptr<Plugin> create()
{
    auto lib = library();
    if (lib == nullptr)
        return nullptr;
    std::string error;
    auto plugin = Plugin::create (lib, error);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}

/** Chooses the port configuration whose id is the channel count (the plug-in's two). */
bool selectChannels (Plugin& plugin, std::uint32_t channels)
{
    // Returns false when the plug-in has no port-config extension, as well as when it refuses the
    // id.
    const auto* configs = plugin.extension<clap_plugin_audio_ports_config> (CLAP_EXT_AUDIO_PORTS_CONFIG);
    return configs != nullptr && configs->select (plugin.raw(), channels);
}

TEST (Clap, DescribesItselfAsTheOtherFormatsDo)
{
    auto lib = library();
    ASSERT_NE (lib, nullptr);
    const auto* factory = lib->factory();
    ASSERT_EQ (factory->get_plugin_count (factory), 1u);
    const auto& d = *factory->get_plugin_descriptor (factory, 0);
    EXPECT_TRUE (clap_version_is_compatible (d.clap_version));
    EXPECT_STREQ (d.id, "audio.kronvald.kronvald");
    EXPECT_STREQ (d.name, "KRONVALD");
    EXPECT_STREQ (d.vendor, "Kronvald");
    EXPECT_STREQ (d.version, KRONVALD_VERSION);
    std::set<std::string> features;
    for (auto* f = d.features; f != nullptr && *f != nullptr; ++f)
        features.insert (*f);
    EXPECT_EQ (features, (std::set<std::string> { "audio-effect", "compressor", "stereo", "mono" }));
    // The factory must refuse to make an instance without a host.
    EXPECT_EQ (factory->create_plugin (factory, nullptr, d.id), nullptr);

    auto plugin = create();
    ASSERT_NE (plugin, nullptr);
    const auto* ports = plugin->extension<clap_plugin_audio_ports> (CLAP_EXT_AUDIO_PORTS);
    ASSERT_NE (ports, nullptr);
    for (const bool input : { true, false })
    {
        ASSERT_EQ (ports->count (plugin->raw(), input), 1u);
        clap_audio_port_info info {};
        ASSERT_TRUE (ports->get (plugin->raw(), 0, input, &info));
        EXPECT_EQ (info.channel_count, 2u);
        EXPECT_STREQ (info.port_type, CLAP_PORT_STEREO);
    }
    // Selecting configuration 1 must change the output port reported by the audio-ports extension
    // to a single channel.
    ASSERT_TRUE (selectChannels (*plugin, 1));
    clap_audio_port_info info {};
    ASSERT_TRUE (ports->get (plugin->raw(), 0, false, &info));
    EXPECT_EQ (info.channel_count, 1u);
    EXPECT_FALSE (selectChannels (*plugin, 6));
    ASSERT_TRUE (plugin->activate (sampleRate, 512));
    // Plugin::activate succeeded just before, so the plug-in is active, and a layout change must
    // be refused now.
    EXPECT_FALSE (selectChannels (*plugin, 2)) << "a layout changed while active";
}

TEST (Clap, ShowsTheMixWithItsRangeDefaultUnitAndText)
{
    auto plugin = create();
    ASSERT_NE (plugin, nullptr);
    const auto* params = plugin->extension<clap_plugin_params> (CLAP_EXT_PARAMS);
    ASSERT_NE (params, nullptr);
    ASSERT_EQ (params->count (plugin->raw()), 2u);

    clap_param_info mix {}, bypass {};
    ASSERT_TRUE (params->get_info (plugin->raw(), 0, &mix));
    EXPECT_EQ (mix.id, mixId);
    EXPECT_STREQ (mix.name, "Dry/Wet");
    EXPECT_EQ (mix.min_value, 0.0);
    EXPECT_EQ (mix.max_value, 100.0);
    EXPECT_EQ (mix.default_value, 0.0);
    EXPECT_NE (mix.flags & CLAP_PARAM_IS_AUTOMATABLE, 0u);
    EXPECT_EQ (plugin->parameter (mixId), 0.0);
    ASSERT_TRUE (params->get_info (plugin->raw(), 1, &bypass));
    EXPECT_EQ (bypass.id, bypassId);
    EXPECT_NE (bypass.flags & CLAP_PARAM_IS_BYPASS, 0u);
    // Index 2 lies past the two parameters, so get_info must fail.
    EXPECT_FALSE (params->get_info (plugin->raw(), 2, &mix));

    // The texts the VST3 shows, the unit with them.
    const std::pair<double, const char*> texts[] = { { 0.0, "0.0 %" }, { 50.0, "50.0 %" }, { 33.4, "33.4 %" }, { 100.0, "100.0 %" } };
    for (const auto& [value, text] : texts)
        EXPECT_EQ (plugin->text (mixId, value), text);
    // A value that is not a number must make value_to_text return false; text() then reports it as
    // "(refused)".
    EXPECT_EQ (plugin->text (mixId, std::numeric_limits<double>::quiet_NaN()), "(refused)");
    // Three bytes leave room for two characters and the terminator, so "100.0 %" must come back
    // cut to "10" and still be reported as success.
    char tiny[3] = {};
    EXPECT_TRUE (params->value_to_text (plugin->raw(), mixId, 100.0, tiny, sizeof (tiny)));
    EXPECT_STREQ (tiny, "10");

    // Parsing accepts the unit, a comma as decimal point and values out of range: 250 is clamped
    // to 100 and -3 to 0.
    for (const auto& [text, expected] : { std::pair { "30.2 %", 30.2 }, { "30,2", 30.2 }, { "250", 100.0 }, { "-3", 0.0 } })
    {
        double value = -1.0;
        ASSERT_TRUE (params->text_to_value (plugin->raw(), mixId, text, &value)) << text;
        EXPECT_NEAR (value, expected, 1.0e-4) << text;
    }

    // A value set by the host is read back on the parameter's grid.
    ASSERT_TRUE (plugin->queue ({ mixId, 33.43 }));
    // flush() applies the queued change to an instance that is not active, with no audio at all.
    plugin->flush();
    EXPECT_NEAR (plugin->parameter (mixId), 33.4, 1.0e-4);
}

//==============================================================================
/** The demo loop in stereo and mono, and kronvald-render's output for them. */
struct Material
{
    // One instance serves all tests. It is built on first use, which renders the demo loop once,
    // and it removes its directory when the program exits.
    static Material& get()
    {
        static Material material;
        return material;
    }

    // Copies the stereo loop and keeps its first channels; for one channel that is the left one.
    kronvald::wav::Audio input (std::uint32_t channels) const
    {
        auto audio = stereo;
        audio.channels.resize (channels);
        return audio;
    }

    // Renders the reference with the same mix and block size the plug-in gets. The file name holds
    // the channel count and block size, e.g. ref-2-512.wav, but not the mix.
    kronvald::wav::Audio reference (std::uint32_t channels, double mix, std::uint32_t block)
    {
        const auto out = dir + "/ref-" + std::to_string (channels) + "-" + std::to_string (block) + ".wav";
        kronvald::testing::Launch render;
        render.args = { KRONVALD_RENDER_EXE, file (channels), out, "--mix", std::to_string (mix), "--block", std::to_string (block) };
        const auto rendered = kronvald::testing::run (render);
        kronvald::wav::Audio audio;
        // The wav helpers return an error text, empty on success, so a non-empty result means
        // failure.
        if (rendered.code != 0 || ! kronvald::wav::read (out, audio).empty())
            ADD_FAILURE() << "kronvald-render failed: " << rendered.output;
        return audio;
    }

    std::string error;

private:
    // mkdtemp replaces the X's of pattern in place; dir copies the result before pattern goes out
    // of scope. error stays empty only when the loop was rendered and the mono copy written.
    Material()
    {
        char pattern[] = "/tmp/kronvald-clap-XXXXXX";
        dir = mkdtemp (pattern);
        kronvald::testing::Launch loop;
        loop.args = { KRONVALD_DEMO_LOOP_EXE, file (2) };
        if (kronvald::testing::run (loop).code != 0 || ! kronvald::wav::read (file (2), stereo).empty())
            error = "no demo loop";
        else
            error = kronvald::wav::write (file (1), input (1));
    }

    ~Material() { std::filesystem::remove_all (dir); }

    std::string file (std::uint32_t channels) const { return dir + (channels == 1 ? "/mono.wav" : "/stereo.wav"); }

    std::string dir;
    kronvald::wav::Audio stereo;
};

/** Plays @p input through the plug-in in blocks of @p block frames, in place or not. */
kronvald::wav::Audio play (Plugin& plugin, const kronvald::wav::Audio& input, std::uint32_t block, bool inPlace)
{
    // output starts as a copy of input, so it has the right length, and in place it already holds
    // each block's samples where the plug-in reads them.
    const auto channels = static_cast<std::uint32_t> (input.channels.size());
    kronvald::wav::Audio output = input;
    std::vector<std::vector<float>> in (channels, std::vector<float> (block));
    std::vector<float*> inputs, outputs;
    for (std::uint32_t c = 0; c < channels; ++c)
    {
        inputs.push_back (in[c].data());
        outputs.push_back (output.channels[c].data());
    }
    // The last block takes what is left: 1000 frames in blocks of 512 are played as 512 and then
    // 488.
    for (std::size_t pos = 0; pos < input.frames(); pos += block)
    {
        const auto n = static_cast<std::uint32_t> (std::min<std::size_t> (block, input.frames() - pos));
        for (std::uint32_t c = 0; c < channels; ++c)
        {
            outputs[c] = output.channels[c].data() + pos;
            // The out-of-place input goes through scratch buffers of block size, so the plug-in
            // never reads from the output arrays.
            std::copy_n (input.channels[c].data() + pos, n, in[c].data());
        }
        // Processing stops at the first status other than CLAP_PROCESS_CONTINUE, and the output
        // keeps the input's samples from there on.
        if (plugin.process (inPlace ? outputs.data() : inputs.data(), outputs.data(), channels, n) != CLAP_PROCESS_CONTINUE)
        {
            ADD_FAILURE() << "process() failed at " << pos;
            break;
        }
    }
    return output;
}

TEST (Clap, SoundsLikeTheProcessorToTheBitAtEveryBlockSize)
{
    auto& material = Material::get();
    ASSERT_EQ (material.error, "");
    for (const std::uint32_t channels : { 2u, 1u })
        for (const std::uint32_t block : { 1u, 100u, 512u, 4096u })
        {
            SCOPED_TRACE (std::to_string (channels) + " channels, blocks of " + std::to_string (block));
            const auto reference = material.reference (channels, 70.0, block);
            auto plugin = create();
            ASSERT_NE (plugin, nullptr);
            ASSERT_TRUE (selectChannels (*plugin, channels));
            // Set before activation, like the renderer's: the engine starts at the value.
            ASSERT_TRUE (plugin->queue ({ mixId, 70.0 }));
            plugin->flush();
            ASSERT_TRUE (plugin->activate (sampleRate, block));
            // Even block sizes (100, 512, 4096) run in place and the 1-frame block runs out of
            // place, so both paths are compared with the reference.
            const auto output = play (*plugin, material.input (channels), block, block % 2 == 0);
            ASSERT_EQ (output.channels.size(), reference.channels.size());
            for (std::size_t c = 0; c < channels; ++c)
                EXPECT_TRUE (output.channels[c] == reference.channels[c]) << "channel " << c;
        }
}

TEST (Clap, AutomationTakesEffectAtItsSample)
{
    // One block with a change at frame 300 sounds as two blocks split there.
    auto& material = Material::get();
    ASSERT_EQ (material.error, "");
    auto input = material.input (2);
    input.channels[0].resize (1024);
    input.channels[1].resize (1024);

    // Two separate instances, so neither one's state carries into the other's run.
    auto whole = create(), split = create();
    ASSERT_TRUE (whole && split);
    ASSERT_TRUE (whole->activate (sampleRate, 1024));
    ASSERT_TRUE (split->activate (sampleRate, 1024));
    ASSERT_TRUE (whole->queue ({ mixId, 100.0, 300 }));
    const auto a = play (*whole, input, 1024, true);
    auto first = input, second = input;
    for (auto& channel : first.channels)
        channel.resize (300);
    for (auto& channel : second.channels)
        channel.erase (channel.begin(), channel.begin() + 300);
    // The split instance plays the first 300 frames, and then gets the change at frame 0 of the
    // remaining 724.
    const auto b1 = play (*split, first, 300, true);
    ASSERT_TRUE (split->queue ({ mixId, 100.0, 0 }));
    const auto b2 = play (*split, second, 724, true);
    for (std::size_t c = 0; c < 2; ++c)
    {
        auto b = b1.channels[c];
        b.insert (b.end(), b2.channels[c].begin(), b2.channels[c].end());
        EXPECT_TRUE (a.channels[c] == b) << "channel " << c;
        // The mix starts at its default of 0, so a last sample equal to the input would mean the
        // change to 100 never took effect.
        EXPECT_NE (a.channels[c][1023], input.channels[c][1023]) << "the change was lost";
    }
}

//==============================================================================
TEST (Clap, StateRoundTripsAndDamagedBlocksAreRefused)
{
    auto source = create();
    ASSERT_NE (source, nullptr);
    ASSERT_TRUE (source->queue ({ mixId, 37.4 }));
    source->flush();
    std::vector<std::uint8_t> block;
    ASSERT_TRUE (source->save (block));
    // Checked to be over eight bytes, since the flipped case below leaves the first eight bytes
    // untouched.
    ASSERT_GT (block.size(), 8u);

    auto target = create();
    ASSERT_NE (target, nullptr);
    // Handed over a byte at a time, as a host's stream may.
    const int rescans = target->rescans.load();
    ASSERT_TRUE (target->load (block, 1));
    EXPECT_NEAR (target->parameter (mixId), 37.4, 1.0e-4);
    // A successful load must call the host's rescan, which increments the counter read before it.
    EXPECT_GT (target->rescans.load(), rescans) << "the host was not told to read the values back";
    std::vector<std::uint8_t> again;
    ASSERT_TRUE (target->save (again));
    // Saving the restored state must give exactly the bytes that were loaded.
    EXPECT_EQ (again, block);

    struct Damage
    {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::size_t failAfter = SIZE_MAX;
        std::int64_t overclaim = 0;
    };
    auto truncated = block;
    truncated.resize (block.size() / 2);
    auto flipped = block;
    // Every seventh byte from index 8 onward is XORed, so the bytes before index 8 keep their
    // values.
    for (std::size_t i = 8; i < flipped.size(); i += 7)
        flipped[i] ^= 0x5a;
    std::vector<std::uint8_t> noise (4000);
    // Fixed pseudo-random bytes, computed the same way on every run so that failures repeat.
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<std::uint8_t> ((i * 2654435761u) >> 13);
    const Damage damages[] = {
        { "empty", {} },
        { "truncated", truncated },
        { "bytes flipped", flipped },
        { "noise", noise },
        { "larger than any state", std::vector<std::uint8_t> (3u << 20, 'a') },
        { "a stream that fails", block, block.size() / 2 },
        { "a stream that claims more than it was asked for", block, SIZE_MAX, 5000 },
    };
    for (const auto& damage : damages)
    {
        SCOPED_TRACE (damage.what);
        // The mix is reset to 12 before each case, so any change a refused load makes shows up as
        // a different value.
        ASSERT_TRUE (target->queue ({ mixId, 12.0 }));
        target->flush();
        EXPECT_FALSE (target->load (damage.bytes, 1 << 16, damage.failAfter, damage.overclaim));
        EXPECT_NEAR (target->parameter (mixId), 12.0, 1.0e-4) << "a refused block changed the mix";
    }
    // Still working: the good block restores.
    EXPECT_TRUE (target->load (block));
    EXPECT_NEAR (target->parameter (mixId), 37.4, 1.0e-4);
}

TEST (Clap, RefusesRatesBlocksAndLayoutsItCannotRun)
{
    auto plugin = create();
    ASSERT_NE (plugin, nullptr);
    for (const double rate : { -48000.0, 0.0, 0.5, 1.0e9, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() })
        EXPECT_FALSE (plugin->activate (rate, 512)) << rate;
    EXPECT_FALSE (plugin->activate (sampleRate, 0));
    EXPECT_FALSE (plugin->activate (sampleRate, UINT32_MAX));
    ASSERT_TRUE (plugin->activate (8000.0, 512));
    // A second activate is accepted because Plugin::activate deactivates the instance first.
    ASSERT_TRUE (plugin->activate (sampleRate, 512));

    std::vector<float> a (512, 0.25f), b (512, 0.25f);
    float* io[2] = { a.data(), b.data() };
    // One channel of buffers is handed to the stereo ports chosen at activation.
    EXPECT_EQ (plugin->process (io, io, 1, 512), CLAP_PROCESS_ERROR) << "mono buffers for stereo ports";
    float* missing[2] = { a.data(), nullptr };
    EXPECT_EQ (plugin->process (missing, missing, 2, 512), CLAP_PROCESS_ERROR);
    // A block of zero frames is valid and must not fail.
    EXPECT_EQ (plugin->process (io, io, 2, 0), CLAP_PROCESS_CONTINUE);
    // Events for parameters it does not have, at frames past the block, with values that are no
    // numbers: ignored, or taken at the end.
    ASSERT_TRUE (plugin->queue ({ 77, 5.0 }));
    ASSERT_TRUE (plugin->queue ({ mixId, std::numeric_limits<double>::quiet_NaN(), 10 }));
    ASSERT_TRUE (plugin->queue ({ mixId, 1.0e30, 9999 }));
    EXPECT_EQ (plugin->process (io, io, 2, 512), CLAP_PROCESS_CONTINUE);
    // 1e30 at frame 9999 lies past the 512-frame block and is out of range; it is still applied at
    // the end and clamped to the maximum of 100.
    EXPECT_EQ (plugin->parameter (mixId), 100.0);
    for (const float x : a)
        ASSERT_TRUE (std::isfinite (x));
}

// Both instances get the same 20000 frames in one call; one announced 20000 as its longest block
// and the other announced 64, and their outputs must be equal.
TEST (Clap, AHostThatLiesAboutItsLongestBlockStillGetsEverySample)
{
    // Activated for 64 frames, handed 20000 at once: processed as an honest host's would be.
    std::vector<float> in (20000);
    for (std::size_t n = 0; n < in.size(); ++n)
        in[n] = 0.9f * std::sin (0.02f * static_cast<float> (n));
    std::vector<std::vector<float>> outputs;
    for (const std::uint32_t announced : { 20000u, 64u })
    {
        auto plugin = create();
        ASSERT_NE (plugin, nullptr);
        ASSERT_TRUE (plugin->queue ({ mixId, 70.0 }));
        plugin->flush();
        ASSERT_TRUE (plugin->activate (sampleRate, announced));
        auto left = in, right = in;
        float* io[2] = { left.data(), right.data() };
        ASSERT_EQ (plugin->process (io, io, 2, 20000), CLAP_PROCESS_CONTINUE);
        outputs.push_back (left);
    }
    EXPECT_TRUE (outputs[0] == outputs[1]);
    // With the mix at 70 the output must differ from the dry input, so the equality above cannot
    // come from two untouched buffers.
    EXPECT_NE (outputs[0], in);
}

//==============================================================================
/** A window of the host's, on its own connection, for the plug-in's view to live in. */
struct HostWindow
{
    // XOpenDisplay(nullptr) uses the DISPLAY environment variable and leaves display null when no
    // server answers; the window is 1200 pixels square, room for the 810 by 980 view at scale 2.
    HostWindow()
    {
        display = XOpenDisplay (nullptr);
        if (display != nullptr)
        {
            window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1200, 1200, 0, 0, 0);
            XMapWindow (display, window);
            // XSync waits until the server has handled the map, so the window exists on the server
            // before the plug-in parents its view into it.
            XSync (display, False);
        }
    }
    ~HostWindow()
    {
        if (display != nullptr)
        {
            XDestroyWindow (display, window);
            XCloseDisplay (display);
        }
    }
    Display* display = nullptr;
    Window window = 0;
};

/** Waits for a view of another client, at @p size, inside @p window. */
bool viewShows (unsigned long window, std::pair<int, int> size)
{
    // The helper polls with 50 ms sleeps, and the view counts as shown when one of the reported
    // sizes matches exactly.
    const auto sizes = waitForForeignWindowSize (window, size, [] { std::this_thread::sleep_for (std::chrono::milliseconds (50)); });
    return std::find (sizes.begin(), sizes.end(), size) != sizes.end();
}

/** Opens the plug-in's editor in @p parent, as a host's editor button does. */
bool showEditor (const Plugin& plugin, unsigned long parent)
{
    const auto* gui = plugin.extension<clap_plugin_gui> (CLAP_EXT_GUI);
    clap_window window { CLAP_WINDOW_API_X11, {} };
    window.x11 = parent;
    // Uses the embedded X11 view (floating false). The && chain stops at the first refusal, so
    // set_parent and show run only after create has succeeded.
    return gui != nullptr && gui->create (plugin.raw(), CLAP_WINDOW_API_X11, false) && gui->set_parent (plugin.raw(), &window)
           && gui->show (plugin.raw());
}

TEST (Clap, TheEditorOpensInTheHostsWindowAtItsScale)
{
    HostWindow host;
    ASSERT_NE (host.display, nullptr) << "no X display (run under xvfb-run)";
    auto plugin = create();
    ASSERT_NE (plugin, nullptr);
    const auto* gui = plugin->extension<clap_plugin_gui> (CLAP_EXT_GUI);
    ASSERT_NE (gui, nullptr);
    EXPECT_TRUE (gui->is_api_supported (plugin->raw(), CLAP_WINDOW_API_X11, false));
    // Floating X11 windows and Wayland must be refused; only the embedded X11 view is offered.
    EXPECT_FALSE (gui->is_api_supported (plugin->raw(), CLAP_WINDOW_API_X11, true));
    EXPECT_FALSE (gui->is_api_supported (plugin->raw(), CLAP_WINDOW_API_WAYLAND, false));

    // At scale 2 the view must measure exactly twice the 405 by 490 of scale 1.
    for (const auto& [scale, size] : { std::pair { 1.0, std::pair { 405, 490 } }, { 2.0, { 810, 980 } } })
    {
        SCOPED_TRACE (scale);
        ASSERT_TRUE (gui->create (plugin->raw(), CLAP_WINDOW_API_X11, false));
        ASSERT_TRUE (gui->set_scale (plugin->raw(), scale));
        std::uint32_t width = 0, height = 0;
        ASSERT_TRUE (gui->get_size (plugin->raw(), &width, &height));
        EXPECT_EQ (std::pair (static_cast<int> (width), static_cast<int> (height)), size);
        clap_window window { CLAP_WINDOW_API_X11, {} };
        window.x11 = host.window;
        ASSERT_TRUE (gui->set_parent (plugin->raw(), &window));
        ASSERT_TRUE (gui->show (plugin->raw()));
        EXPECT_TRUE (viewShows (host.window, size));
        EXPECT_TRUE (gui->hide (plugin->raw()));
        gui->destroy (plugin->raw());
        // After destroy, the host window must have no child window left from the view.
        EXPECT_TRUE (foreignWindowSizes (host.window).empty()) << "the view outlived destroy()";
    }
}

TEST (Clap, TheKnobTurnedInTheEditorReachesTheHost)
{
    // A wheel notch on the knob is one gesture: the host is asked to flush, and the flush brings
    // the gesture's start, the new value and its end, for the host to record.
    HostWindow host;
    ASSERT_NE (host.display, nullptr) << "no X display (run under xvfb-run)";
    auto plugin = create();
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (showEditor (*plugin, host.window));
    ASSERT_TRUE (viewShows (host.window, { 405, 490 }));
    const auto view = foreignWindowOfSize (host.window, { 405, 490 });
    ASSERT_NE (view, 0UL);

    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    ASSERT_TRUE (sendWheelNotch (view, 202, 269, true, 1000));
    // Waits up to 100 rounds of 20 ms, 2 s in all, for a second flush request, but a single
    // request is enough to pass.
    for (int wait = 0; wait < 100 && plugin->flushRequests.load() < 2; ++wait)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    EXPECT_GE (plugin->flushRequests.load(), 1);
    // The flush delivers the plug-in's output events, which the out-event callback records into
    // the sent log.
    plugin->flush();
    const auto sent = plugin->takeSent();
    // The editor is destroyed before the checks, so no ASSERT can leave it open when the test
    // returns.
    plugin->extension<clap_plugin_gui> (CLAP_EXT_GUI)->destroy (plugin->raw());

    const double now = plugin->parameter (mixId);
    EXPECT_GT (now, 0.0) << "the notch did not move the knob";
    std::vector<std::uint16_t> types;
    for (const auto& event : sent)
    {
        types.push_back (event.type);
        EXPECT_EQ (event.id, mixId);
        if (event.type == CLAP_EVENT_PARAM_VALUE)
        {
            EXPECT_EQ (event.value, now);
        }
    }
    EXPECT_EQ (types, (std::vector<std::uint16_t> { CLAP_EVENT_PARAM_GESTURE_BEGIN, CLAP_EVENT_PARAM_VALUE, CLAP_EVENT_PARAM_GESTURE_END }));

    // The host's own changes are not sent back to it.
    ASSERT_TRUE (plugin->queue ({ mixId, 55.0 }));
    plugin->flush();
    // The host's change goes in through the input events; the out list must stay empty.
    EXPECT_TRUE (plugin->takeSent().empty());
}

TEST (Clap, BypassSwitchesAsSmoothlyAsTheKnob)
{
    auto plugin = create();
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->queue ({ mixId, 70.0 }));
    plugin->flush();
    ASSERT_TRUE (plugin->activate (sampleRate, 256));

    // A 1 kHz sine at 0.9; bypass on from block 20 to block 40, as the host's bypass parameter.
    constexpr std::uint32_t block = 256;
    constexpr int on = 20, off = 40, blocks = 60;
    // 2π·1000/48000 is about 0.1309 radians per sample.
    const float omega = 2.0f * 3.14159265f * 1000.0f / static_cast<float> (sampleRate);
    std::vector<float> buffers[2] = { std::vector<float> (block), std::vector<float> (block) };
    float* io[2] = { buffers[0].data(), buffers[1].data() };
    std::vector<float> in, out;
    bool settledDry = true;
    for (int i = 0; i < blocks; ++i)
    {
        // Bypass is on for blocks 20 to 39, 20 blocks of 256 frames, and is queued again in every
        // block.
        const bool bypassed = i >= on && i < off;
        ASSERT_TRUE (plugin->queue ({ bypassId, bypassed ? 1.0 : 0.0 }));
        for (auto& channel : buffers)
            for (std::uint32_t n = 0; n < block; ++n)
                channel[n] = 0.9f * std::sin (omega * static_cast<float> (static_cast<std::uint32_t> (i) * block + n));
        // The dry copy is taken before the in-place process overwrites the buffer.
        const auto dry = buffers[0];
        in.insert (in.end(), dry.begin(), dry.end());
        ASSERT_EQ (plugin->process (io, io, 2, block), CLAP_PROCESS_CONTINUE);
        EXPECT_EQ (plugin->parameter (bypassId), bypassed ? 1.0 : 0.0);
        out.insert (out.end(), buffers[0].begin(), buffers[0].end());
        // 30 ms is 1440 samples, under six blocks.
        if (bypassed && i >= on + 6)
            settledDry = settledDry && buffers[0] == dry && buffers[1] == dry;
    }
    using kronvald::testing::largestUnexplainedStep;
    // Turns a block index into a sample index: at(20) is 5120.
    const auto at = [] (int i) { return static_cast<std::size_t> (i) * block; };
    // The allowed step comes from blocks 5 to 19, where nothing switches, so the limit follows
    // from the plug-in's own sound.
    const float allowed = kronvald::testing::switchStepAllowed (largestUnexplainedStep (out, in, at (5), at (on)));
    // The window starts one sample before the switch, so the step into the first switched sample
    // is measured too.
    EXPECT_LE (largestUnexplainedStep (out, in, at (on) - 1, at (off)), allowed) << "switching bypass on";
    EXPECT_LE (largestUnexplainedStep (out, in, at (off) - 1, at (blocks)), allowed) << "switching bypass off";
    EXPECT_TRUE (settledDry);
    // Over the last six blocks the sound must differ from dry by more than 0.01, showing the
    // effect is back after bypass.
    EXPECT_GT (kronvald::testing::largestDifference (out, in, at (blocks - 6), at (blocks)), 0.01f) << "the sound did not come back";
}

//==============================================================================
struct Pattern
{
    const char* name;
    // Block length as a function of the block index; a length of 0 is allowed and used.
    std::function<std::uint32_t (int)> frames; // block i's length
    // The patterns list these four flags in this order and then amplitude, as positional
    // initialisers.
    bool automation = false, bypassToggles = false, stateThread = false, editorOpen = false;
    float amplitude = 0.5f;
};

// Lets gtest print a parameter by its name in failure messages.
std::ostream& operator<< (std::ostream& s, const Pattern& p) { return s << p.name; }

class ClapRealtime : public testing::TestWithParam<Pattern>
{
};

TEST_P (ClapRealtime, ProcessDoesNothingAnAudioThreadMustNot)
{
    const auto& pattern = GetParam();
    auto plugin = create();
    ASSERT_NE (plugin, nullptr);
    // 1024 is the longest block any pattern asks for: Varying goes up to 1024 and SplitThenWhole
    // uses 1024.
    ASSERT_TRUE (plugin->activate (sampleRate, 1024));

    std::unique_ptr<HostWindow> host;
    const auto* gui = plugin->extension<clap_plugin_gui> (CLAP_EXT_GUI);
    if (pattern.editorOpen)
    {
        host = std::make_unique<HostWindow>();
        ASSERT_NE (host->display, nullptr);
        ASSERT_TRUE (showEditor (*plugin, host->window));
    }

    // The state saved and restored meanwhile, as a host's main thread may while it plays.
    std::atomic<bool> done { false };
    std::atomic<int> restores { 0 };
    std::thread state;
    if (pattern.stateThread)
        state = std::thread ([&] {
            std::vector<std::uint8_t> block;
            while (! done.load())
                if (plugin->save (block) && plugin->load (block))
                    ++restores;
        });

    std::vector<std::vector<float>> buffers (2, std::vector<float> (1024));
    float* io[2] = { buffers[0].data(), buffers[1].data() };
    // Another thread's work meets the audio thread's only now and then: those patterns run as
    // many blocks as the VST3's do, so that a wait, if there is one, is met.
    const int blocks = pattern.stateThread || pattern.editorOpen ? 100000 : 3000;
    constexpr int warmUp = 16;
    Tally tally;
    auto& audio = kronvald::rt::AudioThread::get();
    audio.run ([&] {
        std::uint64_t frame = 0;
        for (int i = 0; i < blocks; ++i)
        {
            const auto frames = pattern.frames (i);
            for (std::size_t c = 0; c < 2; ++c)
                for (std::uint32_t n = 0; n < frames; ++n)
                    buffers[c][n] = pattern.amplitude * std::sin (0.02f * static_cast<float> (frame + n) + static_cast<float> (c));
            frame += frames;
            if (pattern.automation)
            {
                // Values run from 0 to 100 in steps of 0.2: block 20 gives 740 % 501 = 239, which
                // is 47.8. The second change lands mid-block, and at most three events per block
                // fit the 64 slots easily.
                plugin->queue ({ mixId, static_cast<double> ((i * 37) % 501) * 0.2, 0 });
                plugin->queue ({ mixId, static_cast<double> ((i * 53) % 501) * 0.2, frames / 2 });
            }
            if (pattern.bypassToggles)
                plugin->queue ({ bypassId, (i / 8) % 2 == 0 ? 0.0 : 1.0 });
            Counts counts;
            {
                // The watch is scoped to the process() call alone, so filling buffers and queuing
                // events stay outside it.
                const Watch watch;
                plugin->process (io, io, 2, frames);
                counts = watch.counts();
            }
            // The first 16 blocks are warm-up and not tallied.
            if (i >= warmUp)
                tally.add (i, counts);
        }
    });
    // Set after the audio loop, ending the state thread's loop before it is joined.
    done = true;
    if (state.joinable())
        state.join();
    // The editor is destroyed while the HostWindow still exists; host was declared after plugin,
    // so it is destroyed before plugin.
    if (pattern.editorOpen)
        gui->destroy (plugin->raw());

    // tally.first holds the index of the first block in which the watch counted anything.
    EXPECT_FALSE (tally.total.any()) << tally.total.describe() << ", first at block " << tally.first;
    if (pattern.stateThread)
    {
        EXPECT_GT (restores.load(), 0);
    }
    if (! audio.systemCallsCounted)
        std::printf ("[          ] system calls not counted on this platform\n");
}

// Block lengths: SplitThenWhole cycles 300, 724, 1024; EmptyThenShort alternates 0 and 256;
// Varying gives (i·7919) mod 1025, e.g. 744 for block 1; OverFullScale feeds a sine at amplitude
// 2.
const Pattern patterns[] = {
    { "SplitThenWhole", [] (int i) { return i % 3 == 2 ? 1024u : i % 3 == 0 ? 300u : 724u; } },
    { "EmptyThenShort", [] (int i) { return i % 2 == 0 ? 0u : 256u; } },
    { "Varying", [] (int i) { return static_cast<std::uint32_t> (i * 7919) % 1025u; } },
    { "AutomationEveryBlock", [] (int i) { return 64u + static_cast<std::uint32_t> (i % 5) * 100u; }, true },
    { "BypassToggles", [] (int) { return 256u; }, true, true },
    { "StateRestoredMeanwhile", [] (int i) { return 128u + static_cast<std::uint32_t> (i % 3) * 300u; }, true, false, true },
    { "EditorOpen", [] (int i) { return 64u + static_cast<std::uint32_t> (i % 5) * 100u; }, true, false, false, true },
    { "OverFullScale", [] (int i) { return 64u + static_cast<std::uint32_t> (i % 5) * 100u; }, true, false, false, false, 2.0f },
};
// Each instance is named after its pattern, e.g.
// Clap/ClapRealtime.ProcessDoesNothingAnAudioThreadMustNot/Varying.
INSTANTIATE_TEST_SUITE_P (Clap, ClapRealtime, testing::ValuesIn (patterns), [] (const auto& test) { return std::string (test.param.name); });
} // namespace

int main (int argc, char** argv)
{
    // Called first so it removes gtest's own flags from argv before anything else runs.
    testing::InitGoogleTest (&argc, argv);
    installXlibHandlers();
    // The server resets when its last client leaves, and refuses connections meanwhile: the
    // plug-in's and a test's windows come and go, so one connection stays open throughout.
    holdWindowManagerAtoms();
    return RUN_ALL_TESTS();
}
