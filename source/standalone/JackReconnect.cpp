// SPDX-License-Identifier: AGPL-3.0-or-later
#include "standalone/JackReconnect.h"

namespace kronvald::standalone
{
namespace
{
const juce::String jackType = "JACK";

// The device keeps its client for as long as it lives unless the server shut it down, and
// without a client it answers a sample rate of zero; open or closed by the manager, a device
// that still has its client reports the server's rate.
bool hasLostItsServer (juce::AudioIODevice& device)
{
    return device.getTypeName() == jackType && ! device.isOpen() && device.getCurrentSampleRate() <= 0.0;
}
} // namespace

JackReconnect::JackReconnect (juce::AudioDeviceManager& d) :
    devices (d)
{
    startTimer (intervalMs);
}

JackReconnect::~JackReconnect()
{
    stopTimer();
}

void JackReconnect::timerCallback()
{
    if (! lostSetup)
    {
        auto* device = devices.getCurrentAudioDevice();
        if (device == nullptr || ! hasLostItsServer (*device))
            return;
        lostSetup = devices.getAudioDeviceSetup();
        devices.closeAudioDevice();
        devices.sendChangeMessage(); // closing tells no one, and the window says when no device is open
    }

    if (devices.getCurrentAudioDevice() != nullptr || devices.getCurrentAudioDeviceType() != jackType)
    {
        lostSetup.reset(); // the user has chosen again
        return;
    }

    // Not as the user's choice: the saved setup stays the one the user made.
    // The same setup again is no change to the manager, which then tells no one.
    if (devices.setAudioDeviceSetup (*lostSetup, false).isEmpty() && devices.getCurrentAudioDevice() != nullptr)
    {
        lostSetup.reset();
        devices.sendChangeMessage();
    }
}
} // namespace kronvald::standalone
