// SPDX-License-Identifier: AGPL-3.0-or-later
// kronvald-knobstrip OUT_FOLDER [--frames N] [--scale S]...
// Paints the real editor at N knob values spread evenly over the range and writes what a web page
// needs to show the knob with the plug-in's own pictures, at each scale asked for (1 unless
// told; each --scale adds one): editor.png (the whole window at the lowest value), knob-strip.png
// (the part of the window that changes with the value, frame after frame along the rows of a
// grid), the same as editor@2x.png and knob-strip@2x.png at scale 2 and so on, and
// knob-strip.json: where that part sits in the window's units (the same box at every scale), how
// many frames there are and how many columns the grid has, where the knob's ring is, and the
// knob's numbers (ui/KnobNumbers.h), so that the page's knob answers a hand as the editor's does.
#include "plugin/ParameterIds.h"
#include "plugin/PluginEditor.h"
#include "ui/KnobNumbers.h"
#include "ui/Layout.h"

#include <cmath>
#include <iostream>
#include <map>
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
    auto* mix = processor.getValueTreeState().getParameter (kronvald::ids::drywet);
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

/** The suffix of a picture's name at this scale: none at 1, "@2x" at 2. */
juce::String scaleSuffix (float scale)
{
    if (juce::exactlyEqual (scale, 1.0f))
        return {};
    return "@" + juce::String (scale, 3).trimCharactersAtEnd ("0").trimCharactersAtEnd (".") + "x";
}

/** The knob's numbers as the page reads them. */
juce::var knobNumbersJson()
{
    namespace n = kronvald::knobNumbers;
    auto* numbers = new juce::DynamicObject();
    numbers->setProperty ("minimum", n::minimum);
    numbers->setProperty ("maximum", n::maximum);
    numbers->setProperty ("interval", n::interval);
    numbers->setProperty ("defaultValue", n::defaultValue);
    numbers->setProperty ("dragPixelsForRange", n::dragPixelsForRange);
    numbers->setProperty ("fineDragRatio", n::fineDragRatio);
    numbers->setProperty ("arrowStep", n::arrowStep);
    numbers->setProperty ("pageStep", n::pageStep);
    numbers->setProperty ("wheelRangePerUnit", n::wheelRangePerUnit);
    numbers->setProperty ("wheelNotch", n::wheelNotch);
    numbers->setProperty ("fineWheelRatio", n::fineWheelRatio);
    return numbers;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::String folder;
    int frames = 101;
    std::vector<float> scales;
    bool badScale = false;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if ((arg == "--frames" || arg == "--scale") && i + 1 < argc)
        {
            const juce::String value (argv[++i]);
            if (arg == "--frames")
                frames = value.getIntValue();
            else
            {
                const float scale = value.getFloatValue();
                badScale = badScale || ! (scale >= 0.5f && scale <= 4.0f);
                scales.push_back (scale);
            }
        }
        else if (folder.isEmpty() && ! arg.startsWith ("--"))
            folder = arg;
        else
            folder = {};
    }
    if (scales.empty())
        scales.push_back (1.0f);
    if (folder.isEmpty() || frames < 2 || frames > 501 || badScale)
    {
        std::cerr << "usage: kronvald-knobstrip OUT_FOLDER [--frames 2..501] [--scale 0.5..4]...\n";
        return 2;
    }
    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (folder);
    if (! out.createDirectory())
    {
        std::cerr << "kronvald-knobstrip: cannot make " << out.getFullPathName() << "\n";
        return 1;
    }

    // One box in the window's units for every scale, holding what changes at each: the page puts
    // every scale's frames in the same place.
    std::map<float, std::vector<juce::Image>> painted;
    juce::Rectangle<int> area;
    for (const float scale : scales)
    {
        auto& pictures = painted[scale];
        if (! pictures.empty())
            continue;
        pictures = paintValues (frames, scale);
        const auto changed = changingArea (pictures).toFloat() / scale;
        if (changed.isEmpty())
        {
            std::cerr << "kronvald-knobstrip: the knob's value changes nothing on screen\n";
            return 1;
        }
        const auto whole = juce::Rectangle<int>::leftTopRightBottom ((int) std::floor (changed.getX()), (int) std::floor (changed.getY()),
                                                                     (int) std::ceil (changed.getRight()), (int) std::ceil (changed.getBottom()));
        area = area.isEmpty() ? whole : area.getUnion (whole);
    }

    // A grid rather than one column: image formats and browsers cap a picture's side.
    const int columns = static_cast<int> (std::ceil (std::sqrt (static_cast<double> (frames))));
    const int rows = (frames + columns - 1) / columns;
    std::vector<juce::String> errors;
    for (const auto& [scale, pictures] : painted)
    {
        const auto scaled = (area.toFloat() * scale).toNearestInt();
        juce::Image strip (juce::Image::ARGB, scaled.getWidth() * columns, scaled.getHeight() * rows, true, juce::SoftwareImageType());
        {
            juce::Graphics g (strip);
            for (int i = 0; i < frames; ++i)
                g.drawImageAt (pictures[static_cast<size_t> (i)].getClippedImage (scaled), (i % columns) * scaled.getWidth(),
                               (i / columns) * scaled.getHeight());
        }
        errors.push_back (writePng (pictures.front(), out.getChildFile ("editor" + scaleSuffix (scale) + ".png")));
        errors.push_back (writePng (strip, out.getChildFile ("knob-strip" + scaleSuffix (scale) + ".png")));
    }

    namespace layout = kronvald::layout;
    const float units = static_cast<float> (layout::window::width) / layout::window::designWidth;
    auto* ring = new juce::DynamicObject();
    ring->setProperty ("centreX", layout::knob::centreX * units);
    ring->setProperty ("centreY", layout::knob::centreY * units);
    ring->setProperty ("radius", layout::knob::ringDiameter * 0.5f * units);
    juce::Array<juce::var> scaleList;
    for (const auto& entry : painted)
        scaleList.add (entry.first);

    auto* json = new juce::DynamicObject();
    json->setProperty ("frames", frames);
    json->setProperty ("columns", columns);
    json->setProperty ("scales", scaleList);
    json->setProperty ("width", layout::window::width);
    json->setProperty ("height", layout::window::height);
    json->setProperty ("x", area.getX());
    json->setProperty ("y", area.getY());
    json->setProperty ("frameWidth", area.getWidth());
    json->setProperty ("frameHeight", area.getHeight());
    json->setProperty ("ring", ring);
    json->setProperty ("numbers", knobNumbersJson());
    const auto text = juce::JSON::toString (juce::var (json), true);
    errors.push_back (out.getChildFile ("knob-strip.json").replaceWithText (text + "\n") ? juce::String() : "cannot write knob-strip.json");

    for (const auto& error : errors)
        if (error.isNotEmpty())
        {
            std::cerr << "kronvald-knobstrip: " << error << "\n";
            return 1;
        }
    std::cout << "wrote " << frames << " frames of " << area.toString() << " at " << scaleList.size() << " scale(s) into "
              << out.getFullPathName() << "\n";
    return 0;
}
