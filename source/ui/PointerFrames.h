// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "ui/Layout.h"

#include <array>

namespace kronvald::frames
{
/** Where the bar's centre sits in each pointer frame, in knob units from the knob
    centre (y down), as measured on the artwork. Only the direction is used: the bar is placed on
    a circle of radius `barRadius` in that direction. */
inline constexpr std::array<std::array<float, 2>, layout::knob::pointerFrames> kOffset { {
    { -81.7517f, 69.5914f },
    { -92.8008f, 54.4203f },
    { -100.6267f, 37.3817f },
    { -105.5750f, 19.2098f },
    { -107.4188f, 0.3393f },
    { -105.6134f, -18.2244f },
    { -101.1430f, -36.0933f },
    { -92.9547f, -53.0602f },
    { -82.3179f, -68.5658f },
    { -69.1502f, -81.8244f },
    { -53.6168f, -92.9118f },
    { -36.5639f, -100.7320f },
    { -18.7648f, -105.6650f },
    { 0.0979f, -107.1712f },
    { 18.6935f, -105.6853f },
    { 36.8321f, -100.8308f },
    { 53.8144f, -92.9885f },
    { 68.9601f, -82.3397f },
    { 82.2930f, -69.1497f },
    { 93.0754f, -53.5149f },
    { 100.9284f, -36.5748f },
    { 105.9688f, -18.6032f },
    { 107.4766f, 0.2516f },
    { 105.9977f, 18.8404f },
    { 100.8682f, 37.0213f },
    { 93.1148f, 54.0408f },
    { 82.1758f, 69.1864f },
} };

inline constexpr float barRadius = 107.75887f;
} // namespace kronvald::frames
