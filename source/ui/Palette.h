// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_graphics/juce_graphics.h>

// The two colours everything that glows is made of, and the warning's pair beside them.
namespace kronvald::colours
{
inline const juce::Colour glow { 0xffffc460 };    // warm amber: halos, text glow, sparks, lit dots
inline const juce::Colour litText { 0xfffff6e0 }; // warm white: letters, spark and dot cores
inline const juce::Colour overGlow { 0xffff3a1a }; // warm red: the over sign's glow
inline const juce::Colour overText { 0xffff9c7c }; // a lighter red: its letters
} // namespace kronvald::colours
