// SPDX-License-Identifier: AGPL-3.0-or-later
#include "plugin/KnobAttachment.h"

#include <cmath>
#include <utility>

KnobAttachment::KnobAttachment (juce::RangedAudioParameter& p, juce::Slider& k) :
    parameter (p), knob (k)
{
    // The knob's range works through the parameter's own float one, so that the knob holds
    // exactly the values the parameter does (0.2 as a double is not the float step widened).
    const auto range = parameter.getNormalisableRange();
    juce::NormalisableRange<double> knobRange { range.start, range.end,
                                                [range] (double, double, double proportion) { return static_cast<double> (range.convertFrom0to1 (static_cast<float> (proportion))); },
                                                [range] (double, double, double value) { return static_cast<double> (range.convertTo0to1 (static_cast<float> (value))); },
                                                [range, &k] (double, double, double value) {
                                                    // Every value the knob takes passes here: one that is no number (a
                                                    // screen reader's, a typed one) leaves it where it is.
                                                    return std::isnan (value) ? k.getValue() : static_cast<double> (range.snapToLegalValue (static_cast<float> (value)));
                                                } };
    // The step, for the knob's fine keys and wheel and for screen readers' increments.
    knobRange.interval = range.interval;
    knob.setNormalisableRange (knobRange);
    // A double-click resets; no modifier-click does (alt belongs to the drag, and does nothing there).
    knob.setDoubleClickReturnValue (true, range.convertFrom0to1 (parameter.getDefaultValue()), {});
    // What screen readers announce: the parameter's name, and its value as the host writes it.
    knob.setTitle (parameter.getName (64));
    knob.textFromValueFunction = [this] (double value) { return parameter.getText (parameter.convertTo0to1 (static_cast<float> (value)), 0); };
    knob.valueFromTextFunction = [this] (const juce::String& text) { return static_cast<double> (parameter.convertFrom0to1 (parameter.getValueForText (text))); };
    knob.addListener (this);
    refresh();
}

KnobAttachment::~KnobAttachment()
{
    knob.removeListener (this);
    endGesture();
}

void KnobAttachment::refresh()
{
    const float value = parameter.getValue();
    // A host may set any float; the knob shows only what it can show.
    if (juce::exactlyEqual (value, shown) || ! std::isfinite (value))
        return;
    shown = value;
    const juce::ScopedValueSetter<bool> guard (refreshing, true);
    knob.setValue (parameter.convertFrom0to1 (value), juce::sendNotificationSync);
}

void KnobAttachment::sliderValueChanged (juce::Slider*)
{
    if (refreshing)
        return;
    // The host hears one gesture per move: opened at the first change, closed when the drag (or
    // the wheel step, the reset) ends, or at once for a change made in one go (a key, typing).
    // A click that changes nothing tells it nothing.
    if (! gestureOpen)
    {
        parameter.beginChangeGesture();
        gestureOpen = true;
    }
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (static_cast<float> (knob.getValue())));
    shown = parameter.getValue();
    if (! dragging)
        endGesture();
}

void KnobAttachment::sliderDragStarted (juce::Slider*) { dragging = true; }

void KnobAttachment::sliderDragEnded (juce::Slider*)
{
    dragging = false;
    endGesture();
}

void KnobAttachment::endGesture()
{
    if (std::exchange (gestureOpen, false))
        parameter.endChangeGesture();
}
