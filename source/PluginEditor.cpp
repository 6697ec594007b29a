/*
 * Builds the plugin window from a background picture scaled to the display's physical pixels, the
 * dot scale and the knob bound to the "drywet" parameter, all drawn through one shared look and
 * feel. The background and the knob's pictures start scaling on other threads while the
 * constructor runs. The first paint at a new physical size collects them, prepares the knob's
 * layers and caches the background. A 50 ms timer carries the processor's output level into the
 * look and feel, fades it once the meter stands still, and repaints the knob while a render is
 * pending or sparks are alive.
 */
#include "PluginEditor.h"

#include "Art.h"

#include <atomic>
#include <cmath>
#include <system_error>

namespace
{
// The physical size of the newest background cache in this process, as width << 16 | height: the
// size the next editor will most likely paint at.
std::atomic<int> expectedBackgroundSize { KronvaldAudioProcessorEditor::width << 16 | KronvaldAudioProcessorEditor::height };

juce::Image scaledBackground (int width, int height)
{
    return juce::NativeImageType().convert (kronvald::KronvaldLookAndFeel::resample (kronvald::Art::background(), width, height));
}

// Scales the background on another thread, so that the editor builds the rest of itself meanwhile.
std::future<juce::Image> scaleBackgroundAhead()
{
    const int size = expectedBackgroundSize.load();
    try
    {
        return std::async (std::launch::async, [size] { return scaledBackground (size >> 16, size & 0xffff); });
    }
    catch (const std::system_error&)
    {
        return {}; // no thread to be had: the first paint scales it
    }
}
} // namespace

KronvaldAudioProcessorEditor::KronvaldAudioProcessorEditor (KronvaldAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      backgroundAhead (scaleBackgroundAhead()),
      knobPicturesAhead (kronvald::KronvaldLookAndFeel::scalePicturesAhead (
          kronvald::KronvaldLookAndFeel::ringSizeFor (knobBounds (width / designWidth).getWidth(), 1.0f))),
      audioProcessor (p)
{
    // Set on the editor so that the knob and the dot scale draw with it. The destructor clears it
    // before the knobLookAndFeel member is destroyed.
    setLookAndFeel (&knobLookAndFeel);
    addAndMakeVisible (dotScale);

    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setVelocityBasedMode (false);
    knob.setMouseDragSensitivity (480);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    knob.onValueChange = [this] { syncDotScale(); };
    addAndMakeVisible (knob);

    knobAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (audioProcessor.apvts, "drywet", knob);
    // Called once after the attachment is made, so that the dots match the parameter's value from
    // the start.
    syncDotScale();
    startTimer (50);
    setOpaque (true);
    setSize (width, height);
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
    const int pw = std::max (1, juce::roundToInt (static_cast<float> (getWidth()) * scale));
    const int ph = std::max (1, juce::roundToInt (static_cast<float> (getHeight()) * scale));

    const bool stale = backgroundCache.isNull() || backgroundCache.getWidth() != pw || backgroundCache.getHeight() != ph;
    if (stale)
    {
        // The background may still be being scaled on another thread: the knob's own pictures and
        // layers are made meanwhile, ready for its paint right after this one.
        knobLookAndFeel.adoptPictures (knobPicturesAhead);
        knobLookAndFeel.prepareFor (knob, scale);
        // get() waits for the other thread and leaves the future invalid, so later size changes
        // are scaled on this thread below.
        if (backgroundAhead.valid())
            backgroundCache = backgroundAhead.get();
        if (backgroundCache.isNull() || backgroundCache.getWidth() != pw || backgroundCache.getHeight() != ph)
            backgroundCache = scaledBackground (pw, ph);
        if (pw < 0x8000 && ph < 0x8000)
            expectedBackgroundSize.store (pw << 16 | ph);
    }

    if (backgroundCache.isValid())
    {
        // Scaled by 1 / scale so that each cache pixel lands on one device pixel.
        g.drawImageTransformed (backgroundCache, juce::AffineTransform::scale (1.0f / scale));
    }
    else if (const auto& source = kronvald::Art::background(); source.isValid())
    {
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (source, getLocalBounds().toFloat());
    }
}

juce::Rectangle<int> KronvaldAudioProcessorEditor::snappedSquare (float cx, float cy, float side)
{
    const int d0 = juce::roundToInt (side);
    juce::Rectangle<int> best;
    float bestError = 1e9f;
    // Tries sides from one below to one above round(side), never below 1, and keeps the one whose
    // rounded placement centres nearest (cx, cy); ties keep the smaller. For example, cx = cy =
    // 10.3 with side 4.6 gives errors 0.6, 0.4 and 0.6 for sides 4, 5 and 6, so the result is {8,
    // 8, 5, 5}.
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

juce::Rectangle<int> KronvaldAudioProcessorEditor::knobBounds (float k)
{
    return snappedSquare (224.57f * k, 298.974f * k, 253.8683f * k);
}

void KronvaldAudioProcessorEditor::resized()
{
    const float k = static_cast<float> (getWidth()) / designWidth;
    dotScale.setBounds (snappedSquare (224.82f * k, 299.13f * k, 312.04f * k));
    knob.setBounds (knobBounds (k));
    const int l = juce::roundToInt (199.9172f * k);
    // The lens square plus 2 pixels, in the knob's own coordinates: the only region repainted for
    // sparks alone.
    knobArea = knob.getLocalBounds().withSizeKeepingCentre (l, l).expanded (2);
}

void KronvaldAudioProcessorEditor::timerCallback()
{
    const float level = audioProcessor.outputLevel.load (std::memory_order_relaxed);
    if (! juce::exactlyEqual (level, lastLevel))
    {
        lastLevel = level;
        levelHoldTicks = 0;
        knobLookAndFeel.level = level;
    }
    else if (levelHoldTicks++ >= 10)
    {
        // Once the meter has stood still for half a second, let the sparks die down.
        knobLookAndFeel.level *= 0.85f;
    }

    if (dotScale.isSettleDue (clock()))
        dotScale.repaint();

    // A pending render needs the whole knob, rings and text included. Spark animation repaints
    // only the area around the lens.
    if (knobLookAndFeel.renderPending)
        knob.repaint();
    else if (! knobLookAndFeel.sparks.isEmpty() || knobLookAndFeel.level > 0.004f)
        knob.repaint (knobArea.isEmpty() ? knob.getLocalBounds() : knobArea);
}
