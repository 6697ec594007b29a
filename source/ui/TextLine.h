// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kronvald
{
/** One line of glowing text, rendered once at the display's physical pixel density. The caller
    draws `image` at (box left + x, box top + y), scaled by 1 / pixelScale. */
struct TextLine
{
    juce::Image image; // premultiplied ARGB, native; null for empty text
    float x = 0.0f;    // left edge relative to the line box, logical pixels
    float y = 0.0f;    // top edge relative to the line box, logical pixels
};
} // namespace kronvald
