// SPDX-License-Identifier: AGPL-3.0-or-later
#include "plugin/PluginEditor.h"
#include "plugin/ParameterIds.h"

#include "gfx/Art.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <system_error>

namespace
{
namespace layout = kronvald::layout;

// Physical pixels per point of the newest editor painted in this process, without its zoom: the
// host's scale the next one will most likely paint at, so what it scales ahead is made for that.
std::atomic<float> newestHostScale { 1.0f };

// Physical pixels per point that a new editor at this zoom will most likely paint at.
float likelyScale (kronvald::EditorZoom zoom)
{
    return KronvaldAudioProcessorEditor::effectiveScale (newestHostScale.load(), zoom);
}

juce::Image scaledBackground (int width, int height)
{
    return kronvald::Art::scaled ("background", kronvald::Art::background, width, height);
}

int physical (int points, float scale)
{
    return std::max (1, juce::roundToInt (static_cast<float> (points) * scale));
}

// Scales the background on another thread, so that the editor builds the rest of itself meanwhile.
std::future<juce::Image> scaleBackgroundAhead (float scale)
{
    try
    {
        return std::async (std::launch::async, [w = physical (KronvaldAudioProcessorEditor::width, scale), h = physical (KronvaldAudioProcessorEditor::height, scale)] {
            return scaledBackground (w, h);
        });
    }
    catch (const std::system_error&)
    {
        return {}; // no thread to be had: the first paint scales it
    }
}
} // namespace

KronvaldAudioProcessorEditor::KronvaldAudioProcessorEditor (KronvaldAudioProcessor& p) :
    juce::AudioProcessorEditor (p),
    backgroundAhead (scaleBackgroundAhead (likelyScale (p.getEditorZoom()))),
    audioProcessor (p),
    knobLookAndFeel (ringSizeAt (likelyScale (p.getEditorZoom())))
{
    setLookAndFeel (&knobLookAndFeel);
    addAndMakeVisible (dotScale);

    // The value with its unit rides above the knob while it is dragged, inside this window: a
    // window of its own would be a stranger to the host.
    knob.setPopupDisplayEnabled (true, false, this);
    knob.onValueChange = [this] { syncDotScale(); };
    knob.addToMenu = [this] (juce::PopupMenu& menu) { addZoomItems (menu); };
    addAndMakeVisible (knob);
    addChildComponent (overSign);
    // Overs from before the window opened are not this window's to show.
    oversSeen = audioProcessor.getOutputOvers();

    knobAttachment = std::make_unique<KnobAttachment> (*audioProcessor.getValueTreeState().getParameter (kronvald::ids::drywet), knob);
    syncDotScale();
    startTimer (layout::window::timerIntervalMs);
    setOpaque (true);
    setSize (width, height);
    if (audioProcessor.getEditorZoom() != kronvald::EditorZoom())
        applyScale();
}

KronvaldAudioProcessorEditor::~KronvaldAudioProcessorEditor()
{
    setLookAndFeel (nullptr);
}

void KronvaldAudioProcessorEditor::syncDotScale()
{
    dotScale.setProportion (static_cast<float> (knob.valueToProportionOfLength (knob.getValue())));
}

void KronvaldAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int pw = physical (getWidth(), scale), ph = physical (getHeight(), scale);

    // A null image fits no size. The one scaled ahead is used if it was made for this one.
    const auto fits = [pw, ph] (const juce::Image& image) { return image.getWidth() == pw && image.getHeight() == ph; };
    if (! fits (backgroundCache))
    {
        // While the background may still be being scaled, the knob makes what its paint needs.
        knobLookAndFeel.prepareFor (knob, scale);
        auto ahead = backgroundAhead.valid() ? backgroundAhead.get() : juce::Image();
        backgroundCache = fits (ahead) ? std::move (ahead) : scaledBackground (pw, ph);
        newestHostScale.store (scale / audioProcessor.getEditorZoom().factor());
    }

    if (backgroundCache.isValid())
    {
        g.drawImageTransformed (backgroundCache, juce::AffineTransform::scale (1.0f / scale));
    }
    else if (const auto& source = kronvald::Art::background(); source.isValid())
    {
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (source, getLocalBounds().toFloat());
    }
}

void KronvaldAudioProcessorEditor::setScaleFactor (float newScale)
{
    hostScale = newScale; // as the host said it: effectiveScale holds it within bounds
    applyScale();
}

float KronvaldAudioProcessorEditor::effectiveScale (float hostScale, kronvald::EditorZoom zoom) noexcept
{
    return layout::window::boundedScale (layout::window::boundedScale (hostScale) * zoom.factor());
}

void KronvaldAudioProcessorEditor::applyScale()
{
    // The panel keeps its points and is drawn through the transform, as at a host's scale: its
    // pictures are made for the physical size, the knob's drag covers the same value per point.
    juce::AudioProcessorEditor::setScaleFactor (effectiveScale (hostScale, audioProcessor.getEditorZoom()));
}

int KronvaldAudioProcessorEditor::getZoom() const noexcept { return audioProcessor.getEditorZoom().percent(); }

void KronvaldAudioProcessorEditor::setZoom (int percent)
{
    const auto zoom = kronvald::EditorZoom::fromPercent (percent);
    if (! zoom || *zoom == audioProcessor.getEditorZoom())
        return;
    audioProcessor.setEditorZoom (*zoom);
    applyScale();
}

juce::PopupMenu KronvaldAudioProcessorEditor::makeMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&knobLookAndFeel);
    addZoomItems (menu);
    return menu;
}

void KronvaldAudioProcessorEditor::addZoomItems (juce::PopupMenu& menu)
{
    if (menu.getNumItems() > 0)
        menu.addSeparator();
    menu.addSectionHeader ("Zoom");
    for (const int percent : kronvald::EditorZoom::choices)
        menu.addItem (juce::String (percent) + " %", true, percent == getZoom(), [safe = juce::Component::SafePointer (this), percent] {
            if (safe != nullptr)
                safe->setZoom (percent);
        });
}

void KronvaldAudioProcessorEditor::mouseDown (const juce::MouseEvent& e)
{
    // A right-click on the leather or the dots (the knob's own menu offers the zooms too).
    if (e.mods.isPopupMenu())
        makeMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition());
}

juce::Rectangle<int> KronvaldAudioProcessorEditor::snappedSquare (float cx, float cy, float side)
{
    const int d0 = juce::roundToInt (side);
    juce::Rectangle<int> best;
    float bestError = 1e9f;
    for (int n = std::max (d0, 2) - 1; n <= d0 + 1; ++n)
    {
        const float h = static_cast<float> (n) * 0.5f;
        const int left = juce::roundToInt (cx - h), top = juce::roundToInt (cy - h);
        const float error = std::abs (cx - (static_cast<float> (left) + h)) + std::abs (cy - (static_cast<float> (top) + h));
        if (error < bestError)
        {
            bestError = error;
            best = { left, top, n, n };
        }
    }
    return best;
}

int KronvaldAudioProcessorEditor::ringSizeAt (float scale)
{
    return kronvald::KronvaldLookAndFeel::ringSizeFor (knobBounds (width / layout::window::designWidth).getWidth(), scale);
}

juce::Rectangle<int> KronvaldAudioProcessorEditor::knobBounds (float k)
{
    return snappedSquare (layout::knob::centreX * k, layout::knob::centreY * k, layout::knob::areaWidth * k);
}

void KronvaldAudioProcessorEditor::resized()
{
    // The panel has one size in points. A wrapper that maps the host's window back through a
    // fractional scale asks for a point more (608 pixels at 1.5 are 405.33 points): put it back.
    if (getWidth() != width || getHeight() != height)
    {
        setSize (width, height);
        return;
    }
    const float k = static_cast<float> (getWidth()) / layout::window::designWidth;
    dotScale.setBounds (snappedSquare (layout::dots::centreX * k, layout::dots::centreY * k, layout::dots::width * k));
    knob.setBounds (knobBounds (k));
    // Sparks stay over the lens; a margin of two points takes in their soft edges.
    const int lens = juce::roundToInt (layout::knob::lensDiameter * k);
    knobArea = knob.getLocalBounds().withSizeKeepingCentre (lens, lens).expanded (2);
    overSign.setBounds (juce::Rectangle<int> (juce::roundToInt (layout::over::width * k), juce::roundToInt (layout::over::height * k))
                            .withCentre ({ juce::roundToInt (layout::over::centreX * k), juce::roundToInt (layout::over::centreY * k) }));
}

void KronvaldAudioProcessorEditor::tick()
{
    knobAttachment->refresh();
    const float level = audioProcessor.getOutputLevel();
    if (! juce::exactlyEqual (level, lastLevel))
    {
        lastLevel = level;
        levelHoldTicks = 0;
        shownLevel = level;
    }
    else if (levelHoldTicks++ >= 10)
    {
        // Once the meter has stood still for half a second, let the sparks die down.
        shownLevel *= 0.85f;
    }

    const double now = clock();
    const auto overs = audioProcessor.getOutputOvers();
    overSign.update (overs != oversSeen, now);
    oversSeen = overs;

    knobLookAndFeel.setLevel (shownLevel);
    knobLookAndFeel.advance (now);

    if (dotScale.isSettleDue (now))
        dotScale.repaint();

    if (knobLookAndFeel.needsRepaint())
        knob.repaint();
    else if (knobLookAndFeel.isAnimating())
        knob.repaint (knobArea.isEmpty() ? knob.getLocalBounds() : knobArea);
}
