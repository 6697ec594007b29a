// SPDX-License-Identifier: AGPL-3.0-or-later
// kronvald-knobstrip OUT_FOLDER [--frames N] [--scale S]
// Paints the real editor at N knob values spread evenly over the range and writes what a web page
// needs to show the knob with the plug-in's own pictures: editor.png (the whole window at the
// lowest value), knob-strip.png (the part of the window that changes with the value, frame after
// frame along the rows of a grid) and knob-strip.json (where that part sits, how many frames
// there are and how many columns the grid has).
#include "plugin/ParameterIds.h"
#include "plugin/PluginEditor.h"

#include <cmath>
#include <iostream>
#include <vector>

namespace
{
juce::String writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, out))
        return "cannot write " + file.getFullPathName();
    return {};
}

/** Every value's picture, painted as the editor's timer and paint would leave it. */
std::vector<juce::Image> paintValues (int frames, float scale)
{
    KronvaldAudioProcessor processor;
    auto* mix = processor.apvts.getParameter (kronvald::ids::drywet);
    KronvaldAudioProcessorEditor editor (processor);
    double now = 1000.0;
    auto clock = [&now] { return now; };
    editor.getKnobLookAndFeel().setClock (clock);
    editor.setClock (clock);

    std::vector<juce::Image> pictures;
    for (int i = 0; i < frames; ++i)
    {
        const float value = 100.0f * static_cast<float> (i) / static_cast<float> (frames - 1);
        mix->setValueNotifyingHost (mix->convertTo0to1 (value));
        juce::Image picture (juce::Image::ARGB, juce::roundToInt (static_cast<float> (editor.getWidth()) * scale),
                             juce::roundToInt (static_cast<float> (editor.getHeight()) * scale), true, juce::SoftwareImageType());
        // Two ticks a second apart: the knob follows the parameter, and the value text's
        // re-render is never held back by its throttle.
        for (int pass = 0; pass < 2; ++pass)
        {
            now += 1000.0;
            editor.tick();
            picture.clear (picture.getBounds());
            juce::Graphics g (picture);
            g.addTransform (juce::AffineTransform::scale (scale));
            editor.paintEntireComponent (g, true);
        }
        pictures.push_back (picture);
    }
    return pictures;
}

/** The smallest rectangle holding every pixel that differs between any picture and the first. */
juce::Rectangle<int> changingArea (const std::vector<juce::Image>& pictures)
{
    const juce::Image::BitmapData first (pictures.front(), juce::Image::BitmapData::readOnly);
    int left = first.width, top = first.height, right = -1, bottom = -1;
    for (size_t i = 1; i < pictures.size(); ++i)
    {
        const juce::Image::BitmapData other (pictures[i], juce::Image::BitmapData::readOnly);
        for (int y = 0; y < first.height; ++y)
            for (int x = 0; x < first.width; ++x)
                if (first.getPixelColour (x, y) != other.getPixelColour (x, y))
                {
                    left = juce::jmin (left, x);
                    right = juce::jmax (right, x);
                    top = juce::jmin (top, y);
                    bottom = juce::jmax (bottom, y);
                }
    }
    return right < 0 ? juce::Rectangle<int>() : juce::Rectangle<int>::leftTopRightBottom (left, top, right + 1, bottom + 1);
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::String folder;
    int frames = 101;
    float scale = 1.0f;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if ((arg == "--frames" || arg == "--scale") && i + 1 < argc)
        {
            const juce::String value (argv[++i]);
            if (arg == "--frames")
                frames = value.getIntValue();
            else
                scale = value.getFloatValue();
        }
        else if (folder.isEmpty() && ! arg.startsWith ("--"))
            folder = arg;
        else
            folder = {};
    }
    if (folder.isEmpty() || frames < 2 || frames > 501 || ! (scale >= 0.5f && scale <= 4.0f))
    {
        std::cerr << "usage: kronvald-knobstrip OUT_FOLDER [--frames 2..501] [--scale 0.5..4]\n";
        return 2;
    }
    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (folder);
    if (! out.createDirectory())
    {
        std::cerr << "kronvald-knobstrip: cannot make " << out.getFullPathName() << "\n";
        return 1;
    }

    const auto pictures = paintValues (frames, scale);
    const auto area = changingArea (pictures);
    if (area.isEmpty())
    {
        std::cerr << "kronvald-knobstrip: the knob's value changes nothing on screen\n";
        return 1;
    }
    // A grid rather than one column: image formats and browsers cap a picture's side.
    const int columns = static_cast<int> (std::ceil (std::sqrt (static_cast<double> (frames))));
    const int rows = (frames + columns - 1) / columns;
    juce::Image strip (juce::Image::ARGB, area.getWidth() * columns, area.getHeight() * rows, true, juce::SoftwareImageType());
    {
        juce::Graphics g (strip);
        for (int i = 0; i < frames; ++i)
            g.drawImageAt (pictures[static_cast<size_t> (i)].getClippedImage (area), (i % columns) * area.getWidth(),
                           (i / columns) * area.getHeight());
    }

    auto* layout = new juce::DynamicObject();
    layout->setProperty ("frames", frames);
    layout->setProperty ("columns", columns);
    layout->setProperty ("scale", scale);
    layout->setProperty ("width", pictures.front().getWidth());
    layout->setProperty ("height", pictures.front().getHeight());
    layout->setProperty ("x", area.getX());
    layout->setProperty ("y", area.getY());
    layout->setProperty ("frameWidth", area.getWidth());
    layout->setProperty ("frameHeight", area.getHeight());
    const auto json = juce::JSON::toString (juce::var (layout), true);

    for (const auto& error : { writePng (pictures.front(), out.getChildFile ("editor.png")),
                               writePng (strip, out.getChildFile ("knob-strip.png")),
                               out.getChildFile ("knob-strip.json").replaceWithText (json + "\n") ? juce::String() : "cannot write knob-strip.json" })
        if (error.isNotEmpty())
        {
            std::cerr << "kronvald-knobstrip: " << error << "\n";
            return 1;
        }
    std::cout << "wrote " << frames << " frames of " << area.toString() << " into " << out.getFullPathName() << "\n";
    return 0;
}
