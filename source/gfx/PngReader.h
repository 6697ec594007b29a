// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kronvald
{
/** Decodes a PNG into the same pixels as the framework's reader (premultiplied ARGB), faster:
    libpng writes the rows straight into the image, with no temporary copy, and no cleared image
    is overwritten. Only 8-bit RGBA without interlacing takes
    this path; any other PNG goes to the framework's reader. Damaged data gives a null image.
    Safe on any thread. */
juce::Image readPng (const void* data, size_t size);
} // namespace kronvald
