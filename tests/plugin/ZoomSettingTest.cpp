// SPDX-License-Identifier: AGPL-3.0-or-later
// The editor's zoom as the user picks it from the panel's menu: the size the host is asked for, the
// choice kept for the next editor outside the saved state, and a settings file we cannot trust.
#include "plugin/PluginEditor.h"
#include "plugin/ProcessorHarness.h"
#include "plugin/ZoomSetting.h"

#include <gtest/gtest.h>

#if JUCE_LINUX || JUCE_MAC
 #include <sys/stat.h>
#endif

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

struct ZoomSettingTest : ::testing::Test
{
    void SetUp() override { ZoomSetting::file().deleteRecursively(); }
    void TearDown() override
    {
        ZoomSetting::file().deleteRecursively();
        ZoomSetting::file().getSiblingFile (ZoomSetting::file().getFileName() + ".bad").deleteRecursively();
    }
};
} // namespace

TEST_F (ZoomSettingTest, TheMenusChoiceSizesTheWindowAndANewEditorKeepsIt)
{
    KronvaldAudioProcessor processor;
    {
        HeldEditor first (processor);
        EXPECT_EQ (first.sizeForHost(), juce::Rectangle<int> (405, 490)) << "nothing kept: 100 %";
        first.editor->setScaleFactor (2.0f); // the host's scale stays under every zoom

        struct Case
        {
            const char* item;
            int zoom;
            juce::Rectangle<int> size; // at the host's scale of 2
        };
        for (const auto& c : { Case { "150 %", 150, { 1215, 1470 } }, Case { "200 %", 200, { 1620, 1960 } }, Case { "100 %", 100, { 810, 980 } }, Case { "150 %", 150, { 1215, 1470 } } })
        {
            SCOPED_TRACE (c.item);
            ASSERT_TRUE (pick (first.ours().makeMenu(), c.item));
            EXPECT_EQ (first.ours().getZoom(), c.zoom);
            EXPECT_EQ (first.sizeForHost(), c.size);
            EXPECT_EQ (first.editor->getBounds().withZeroOrigin(), juce::Rectangle<int> (405, 490));

            // Another instance's editor, opened afresh, reads the choice from the file.
            KronvaldAudioProcessor other;
            HeldEditor second (other);
            EXPECT_EQ (second.ours().getZoom(), c.zoom);
            EXPECT_EQ (second.sizeForHost(), juce::Rectangle<int> (juce::roundToInt (405 * c.zoom / 100.0f), juce::roundToInt (490 * c.zoom / 100.0f)));
        }
        // The menu ticks the zoom in use, and only it.
        juce::StringArray ticked;
        const auto menu = first.ours().makeMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().isTicked)
                ticked.add (it.getItem().text);
        EXPECT_EQ (ticked, juce::StringArray ("150 %"));
    }
}

TEST_F (ZoomSettingTest, TheSavedStateDoesNotCarryTheZoom)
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
    ASSERT_TRUE (ZoomSetting::write (100));
    KronvaldAudioProcessor restored;
    restored.setStateInformation (before.getData(), static_cast<int> (before.getSize()));
    HeldEditor held (restored);
    EXPECT_EQ (held.ours().getZoom(), 100);
}

TEST_F (ZoomSettingTest, AFileThatCannotBeTrustedGivesOneHundredAndIsReplacedOnTheNextChoice)
{
    const juce::String deep = juce::String::repeatedString ("<a>", 100000);
    struct Case
    {
        const char* what;
        std::function<bool (const juce::File&)> make;
    };
    const auto text = [] (juce::String content) { return [content] (const juce::File& f) { return f.replaceWithText (content); }; };
    const std::vector<Case> cases {
        { "not XML", text ("zoom=200") },
        { "cut short", text ("<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"zoom\" val=\"20") },
        { "nested too deep", text ("<PROPERTIES>" + deep + "<VALUE name=\"zoom\" val=\"200\"/>") },
        { "a zoom not offered", text ("<PROPERTIES><VALUE name=\"zoom\" val=\"175\"/></PROPERTIES>") },
        { "a zoom that is not a number", text ("<PROPERTIES><VALUE name=\"zoom\" val=\"200abc\"/></PROPERTIES>") },
        { "another root", text ("<OTHER><VALUE name=\"zoom\" val=\"200\"/></OTHER>") },
        { "a zero byte", [] (const juce::File& f) { const char bytes[] = "<PROPERTIES>\0<VALUE name=\"zoom\" val=\"200\"/></PROPERTIES>"; return f.replaceWithData (bytes, sizeof (bytes)); } },
        { "far too large", text ("<PROPERTIES><VALUE name=\"zoom\" val=\"200\"/>" + juce::String::repeatedString ("<!-- -->", 20000) + "</PROPERTIES>") },
        { "a folder", [] (const juce::File& f) { return f.createDirectory().wasOk(); } },
       #if JUCE_LINUX || JUCE_MAC
        { "a FIFO", [] (const juce::File& f) { return mkfifo (f.getFullPathName().toRawUTF8(), 0600) == 0; } },
       #endif
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TearDown();
        ASSERT_TRUE (c.make (ZoomSetting::file()));
        EXPECT_EQ (ZoomSetting::read(), 100);
        {
            KronvaldAudioProcessor processor;
            HeldEditor held (processor);
            EXPECT_EQ (held.ours().getZoom(), 100);
            EXPECT_EQ (held.sizeForHost(), juce::Rectangle<int> (405, 490));

            // The user's next choice is kept all the same.
            ASSERT_TRUE (pick (held.ours().makeMenu(), "150 %"));
        }
        EXPECT_EQ (ZoomSetting::read(), 150);
    }
}
