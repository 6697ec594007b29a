// SPDX-License-Identifier: AGPL-3.0-or-later
// The Standalone's window, built in this process the way the program builds it (the framework's
// window and plug-in holder around our processor), on a machine with no audio device to open:
// what it says, and what its audio settings offer. Its components are looked at directly.
#include <gtest/gtest.h>

#include <juce_core/system/juce_TargetPlatform.h>
#include <juce_audio_plugin_client/detail/juce_CheckSettingMacros.h>
#include <juce_audio_plugin_client/detail/juce_IncludeSystemHeaders.h>
#include <juce_audio_plugin_client/detail/juce_IncludeModuleHeaders.h>
#include <juce_audio_plugin_client/detail/juce_PluginUtilities.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>
#undef Component // the plug-in client's shorthand, which would turn juce::Component into juce::juce::Component

#ifdef KRONVALD_JACKD
 #include "JackServer.h"
#endif

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); // the framework's, on Linux
}

namespace
{
void runMessages (int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (ms);
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
}

/** Sets environment variables for this process until it goes, then puts back what was there. */
class ScopedEnvironment
{
public:
    explicit ScopedEnvironment (const std::map<std::string, std::string>& values)
    {
        for (const auto& [name, value] : values)
        {
            const char* old = std::getenv (name.c_str());
            saved[name] = old != nullptr ? std::optional<std::string> (old) : std::nullopt;
            setenv (name.c_str(), value.c_str(), 1);
        }
    }
    ~ScopedEnvironment()
    {
        for (const auto& [name, value] : saved)
            value ? setenv (name.c_str(), value->c_str(), 1) : unsetenv (name.c_str());
    }

private:
    std::map<std::string, std::optional<std::string>> saved;
};

std::vector<juce::Label*> labelsIn (juce::Component& component)
{
    std::vector<juce::Label*> found;
    if (auto* label = dynamic_cast<juce::Label*> (&component))
        found.push_back (label);
    for (auto* child : component.getChildren())
        for (auto* label : labelsIn (*child))
            found.push_back (label);
    return found;
}

juce::Label* notice (juce::StandaloneFilterWindow& window)
{
    for (auto* label : labelsIn (*window.getContentComponent()))
        if (label->getName() == "notification")
            return label;
    return nullptr;
}

juce::DialogWindow* openDialog()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* dialog = dynamic_cast<juce::DialogWindow*> (desktop.getComponent (i)))
            return dialog;
    return nullptr;
}

TEST (StandaloneDevices, WithNoAudioDeviceTheWindowSaysSoAndItsSettingsOfferNoMidiInputs)
{
    // No device on any machine: a JACK server name that no server has (the one JackServer takes
    // below), and ALSA with no configuration, which then knows no card.
    const ScopedEnvironment noDevices ({ { "JACK_DEFAULT_SERVER", "kronvald-test-" + std::to_string (getpid()) },
                                         { "JACK_NO_START_SERVER", "1" },
                                         { "ALSA_CONFIG_PATH", "/dev/null" } });
    const juce::ScopedJuceInitialiser_GUI gui;
    // The input unmuted, so that nothing but the missing device calls for the notice.
    juce::PropertySet settings;
    settings.setValue ("shouldMuteInput", false);
    auto window = std::make_unique<juce::StandaloneFilterWindow> ("KRONVALD", juce::Colours::black,
                                                                  std::make_unique<juce::StandalonePluginHolder> (&settings, false));
    window->setVisible (true);
    runMessages (500);
    auto& devices = window->getDeviceManager();
    ASSERT_EQ (devices.getCurrentAudioDevice(), nullptr) << "this machine opened " << devices.getCurrentAudioDevice()->getName();

    auto* label = notice (*window);
    ASSERT_NE (label, nullptr) << "the window has no notice";
    EXPECT_TRUE (label->isShowing()) << "no notice shown";
    EXPECT_TRUE (label->getText().startsWith ("No audio device")) << label->getText();
    const auto* editor = window->getAudioProcessor()->getActiveEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (window->getContentComponent()->getHeight(), editor->getHeight() + 30) << "no room made for the notice";

    window->pluginHolder->showAudioSettingsDialog();
    runMessages (500);
    auto* dialog = openDialog();
    ASSERT_NE (dialog, nullptr) << "no settings dialog";
    juce::StringArray texts;
    for (const auto* l : labelsIn (*dialog))
        texts.add (l->getText());
    EXPECT_TRUE (texts.contains ("Audio device type:")) << "not the audio settings: " << texts.joinIntoString (" | ");
    EXPECT_FALSE (texts.contains ("Active MIDI inputs:")) << "MIDI inputs offered: " << texts.joinIntoString (" | ");
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    runMessages (200);

#ifdef KRONVALD_JACKD
    // A server appears and the user picks it: the notice goes, the window gives its room back.
    const JackServer server (48000);
    ASSERT_TRUE (server.waitUntilRunning()) << "jackd did not start";
    for (auto* type : devices.getAvailableDeviceTypes())
        type->scanForDevices();
    devices.setCurrentAudioDeviceType ("JACK", true);
    runMessages (500);
    ASSERT_NE (devices.getCurrentAudioDevice(), nullptr) << "JACK did not open";
    EXPECT_FALSE (label->isShowing()) << "the notice stays once a device is open: " << label->getText();
    EXPECT_EQ (window->getContentComponent()->getHeight(), editor->getHeight());
    window = nullptr; // before the server goes
#endif
}
} // namespace
