// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "ui/KnobNumbers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kronvald
{
/** The big rotary knob and its habits: a drag up or right turns it (480 px for the whole range),
    shift or ctrl / cmd makes the drag and the wheel finer, double-click returns to the default,
    the keys step it while it has focus, and Enter (or the context menu) opens a field over the
    value to type one. What it looks like is the look-and-feel's business. */
class Knob final : public juce::Slider
{
public:
    Knob();
    ~Knob() override;

    /** The knob's context menu: typing a value, back to the default, then what addToMenu adds. */
    juce::PopupMenu makeMenu();

    /** Adds the window's own choices to the knob's menu (the editor's zoom), so that a right-click
        where people click offers them too. */
    std::function<void (juce::PopupMenu&)> addToMenu;

    /** Opens the field for typing a value; Return sets it, Escape leaves the knob as it was. */
    void showValueEntry();
    bool isEnteringValue() const noexcept { return entry.isVisible(); }

    static constexpr double fineDragRatio = knobNumbers::fineDragRatio;
    static constexpr int dragPixelsForRange = knobNumbers::dragPixelsForRange;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

private:
    static bool isFine (const juce::ModifierKeys& mods) noexcept { return mods.isShiftDown() || mods.isCommandDown(); }
    void commitEntry();
    void closeEntry();

    // The framework's drag follows where the mouse is from where it went down; a fine drag hands it
    // a point that has moved only a fraction as far, so that changing the modifiers mid-drag
    // never makes the knob jump.
    juce::Point<float> lastMouse, draggedTo;
    bool menuClick = false;
    juce::TextEditor entry;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};
} // namespace kronvald
