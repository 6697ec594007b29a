// SPDX-License-Identifier: AGPL-3.0-or-later
// The knob's habits, as a user meets them: mouse, wheel, keys and typing, sent to the knob of a real
// editor, with what the host hears counted on the parameter. The values each gesture gives come
// from knob-gestures.json, which holds the web page's knob to the same answers.
#include "plugin/PluginEditor.h"
#include "plugin/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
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

namespace
{
int modsFrom (const juce::String& names)
{
    int mods = 0;
    for (const auto& name : juce::StringArray::fromTokens (names, "+", {}))
        mods |= name == "shift" ? shift : name == "command" ? command : name == "alt" ? alt : 0;
    return mods;
}

int keyCodeFrom (const juce::String& name)
{
    using juce::KeyPress;
    const std::pair<const char*, int> keys[] = { { "up", KeyPress::upKey },         { "down", KeyPress::downKey },
                                                 { "left", KeyPress::leftKey },     { "right", KeyPress::rightKey },
                                                 { "pageUp", KeyPress::pageUpKey }, { "pageDown", KeyPress::pageDownKey },
                                                 { "home", KeyPress::homeKey },     { "end", KeyPress::endKey } };
    for (const auto& [keyName, code] : keys)
        if (name == keyName)
            return code;
    return 0;
}

/** Performs one row of the gesture table with @p hand; says what it could not read. */
juce::String perform (const juce::var& row, Hand& hand)
{
    const int mods = modsFrom (row["mods"].toString());
    if (const auto* moves = row["drag"].getArray())
    {
        std::vector<std::pair<int, int>> steps;
        for (const auto& move : *moves)
            steps.emplace_back (static_cast<int> (move[0]), modsFrom (move[1].toString()));
        hand.drag (steps, mods);
    }
    else if (row.hasProperty ("doubleClick"))
        hand.doubleClick();
    else if (row.hasProperty ("wheel"))
        hand.wheel (static_cast<int> (row["wheel"]), mods);
    else if (row.hasProperty ("key"))
    {
        const int code = keyCodeFrom (row["key"].toString());
        if (code == 0)
            return "an unknown key";
        hand.key (code, mods);
    }
    else if (row.hasProperty ("type"))
    {
        if (! hand.type (row["type"].toString(), static_cast<bool> (row["escape"])))
            return "no value field";
    }
    else
        return "no gesture";
    return {};
}
} // namespace

// The table is the web page's test's too: both knobs must give the same answers.
TEST (EditorKnob, GesturesAndModifiersGiveTheSharedTablesValues)
{
    const auto table = juce::JSON::parse (juce::File (KRONVALD_SOURCE_DIR).getChildFile ("tests/plugin/knob-gestures.json"));
    const auto* rows = table["rows"].getArray();
    ASSERT_NE (rows, nullptr);
    ASSERT_GE (rows->size(), 30);

    for (const auto& row : *rows)
    {
        SCOPED_TRACE (row["what"].toString());
        const auto start = static_cast<float> (static_cast<double> (row["start"]));
        const auto expected = static_cast<float> (static_cast<double> (row["expected"]));
        KronvaldAudioProcessor processor;
        setDryWet (processor, start);
        KronvaldAudioProcessorEditor editor (processor);
        HostSide host (*processor.getValueTreeState().getParameter (kronvald::ids::drywet));
        Hand hand { editor.getKnob() };
        EXPECT_EQ (perform (row, hand), juce::String());

        EXPECT_NEAR (dryWet (processor), expected, 1e-4);
        EXPECT_NEAR (editor.getKnob().getValue(), expected, 1e-4) << "the knob shows what the parameter holds";
        EXPECT_EQ (host.depth, 0) << "every gesture is closed";
        const int gestures = row.hasProperty ("gestures") ? static_cast<int> (row["gestures"]) : 1;
        EXPECT_EQ (host.gestures, juce::approximatelyEqual (expected, start) ? 0 : gestures)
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

// The slider itself, as a screen reader sets it: no number leaves it where it is, an infinity is an
// end of the range, and the parameter always agrees with what the knob shows.
TEST (EditorKnob, ASliderValueThatIsNoNumberLeavesTheKnobWhereItIs)
{
    const struct
    {
        const char* what;
        double set;
        float expected;
    } rows[] = {
        { "NaN", std::nan (""), 50.0f },
        { "+inf", HUGE_VAL, 100.0f },
        { "-inf", -HUGE_VAL, 0.0f },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        KronvaldAudioProcessor processor;
        setDryWet (processor, 50.0f);
        KronvaldAudioProcessorEditor editor (processor);
        editor.getKnob().setValue (row.set, juce::sendNotificationSync);
        EXPECT_NEAR (editor.getKnob().getValue(), row.expected, 1e-4);
        EXPECT_NEAR (dryWet (processor), row.expected, 1e-4);
    }
}
