// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "ui/Layout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Small tools for driving drawing code without a window: a clock set by hand, a software canvas
// at a chosen physical scale, and a spy that records what a component asked to repaint.
namespace kronvald::testing
{
struct ManualClock
{
    double now = 1000.0;
    std::function<double()> function()
    {
        return [this] { return now; };
    }
};

/** A software image standing in for a display of @p pixelScale physical pixels per logical one. */
struct Canvas
{
    Canvas (int logicalWidth, int logicalHeight, float pixelScale) :
        image (juce::Image::ARGB, juce::roundToInt ((float) logicalWidth * pixelScale),
               juce::roundToInt ((float) logicalHeight * pixelScale), true, juce::SoftwareImageType()),
        g (image)
    {
        g.addTransform (juce::AffineTransform::scale (pixelScale));
    }

    juce::Image image;
    juce::Graphics g;
};

/** The editor's window in physical pixels at @p scale pixels per point, as a host is asked for it. */
inline juce::Rectangle<int> windowAt (float scale)
{
    return { juce::roundToInt (static_cast<float> (layout::window::width) * scale), juce::roundToInt (static_cast<float> (layout::window::height) * scale) };
}

struct RepaintSpy final : juce::CachedComponentImage
{
    juce::Array<juce::Rectangle<int>> areas;
    int wholeRepaints = 0;

    void paint (juce::Graphics&) override { }
    bool invalidateAll() override
    {
        ++wholeRepaints;
        return false;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.add (area);
        return false;
    }
    void releaseResources() override { }
    int count() const { return wholeRepaints + areas.size(); }
    void reset()
    {
        areas.clear();
        wholeRepaints = 0;
    }
};

/** Attaches a spy to @p c; the component owns it. */
inline RepaintSpy& spyOn (juce::Component& c)
{
    auto* spy = new RepaintSpy();
    c.setCachedComponentImage (spy);
    return *spy;
}

inline bool samePixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}
} // namespace kronvald::testing
