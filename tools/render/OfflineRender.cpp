#include "OfflineRender.h"

#include "PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <filesystem>

namespace kronvald::render
{
namespace
{
constexpr int maxBlockSize = 1 << 20;


bool samePath (const juce::File& a, const juce::File& b)
{
    std::error_code ec;
    const std::filesystem::path pa (a.getFullPathName().toStdString()), pb (b.getFullPathName().toStdString());
    if (std::filesystem::exists (pa, ec) && std::filesystem::exists (pb, ec))
        return std::filesystem::equivalent (pa, pb, ec);
    return std::filesystem::weakly_canonical (pa, ec) == std::filesystem::weakly_canonical (pb, ec);
}

juce::String dbfs (float gain)
{
    if (! (gain > 0.0f))
        return "-inf dBFS";
    return juce::String (20.0 * std::log10 (static_cast<double> (gain)), 2) + " dBFS";
}
} // namespace

bool parseNumber (const juce::String& text, double& value)
{
    const auto s = text.trim();
    if (s.isEmpty())
        return false;
    const std::string str = s.toStdString();
    char* end = nullptr;
    value = std::strtod (str.c_str(), &end);
    return end == str.c_str() + str.size() && std::isfinite (value);
}

juce::String parseArguments (const juce::StringArray& args, Options& options)
{
    juce::StringArray paths;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        if (arg == "--mix" || arg == "--block")
        {
            if (i + 1 >= args.size())
                return arg + " needs a value";
            const auto valueText = args[++i];
            double value = 0.0;
            if (arg == "--mix")
            {
                if (! parseNumber (valueText, value))
                    return "--mix must be a number from 0 to 100, not '" + valueText + "'";
                if (value < 0.0 || value > 100.0)
                    return "--mix must be from 0 to 100, not " + valueText;
                options.mix = static_cast<float> (value);
            }
            else
            {
                if (! parseNumber (valueText, value) || ! juce::exactlyEqual (value, std::floor (value)))
                    return "--block must be a whole number, not '" + valueText + "'";
                if (value < 1.0 || value > maxBlockSize)
                    return "--block must be from 1 to " + juce::String (maxBlockSize) + ", not " + valueText;
                options.blockSize = static_cast<int> (value);
            }
        }
        else if (arg.startsWith ("--"))
            return "unknown option " + arg;
        else
            paths.add (arg);
    }
    if (paths.size() != 2)
        return "expected an input and an output path";

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    options.input = cwd.getChildFile (paths[0]);
    options.output = cwd.getChildFile (paths[1]);
    if (samePath (options.input, options.output))
        return "the output path must differ from the input path";
    return {};
}

juce::String renderFile (const Options& options, Summary& summary)
{
    const auto& in = options.input;
    if (! in.existsAsFile())
        return "no such file: " + in.getFullPathName();
    auto stream = in.createInputStream();
    if (stream == nullptr)
        return "cannot read " + in.getFullPathName();

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));
    if (reader == nullptr)
        return "not a WAV file: " + in.getFullPathName();
    const int channels = static_cast<int> (reader->numChannels);
    const double rate = reader->sampleRate;
    if (channels < 1 || channels > 2)
        return "only mono and stereo files are supported; " + in.getFileName() + " has "
               + juce::String (channels) + " channels";
    if (! (rate > 0.0) || ! std::isfinite (rate))
        return "the file has no valid sample rate: " + in.getFullPathName();

    if (! options.output.getParentDirectory().isDirectory())
        return "no such folder: " + options.output.getParentDirectory().getFullPathName();

    KronvaldAudioProcessor processor;
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (! processor.setBusesLayout (layout))
        return "the processor refused a " + set.getDescription() + " layout";
    auto* mix = processor.apvts.getParameter ("drywet");
    mix->setValueNotifyingHost (mix->convertTo0to1 (options.mix));
    processor.setRateAndBufferSizeDetails (rate, options.blockSize);
    processor.prepareToPlay (rate, options.blockSize);

    juce::TemporaryFile temp (options.output, juce::TemporaryFile::useHiddenFile);
    {
        auto out = std::make_unique<juce::FileOutputStream> (temp.getFile());
        if (! out->openedOk())
            return "cannot write in " + options.output.getParentDirectory().getFullPathName();
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (out.get(), rate, static_cast<unsigned int> (channels), 32, {}, 0));
        if (writer == nullptr)
            return "cannot create a WAV writer for " + options.output.getFullPathName();
        out.release(); // owned by the writer from here on

        juce::AudioBuffer<float> block (channels, options.blockSize);
        juce::MidiBuffer midi;
        const juce::int64 length = reader->lengthInSamples;
        double sumSquares = 0.0;
        for (juce::int64 pos = 0; pos < length; pos += options.blockSize)
        {
            const int n = static_cast<int> (juce::jmin<juce::int64> (options.blockSize, length - pos));
            block.setSize (channels, n, false, false, true);
            if (! reader->read (&block, 0, n, pos, true, true))
                return "reading failed at sample " + juce::String (pos) + " of " + in.getFullPathName();
            summary.inputPeak = juce::jmax (summary.inputPeak, block.getMagnitude (0, n));
            processor.processBlock (block, midi);
            summary.outputPeak = juce::jmax (summary.outputPeak, block.getMagnitude (0, n));
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    sumSquares += static_cast<double> (block.getSample (c, i)) * block.getSample (c, i);
            if (! writer->writeFromAudioSampleBuffer (block, 0, n))
                return "writing failed: " + options.output.getFullPathName();
        }
        summary.seconds = static_cast<double> (length) / rate;
        summary.channels = channels;
        summary.sampleRate = rate;
        const double count = static_cast<double> (length) * channels;
        summary.outputRms = count > 0 ? static_cast<float> (std::sqrt (sumSquares / count)) : 0.0f;
        if (! writer->flush())
            return "writing failed: " + options.output.getFullPathName();
    }
    processor.releaseResources();
    if (! temp.overwriteTargetFileWithTemporary())
        return "cannot replace " + options.output.getFullPathName();
    return {};
}

juce::String describe (const Summary& s)
{
    return juce::String (s.seconds, 3) + " s, " + juce::String (s.channels) + " ch, "
           + juce::String (s.sampleRate, 0) + " Hz | in peak " + dbfs (s.inputPeak) + " | out peak "
           + dbfs (s.outputPeak) + " | out RMS " + dbfs (s.outputRms);
}
} // namespace kronvald::render
