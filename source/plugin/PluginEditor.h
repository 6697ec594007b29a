// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "plugin/EditorZoom.h"
#include "plugin/KnobAttachment.h"
#include "plugin/PluginProcessor.h"
#include "ui/DotScale.h"
#include "ui/Knob.h"
#include "ui/KronvaldLookAndFeel.h"
#include "ui/Layout.h"
#include "ui/OverSign.h"

#include <cstdint>
#include <functional>
#include <future>
#include <memory>

namespace kronvald::testing
{
struct Probe;
}

/** The plug-in's window: a fixed 405 x 490 panel with the dot scale and one big knob on Dry/Wet.
    A 50 ms timer hands the output level to the knob's sparks and repaints as little as it can.
    The panel's context menu, and the knob's, offer a zoom, which multiplies the host's scale: the panel keeps
    its 405 x 490 points and the wrapper sizes the host's window by both. */
class KronvaldAudioProcessorEditor final : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit KronvaldAudioProcessorEditor (KronvaldAudioProcessor&);
    ~KronvaldAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

    /** The host's scale (VST3's content scale, LV2's ui:scaleFactor), kept and multiplied by the
        zoom, both within what effectiveScale allows. */
    void setScaleFactor (float newScale) override;

    /** Physical pixels per point for the host's scale @p hostScale at @p zoom: their
        product within layout::window::minScale..maxScale, the host's scale brought within it
        first (one that is not a positive finite number counts as 1), so that no host's number
        makes a window too large to open. */
    static float effectiveScale (float hostScale, kronvald::EditorZoom zoom) noexcept;

    /** The zoom in percent, one of EditorZoom::choices: the instance's, which outlives the window. */
    int getZoom() const noexcept;

    /** Zooms to @p percent and keeps it for the instance's next window; a percent the menus do
        not offer is ignored. */
    void setZoom (int percent);

    /** The panel's context menu: the zooms, the current one ticked. */
    juce::PopupMenu makeMenu();

    /** Adds the zooms to @p menu under their heading, the current one ticked: the panel's menu and
        the knob's offer the same. */
    void addZoomItems (juce::PopupMenu& menu);

    /** The square, in the knob's coordinates, that the timer repaints while the knob animates. */
    juce::Rectangle<int> getKnobArea() const noexcept { return knobArea; }
    kronvald::KronvaldLookAndFeel& getKnobLookAndFeel() noexcept { return knobLookAndFeel; }
    kronvald::Knob& getKnob() noexcept { return knob; }
    const kronvald::OverSign& getOverSign() const noexcept { return overSign; }

    /** One step of the animation, as the timer takes it every 50 ms: the knob follows the
        parameter, the sparks the output level, the over sign the output's overs. For a caller that drives the window on its own
        clock (offline snapshots, benchmarks, tests). */
    void tick();

    /** Replaces the millisecond clock of the timer: the sparks' motion, the dot scale's settle
        check and the over sign's hold (tests drive it by hand). */
    void setClock (std::function<double()> newClock) { clock = std::move (newClock); }

    static constexpr int width = kronvald::layout::window::width, height = kronvald::layout::window::height;

    /** Bounds of a square of nominal side @p side centred on (cx, cy), its side snapped so that its
        centre lands as close as possible to where the design wants it. */
    static juce::Rectangle<int> snappedSquare (float cx, float cy, float side);

    /** The knob's bounds in an editor @p k times the design's width. */
    static juce::Rectangle<int> knobBounds (float k);

    /** The knob's ring in physical pixels in a window drawn at @p scale: the size its pictures are
        scaled to (and scaled ahead for). */
    static int ringSizeAt (float scale);

private:
    friend struct kronvald::testing::Probe;

    void timerCallback() override { tick(); }
    void syncDotScale();
    void applyScale();

    float hostScale = 1.0f;
    // So that the background is decoded and scaled on another thread while the rest of
    // the editor is built (the look-and-feel does the same for the knob's pictures).
    std::future<juce::Image> backgroundAhead;
    float lastLevel = -1.0f;
    float shownLevel = 0.0f;
    int levelHoldTicks = 0;
    std::uint32_t oversSeen = 0;
    juce::Rectangle<int> knobArea;
    KronvaldAudioProcessor& audioProcessor;
    kronvald::KronvaldLookAndFeel knobLookAndFeel;
    kronvald::DotScale dotScale;
    kronvald::Knob knob;
    kronvald::OverSign overSign;
    std::unique_ptr<KnobAttachment> knobAttachment;
    juce::Image backgroundCache;
    std::function<double()> clock { [] { return juce::Time::getMillisecondCounterHiRes(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KronvaldAudioProcessorEditor)
};
