// SPDX-License-Identifier: AGPL-3.0-or-later
// The knob's habits, as a user meets them: mouse, wheel, keys and typing, sent to the knob of a real
// editor, with what the host hears counted on the parameter.
#include "plugin/PluginEditor.h"
#include "plugin/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace kronvald::testing;

namespace
{
using Mods = juce::ModifierKeys;
constexpr int shift = Mods::shiftModifier, command = Mods::commandModifier, alt = Mods::altModifier;

/** What the host is told: every value and every gesture edge, in order. */
struct HostSide final : juce::AudioProcessorParameter::Listener
{
    explicit HostSide (juce::AudioProcessorParameter& p) :
        parameter (p)
    {
        parameter.addListener (this);
    }
    ~HostSide() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override
    {
        ++changes;
        if (depth != 1)
            ++changesOutsideAGesture;
    }
    void parameterGestureChanged (int, bool starting) override
    {
        depth += starting ? 1 : -1;
        if (starting)
            ++gestures;
        maxDepth = std::max (maxDepth, depth);
    }

    juce::AudioProcessorParameter& parameter;
    int changes = 0, changesOutsideAGesture = 0, gestures = 0, depth = 0, maxDepth = 0;
};

/** Drives the editor's knob with the events a window would send it. */
struct Hand
{
    juce::Slider& knob;
    double ms = 1.0e6;

    juce::MouseEvent event (juce::Point<float> at, int mods, juce::Point<float> down, int clicks, bool dragged)
    {
        ms += 20.0;
        const auto time = juce::Time ((juce::int64) ms);
        return { juce::Desktop::getInstance().getMainMouseSource(),
                 at,
                 Mods (mods),
                 juce::MouseInputSource::defaultPressure,
                 juce::MouseInputSource::defaultOrientation,
                 juce::MouseInputSource::defaultRotation,
                 juce::MouseInputSource::defaultTiltX,
                 juce::MouseInputSource::defaultTiltY,
                 &knob,
                 &knob,
                 time,
                 down,
                 time,
                 clicks,
                 dragged };
    }
    juce::Point<float> centre() const { return knob.getLocalBounds().getCentre().toFloat(); }

    /** Presses at the centre, moves up by each of @p moves pixels (4 px per event) with its
        modifiers, and lets go. */
    void drag (std::vector<std::pair<int, int>> moves, int downMods)
    {
        const auto start = centre();
        knob.mouseDown (event (start, downMods | Mods::leftButtonModifier, start, 1, false));
        auto at = start;
        int mods = downMods;
        for (const auto& [pixels, withMods] : moves)
        {
            mods = withMods;
            for (int moved = 0; moved < pixels; moved += 4)
            {
                at.y -= 4.0f;
                knob.mouseDrag (event (at, mods | Mods::leftButtonModifier, start, 1, true));
            }
        }
        knob.mouseUp (event (at, mods, start, 1, ! moves.empty()));
    }

    void doubleClick()
    {
        const auto at = centre();
        for (int clicks = 1; clicks <= 2; ++clicks)
        {
            knob.mouseDown (event (at, Mods::leftButtonModifier, at, clicks, false));
            knob.mouseUp (event (at, 0, at, clicks, false));
        }
        knob.mouseDoubleClick (event (at, 0, at, 2, false));
    }

    void wheel (int notches, int mods)
    {
        juce::MouseWheelDetails details {};
        // One notch of a mouse wheel, as the framework reports it on Linux.
        details.deltaY = (notches > 0 ? 1.0f : -1.0f) * 50.0f / 256.0f;
        for (int i = 0; i < std::abs (notches); ++i)
            knob.mouseWheelMove (event (centre(), mods, centre(), 0, false), details);
    }

    bool key (int code, int mods = 0) { return knob.keyPressed (juce::KeyPress (code, Mods (mods), 0)); }

    /** Opens the value entry with Enter, types @p text and presses Return (or Escape). */
    bool type (const juce::String& text, bool escape = false)
    {
        if (! key (juce::KeyPress::returnKey))
            return false;
        juce::TextEditor* entry = nullptr;
        for (auto* child : knob.getChildren())
            if (auto* t = dynamic_cast<juce::TextEditor*> (child); t != nullptr && t->isVisible())
                entry = t;
        if (entry == nullptr)
            return false;
        entry->setText (text, false);
        // The field answers Return and Escape from the message queue, which these tests do not
        // run: what it then calls is called here.
        const auto& finish = escape ? entry->onEscapeKey : entry->onReturnKey;
        if (! finish)
            return false;
        finish();
        return true;
    }
};
} // namespace

TEST (EditorKnob, GesturesAndModifiersGiveTheseValues)
{
    using juce::KeyPress;
    struct Row
    {
        const char* what;
        float start;
        std::function<void (Hand&)> gesture;
        float expected;
        int gestures = 1; // one per move; a wheel's notches are one each
    };
    const auto typing = [] (const char* text) { return [text] (Hand& h) { h.type (text); }; };
    const Row rows[] = {
        // 480 px cover the range: 48 px are 10, and a fine drag (shift, or ctrl / cmd) is ten times finer.
        { "drag 48 px", 50.0f, [] (Hand& h) { h.drag ({ { 48, 0 } }, 0); }, 60.0f },
        { "shift-drag 48 px", 50.0f, [] (Hand& h) { h.drag ({ { 48, shift } }, shift); }, 51.0f },
        { "ctrl/cmd-drag 48 px", 50.0f, [] (Hand& h) { h.drag ({ { 48, command } }, command); }, 51.0f },
        { "shift pressed mid-drag: no jump", 50.0f, [] (Hand& h) { h.drag ({ { 24, 0 }, { 48, shift } }, 0); }, 56.0f },
        { "shift let go mid-drag: no jump", 50.0f, [] (Hand& h) { h.drag ({ { 48, shift }, { 24, 0 } }, shift); }, 56.0f },
        { "alt-drag 48 px: no jump to 0", 50.0f, [] (Hand& h) { h.drag ({ { 48, alt } }, alt); }, 60.0f },
        { "alt-click: nothing", 50.0f, [] (Hand& h) { h.drag ({}, alt); }, 50.0f },
        { "a click: nothing", 50.0f, [] (Hand& h) { h.drag ({}, 0); }, 50.0f },
        { "drag past the top", 90.0f, [] (Hand& h) { h.drag ({ { 96, 0 } }, 0); }, 100.0f },
        { "double-click: the default", 50.0f, [] (Hand& h) { h.doubleClick(); }, 0.0f },
        { "wheel, one notch", 50.0f, [] (Hand& h) { h.wheel (1, 0); }, 53.0f },
        { "wheel, one notch down", 50.0f, [] (Hand& h) { h.wheel (-1, 0); }, 47.0f },
        { "shift-wheel, one notch: one step", 50.0f, [] (Hand& h) { h.wheel (1, shift); }, 50.2f },
        { "shift-wheel, three notches down", 50.0f, [] (Hand& h) { h.wheel (-3, shift); }, 49.4f, 3 },
        { "up arrow", 50.0f, [] (Hand& h) { h.key (KeyPress::upKey); }, 51.0f },
        { "right arrow", 50.0f, [] (Hand& h) { h.key (KeyPress::rightKey); }, 51.0f },
        { "down arrow", 50.0f, [] (Hand& h) { h.key (KeyPress::downKey); }, 49.0f },
        { "left arrow", 50.0f, [] (Hand& h) { h.key (KeyPress::leftKey); }, 49.0f },
        { "shift-up arrow: one step", 50.0f, [] (Hand& h) { h.key (KeyPress::upKey, shift); }, 50.2f },
        { "page up", 50.0f, [] (Hand& h) { h.key (KeyPress::pageUpKey); }, 60.0f },
        { "page down", 50.0f, [] (Hand& h) { h.key (KeyPress::pageDownKey); }, 40.0f },
        { "page down near the bottom", 4.0f, [] (Hand& h) { h.key (KeyPress::pageDownKey); }, 0.0f },
        { "home", 50.0f, [] (Hand& h) { h.key (KeyPress::homeKey); }, 0.0f },
        { "end", 50.0f, [] (Hand& h) { h.key (KeyPress::endKey); }, 100.0f },
        { "type 30.2", 50.0f, [] (Hand& h) { h.type ("30.2"); }, 30.2f },
        { "type 30.2%", 50.0f, [] (Hand& h) { h.type ("30.2%"); }, 30.2f },
        { "type 30.2 %", 50.0f, [] (Hand& h) { h.type (" 30.2 % "); }, 30.2f },
        { "type 30,2", 50.0f, [] (Hand& h) { h.type ("30,2"); }, 30.2f },
        { "type 50.15: snapped", 0.0f, [] (Hand& h) { h.type ("50.15"); }, 50.2f },
        { "type 150: the top", 50.0f, [] (Hand& h) { h.type ("150"); }, 100.0f },
        { "type words: nothing", 50.0f, [] (Hand& h) { h.type ("loud"); }, 50.0f },
        { "type, then Escape: nothing", 50.0f, [] (Hand& h) { h.type ("20", true); }, 50.0f },
        { "type 1e9: the top", 50.0f, typing ("1e9"), 100.0f },
        { "type 2E1", 50.0f, typing ("2E1"), 20.0f },
        { "type -5: the bottom", 50.0f, typing ("-5"), 0.0f },
        { "type +30 %", 50.0f, typing ("+30 %"), 30.0f },
        // What is not a finite number is refused like words, whatever a number reader makes of it.
        { "type -nan: nothing", 50.0f, typing ("-nan"), 50.0f },
        { "type +nan: nothing", 50.0f, typing ("+nan"), 50.0f },
        { "type NaN: nothing", 50.0f, typing ("NaN"), 50.0f },
        { "type ' nan ': nothing", 50.0f, typing (" nan "), 50.0f },
        { "type -inf: nothing", 50.0f, typing ("-inf"), 50.0f },
        { "type +INF: nothing", 50.0f, typing ("+INF"), 50.0f },
        { "type -Infinity %: nothing", 50.0f, typing ("-Infinity %"), 50.0f },
        { "type 1e400: nothing", 50.0f, typing ("1e400"), 50.0f },
        { "type -1e400: nothing", 50.0f, typing ("-1e400"), 50.0f },
        { "type 0x1p3: nothing", 50.0f, typing ("0x1p3"), 50.0f },
        { "type 30 dB: nothing", 50.0f, typing ("30 dB"), 50.0f },
        { "type 1e: nothing", 50.0f, typing ("1e"), 50.0f },
        { "type -: nothing", 50.0f, typing ("-"), 50.0f },
        { "type %: nothing", 50.0f, typing ("%"), 50.0f },
        // The slider itself, as a screen reader sets it: no number leaves it, an infinity is an end.
        { "the slider set to NaN: nothing", 50.0f, [] (Hand& h) { h.knob.setValue (std::nan (""), juce::sendNotificationSync); }, 50.0f },
        { "the slider set to +inf: the top", 50.0f, [] (Hand& h) { h.knob.setValue (HUGE_VAL, juce::sendNotificationSync); }, 100.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        KronvaldAudioProcessor processor;
        setDryWet (processor, row.start);
        KronvaldAudioProcessorEditor editor (processor);
        HostSide host (*processor.apvts.getParameter (kronvald::ids::drywet));
        Hand hand { editor.getKnob() };
        row.gesture (hand);

        EXPECT_NEAR (dryWet (processor), row.expected, 1e-4);
        EXPECT_NEAR (editor.getKnob().getValue(), row.expected, 1e-4) << "the knob shows what the host has";
        EXPECT_EQ (host.depth, 0) << "every gesture is closed";
        EXPECT_EQ (host.gestures, juce::approximatelyEqual (row.expected, row.start) ? 0 : row.gestures)
            << "one gesture for the whole move, none for no move";
        EXPECT_LE (host.maxDepth, 1) << "gestures are not nested";
        EXPECT_EQ (host.changesOutsideAGesture, 0);
    }
}

TEST (EditorKnob, TakesFocusAndTellsItsNameAndValue)
{
    KronvaldAudioProcessor processor;
    setDryWet (processor, 30.2f);
    KronvaldAudioProcessorEditor editor (processor);
    auto& knob = editor.getKnob();

    EXPECT_TRUE (knob.getWantsKeyboardFocus());
    const auto traverser = editor.createKeyboardFocusTraverser();
    EXPECT_EQ (traverser->getDefaultComponent (&editor), &knob) << "Tab reaches the knob";

    // What a screen reader reads: the slider's title and its value text.
    EXPECT_EQ (knob.getTitle(), "Dry/Wet");
    EXPECT_EQ (knob.getTextFromValue (knob.getValue()), "30.2 %");

    // Keys the knob does not use go on to the host.
    Hand hand { knob };
    EXPECT_FALSE (hand.key (juce::KeyPress::spaceKey));
    EXPECT_FALSE (hand.key ('z', command));
    EXPECT_EQ (dryWet (processor), 30.2f);
}

TEST (EditorKnob, ShowsTheValueWithItsUnitWhileDragging)
{
    KronvaldAudioProcessor processor;
    setDryWet (processor, 30.0f);
    KronvaldAudioProcessorEditor editor (processor);
    Hand hand { editor.getKnob() };
    auto& knob = editor.getKnob();
    const auto start = hand.centre();
    knob.mouseDown (hand.event (start, Mods::leftButtonModifier, start, 1, false));
    knob.mouseDrag (hand.event (start.translated (0.0f, -4.8f), Mods::leftButtonModifier, start, 1, true));
    auto* popup = knob.getCurrentPopupDisplay();
    ASSERT_NE (popup, nullptr);
    EXPECT_EQ (popup->getParentComponent(), &editor) << "inside the plug-in's window, not a window of its own";
    EXPECT_TRUE (popup->isVisible());
    EXPECT_EQ (knob.getTextFromValue (knob.getValue()), "31.0 %");
    knob.mouseUp (hand.event (start.translated (0.0f, -4.8f), 0, start, 1, true));
    EXPECT_EQ (knob.getCurrentPopupDisplay(), nullptr);
}

TEST (EditorKnob, TheLensShowsTheHostsValueRoundedToAWholeNumber)
{
    // The lens keeps its whole number; the host shows one decimal. They agree when the lens is the
    // host's text rounded half up: 30.2 % shows 30, 30.6 % shows 31, 99.6 % shows 100.
    KronvaldAudioProcessor processor;
    KronvaldAudioProcessorEditor editor (processor);
    auto& knob = editor.getKnob();
    juce::AudioProcessorParameter& host = *processor.getParameters()[0];
    for (int step = 0; step <= 500; ++step)
    {
        setDryWet (processor, 0.2f * static_cast<float> (step));
        editor.tick();
        const auto hostText = host.getText (host.getValue(), 1024);
        const auto sliderPos = static_cast<float> (knob.valueToProportionOfLength (knob.getValue()));
        const auto lens = kronvald::KronvaldLookAndFeel::lensText (sliderPos);
        EXPECT_EQ (lens, juce::String (static_cast<int> (std::floor (hostText.getDoubleValue() + 0.5)))) << hostText;
    }
}
