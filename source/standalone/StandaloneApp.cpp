// SPDX-License-Identifier: AGPL-3.0-or-later
// The Standalone's application object on Linux, in place of JUCE's default one. Started without a
// display, the default opens no window and keeps playing unseen until it is killed; this one says
// so in one line and exits. It also answers --help and --version without touching the display.
// With a display it builds the same window and plug-in holder as the default does, and ends on
// SIGINT, SIGTERM and SIGHUP through the same path as its close button, saving the knob, and says
// on standard error when that save fails. A settings file it must not or cannot read is set aside
// before the framework reads it. After a JACK server
// restart it joins the server again.
// The X headers and the framework's X helpers: the desktop's scale is read from the X server.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_core/system/juce_TargetPlatform.h>
#include <juce_audio_plugin_client/detail/juce_CheckSettingMacros.h>
#include <juce_audio_plugin_client/detail/juce_IncludeSystemHeaders.h>
#include <juce_audio_plugin_client/detail/juce_IncludeModuleHeaders.h>
#include <juce_audio_plugin_client/detail/juce_PluginUtilities.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "standalone/JackReconnect.h"
#include "standalone/QuitSignals.h"
#include "standalone/SettingsFileCheck.h"
#include "ui/Layout.h"

#include <iostream>
#include <memory>

namespace
{
constexpr const char* usage =
    "Usage: kronvald [--help | --version]\n"
    "KRONVALD, a one-knob parallel compressor, as a program of its own. It needs an X display\n"
    "(DISPLAY) and plays through JACK or ALSA, chosen under Options > Audio/MIDI Settings, where\n"
    "the input, muted at first, is unmuted.\n";

// The framework takes the desktop's scale from GNOME's window scaling factor or the monitor's
// size, and not from the font DPI that other desktops and `xrdb` set (Xft/DPI among the XSETTINGS,
// the Xft.dpi resource). Over 96 dpi, that is the scale the desktop asks for.
double fontDpiScale()
{
    auto* xws = juce::XWindowSystem::getInstance();
    auto* display = xws != nullptr ? xws->getDisplay() : nullptr;
    if (display == nullptr)
        return 1.0;
    if (auto* xsettings = xws->getXSettings())
        if (const auto dpi = xsettings->getSetting ("Xft/DPI"); dpi.isValid() && dpi.integerValue > 0)
            return dpi.integerValue / 1024.0 / 96.0;

    auto* x = juce::X11Symbols::getInstance();
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto property = juce::XWindowSystemUtilities::Atoms::getIfExists (display, "RESOURCE_MANAGER");
    if (property == None)
        return 1.0;
    const juce::XWindowSystemUtilities::GetXProperty resources (display, x->xRootWindow (display, x->xDefaultScreen (display)),
                                                                property, 0, 1 << 16, false, XA_STRING);
    if (! resources.success || resources.data == nullptr || resources.actualFormat != 8)
        return 1.0;
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (resources.data), static_cast<int> (resources.numItems));
    for (const auto& line : juce::StringArray::fromLines (text))
        if (line.trimStart().startsWith ("Xft.dpi:"))
            if (const auto dpi = line.fromFirstOccurrenceOf (":", false, false).trim().getDoubleValue(); dpi > 0.0)
                return dpi / 96.0;
    return 1.0;
}

/** The framework's save says only that it failed: its first steps, taken again, say why. */
juce::String whyItCannotBeWritten (const juce::File& file)
{
    const auto folder = file.getParentDirectory();
    if (file.isDirectory())
        return "a folder has its name";
    if (folder.existsAsFile())
        return folder.getFullPathName() + " is a file, not a folder";
    if (const auto made = folder.createDirectory(); made.failed())
        return "its folder cannot be made: " + made.getErrorMessage();
    const juce::TemporaryFile trial (file);
    if (const juce::FileOutputStream out (trial.getFile()); out.failedToOpen())
        return out.getStatus().getErrorMessage();
    return "it could not be written in full or put in place";
}

/** Scales the whole program by what the desktop asks for beyond what the framework saw itself. */
void followTheDesktopScale()
{
    auto& desktop = juce::Desktop::getInstance();
    const auto* main = desktop.getDisplays().getPrimaryDisplay();
    const double seen = main != nullptr ? main->scale : 1.0;
    namespace window = kronvald::layout::window;
    const double extra = juce::jlimit (static_cast<double> (window::minScale), static_cast<double> (window::maxScale), fontDpiScale() / seen);
    if (extra > 1.01)
        desktop.setGlobalScaleFactor (static_cast<float> (extra));
}

class StandaloneApp final : public juce::JUCEApplication
{
public:
    StandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = JucePlugin_Name;
        options.filenameSuffix = ".settings";
        options.folderName = "~/.config";
        settings.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        const auto args = getCommandLineParameterArray();
        if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h"))
            return finish (0, std::cout, usage);
        if (args.size() == 1 && args[0] == "--version")
            return finish (0, std::cout, "kronvald " JucePlugin_VersionString "\n");
        if (! args.isEmpty())
            return finish (2, std::cerr, ("kronvald: unknown argument '" + args[0] + "'\n" + usage).toStdString());
        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
            return finish (1, std::cerr, "kronvald: no X display (DISPLAY is unset or the server cannot be reached)\n");

        // Before the window: opening the audio devices takes a while, and a signal in that time
        // must still end the program through systemRequestedQuit.
        quitSignals = std::make_unique<kronvald::standalone::QuitSignals> ([this] { systemRequestedQuit(); });

        if (! settingsAreSafeToRead())
            return finish (1, std::cerr, "");

        followTheDesktopScale();
        const auto background = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
        window = std::make_unique<juce::StandaloneFilterWindow> (getApplicationName(), background, makeHolder());
        window->setVisible (true);
        jackReconnect = std::make_unique<kronvald::standalone::JackReconnect> (window->getDeviceManager());
    }

    void shutdown() override
    {
        quitSignals = nullptr;
        jackReconnect = nullptr;
        window = nullptr;
        if (! settings.saveIfNeeded())
        {
            const auto file = settings.getStorageParameters().getDefaultFile();
            std::cerr << "kronvald: the settings cannot be saved to " << file.getFullPathName() << " (" << whyItCannotBeWritten (file)
                      << "), so this session's knob setting and audio setup are not kept\n";
        }
    }

    void systemRequestedQuit() override
    {
        if (window != nullptr)
            window->pluginHolder->savePluginState();

        // A modal dialog (the audio settings) must close first; ask again once it has.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
            juce::Timer::callAfterDelay (100, [] { if (auto* app = getInstance()) app->systemRequestedQuit(); });
        else
            quit();
    }

private:
    void finish (int exitCode, std::ostream& stream, const std::string& text)
    {
        stream << text << std::flush;
        setApplicationReturnValue (exitCode);
        quit();
    }

    // Before the framework opens the settings, which it does on first use. The user's and the
    // shared file are the same one here, but the check does not rely on that.
    bool settingsAreSafeToRead() const
    {
        auto options = settings.getStorageParameters();
        for (const bool shared : { false, true })
        {
            options.commonToAllUsers = shared;
            if (kronvald::standalone::SettingsFileCheck::check (options.getDefaultFile()) == kronvald::standalone::SettingsFileCheck::Outcome::stuck)
                return false;
        }
        return true;
    }

    std::unique_ptr<juce::StandalonePluginHolder> makeHolder()
    {
        return std::make_unique<juce::StandalonePluginHolder> (settings.getUserSettings(), false, juce::String{},
                                                               nullptr, juce::Array<juce::StandalonePluginHolder::PluginInOuts>{},
                                                               false);
    }

    juce::ApplicationProperties settings;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
    std::unique_ptr<kronvald::standalone::QuitSignals> quitSignals;
    std::unique_ptr<kronvald::standalone::JackReconnect> jackReconnect; // uses the window's devices
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new StandaloneApp(); }
