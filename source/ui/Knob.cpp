// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ui/Knob.h"

#include "ui/GlowText.h"
#include "ui/Layout.h"
#include "ui/Palette.h"

#include <cmath>
#include <regex>
#include <utility>

namespace kronvald
{
namespace
{
using knobNumbers::arrowStep, knobNumbers::pageStep, knobNumbers::fineWheelRatio;

// What a typed value may be: a decimal number (with a point or a comma, a sign and an exponent if
// it likes) and at most a "%" after it. Anything else is refused rather than read as far as it
// goes: "-nan" and "+inf" would read as numbers that are none, "0x1p3" as 0. The page's knob reads
// typed text by the same pattern (web/knob.js).
bool isTypedNumber (const juce::String& text)
{
    auto t = text.trim();
    if (t.endsWithChar ('%'))
        t = t.dropLastCharacters (1).trimEnd();
    static const std::regex decimal (R"([-+]?(\d+([.,]\d*)?|[.,]\d+)([eE][-+]?\d+)?)");
    // Too large for a number at all ("1e400") is refused too, not taken as the top.
    return std::regex_match (t.toStdString(), decimal) && std::isfinite (t.replaceCharacter (',', '.').getDoubleValue());
}
} // namespace

Knob::Knob()
{
    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    setRotaryParameters (layout::travel::startRadians, layout::travel::endRadians, true);
    setVelocityBasedMode (false);
    // No switch to a velocity drag on ctrl / alt / cmd: those make a fine drag or nothing here.
    setVelocityModeParameters (1.0, 1, 0.0, false);
    setMouseDragSensitivity (dragPixelsForRange);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    setWantsKeyboardFocus (true);

    entry.setJustification (juce::Justification::centred);
    entry.setSelectAllWhenFocused (true);
    entry.setIndents (0, 0);
    entry.setInputRestrictions (12);
    entry.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xe8100c08));
    entry.setColour (juce::TextEditor::textColourId, colours::litText);
    entry.setColour (juce::TextEditor::outlineColourId, colours::glow.withAlpha (0.6f));
    entry.setColour (juce::TextEditor::focusedOutlineColourId, colours::glow);
    entry.setColour (juce::TextEditor::highlightColourId, colours::glow.withAlpha (0.35f));
    entry.setColour (juce::TextEditor::highlightedTextColourId, colours::litText);
    entry.setColour (juce::CaretComponent::caretColourId, colours::glow);
    entry.setTitle ("Type a value");
    entry.onReturnKey = [this] { commitEntry(); };
    entry.onEscapeKey = [this] { closeEntry(); };
    entry.onFocusLost = [this] { closeEntry(); };
    addChildComponent (entry);
}

Knob::~Knob() = default;

void Knob::resized()
{
    juce::Slider::resized();
    // Over the value on the lens, in the knob's design units.
    const float s = static_cast<float> (getWidth()) / layout::knob::areaWidth;
    const auto centre = getLocalBounds().toFloat().getCentre().translated (0.0f, -12.1162f * s);
    entry.setBounds (juce::Rectangle<float> (160.0f * s, 50.0f * s).withCentre (centre).toNearestInt());
    entry.applyFontToAllText (GlowText::brandFont (34.0f * s));
}

void Knob::mouseDown (const juce::MouseEvent& e)
{
    closeEntry();
    menuClick = e.mods.isPopupMenu();
    if (menuClick)
    {
        // Beside the pointer, not beside the knob's whole square.
        makeMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition());
        return;
    }
    lastMouse = draggedTo = e.position;
    juce::Slider::mouseDown (e);
}

void Knob::mouseDrag (const juce::MouseEvent& e)
{
    if (menuClick)
        return;
    const double ratio = isFine (e.mods) ? fineDragRatio : 1.0;
    draggedTo += (e.position - lastMouse) * static_cast<float> (ratio);
    lastMouse = e.position;
    juce::Slider::mouseDrag (e.withNewPosition (draggedTo));
}

void Knob::mouseUp (const juce::MouseEvent& e)
{
    if (std::exchange (menuClick, false))
        return;
    juce::Slider::mouseUp (e.withNewPosition (draggedTo));
}

void Knob::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (! isFine (e.mods))
    {
        juce::Slider::mouseWheelMove (e, wheel);
        return;
    }
    auto fine = wheel;
    fine.deltaX *= fineWheelRatio;
    fine.deltaY *= fineWheelRatio;
    juce::Slider::mouseWheelMove (e, fine);
}

bool Knob::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Keys with ctrl, alt or cmd belong to the host (its shortcuts); shift only makes a step finer.
    if (mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
        return false;

    const int code = key.getKeyCode();
    if (code == juce::KeyPress::returnKey)
    {
        showValueEntry();
        return true;
    }
    if (code == juce::KeyPress::homeKey || code == juce::KeyPress::endKey)
    {
        setValue (code == juce::KeyPress::homeKey ? getMinimum() : getMaximum(), juce::sendNotificationSync);
        return true;
    }

    const double step = mods.isShiftDown() ? getInterval() : arrowStep;
    double change = 0.0;
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
        change = step;
    else if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
        change = -step;
    else if (code == juce::KeyPress::pageUpKey)
        change = pageStep;
    else if (code == juce::KeyPress::pageDownKey)
        change = -pageStep;
    else
        return false;

    setValue (getValue() + change, juce::sendNotificationSync);
    return true;
}

juce::PopupMenu Knob::makeMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    menu.addItem ("Type a value...", [safe = juce::Component::SafePointer<Knob> (this)] {
        if (safe != nullptr)
            safe->showValueEntry();
    });
    menu.addItem ("Back to " + getTextFromValue (getDoubleClickReturnValue()), [safe = juce::Component::SafePointer<Knob> (this)] {
        if (safe != nullptr)
        {
            const ScopedDragNotification gesture (*safe);
            safe->setValue (safe->getDoubleClickReturnValue(), juce::sendNotificationSync);
        }
    });
    if (addToMenu)
        addToMenu (menu);
    return menu;
}

void Knob::showValueEntry()
{
    entry.setText (getTextFromValue (getValue()), false);
    entry.setVisible (true);
    entry.selectAll();
    if (entry.isShowing())
        entry.grabKeyboardFocus();
}

void Knob::commitEntry()
{
    const auto text = entry.getText();
    closeEntry();
    if (isTypedNumber (text))
        setValue (getValueFromText (text), juce::sendNotificationSync);
    if (isShowing())
        grabKeyboardFocus();
}

void Knob::closeEntry()
{
    entry.setVisible (false);
}
} // namespace kronvald
