// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The parameter's ID as hosts, saved projects and the LV2 property know it. It never changes after
// release: saved projects and host automation refer to it.
namespace kronvald::ids
{
inline constexpr const char* drywet = "drywet";
} // namespace kronvald::ids
