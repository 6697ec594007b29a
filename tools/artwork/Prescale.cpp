// SPDX-License-Identifier: AGPL-3.0-or-later
// kronvald-prescale OUT_DIR [SCALE ...]
//
// Scales the editor's pictures for the window at each physical-pixel SCALE (default 1) with the
// editor's own code, and writes them as pixel packs (gfx/PixelPack) named NAME_WxH.kvp, for
// assets/prescaled. Embedded, they spare a cold open decoding the full-size pictures and scaling
// them. tests/gfx/PrescaledTest.cpp holds each one to the resampler's pixels of the day.
#include "gfx/Art.h"
#include "gfx/PixelPack.h"
#include "gfx/Resampler.h"
#include "plugin/PluginEditor.h"
#include "ui/KnobPictures.h"
#include "ui/Layout.h"

#include <cstring>
#include <iostream>

namespace
{
bool write (const juce::File& folder, const char* name, const juce::Image& picture)
{
    const auto packed = kronvald::PixelPack::pack (picture);
    const auto file = folder.getChildFile (juce::String (name) + "_" + juce::String (picture.getWidth()) + "x"
                                           + juce::String (picture.getHeight()) + ".kvp");
    if (packed.isEmpty() || ! file.replaceWithData (packed.getData(), packed.getSize()))
    {
        std::cerr << "kronvald-prescale: cannot write " << file.getFullPathName() << "\n";
        return false;
    }
    std::cout << file.getFileName() << "  " << packed.getSize() << " bytes\n";
    return true;
}

// The frames one under the other, as in the full-size strip.
juce::Image stack (const juce::Array<juce::Image>& frames)
{
    if (frames.isEmpty())
        return {};
    const int w = frames[0].getWidth(), h = frames[0].getHeight();
    juce::Image strip (juce::Image::ARGB, w, h * frames.size(), true, juce::SoftwareImageType());
    for (int i = 0; i < frames.size(); ++i)
    {
        const juce::Image::BitmapData from (frames[i], juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData to (strip, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < h; ++y)
            std::memcpy (to.getLinePointer (i * h + y), from.getLinePointer (y), static_cast<size_t> (w) * 4);
    }
    return strip;
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc < 2)
    {
        std::cerr << "usage: kronvald-prescale OUT_DIR [SCALE ...]\n";
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    if (! folder.createDirectory())
    {
        std::cerr << "kronvald-prescale: cannot make " << folder.getFullPathName() << "\n";
        return 1;
    }
    juce::Array<float> scales;
    for (int i = 2; i < argc; ++i)
        scales.add (juce::String (argv[i]).getFloatValue());
    if (scales.isEmpty())
        scales.add (1.0f);

    bool ok = true;
    for (const float scale : scales)
    {
        if (! (scale >= kronvald::layout::window::minScale && scale <= kronvald::layout::window::maxScale))
        {
            std::cerr << "kronvald-prescale: scale " << scale << " is outside what the editor paints at\n";
            return 2;
        }
        // The sizes the editor's first paint asks for at this scale.
        const int width = juce::roundToInt (static_cast<float> (KronvaldAudioProcessorEditor::width) * scale);
        const int height = juce::roundToInt (static_cast<float> (KronvaldAudioProcessorEditor::height) * scale);
        const int ring = KronvaldAudioProcessorEditor::ringSizeAt (scale);

        const auto knob = kronvald::KnobPictures::rescale (ring);
        ok = write (folder, "background", kronvald::Resampler::resample (kronvald::Art::background(), width, height)) && ok;
        ok = write (folder, "ring_bg", knob.ringBg) && ok;
        ok = write (folder, "ring_active", knob.ringActive) && ok;
        ok = write (folder, "lens", knob.lens) && ok;
        ok = write (folder, "ring_ptr", stack (knob.pointerFrames)) && ok;
    }
    return ok ? 0 : 1;
}
