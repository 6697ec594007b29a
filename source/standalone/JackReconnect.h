// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <optional>

namespace kronvald::standalone
{
/** Brings the Standalone back to the JACK server once the server has gone away and come back.

    JUCE's JACK device, told by the server that it is shutting down, drops its client and closes
    itself, and tells no one: the device manager keeps the dead device as its current one, and
    nothing ever opens another. This looks at the manager on the message thread once a second;
    once its JACK device has lost the server it closes that device and asks the manager for the
    same setup again on each tick until the server takes it. While the server is away an attempt
    is one refused connection to its socket, so the message thread is never held for long. If
    the user picks another device in the meantime, that choice stands. The manager broadcasts
    neither the close nor the reopening of the same setup, so this does, for the window's notice
    that no device is open. */
class JackReconnect final : private juce::Timer
{
public:
    explicit JackReconnect (juce::AudioDeviceManager& devices);
    ~JackReconnect() override;

    static constexpr int intervalMs = 1000;

private:
    void timerCallback() override;

    juce::AudioDeviceManager& devices;
    std::optional<juce::AudioDeviceManager::AudioDeviceSetup> lostSetup; // set while the server is away

    JUCE_DECLARE_NON_COPYABLE (JackReconnect)
};
} // namespace kronvald::standalone
