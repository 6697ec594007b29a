// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

// The editor's design numbers, each named once. Lengths are in the units of the design drawing:
// the window's design is 450 units wide, the knob's drawing area and the dot scale each have
// units of their own (their width over `areaWidth` / `width` below).
namespace kronvald::layout
{
namespace window
{
inline constexpr int width = 405, height = 490;
inline constexpr float designWidth = 450.0f;
inline constexpr int timerIntervalMs = 50;
// Physical pixels per point the panel is ever drawn at, whatever a host, the desktop or the zoom
// asks: the window and the pictures made for it grow with the square of the scale, so a host's
// 100 would ask for gigabytes.
inline constexpr float minScale = 1.0f, maxScale = 4.0f;

/** @p scale within minScale..maxScale; one that is not a positive finite number counts as 1. */
inline float boundedScale (float scale) noexcept
{
    return std::isfinite (scale) && scale > 0.0f ? juce::jlimit (minScale, maxScale, scale) : 1.0f;
}
} // namespace window

// The knob's travel, in degrees clockwise from straight up: from 130 left of the top to 130 right.
// The slider takes it in radians from 0 up, both angles positive.
namespace travel
{
inline constexpr float startDegrees = -130.0f;
inline constexpr float spanDegrees = 260.0f;
inline constexpr float startRadians = juce::degreesToRadians (360.0f + startDegrees);
inline constexpr float endRadians = juce::degreesToRadians (360.0f + startDegrees + spanDegrees);
} // namespace travel

namespace knob
{
inline constexpr float centreX = 224.57f, centreY = 298.974f; // in the window's design units
inline constexpr float areaWidth = 253.8683f;                 // its drawing area, in window units
inline constexpr float ringDiameter = 243.8683f;
inline constexpr float lensDiameter = 199.9172f;
inline constexpr float lensToRing = lensDiameter / ringDiameter; // lens picture side over ring side
inline constexpr float stripPixelsPerRing = 731.6049f;           // the pointer strip drawn for this ring size
inline constexpr int haloCount = 48;
inline constexpr float haloRingRadius = 78.7553f;
inline constexpr float haloRadius = 15.1452f;
inline constexpr float textBox = 222.061f; // the square the two text lines sit in
inline constexpr int pointerFrames = 27;   // one every 10 degrees of the travel
inline constexpr int pointerFrameSide = 46; // each frame of the strip is a square this many pixels wide
inline constexpr float pointerFrameStepDegrees = 10.0f;

// While the value moves fast, layers render at most once per max(this, twice the recent cost).
inline constexpr double minRenderIntervalMs = 16.0;
} // namespace knob

namespace dots
{
inline constexpr float centreX = 224.82f, centreY = 299.13f; // in the window's design units
inline constexpr float width = 312.04f;                      // in window units; the dot scale's unit
inline constexpr int count = 41;
inline constexpr float ringRadius = 147.02f;
inline constexpr float boxHalf = 6.0f; // half the square every dot draws within
inline constexpr float pictureHalf = 5.66665f;
inline constexpr double settleDelayMs = 250.0;
} // namespace dots

// The over sign: a word lit in the gap under the knob, between the ring and the maker's badge.
namespace over
{
inline constexpr float centreX = 224.57f, centreY = 449.5f; // in the window's design units
inline constexpr float width = 100.0f, height = 36.0f;       // its box, with room for the glow
inline constexpr float fontHeight = 17.0f;
inline constexpr float glow = 1.0f;
inline constexpr double holdMs = 1000.0; // lit this long after the last over it was told of
} // namespace over
} // namespace kronvald::layout
