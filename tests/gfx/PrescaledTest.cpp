// SPDX-License-Identifier: AGPL-3.0-or-later
// The pictures embedded already scaled (assets/prescaled) must be the very pixels the resampler
// makes from the full-size ones today, and must be there for every size a window at scale 1 asks
// for: a stale one would change the panel, a missing one would silently cost a cold open again.
#include "BinaryData.h"
#include "gfx/Art.h"
#include "gfx/Resampler.h"
#include "plugin/PluginEditor.h"
#include "ui/KnobPictures.h"

#include "support/ImageBytes.h"

#include <gtest/gtest.h>

namespace
{
int embeddedPacks()
{
    int count = 0;
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
        count += juce::String (BinaryData::originalFilenames[i]).endsWith (".kvp") ? 1 : 0;
    return count;
}
} // namespace

TEST (Prescaled, AreTheResamplersPixelsForEveryPictureOfAWindowAtScaleOne)
{
    constexpr int width = KronvaldAudioProcessorEditor::width, height = KronvaldAudioProcessorEditor::height;
    const int ring = KronvaldAudioProcessorEditor::ringSizeAt (1.0f);
    const auto lens = std::max (1, juce::roundToInt ((float) ring * kronvald::layout::knob::lensToRing));
    const auto ahead = kronvald::KnobPictures::scale (ring);
    const auto now = kronvald::KnobPictures::rescale (ring);
    ASSERT_EQ (ahead.pointerFrames.size(), kronvald::layout::knob::pointerFrames);
    ASSERT_EQ (now.pointerFrames.size(), kronvald::layout::knob::pointerFrames);
    const int frame = now.pointerFrames[0].getWidth();

    // Each embedded, so that the comparisons below are not of the resampler with itself.
    struct Embedded
    {
        const char* name;
        int width, height;
    };
    const Embedded embedded[] { { "background", width, height },
                                { "ring_bg", ring, ring },
                                { "ring_active", ring, ring },
                                { "lens", lens, lens },
                                { "ring_ptr", frame, frame * kronvald::layout::knob::pointerFrames } };
    for (const auto& e : embedded)
    {
        SCOPED_TRACE (e.name);
        EXPECT_TRUE (kronvald::Art::scaledAhead (e.name, e.width, e.height).isValid());
    }
    // None embedded that no window asks for.
    EXPECT_EQ (embeddedPacks(), (int) std::size (embedded));
    EXPECT_TRUE (kronvald::Art::scaledAhead ("background", width + 1, height).isNull());

    EXPECT_TRUE (kronvald::testing::sameImageBytes (kronvald::Art::scaledAhead ("background", width, height),
                             kronvald::Resampler::resample (kronvald::Art::background(), width, height)));
    EXPECT_TRUE (kronvald::testing::sameImageBytes (ahead.ringBg, now.ringBg));
    EXPECT_TRUE (kronvald::testing::sameImageBytes (ahead.ringActive, now.ringActive));
    EXPECT_TRUE (kronvald::testing::sameImageBytes (ahead.lens, now.lens));
    EXPECT_EQ (ahead.pointerScratchSize, now.pointerScratchSize);
    for (int i = 0; i < now.pointerFrames.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_TRUE (kronvald::testing::sameImageBytes (ahead.pointerFrames[i], now.pointerFrames[i]));
    }
}
