// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "ui/GlowText.h"
#include "ui/KnobPictures.h"
#include "ui/PointerLayer.h"
#include "ui/Sparks.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kronvald
{
namespace testing
{
struct Probe;
}

/** The editor's look: the knob is drawn entirely here, from embedded pictures rescaled to the
    display's physical pixels, two cached layers, live sparks and a cached pointer. Every other
    widget keeps the base look. It only draws: the sparks move when the editor's timer says so. */
class KronvaldLookAndFeel : public juce::LookAndFeel_V4
{
public:
    KronvaldLookAndFeel();

    /** Also rescales the knob's pictures for a ring of @p ringSizeAhead physical pixels on another
        thread, meanwhile; the first paint takes them if that is the size it needs. */
    explicit KronvaldLookAndFeel (int ringSizeAhead);
    ~KronvaldLookAndFeel() override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    /** The number the lens shows at @p sliderPos: the value to one decimal (as the host writes
        it), rounded half up to a whole number. */
    static juce::String lensText (float sliderPos);

    /** The value bubble that rides above the knob while it is dragged: the knob's own face. */
    juce::Font getSliderPopupFont (juce::Slider&) override;
    int getSliderPopupPlacement (juce::Slider&) override;

    /** Makes the rescaled pictures and the layers that @p knob's next paint at @p pixelScale
        physical pixels per point will draw, with the arguments its paint passes to
        drawRotarySlider; so a caller can have them made while it waits for something else. */
    void prepareFor (juce::Slider& knob, float pixelScale);

    /** The ring size in physical pixels of a knob @p knobWidth points wide. */
    static int ringSizeFor (int knobWidth, float pixelScale);

    //==============================================================================
    // What the editor's timer tells the knob, and asks of it.
    void setLevel (float level) noexcept { sparks.setLevel (level); }
    float getLevel() const noexcept { return sparks.getLevel(); }
    void advance (double nowMs) { sparks.advance (nowMs); }
    /** A layer change was held back by the render throttle: the whole knob wants a paint. */
    bool needsRepaint() const noexcept { return renderPending; }
    /** Sparks are alive or due: the knob's centre wants a paint. */
    bool isAnimating() const noexcept { return sparks.isAnimating(); }

    Sparks& getSparks() noexcept { return sparks; }
    PointerLayer& getPointer() noexcept { return pointer; }

    /** Replaces the millisecond clock of the render throttle (tests drive it by hand). */
    void setClock (std::function<double()> newClock) { clock = std::move (newClock); }

private:
    friend struct testing::Probe;

    struct Travel
    {
        float startDegrees, spanDegrees;
        /** Degrees clockwise from straight up, counted in pointer frames first as they are spaced. */
        float angleAt (float sliderPos) const noexcept;
    };
    static Travel travelFrom (float rotaryStartAngle, float rotaryEndAngle);

    void updateLayers (int width, int height, float sliderPos, Travel, float scale, float pixelScale);
    void drawFace (juce::Graphics&, juce::Point<float> centre, float sliderPos, Travel, float scale, float pixelScale) const;
    void drawTop (juce::Graphics&, juce::Point<float> centre, float sliderPos, Travel, float scale, float pixelScale);

    KnobPictures pictures;
    Sparks sparks;
    PointerLayer pointer;
    GlowText valueText;
    GlowText captionText;

    struct LayerInputs
    {
        int width = 0, height = 0, ringSize = 0;
        float pixelScale = 0.0f;
        int litHalos = -1;
        float sliderPos = 0.0f;
        // Exact on purpose: any change of input renders the layers again.
        bool operator== (const LayerInputs& other) const
        {
            return width == other.width && height == other.height && ringSize == other.ringSize
                && juce::exactlyEqual (pixelScale, other.pixelScale) && litHalos == other.litHalos
                && juce::exactlyEqual (sliderPos, other.sliderPos);
        }
    };
    juce::Image faceLayer, topLayer;
    LayerInputs faceInputs, topInputs;
    int faceRenders = 0, topRenders = 0;
    double lastRenderEndMs = 0.0;
    double renderCostMs = 0.0;
    bool renderPending = false;

    std::function<double()> clock { [] { return juce::Time::getMillisecondCounterHiRes(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KronvaldLookAndFeel)
};
} // namespace kronvald
