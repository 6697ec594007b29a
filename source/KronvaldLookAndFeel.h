#pragma once

#include "TextLine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <future>
#include <vector>

namespace kronvald
{
/** One spark rising across the knob's face, in knob units relative to the knob centre (y down). */
struct Spark
{
    float x, y;          // position
    float vx, vy;        // units per second; negative vy rises
    float age, life;     // seconds; removed when age reaches life
    float size;          // sets the glow and core radii
    float brightness;    // peak opacity
};

/** The editor's look: the knob is drawn entirely here, from embedded pictures rescaled to the
    display's physical pixels, two cached layers, live sparks and a cached pointer. Every other
    widget keeps the base look.

    The caches and animation state are public: the editor's timer reads `renderPending` and
    `sparks` and writes `level`, and tests inspect the rest. */
class KronvaldLookAndFeel : public juce::LookAndFeel_V4
{
public:
    KronvaldLookAndFeel();

    /** Also loads the text machinery and rescales the knob's pictures for a ring of
        @p ringSizeAhead physical pixels on another thread, meanwhile; the first paint takes them
        if that is the size it needs. No other thread may draw text before that first paint. */
    explicit KronvaldLookAndFeel (int ringSizeAhead);
    ~KronvaldLookAndFeel() override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    //==============================================================================
    // Pointer: the two pre-rotated frames nearest the knob's angle, each turned by what remains.
    struct PointerPlan
    {
        struct Frame
        {
            int index = 0;         // 0..26, frame i shows the bar at i * 10 - 130 degrees
            float residual = 0.0f; // degrees still to turn it, clockwise
            float opacity = 0.0f;
        };
        float angle = 0.0f;        // knob angle, degrees, 0 up, clockwise
        std::array<Frame, 2> frames;
    };
    static PointerPlan planPointer (float sliderPos);

    void drawIndex (juce::Graphics&, juce::Point<float> centre, float scale, float sliderPos, float pixelScale);
    void drawPointerLayer (juce::Graphics&, juce::Point<float> centre, float scale, float sliderPos, float pixelScale);

    //==============================================================================
    // Sparks.
    void advanceSparks();
    void drawSparks (juce::Graphics&, juce::Point<float> centre, float scale);
    /** Opacity of a spark from its age and its distance from the centre. */
    static float sparkOpacity (const Spark&);

    //==============================================================================
    // Glowing text lines.
    static TextLine buildLine (const juce::String& text, float fontHeight, float offsetY, float scale, int boxSize,
                               juce::Colour colour, float glow, int oversample, float pixelScale);
    static void softenAlpha (juce::Image& singleChannelImage, float sigma);
    static juce::Font brandFont (float height);

    //==============================================================================
    // One dot of the dot scale, in the dot scale's own coordinates.
    static void drawOneDot (juce::Graphics&, juce::Point<float> centre, float unit, int index, bool lit);

    //==============================================================================
    /** The Lanczos-3 filter taps of one axis, for one source length and one target length.

        Target sample j reads count[j] consecutive source samples from start[j] on, weighted by
        weights[offset[j]] ... weights[offset[j] + count[j] - 1] in source order. Taps that would fall
        outside the source are left out and the remaining ones renormalised, so edges keep their
        brightness. */
    struct Taps
    {
        std::vector<int> start, count;
        std::vector<float> weights;
        std::vector<int> offset;
    };

    /** Plans the taps of one axis; both lengths must be at least 1. When shrinking, the kernel is
        widened by the shrink factor so that it also acts as the anti-aliasing filter. */
    static Taps planTaps (int sourceLength, int targetLength);

    /** Returns the source scaled to width x height pixels (both at least 1) with a separable Lanczos-3
        filter on premultiplied float colour, as a software ARGB image. A null source gives a null
        image; asking for the source's own size gives back the source itself (same pixel data). */
    static juce::Image resample (const juce::Image& source, int width, int height);

    /** Makes the rescaled pictures and the layers that @p knob's next paint at @p pixelScale
        physical pixels per point will draw, with the arguments its paint passes to
        drawRotarySlider; so a caller can have them made while it waits for something else. */
    void prepareFor (juce::Slider& knob, float pixelScale);

    /** The ring size in physical pixels of a knob @p knobWidth points wide. */
    static int ringSizeFor (int knobWidth, float pixelScale);

    //==============================================================================
    /** Replaces the millisecond clock (tests drive it by hand). */
    void setClock (std::function<double()> newClock) { clock = std::move (newClock); }

    juce::Array<Spark> sparks;
    juce::Random random;
    double lastSparkTimeMs = 0.0;
    float level = 0.0f;
    float spawnCredit = 0.0f;
    int cachedRingSize = 0;
    juce::Image ringBgScaled;
    juce::Image ringActiveScaled;
    juce::Array<juce::Image> pointerFrames;
    juce::Image lensScaled;
    int indexScratchSize = 0;
    TextLine valueLine;
    TextLine captionLine;
    juce::Image indexScratch;
    juce::Image indexImage;
    juce::String indexKey;
    juce::Image faceLayer;
    juce::Image topLayer;
    juce::String faceKey;
    juce::String topKey;
    double lastRenderEndMs = 0.0;
    double renderCostMs = 0.0;
    bool renderPending = false;

private:
    struct ScaledPictures
    {
        int ringSize = 0;
        juce::Image ringBg, ringActive, lens;
        juce::Array<juce::Image> pointerFrames;
        int indexScratchSize = 0;
    };
    static ScaledPictures scalePictures (int ringSize); // safe on any thread
    static void warmUpText();

    void updatePictures (float scale, float pixelScale);
    void install (ScaledPictures&&);
    void updateLayers (int width, int height, float sliderPos, float scale, float pixelScale);
    void renderFace (int width, int height, float sliderPos, float scale, float pixelScale, juce::Point<float> c);
    void renderTop (int width, int height, float sliderPos, float scale, float pixelScale, juce::Point<float> c);
    static int litHalos (float sliderPos);

    std::function<double()> clock { [] { return juce::Time::getMillisecondCounterHiRes(); } };
    std::future<ScaledPictures> picturesAhead;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KronvaldLookAndFeel)
};
} // namespace kronvald
