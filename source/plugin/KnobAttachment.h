// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** Ties the knob to its parameter. The knob's moves reach the parameter (and the host) at once,
    as gestures; the parameter's changes reach the knob only when refresh() asks, which the
    editor's timer does. It never listens to the parameter: a listener runs on whichever thread
    changes the value, the host's audio thread among them, and anything it did there (posting a
    message, allocating, locking) would be done on that thread. */
class KnobAttachment final : private juce::Slider::Listener
{
public:
    /** Gives @p knob the parameter's range, default, name and text (both ways). */
    KnobAttachment (juce::RangedAudioParameter& parameter, juce::Slider& knob);
    ~KnobAttachment() override;

    /** Moves the knob to the parameter's value if that has changed since the last look. */
    void refresh();

private:
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    void endGesture();

    juce::RangedAudioParameter& parameter;
    juce::Slider& knob;
    float shown = -1.0f; // the normalised value the knob last showed
    bool refreshing = false;
    bool dragging = false;    // between the knob's drag start and end (a drag, a wheel step, a reset)
    bool gestureOpen = false; // the host has been told a gesture began, and not yet that it ended

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobAttachment)
};
