// SPDX-License-Identifier: AGPL-3.0-or-later
#include "OfflineRender.h"
#include "plugin/ParameterIds.h"

#include "plugin/PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
 #include <unistd.h>
#endif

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
    if (std::isnan (gain))
        return "nan";
    if (std::isinf (gain))
        return "+inf dBFS";
    if (! (gain > 0.0f))
        return "-inf dBFS";
    return juce::String (20.0 * std::log10 (static_cast<double> (gain)), 2) + " dBFS";
}

/** What the renderer needs of a WAV file's header that the framework's reader keeps to itself. */
struct WavLayout
{
    bool found = false; // a RIFF or RF64 WAVE header with a format chunk before the data chunk
    int formatTag = 0, bitsPerSample = 0, bytesPerFrame = 0;
    juce::int64 dataStart = 0;
};

WavLayout readWavLayout (juce::InputStream& in)
{
    WavLayout w;
    char id[4] = {};
    const auto is = [&id] (const char* name) { return std::memcmp (id, name, 4) == 0; };
    if (in.read (id, 4) != 4 || ! (is ("RIFF") || is ("RF64")))
        return w;
    in.readInt();
    if (in.read (id, 4) != 4 || ! is ("WAVE"))
        return w;

    bool haveFormat = false;
    while (in.read (id, 4) == 4)
    {
        const auto size = static_cast<juce::int64> (static_cast<juce::uint32> (in.readInt()));
        const auto start = in.getPosition();
        if (is ("data"))
        {
            w.dataStart = start;
            w.found = haveFormat;
            return w;
        }
        if (is ("fmt ") && size >= 16)
        {
            w.formatTag = static_cast<juce::uint16> (in.readShort());
            in.readShort();
            in.readInt();
            in.readInt();
            w.bytesPerFrame = static_cast<juce::uint16> (in.readShort());
            w.bitsPerSample = static_cast<juce::uint16> (in.readShort());
            if (w.formatTag == 0xfffe && size >= 40) // extensible: the real tag begins the sub-format
            {
                in.skipNextBytes (8);
                w.formatTag = static_cast<juce::uint16> (in.readShort());
            }
            haveFormat = true;
        }
        if (! in.setPosition (start + size + (size & 1)))
            break;
    }
    return w;
}

/** Empty if the renderer reads the sample format, otherwise what to say about it. */
juce::String unsupportedFormat (const WavLayout& w)
{
    const auto bits = juce::String (w.bitsPerSample) + "-bit ";
    if (w.formatTag == 1)
        return (w.bitsPerSample == 8 || w.bitsPerSample == 16 || w.bitsPerSample == 24 || w.bitsPerSample == 32)
            ? juce::String()
            : bits + "PCM is not supported (8, 16, 24 or 32 bits are)";
    if (w.formatTag == 3)
        return w.bitsPerSample == 32 ? juce::String() : bits + "float is not supported (32-bit float is)";

    struct Named
    {
        int tag;
        const char* name;
    };
    constexpr Named compressed[] = { { 2, "Microsoft ADPCM" }, { 6, "A-law" }, { 7, "mu-law" }, { 0x11, "IMA ADPCM" }, { 0x31, "GSM 6.10" }, { 0x50, "MPEG" }, { 0x55, "MPEG Layer 3" } };
    for (const auto& c : compressed)
        if (c.tag == w.formatTag)
            return juce::String (c.name) + " is not supported (PCM or 32-bit float is)";
    return "WAV format tag 0x" + juce::String::toHexString (w.formatTag).paddedLeft ('0', 4)
        + " is not supported (PCM or 32-bit float is)";
}

// The temporary output, removed should the render be interrupted. The handler may only use what
// is safe in a signal handler: the path is a plain array, written before the handler is installed.
char pendingPath[4096];

extern "C" void removePendingOutput (int signal);
extern "C" void removePendingOutput (int signal)
{
#if JUCE_WINDOWS
    std::remove (pendingPath);
#else
    ::unlink (pendingPath);
#endif
    std::signal (signal, SIG_DFL);
    std::raise (signal);
}

class RemovedOnInterrupt
{
public:
    explicit RemovedOnInterrupt (const juce::File& file)
    {
        const auto path = file.getFullPathName().toStdString();
        if (path.size() >= sizeof (pendingPath))
            return;
        std::memcpy (pendingPath, path.c_str(), path.size() + 1);
        previousInterrupt = std::signal (SIGINT, removePendingOutput);
        previousTerminate = std::signal (SIGTERM, removePendingOutput);
        installed = true;
    }

    ~RemovedOnInterrupt()
    {
        if (! installed)
            return;
        std::signal (SIGINT, previousInterrupt);
        std::signal (SIGTERM, previousTerminate);
    }

private:
    using Handler = void (*) (int);
    Handler previousInterrupt = SIG_DFL, previousTerminate = SIG_DFL;
    bool installed = false;
};

// A FIFO or a device is written to, not replaced: there is no file to swap in atomically, and
// renaming over one would put a regular file where the user's pipe or device was.
bool isSpecialFile (const juce::File& file)
{
#if JUCE_WINDOWS
    juce::ignoreUnused (file);
    return false;
#else
    struct stat info
    {
    };
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && ! S_ISREG (info.st_mode) && ! S_ISDIR (info.st_mode);
#endif
}

bool copyInto (const juce::File& source, const juce::File& target)
{
    juce::FileInputStream in (source);
    std::FILE* out = std::fopen (target.getFullPathName().toRawUTF8(), "wb");
    if (! in.openedOk() || out == nullptr)
    {
        if (out != nullptr)
            std::fclose (out);
        return false;
    }
    char chunk[65536];
    bool ok = true;
    for (int got; ok && (got = in.read (chunk, sizeof (chunk))) > 0;)
        ok = std::fwrite (chunk, 1, static_cast<size_t> (got), out) == static_cast<size_t> (got);
    return std::fclose (out) == 0 && ok;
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

    const auto wavLayout = readWavLayout (*stream);
    if (wavLayout.found)
        if (const auto why = unsupportedFormat (wavLayout); why.isNotEmpty())
            return why + ": " + in.getFullPathName();
    stream->setPosition (0);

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

    // The data chunk's size is the file's claim; only what the file holds is read.
    juce::int64 length = reader->lengthInSamples;
    if (wavLayout.found && wavLayout.bytesPerFrame > 0)
    {
        const auto held = juce::jmax<juce::int64> (0, in.getSize() - wavLayout.dataStart) / wavLayout.bytesPerFrame;
        if (held < length)
        {
            summary.warning = "the data chunk claims " + juce::String (length) + " frames but " + in.getFileName()
                + " holds " + juce::String (held) + "; rendering those";
            length = held;
        }
    }

    if (! options.output.getParentDirectory().isDirectory())
        return "no such folder: " + options.output.getParentDirectory().getFullPathName();
    if (options.output.isDirectory())
        return "the output is a folder: " + options.output.getFullPathName();
    const bool inPlace = isSpecialFile (options.output);

    KronvaldAudioProcessor processor;
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (! processor.setBusesLayout (layout))
        return "the processor refused a " + set.getDescription() + " layout";
    auto* mix = processor.apvts.getParameter (kronvald::ids::drywet);
    mix->setValueNotifyingHost (mix->convertTo0to1 (options.mix));
    processor.setRateAndBufferSizeDetails (rate, options.blockSize);
    processor.prepareToPlay (rate, options.blockSize);

    // A device's folder is no place for a temporary file: that goes to the system's.
    const auto temp = inPlace ? std::make_unique<juce::TemporaryFile> (options.output.getFileExtension())
                              : std::make_unique<juce::TemporaryFile> (options.output, juce::TemporaryFile::useHiddenFile);
    const RemovedOnInterrupt removedOnInterrupt (temp->getFile());
    {
        auto out = std::make_unique<juce::FileOutputStream> (temp->getFile());
        if (! out->openedOk())
            return "cannot write in " + options.output.getParentDirectory().getFullPathName();
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (out.get(), rate, static_cast<unsigned int> (channels), 32, {}, 0));
        if (writer == nullptr)
            return "cannot create a WAV writer for " + options.output.getFullPathName();
        out.release(); // owned by the writer from here on

        juce::AudioBuffer<float> block (channels, options.blockSize);
        juce::MidiBuffer midi;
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
    if (inPlace)
    {
        if (! copyInto (temp->getFile(), options.output))
            return "writing failed: " + options.output.getFullPathName();
    }
    else if (! temp->overwriteTargetFileWithTemporary())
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
