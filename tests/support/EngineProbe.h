// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "dsp/Engine.h"

namespace kronvald::testing
{
/** The one way in to what the engine keeps to itself, for its tests: the detector's envelope,
    which nothing a host sees shows while the input is silent. The engine names it as a friend. */
struct EngineProbe
{
    static float envelopeDb (const Engine& e) noexcept { return e.envelope; }
};
} // namespace kronvald::testing
