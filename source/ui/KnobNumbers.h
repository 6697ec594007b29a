// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Dry/Wet's range and grid and how far each of the knob's gestures moves it, named once. The
// parameter, the editor's knob and the web page's knob all take them from here: kronvald-knobstrip
// writes them into the page's knob-strip.json, so that both knobs answer a hand alike.
namespace kronvald::knobNumbers
{
inline constexpr float minimum = 0.0f, maximum = 100.0f;
inline constexpr float interval = 0.2f; // the parameter's grid
inline constexpr float defaultValue = 0.0f;

/** Pixels of drag (rightwards plus upwards) that cover the whole range. */
inline constexpr int dragPixelsForRange = 480;
/** A fine drag or wheel (shift, or ctrl / cmd) moves the knob this much as far as a plain one. */
inline constexpr double fineDragRatio = 0.1;

/** Keys: a unit of the range per arrow, a tenth of the range per page; shift steps by the interval. */
inline constexpr double arrowStep = 1.0, pageStep = 10.0;

/** The framework's slider moves 0.15 of the range per unit of wheel delta, and at least one step
    of the interval; one notch of a mouse wheel is a delta of 50/256, so a notch moves about 3 % of
    the range. A fine notch is a fifteenth of that: one 0.2 step of Dry/Wet. */
inline constexpr double wheelRangePerUnit = 0.15, wheelNotch = 50.0 / 256.0;
inline constexpr float fineWheelRatio = 1.0f / 15.0f;
} // namespace kronvald::knobNumbers
