// SPDX-License-Identifier: AGPL-3.0-or-later
// The editor at the host's scale: a VST3 or LV2 host hands the wrapper a scale factor, and the
// wrapper gives it to the editor (setScaleFactor) inside a holder of its own. What the holder's
// window then shows must be the renderer's snapshot at that scale, pixel for pixel. The user's
// zoom multiplies the host's scale and must paint the same way.
#include "plugin/PluginEditor.h"
#include "plugin/ProcessorHarness.h"
#include "support/Probe.h"
#include "support/RendererSnapshot.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <utility>

using namespace kronvald::testing;

namespace
{
/** Paints @p holder the way its window would, at one physical pixel per point of the holder, on
    the snapshot's clock: a timer tick and a paint, then another 50 ms later. */
juce::Image paintHeld (juce::Component& holder, KronvaldAudioProcessorEditor& editor)
{
    double now = 1000.0;
    auto clock = [&now] { return now; };
    editor.setClock (clock);
    editor.getKnobLookAndFeel().setClock (clock);
    juce::Image picture (juce::Image::ARGB, holder.getWidth(), holder.getHeight(), true, juce::SoftwareImageType());
    for (int frame = 0; frame < 2; ++frame)
    {
        editor.tick();
        juce::Graphics g (picture);
        holder.paintEntireComponent (g, true);
        now += 50.0;
    }
    return picture;
}

int differingPixels (const juce::Image& a, const juce::Image& b)
{
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return count;
}
} // namespace

TEST (EditorScale, AtTheHostsScaleAndTheZoomItIsTheSnapshotAtTheirProduct)
{
    struct Case
    {
        float hostScale;
        int zoom; // percent
        float mix;
        bool picked = false; // from the menu of an editor already painted at 100 %, else the instance's before it opens
    };
    for (const auto& c : { Case { 2.0f, 100, 0.0f }, Case { 2.0f, 100, 50.0f }, Case { 1.0f, 200, 50.0f }, Case { 1.0f, 150, 50.0f },
                           Case { 1.0f, 200, 50.0f, true } })
    {
        const float scale = c.hostScale * static_cast<float> (c.zoom) / 100.0f;
        SCOPED_TRACE ("host scale " + juce::String (c.hostScale) + ", zoom " + juce::String (c.zoom) + (c.picked ? " picked" : "") + ", mix " + juce::String (c.mix));
        const auto snapshot = rendererSnapshot ({ "--mix", juce::String (c.mix), "--scale", juce::String (scale) });
        ASSERT_TRUE (snapshot.isValid()) << "the renderer made no snapshot";
        const auto size = windowAt (scale);
        ASSERT_EQ (snapshot.getBounds(), size);

        KronvaldAudioProcessor processor;
        processor.setEditorZoom (*kronvald::EditorZoom::fromPercent (c.picked ? 100 : c.zoom));
        setDryWet (processor, c.mix);
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        auto& ours = dynamic_cast<KronvaldAudioProcessorEditor&> (*editor);
        juce::Component holder; // the wrapper's
        holder.addAndMakeVisible (*editor);
        editor->setScaleFactor (c.hostScale);
        if (c.picked)
        {
            holder.setSize (KronvaldAudioProcessorEditor::width, KronvaldAudioProcessorEditor::height);
            paintHeld (holder, ours);
            ours.setZoom (c.zoom);
        }
        holder.setSize (size.getWidth(), size.getHeight());

        // The host is asked for a window that much larger; the editor keeps its points.
        EXPECT_EQ (holder.getLocalArea (editor.get(), editor->getLocalBounds()), size);
        EXPECT_EQ (editor->getBounds().withZeroOrigin(), windowAt (1.0f));

        const auto shown = paintHeld (holder, ours);
        EXPECT_EQ (differingPixels (shown, snapshot), 0);
        // Drawn from pictures made for that scale: the knob's rings were scaled for its physical size.
        EXPECT_EQ (Probe::pictures (ours.getKnobLookAndFeel()).ringSize,
                   kronvald::KronvaldLookAndFeel::ringSizeFor (ours.getKnob().getWidth(), scale));
        holder.removeChildComponent (editor.get());
    }
}

TEST (EditorScale, AnyScaleAHostPassesGivesAWindowOfBoundedSize)
{
    // A host may pass any float as its scale (LV2's ui:scaleFactor at instantiate or later through
    // the options interface, VST3's content scale); at 100 the window alone would be 40,500 x
    // 49,000 pixels. The panel is drawn at 1 to 4 physical pixels per point, the zoom included;
    // a scale that is no positive finite number counts as 1.
    constexpr float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float hostScale;
        float at100, at200; // the effective scale at zoom 100 % and 200 %
    };
    for (const auto& c : { Case { 100.0f, 4.0f, 4.0f }, Case { 1.0e6f, 4.0f, 4.0f }, Case { 32.0f, 4.0f, 4.0f }, Case { 8.0f, 4.0f, 4.0f },
                           Case { 3.0f, 3.0f, 4.0f }, Case { 0.0f, 1.0f, 2.0f }, Case { -1.0f, 1.0f, 2.0f }, Case { nan, 1.0f, 2.0f },
                           Case { inf, 1.0f, 2.0f }, Case { -inf, 1.0f, 2.0f }, Case { 1.0e-30f, 1.0f, 2.0f } })
    {
        for (const auto& [zoom, expected] : { std::pair { 100, c.at100 }, std::pair { 200, c.at200 } })
        {
            SCOPED_TRACE ("host scale " + juce::String (c.hostScale) + ", zoom " + juce::String (zoom));
            const auto size = windowAt (expected);
            KronvaldAudioProcessor processor;
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
            auto& ours = dynamic_cast<KronvaldAudioProcessorEditor&> (*editor);
            juce::Component holder; // the wrapper's
            holder.addAndMakeVisible (*editor);
            // The host's scale first, then the zoom picked; and the other way round.
            editor->setScaleFactor (c.hostScale);
            ours.setZoom (zoom);
            EXPECT_EQ (holder.getLocalArea (editor.get(), editor->getLocalBounds()), size);
            ours.setZoom (100);
            editor->setScaleFactor (1.0f);
            ours.setZoom (zoom);
            editor->setScaleFactor (c.hostScale);
            EXPECT_EQ (holder.getLocalArea (editor.get(), editor->getLocalBounds()), size);
            EXPECT_EQ (editor->getBounds().withZeroOrigin(), windowAt (1.0f));
            EXPECT_FLOAT_EQ (KronvaldAudioProcessorEditor::effectiveScale (c.hostScale, *kronvald::EditorZoom::fromPercent (zoom)), expected);
            holder.removeChildComponent (editor.get());
        }
    }

    // Painted at the largest scale, the pictures are made for the bounded size, not the host's.
    KronvaldAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    auto& ours = dynamic_cast<KronvaldAudioProcessorEditor&> (*editor);
    juce::Component holder;
    holder.addAndMakeVisible (*editor);
    editor->setScaleFactor (100.0f);
    holder.setSize (windowAt (4.0f).getWidth(), windowAt (4.0f).getHeight());
    paintHeld (holder, ours);
    EXPECT_EQ (Probe::backgroundCache (ours).getBounds(), windowAt (4.0f));
    EXPECT_EQ (Probe::pictures (ours.getKnobLookAndFeel()).ringSize, kronvald::KronvaldLookAndFeel::ringSizeFor (ours.getKnob().getWidth(), 4.0f));
    holder.removeChildComponent (editor.get());
}
