// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <algorithm>
#include <array>
#include <optional>

namespace kronvald
{
/** The editor's zoom: one of the choices the menus offer, the first unless one was picked. A value
    is checked once, where it is made, so whoever holds one holds an offered zoom. */
class EditorZoom
{
public:
    /** The zooms offered, in percent; the first is the default. */
    static constexpr std::array<int, 3> choices { 100, 150, 200 };

    constexpr EditorZoom() noexcept = default;

    /** The zoom of @p percent, if it is one of choices. */
    static constexpr std::optional<EditorZoom> fromPercent (int percent) noexcept
    {
        if (std::find (choices.begin(), choices.end(), percent) == choices.end())
            return std::nullopt;
        return EditorZoom (percent);
    }

    constexpr int percent() const noexcept { return value; }

    /** What it multiplies the host's scale by. */
    constexpr float factor() const noexcept { return static_cast<float> (value) / 100.0f; }

    constexpr bool operator== (EditorZoom other) const noexcept { return value == other.value; }
    constexpr bool operator!= (EditorZoom other) const noexcept { return value != other.value; }

private:
    explicit constexpr EditorZoom (int percent) noexcept : value (percent) {}

    int value = choices.front();
};
} // namespace kronvald
