// SPDX-License-Identifier: AGPL-3.0-or-later
// The Standalone's audio path through JACK: a real JACK server (jackd with its dummy backend, so no
// sound card is needed), opened through JUCE's AudioDeviceManager and AudioProcessorPlayer as the
// Standalone opens its devices, with the plug-in's processor in between. A second JACK client of
// our own plays a tone into the processor's inputs and records its outputs, so the sound must
// really travel the graph and the processor.
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include "JackServer.h"
#include "plugin/ParameterIds.h"
#include "plugin/PluginProcessor.h"

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr float toneFrequency = 1000.0f;
// Far below the compressor's knee (-33 dB at its lower edge), so the wet path is the make-up gain
// alone: at mix 100 the output is exactly ten times the input.
constexpr float tonePeak = 0.01f;

/** Plays the tone on two output ports and records what comes back on two input ports. */
class ToneClient
{
public:
    ToneClient()
    {
        jack_status_t status {};
        client = jack_client_open ("kronvald-tone", JackNoStartServer, &status);
        if (client == nullptr)
            return;
        for (int c = 0; c < 2; ++c)
        {
            const auto n = std::to_string (c + 1);
            outs[c] = jack_port_register (client, ("out_" + n).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
            ins[c] = jack_port_register (client, ("in_" + n).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
            recorded[c].resize ((size_t) sampleRate * 4);
        }
        jack_set_process_callback (client, &ToneClient::process, this);
        jack_activate (client);
    }

    ~ToneClient()
    {
        if (client != nullptr)
            jack_client_close (client);
    }

    bool connectTo (const std::string& other) const
    {
        bool ok = true;
        for (int c = 0; c < 2; ++c)
        {
            const auto n = std::to_string (c + 1);
            ok = ok && jack_connect (client, jack_port_name (outs[c]), (other + ":in_" + n).c_str()) == 0;
            ok = ok && jack_connect (client, (other + ":out_" + n).c_str(), jack_port_name (ins[c])) == 0;
        }
        return ok;
    }

    jack_client_t* client = nullptr;
    jack_port_t* outs[2] {};
    jack_port_t* ins[2] {};
    std::vector<float> recorded[2];
    std::atomic<size_t> frames { 0 };

private:
    static int process (jack_nframes_t n, void* self)
    {
        auto& me = *static_cast<ToneClient*> (self);
        const auto start = me.frames.load();
        const auto room = me.recorded[0].size() - std::min (start, me.recorded[0].size());
        const auto kept = std::min<size_t> (n, room);
        for (int c = 0; c < 2; ++c)
        {
            auto* out = static_cast<float*> (jack_port_get_buffer (me.outs[c], n));
            const auto* in = static_cast<const float*> (jack_port_get_buffer (me.ins[c], n));
            for (jack_nframes_t i = 0; i < n; ++i)
                out[i] = tonePeak * std::sin (2.0f * juce::MathConstants<float>::pi * toneFrequency
                                              * (float) ((start + i) % static_cast<std::size_t> (sampleRate)) / (float) sampleRate);
            std::copy (in, in + kept, me.recorded[c].begin() + (std::ptrdiff_t) start);
        }
        me.frames.store (start + kept);
        return 0;
    }
};

double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (auto i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) (to - from));
}

TEST (Jack, TheStandalonesDevicesOfferJackAndAlsa)
{
    juce::AudioDeviceManager devices;
    juce::StringArray names;
    for (auto* type : devices.getAvailableDeviceTypes())
        names.add (type->getTypeName());
    EXPECT_TRUE (names.contains ("JACK")) << names.joinIntoString (", ").toStdString();
    EXPECT_TRUE (names.contains ("ALSA")) << names.joinIntoString (", ").toStdString();
}

TEST (Jack, PassesAudioThroughTheProcessor)
{
    JackServer server ((int) sampleRate);
    ASSERT_TRUE (server.waitUntilRunning()) << "jackd did not start";

    auto processor = std::make_unique<KronvaldAudioProcessor>();
    processor->getValueTreeState().getParameter (kronvald::ids::drywet)->setValueNotifyingHost (1.0f); // only the compressed copy

    // As the Standalone does: the default devices first, then the type the user picks.
    juce::AudioDeviceManager devices;
    devices.initialise (2, 2, nullptr, true);
    devices.setCurrentAudioDeviceType ("JACK", true);
    auto* device = devices.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    ASSERT_EQ (device->getTypeName(), "JACK");
    EXPECT_EQ (device->getCurrentSampleRate(), sampleRate);
    EXPECT_EQ (device->getActiveInputChannels().countNumberOfSetBits(), 2);
    EXPECT_EQ (device->getActiveOutputChannels().countNumberOfSetBits(), 2);

    juce::AudioProcessorPlayer player;
    player.setProcessor (processor.get());
    devices.addAudioCallback (&player);

    ToneClient tone;
    ASSERT_NE (tone.client, nullptr);
    ASSERT_TRUE (tone.connectTo (JucePlugin_Name));

    // Two seconds of graph time; the dummy backend runs in real time, slower on a loaded machine.
    for (int i = 0; i < 600 && tone.frames.load() < (size_t) sampleRate * 2; ++i)
        juce::Thread::sleep (50);
    devices.removeAudioCallback (&player);
    player.setProcessor (nullptr);
    const auto frames = tone.frames.load();
    ASSERT_GE (frames, (size_t) sampleRate * 2);

    // The last second, long after the 30 ms mix ramp: ten times the tone's RMS on both channels.
    const auto toneRms = tonePeak / std::sqrt (2.0);
    for (int c = 0; c < 2; ++c)
        EXPECT_NEAR (rms (tone.recorded[c], frames - (size_t) sampleRate, frames) / toneRms, 10.0, 0.01)
            << "channel " << c;
}
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
