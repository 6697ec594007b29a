// SPDX-License-Identifier: AGPL-3.0-or-later
// The editor's zoom as the user picks it from the panel's menu: the size the host is asked for, and
// the choice kept for the instance's next window but never saved.
#include "plugin/PluginEditor.h"
#include "plugin/ProcessorHarness.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <type_traits>

using namespace kronvald::testing;

namespace
{
/** An editor inside a holder, as a wrapper holds it: the holder's view of it is what the host gets. */
struct HeldEditor
{
    explicit HeldEditor (KronvaldAudioProcessor& processor) :
        editor (processor.createEditorIfNeeded())
    {
        holder.addAndMakeVisible (*editor);
    }
    ~HeldEditor() { holder.removeChildComponent (editor.get()); }

    KronvaldAudioProcessorEditor& ours() { return dynamic_cast<KronvaldAudioProcessorEditor&> (*editor); }
    juce::Rectangle<int> sizeForHost() { return holder.getLocalArea (editor.get(), editor->getLocalBounds()); }

    juce::Component holder;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

/** Picks the menu's item named @p text the way a click on it does; false if there is none. */
bool pick (juce::PopupMenu menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (auto& item = it.getItem(); item.text == text && item.action != nullptr)
        {
            item.action();
            return true;
        }
    return false;
}

/** The menu's entries as the user reads them, a tick before the one ticked; separators left out. */
juce::StringArray entries (const juce::PopupMenu& menu)
{
    juce::StringArray shown;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (const auto& item = it.getItem(); ! item.isSeparator)
            shown.add ((item.isTicked ? "* " : "") + item.text);
    return shown;
}
} // namespace

TEST (EditorZoom, TheKnobsMenuOffersTheSameZooms)
{
    // People right-click the knob: its menu keeps its own entries and offers the panel's zooms.
    KronvaldAudioProcessor processor;
    HeldEditor held (processor);
    auto& knob = held.ours().getKnob();
    const auto panel = entries (held.ours().makeMenu());
    EXPECT_EQ (panel, juce::StringArray ({ "Zoom", "* 100 %", "150 %", "200 %" }));
    auto own = entries (knob.makeMenu());
    EXPECT_EQ (own, juce::StringArray ({ "Type a value...", "Back to 0.0 %", "Zoom", "* 100 %", "150 %", "200 %" }));

    ASSERT_TRUE (pick (knob.makeMenu(), "200 %"));
    EXPECT_EQ (held.ours().getZoom(), 200);
    EXPECT_EQ (held.sizeForHost(), windowAt (2.0f));
    own = entries (knob.makeMenu());
    EXPECT_TRUE (own.contains ("* 200 %") && ! own.contains ("* 100 %")) << own.joinIntoString (", ").toStdString();

    // Its own entries still do their work.
    setDryWet (processor, 40.0f);
    held.ours().tick();
    ASSERT_TRUE (pick (knob.makeMenu(), "Back to 0.0 %"));
    EXPECT_FLOAT_EQ (dryWet (processor), 0.0f);
}

TEST (EditorZoom, TheMenusChoiceSizesTheWindowAndTheInstanceKeepsIt)
{
    KronvaldAudioProcessor processor;
    {
        HeldEditor first (processor);
        EXPECT_EQ (first.sizeForHost(), windowAt (1.0f)) << "a new instance: 100 %";
    }
    struct Case
    {
        const char* item;
        int zoom;
    };
    for (const auto& c : { Case { "150 %", 150 }, Case { "200 %", 200 }, Case { "100 %", 100 }, Case { "150 %", 150 } })
    {
        SCOPED_TRACE (c.item);
        {
            HeldEditor held (processor);
            held.editor->setScaleFactor (2.0f); // the host's scale stays under every zoom
            ASSERT_TRUE (pick (held.ours().makeMenu(), c.item));
            EXPECT_EQ (held.ours().getZoom(), c.zoom);
            EXPECT_EQ (held.sizeForHost(), windowAt (2.0f * static_cast<float> (c.zoom) / 100.0f)) << "at the host's scale of 2";
            EXPECT_EQ (held.editor->getBounds().withZeroOrigin(), windowAt (1.0f));

            // The menu ticks the zoom in use, and only it.
            juce::StringArray ticked;
            const auto menu = held.ours().makeMenu();
            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
                if (it.getItem().isTicked)
                    ticked.add (it.getItem().text);
            EXPECT_EQ (ticked, juce::StringArray (c.item));
        }
        // The instance's next window opens at the zoom picked; another instance's at 100 %.
        KronvaldAudioProcessor other;
        for (auto [instance, zoom] : { std::pair { &processor, c.zoom }, std::pair { &other, 100 } })
        {
            HeldEditor again (*instance);
            EXPECT_EQ (again.ours().getZoom(), zoom);
            EXPECT_EQ (again.sizeForHost(), windowAt (static_cast<float> (zoom) / 100.0f));
        }
    }
}

TEST (EditorZoom, OnlyTheOfferedZoomsGetIn)
{
    // A zoom is checked where it is made, so no number reaches the instance but the menus'.
    static_assert (! std::is_constructible_v<kronvald::EditorZoom, int>, "a zoom is made from a percent only through its check");
    EXPECT_EQ (kronvald::EditorZoom().percent(), 100);

    KronvaldAudioProcessor processor;
    HeldEditor held (processor);
    struct Case
    {
        int percent;
        bool offered;
    };
    int expected = 100;
    for (const auto& c : { Case { 150, true }, Case { 0, false }, Case { -150, false }, Case { 1, false }, Case { 99, false },
                           Case { 149, false }, Case { 151, false }, Case { 200, true }, Case { 250, false }, Case { 300, false },
                           Case { 15000, false }, Case { INT_MAX, false }, Case { INT_MIN, false }, Case { 100, true } })
    {
        SCOPED_TRACE (c.percent);
        const auto zoom = kronvald::EditorZoom::fromPercent (c.percent);
        ASSERT_EQ (zoom.has_value(), c.offered);
        if (zoom)
        {
            EXPECT_EQ (zoom->percent(), c.percent);
            EXPECT_FLOAT_EQ (zoom->factor(), static_cast<float> (c.percent) / 100.0f);
            expected = c.percent;
        }

        // The window told to take it takes an offered one and keeps the one it had otherwise.
        held.ours().setZoom (c.percent);
        EXPECT_EQ (processor.getEditorZoom().percent(), expected);
        EXPECT_EQ (held.ours().getZoom(), expected);
        EXPECT_EQ (held.sizeForHost(), windowAt (static_cast<float> (expected) / 100.0f));
    }
}

TEST (EditorZoom, TheSavedStateDoesNotCarryTheZoom)
{
    KronvaldAudioProcessor processor;
    setDryWet (processor, 30.2f);
    const auto before = saveState (processor);
    {
        HeldEditor held (processor);
        ASSERT_TRUE (pick (held.ours().makeMenu(), "200 %"));
        ASSERT_EQ (held.ours().getZoom(), 200);
        EXPECT_EQ (saveState (processor), before);
    }
    EXPECT_EQ (saveState (processor), before);

    // A project restored elsewhere does not bring a zoom with it either.
    KronvaldAudioProcessor restored;
    restored.setStateInformation (before.getData(), static_cast<int> (before.getSize()));
    HeldEditor held (restored);
    EXPECT_EQ (held.ours().getZoom(), 100);
}
