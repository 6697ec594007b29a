// The knob: a face layer (lens and halos) and a top layer (value, caption and rings), each
// rendered at physical resolution when its key changes and drawn back one to one; between them
// the live sparks, and over everything the pointer.
#include "KronvaldLookAndFeel.h"

#include "Art.h"
#include "Palette.h"

#include <cmath>
#include <mutex>
#include <system_error>

namespace kronvald
{
namespace
{
// Width of the knob's area in design units. Every drawing scale s is the knob's width in points
// divided by this, so a knob 253.8683 points wide draws at s = 1.
constexpr float areaWidth = 253.8683f;
constexpr float ringDiameter = 243.8683f;
constexpr float lensDiameter = 199.9172f;
constexpr float lensToRing = 0.8197753f;
constexpr float stripPixelsPerRing = 731.6049f;
constexpr float haloRingRadius = 78.7553f;
constexpr float haloRadius = 15.1452f;
constexpr float textBox = 222.061f;
const juce::String caption ("MIX");

// Places a layer made at p physical pixels per point at logical (x, y), so each layer pixel meets
// one device pixel. With p = 2, a 100-pixel image covers 50 points.
juce::AffineTransform toPhysical (float p, float x, float y)
{
    return juce::AffineTransform::scale (1.0f / p).translated (x, y);
}

// Makes a cleared ARGB image of the logical size times p, never smaller than 1 x 1, so that even a
// tiny knob gets a drawable target.
juce::Image newLayer (int width, int height, float p)
{
    return juce::Image (juce::Image::ARGB, std::max (1, juce::roundToInt (static_cast<float> (width) * p)),
                        std::max (1, juce::roundToInt (static_cast<float> (height) * p)), true, juce::NativeImageType());
}
} // namespace

KronvaldLookAndFeel::KronvaldLookAndFeel() = default;

KronvaldLookAndFeel::KronvaldLookAndFeel (int ringSizeAhead)
{
    try
    {
        // The task captures only the size, never this object. The future from std::async waits in
        // its destructor, so destroying the look and feel blocks until the scaling has finished.
        picturesAhead = std::async (std::launch::async, [ringSizeAhead] {
            warmUpText();
            return scalePictures (ringSizeAhead);
        });
    }
    catch (const std::system_error&)
    {
        // No thread to be had: the first paint makes everything itself.
    }
}
KronvaldLookAndFeel::~KronvaldLookAndFeel() = default;

void KronvaldLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                            float, float, juce::Slider&)
{
    // A zero-sized area would give s = 0 and empty layers, so nothing is drawn.
    if (width <= 0 || height <= 0)
        return;

    const float s = static_cast<float> (width) / areaWidth;
    const float p = g.getInternalContext().getPhysicalPixelScaleFactor();
    const juce::Point<float> C (static_cast<float> (x) + static_cast<float> (width) * 0.5f,
                                static_cast<float> (y) + static_cast<float> (height) * 0.5f);

    updatePictures (s, p);
    updateLayers (width, height, sliderPos, s, p);

    const auto placed = toPhysical (p, static_cast<float> (x), static_cast<float> (y));
    // Sparks are drawn between the face and the top, passing under the rings and text but over the
    // lens. When updateLayers holds back a render, these layers are the previous ones.
    if (faceLayer.isValid())
        g.drawImageTransformed (faceLayer, placed);
    advanceSparks();
    drawSparks (g, C, s);
    if (topLayer.isValid())
        g.drawImageTransformed (topLayer, placed);
    // The pointer comes from the current sliderPos on every paint, so it keeps up with the value
    // even while the layers are being throttled.
    drawPointerLayer (g, C, s, sliderPos, p);
}

void KronvaldLookAndFeel::prepareFor (juce::Slider& knob, float pixelScale)
{
    // It reads the same bounds and value proportion that the knob's paint passes to
    // drawRotarySlider, so the keys match and that paint finds both layers already made.
    const auto bounds = getSliderLayout (knob).sliderBounds;
    if (bounds.getWidth() <= 0 || bounds.getHeight() <= 0)
        return;
    const float s = static_cast<float> (bounds.getWidth()) / areaWidth;
    updatePictures (s, pixelScale);
    updateLayers (bounds.getWidth(), bounds.getHeight(), static_cast<float> (knob.valueToProportionOfLength (knob.getValue())), s,
                  pixelScale);
}

KronvaldLookAndFeel::ScaledPictures KronvaldLookAndFeel::scalePictures (int size)
{
    ScaledPictures result;
    result.ringSize = size;
    if (size <= 0)
        return result;

    if (const auto& ring = Art::ringBg(); ring.isValid())
        result.ringBg = juce::NativeImageType().convert (resample (ring, size, size));
    if (const auto& ring = Art::ringActive(); ring.isValid())
        result.ringActive = juce::NativeImageType().convert (resample (ring, size, size));
    if (const auto& lens = Art::lens(); lens.isValid())
    {
        // The lens side follows the ring size: a 488-pixel ring gives round(488 * 0.8197753) = 400
        // pixels.
        const int side = std::max (1, juce::roundToInt (static_cast<float> (size) * lensToRing));
        result.lens = juce::NativeImageType().convert (resample (lens, side, side));
    }

    const auto& strip = Art::ringPtr();
    if (strip.isNull())
        return result;

    // The strip stacks 27 frames vertically. Integer division drops any rows left over when the
    // height is not a multiple of 27.
    const int W = strip.getWidth(), F = strip.getHeight() / 27;
    const float k = static_cast<float> (size) / stripPixelsPerRing;
    const int fw = std::max (1, juce::roundToInt (static_cast<float> (W) * k));
    const int fh = std::max (1, juce::roundToInt (static_cast<float> (F) * k));
    float largestDiagonal = 0.0f;
    for (int i = 0; i < 27; ++i)
    {
        const auto frame = strip.getClippedImage ({ 0, i * F, W, F }).createCopy();
        result.pointerFrames.add (resample (frame, fw, fh));
        const auto& scaled = result.pointerFrames.getReference (i);
        if (scaled.isValid())
            largestDiagonal = std::max (largestDiagonal, std::sqrt (static_cast<float> (scaled.getWidth() * scaled.getWidth()
                                                                                        + scaled.getHeight() * scaled.getHeight())));
    }
    // A frame turned to any angle fits inside a square as wide as its diagonal, plus 8 pixels of
    // margin.
    result.indexScratchSize = juce::roundToInt (largestDiagonal) + 8;
    return result;
}

void KronvaldLookAndFeel::warmUpText()
{
    // Once per process: the typeface, and the framework's text shaping, whose Unicode tables are
    // inflated on first use. A second caller waits until the first is done, so text drawn after
    // any call returns never overlaps the loading.
    static std::once_flag once;
    std::call_once (once, [] {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (brandFont (40.0f), "0123456789" + caption, 0.0f, 0.0f);
    });
}

void KronvaldLookAndFeel::install (ScaledPictures&& pictures)
{
    cachedRingSize = pictures.ringSize;
    ringBgScaled = std::move (pictures.ringBg);
    ringActiveScaled = std::move (pictures.ringActive);
    lensScaled = std::move (pictures.lens);
    pointerFrames = std::move (pictures.pointerFrames);
    indexScratchSize = pictures.indexScratchSize;
}

// Uses the same formula as updatePictures, so a size computed ahead matches the first paint. For
// example, a 254-point knob at scale 2 gives round(243.8683 * 254 / 253.8683 * 2) = 488.
int KronvaldLookAndFeel::ringSizeFor (int knobWidth, float pixelScale)
{
    return juce::roundToInt (ringDiameter * (static_cast<float> (knobWidth) / areaWidth) * pixelScale);
}

void KronvaldLookAndFeel::updatePictures (float s, float p)
{
    const int size = juce::roundToInt (ringDiameter * s * p);
    if (size <= 0 || size == cachedRingSize)
        return;
    // get() waits for the background task if it is still running and leaves the future invalid, so
    // the precomputed pictures are offered once. If their size differs, they are dropped and the
    // pictures are scaled here.
    if (picturesAhead.valid())
        if (auto pictures = picturesAhead.get(); pictures.ringSize == size)
            return install (std::move (pictures));
    install (scalePictures (size));
}

void KronvaldLookAndFeel::updateLayers (int width, int height, float sliderPos, float s, float p)
{
    const auto geometry = juce::String (width) + "x" + juce::String (height) + "|" + juce::String (cachedRingSize)
                          + "|" + juce::String (p, 3);
    // The face depends on the value only through the count of lit halos, so most value changes
    // leave it alone. The top layer keys on the value to four decimals.
    const int lit = litHalos (sliderPos);
    const auto newFaceKey = juce::String (lit) + "|" + geometry;
    const auto newTopKey = juce::String (sliderPos, 4) + "|" + geometry + "|" + caption;

    const double now = clock();
    // Clearing renderPending here stops the editor's timer from asking for further full repaints.
    if (newFaceKey == faceKey && newTopKey == topKey)
    {
        renderPending = false;
        return;
    }
    // While the value moves fast, render at most once per max(16 ms, twice the recent cost).
    if (now - lastRenderEndMs < std::max (2.0 * renderCostMs, 16.0) && topLayer.isValid())
    {
        // For example, after a 12 ms render the next one waits 24 ms. A knob with no top layer yet
        // is never held back. The pending flag makes the editor's timer repaint the knob so that
        // the change is drawn later.
        renderPending = true;
        return;
    }

    const juce::Point<float> c (static_cast<float> (width) * 0.5f, static_cast<float> (height) * 0.5f);
    // A change of the face key always comes with a change of the top key, since both follow the
    // value and the geometry, so the top layer is remade on every render.
    if (newFaceKey != faceKey || faceLayer.isNull())
    {
        renderFace (width, height, sliderPos, s, p, c);
        faceKey = newFaceKey;
    }
    renderTop (width, height, sliderPos, s, p, c);
    topKey = newTopKey;

    const double end = clock();
    // The cost jumps to any slower render but decays 5% per faster one: at 20 ms, a 5 ms render
    // leaves 19 ms.
    renderCostMs = std::max (0.95 * renderCostMs, end - now);
    lastRenderEndMs = end;
    renderPending = false;
}

int KronvaldLookAndFeel::litHalos (float sliderPos)
{
    // Lights up to 48 halos, and any value above 0.002 lights at least 2, so t = i / (n - 1) in
    // renderFace never divides by zero. For example, 0.5 gives 24, and 0.01 gives round(0.48) = 0,
    // raised to 2.
    return sliderPos <= 0.002f ? 0 : std::max (2, juce::roundToInt (48.0f * sliderPos));
}

void KronvaldLookAndFeel::renderFace (int width, int height, float sliderPos, float s, float p, juce::Point<float> c)
{
    faceLayer = newLayer (width, height, p);
    juce::Graphics g (faceLayer);
    g.addTransform (juce::AffineTransform::scale (p));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    const float e = 0.5f * lensDiameter * s;
    if (lensScaled.isValid())
    {
        // The lens lands on a whole physical pixel, so its one-to-one copy stays sharp.
        const float X = static_cast<float> (juce::roundToInt ((c.x - e) * p)) / p;
        const float Y = static_cast<float> (juce::roundToInt ((c.y - e) * p)) / p;
        g.drawImageTransformed (lensScaled, toPhysical (p, X, Y));
    }
    else if (const auto& lens = Art::lens(); lens.isValid())
    {
        g.drawImage (lens, { c.x - e, c.y - e, 2.0f * e, 2.0f * e });
    }

    if (sliderPos <= 0.002f)
        return;
    const int n = litHalos (sliderPos);
    const float R = haloRingRadius * s, r = haloRadius * s;
    // Halo positions do not depend on n. Halo i sits at 220 - 260 * i / 47 degrees, measured
    // counterclockwise from the right, so i = 0 is at 220 and i = 47 at -40. n only decides how
    // many are drawn.
    for (int i = 0; i < n; ++i)
    {
        const float theta = (220.0f - 260.0f * static_cast<float> (i) / 47.0f) * juce::MathConstants<float>::pi / 180.0f;
        const juce::Point<float> h (c.x + R * std::cos (theta), c.y - R * std::sin (theta));
        const float t = static_cast<float> (i) / static_cast<float> (n - 1);
        // Opacity grows quadratically along the lit run, from 0.045 at the first halo to 0.12 at
        // the last.
        const float a = 0.045f + 0.075f * t * t;
        g.setGradientFill (juce::ColourGradient (colours::glow.withAlpha (a), h, colours::glow.withAlpha (0.0f), { h.x + r, h.y }, true));
        g.fillEllipse (h.x - r, h.y - r, 2.0f * r, 2.0f * r);
    }
}

void KronvaldLookAndFeel::renderTop (int width, int height, float sliderPos, float s, float p, juce::Point<float> c)
{
    topLayer = newLayer (width, height, p);
    juce::Graphics g (topLayer);
    g.addTransform (juce::AffineTransform::scale (p));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    const auto text = juce::String (juce::roundToInt (100.0f * sliderPos));
    const int D = std::max (4, juce::roundToInt (textBox * s));
    const auto ringKey = "|" + juce::String (cachedRingSize);
    if (const auto key = text + ringKey; key != valueLine.key)
    {
        valueLine = buildLine (text, 76.7359f, -12.1162f, s, D, colours::litText, 1.0f, 1, p);
        valueLine.key = key;
    }
    if (const auto key = caption + ringKey; key != captionLine.key)
    {
        // The small caption is supersampled where the display is coarse.
        const int q = juce::jlimit (1, 3, juce::roundToInt (3.0f / std::max (p, 1.0f)));
        captionLine = buildLine (caption, 20.1937f, 42.4067f, s, D, colours::litText, 0.45f, q, p);
        captionLine.key = key;
    }

    const juce::Point<float> b (c.x - static_cast<float> (D) * 0.5f, c.y - static_cast<float> (D) * 0.5f);
    for (const auto* line : { &valueLine, &captionLine })
        if (line->image.isValid())
            g.drawImageTransformed (line->image, toPhysical (p, b.x + line->x, b.y + line->y));

    const float g2 = 0.5f * ringDiameter * s;
    const auto T = toPhysical (p, c.x - g2, c.y - g2);
    if (ringBgScaled.isValid())
        g.drawImageTransformed (ringBgScaled, T);
    if (ringActiveScaled.isValid())
    {
        // The active ring turns about the knob centre with the value: -130 degrees at 0, none at
        // 0.5 and +130 at 1.
        const float phi = (sliderPos - 0.5f) * 260.0f * juce::MathConstants<float>::pi / 180.0f;
        g.drawImageTransformed (ringActiveScaled, T.rotated (phi, c.x, c.y));
    }
}
} // namespace kronvald
