// SPDX-License-Identifier: AGPL-3.0-or-later
#include "plugin/KnobAttachment.h"

#include <cmath>

KnobAttachment::KnobAttachment (juce::RangedAudioParameter& p, juce::Slider& k) :
    parameter (p), knob (k)
{
    // The knob's range works through the parameter's own float one, so that the knob holds
    // exactly the values the parameter does (0.2 as a double is not the float step widened).
    const auto range = parameter.getNormalisableRange();
    knob.setNormalisableRange ({ range.start, range.end,
                                 [range] (double, double, double proportion) { return static_cast<double> (range.convertFrom0to1 (static_cast<float> (proportion))); },
                                 [range] (double, double, double value) { return static_cast<double> (range.convertTo0to1 (static_cast<float> (value))); },
                                 [range] (double, double, double value) { return static_cast<double> (range.snapToLegalValue (static_cast<float> (value))); } });
    knob.setDoubleClickReturnValue (true, range.convertFrom0to1 (parameter.getDefaultValue()));
    knob.textFromValueFunction = [this] (double value) { return parameter.getText (parameter.convertTo0to1 (static_cast<float> (value)), 0); };
    knob.valueFromTextFunction = [this] (const juce::String& text) { return static_cast<double> (parameter.convertFrom0to1 (parameter.getValueForText (text))); };
    knob.addListener (this);
    refresh();
}

KnobAttachment::~KnobAttachment() { knob.removeListener (this); }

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
    const float value = parameter.convertTo0to1 (static_cast<float> (knob.getValue()));
    // Inside a drag the gesture is already open; a wheel step or a double-click is one of its own.
    const bool dragging = knob.isMouseButtonDown();
    if (! dragging)
        parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (value);
    if (! dragging)
        parameter.endChangeGesture();
    shown = parameter.getValue();
}

void KnobAttachment::sliderDragStarted (juce::Slider*) { parameter.beginChangeGesture(); }

void KnobAttachment::sliderDragEnded (juce::Slider*) { parameter.endChangeGesture(); }
