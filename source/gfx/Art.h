// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's embedded pictures and typeface. Each is decoded on first use, on whichever thread
// comes first, and then shared by every editor window for the rest of the process; a picture that fails to decode stays a null
// image, and whoever draws it leaves that element out.
namespace kronvald::Art
{
const juce::Image& background(); // 1350 x 1633 panel with the black well
const juce::Image& ringBg();     // 725 x 725 fixed brass ring
const juce::Image& ringActive(); // 725 x 725 brushed ring that turns with the knob
const juce::Image& lens();       // 594 x 594 glossy knob face
const juce::Image& ringPtr();    // 46 x 1242: 27 pointer frames of 46 x 46, top to bottom
const juce::Image& drop();       // 34 x 33 hole behind each scale dot

// @p name's picture ("background", "ring_bg", "ring_active", "lens"; "ring_ptr" for the pointer
// frames, each scaled on its own and stacked) scaled to width x height, as kronvald-prescale
// scaled it with the editor's own code and embedded it (assets/prescaled): the pixels the
// resampler makes at run time, without decoding the full-size picture. A null image when none was
// embedded for that size. Unpacked at each call; safe on any thread.
juce::Image scaledAhead (const char* name, int width, int height);

// @p full, the picture @p name names, at width x height for drawing: the one scaled ahead when it
// was embedded for that size (and @p takeAhead), else @p full scaled now; both the same pixels. A
// null image when @p full is. Safe on any thread.
juce::Image scaled (const char* name, const juce::Image& (*full)(), int width, int height, bool takeAhead = true);

// The display face for the knob's number and caption.
juce::Typeface::Ptr typeface();

} // namespace kronvald::Art
