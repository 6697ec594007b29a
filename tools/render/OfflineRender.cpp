// SPDX-License-Identifier: AGPL-3.0-or-later
#include "OfflineRender.h"
#include "OutputFile.h"
#include "SndfileReader.h"
#include "WavInput.h"
#if KRONVALD_SNDFILE
 #include "SndfileWriter.h"
#endif
#include "plugin/ParameterIds.h"

#include "plugin/PluginProcessor.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace kronvald::render
{
namespace
{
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

//==============================================================================
/** Lends a stream to a writer that deletes what it is given, so that its owner can still check it. */
class LentStream final : public juce::OutputStream
{
public:
    explicit LentStream (juce::OutputStream& s) :
        stream (s)
    {
    }
    bool write (const void* data, size_t size) override { return stream.write (data, size); }
    bool setPosition (juce::int64 newPosition) override { return stream.setPosition (newPosition); }
    juce::int64 getPosition() override { return stream.getPosition(); }
    void flush() override { stream.flush(); }

private:
    juce::OutputStream& stream;
};

//==============================================================================
// The steps of a render, in order.

/** Passes reads through and remembers whether one came back short. The framework's WAV reader
    fills what a read misses with silence, so a file cut short while it is rendered (by another
    program writing it) would otherwise end the output in silence without a word. */
class ShortReadWatch final : public juce::InputStream
{
public:
    explicit ShortReadWatch (std::unique_ptr<juce::InputStream> s) :
        source (std::move (s))
    {
    }
    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 position) override { return source->setPosition (position); }
    int read (void* destination, int bytes) override
    {
        const int got = source->read (destination, bytes);
        shortRead = shortRead || got < bytes;
        return got;
    }

    bool shortRead = false;

private:
    std::unique_ptr<juce::InputStream> source;
};

struct Input
{
    int channels = 0;
    double sampleRate = 0.0;
    juce::int64 frames = 0;
    juce::String warning;
    std::unique_ptr<juce::AudioFormatReader> reader;
    ShortReadWatch* watch = nullptr; // the WAV reader's; the other readers fail a short read themselves
    juce::int64 bytesAtStart = 0;
};

/** What to say about a file whose first bytes are no format the renderer reads, by what its name
    says it is. A WAV name keeps the message it has always had. */
juce::String notReadable (const juce::File& file)
{
    if (file.hasFileExtension ("wav"))
        return "not a WAV file";
    const auto formats = juce::String (KRONVALD_SNDFILE ? "WAV, FLAC, AIFF or Ogg Vorbis" : "WAV");
    struct Named
    {
        const char* extensions;
        const char* name;
    };
    constexpr Named named[] = { { "flac", "a FLAC" }, { "aif;aiff;aifc", "an AIFF" }, { "ogg;oga", "an Ogg Vorbis" } };
    for (const auto& n : named)
        if (file.hasFileExtension (n.extensions))
            return "not " + juce::String (n.name) + " file, nor any other the renderer reads (" + formats + ")";
    return "not a sound file the renderer reads (" + formats + ")";
}

juce::String openInput (const juce::File& file, Input& input)
{
    const auto path = file.getFullPathName();
    if (file.isDirectory())
        return "the input is a folder, not a sound file: " + path;
    if (! file.existsAsFile())
        return "no such file: " + path;
    // The header is walked, then read again, and its sizes checked against the file's.
    std::error_code ec;
    if (! std::filesystem::is_regular_file (path.toStdString(), ec))
        return "not a regular file (a pipe or device cannot be read twice): " + path;
    auto stream = file.createInputStream();
    if (stream == nullptr)
        return "cannot read " + path;
    input.bytesAtStart = stream->getTotalLength();

    // The reader is chosen by what the file holds, whatever its name says.
    char head[12] = {};
    const auto got = stream->read (head, sizeof (head));
    if (! stream->setPosition (0))
        return "cannot read " + path;
    if (const char* other = SndfileReader::formatOf (head, static_cast<size_t> (juce::jmax<juce::int64> (0, got))))
    {
#if KRONVALD_SNDFILE
        juce::ignoreUnused (other);
        std::unique_ptr<SndfileReader> reader;
        if (const auto why = SndfileReader::open (std::move (stream), reader); why.isNotEmpty())
            return why + ": " + path;
        input.channels = static_cast<int> (reader->numChannels);
        input.sampleRate = reader->sampleRate;
        input.frames = reader->lengthInSamples;
        input.warning = reader->warning;
        input.reader = std::move (reader);
        return {};
#else
        return juce::String (other) + " is not read by this build, which reads WAV only: " + path;
#endif
    }
    const bool riff = got >= 4 && (std::memcmp (head, "RIFF", 4) == 0 || std::memcmp (head, "RF64", 4) == 0);
    if (! riff)
        return notReadable (file) + ": " + path;

    WavLayout layout;
    if (const auto why = readWavLayout (*stream, layout); why.isNotEmpty())
        return why + ": " + path;
    auto watch = std::make_unique<ShortReadWatch> (std::move (stream));
    auto* watched = watch.get();
    input.reader = createWavReader (std::move (watch), layout);
    if (input.reader == nullptr)
        return "the WAV reader does not follow this file's header: " + path;
    // The reader's own look at the header may read past a damaged end; the audio may not.
    input.watch = watched;
    input.watch->shortRead = false;
    input.channels = layout.channels;
    input.sampleRate = layout.sampleRate;
    input.frames = layout.frames;
    input.warning = layout.warning;
    return {};
}

juce::String prepareProcessor (KronvaldAudioProcessor& processor, const Input& input, const Options& options)
{
    const auto set = input.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add (set);
    buses.outputBuses.add (set);
    if (! processor.setBusesLayout (buses))
        return "the processor refused a " + set.getDescription() + " layout";
    auto* mix = processor.getValueTreeState().getParameter (kronvald::ids::drywet);
    mix->setValueNotifyingHost (mix->convertTo0to1 (options.mix));
    processor.setRateAndBufferSizeDetails (input.sampleRate, options.blockSize);
    processor.prepareToPlay (input.sampleRate, options.blockSize);
    return {};
}

/** Whole numbers of @p bits from the float samples of every channel, left-justified in 32 bits as
    the framework's writer takes them. TPDF dither of one step either way (the difference of two
    uniform variables) decorrelates the rounding error from the signal, so that what lies below the
    last bit stays audible as signal in noise rather than turning into distortion; beyond full
    scale they clip, and NaN becomes 0. The random values are drawn frame by frame, each channel's
    in turn, so that the sequence, and so the file, does not depend on where blocks begin. */
void quantise (const juce::AudioBuffer<float>& in, std::vector<std::vector<int>>& out, int n, int bits, juce::Random& random)
{
    const double scale = static_cast<double> (1 << (bits - 1));
    const double low = -scale, high = scale - 1.0;
    const int channels = in.getNumChannels();
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c)
        {
            const double dither = static_cast<double> (random.nextFloat()) - static_cast<double> (random.nextFloat());
            const double x = static_cast<double> (in.getSample (c, i));
            const double q = std::isnan (x) ? 0.0 : juce::jlimit (low, high, std::floor (x * scale + dither + 0.5));
            out[(size_t) c][(size_t) i] = static_cast<int> (static_cast<juce::uint32> (static_cast<juce::int32> (q)) << (32 - bits));
        }
}

/** Counts the samples of the first @p n frames that are NaN or infinite; the first one's frame
    goes into @p first (offset by @p pos) unless it holds one already. */
juce::int64 countNotFinite (const juce::AudioBuffer<float>& block, int n, juce::int64 pos, juce::int64& first)
{
    juce::int64 count = 0;
    for (int c = 0; c < block.getNumChannels(); ++c)
        for (int i = 0; i < n; ++i)
            if (! std::isfinite (block.getSample (c, i)))
            {
                ++count;
                if (first < 0 || pos + i < first)
                    first = pos + i;
            }
    return count;
}

/** Reads, processes and writes block by block; the peaks and RMS go into the summary. */
juce::String processBlocks (Input& input, KronvaldAudioProcessor& processor, juce::AudioFormatWriter& writer,
                            const Options& options, Summary& summary)
{
    const int blockSize = options.blockSize;
    const int channels = input.channels;
    const auto length = input.frames;
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;
    double sumSquares = 0.0;
    juce::Random random (1); // the same render twice gives the same file
    // 0 dB leaves the samples alone: a dry render stays the input bit for bit.
    const auto gain = juce::exactlyEqual (options.gainDb, 0.0) ? 1.0f : static_cast<float> (juce::Decibels::decibelsToGain (options.gainDb, -1000.0));
    std::vector<std::vector<int>> whole (options.bits < 32 ? static_cast<size_t> (channels) : 0u,
                                         std::vector<int> (static_cast<size_t> (blockSize)));
    std::vector<const int*> wholeChannels (static_cast<size_t> (channels) + 1, nullptr); // the writer wants a null last
    for (juce::int64 pos = 0; pos < length; pos += blockSize)
    {
        const int n = static_cast<int> (juce::jmin<juce::int64> (blockSize, length - pos));
        block.setSize (channels, n, false, false, true);
        const bool read = input.reader->read (&block, 0, n, pos, true, true);
        if ((input.watch != nullptr && input.watch->shortRead) || (! read && options.input.getSize() < input.bytesAtStart))
            return "the input file shrank during the render: it ends before sample " + juce::String (pos + n)
                + " of the " + juce::String (length) + " it held at the start: " + options.input.getFullPathName();
        if (! read)
        {
            juce::String why;
#if KRONVALD_SNDFILE
            if (const auto* other = dynamic_cast<SndfileReader*> (input.reader.get()))
                why = ": " + other->failure;
#endif
            return "reading failed at sample " + juce::String (pos) + why + ": " + options.input.getFullPathName();
        }
        summary.inputPeak = juce::jmax (summary.inputPeak, block.getMagnitude (0, n));
        summary.inputNotFinite += countNotFinite (block, n, pos, summary.firstNotFinite);
        if (! juce::exactlyEqual (gain, 1.0f))
            block.applyGain (0, n, gain);
        processor.processBlock (block, midi);
        summary.outputPeak = juce::jmax (summary.outputPeak, block.getMagnitude (0, n));
        juce::int64 firstOutputNotFinite = -1;
        summary.outputNotFinite += countNotFinite (block, n, pos, firstOutputNotFinite);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
            {
                const auto x = block.getSample (c, i);
                sumSquares += static_cast<double> (x) * x;
                if (std::abs (x) > 1.0f)
                {
                    ++summary.samplesOver;
                    if (summary.firstOver < 0 || pos + i < summary.firstOver)
                        summary.firstOver = pos + i;
                }
            }
        bool written = false;
        if (whole.empty())
            written = writer.writeFromAudioSampleBuffer (block, 0, n);
        else
        {
            quantise (block, whole, n, options.bits, random);
            for (int c = 0; c < channels; ++c)
                wholeChannels[(size_t) c] = whole[(size_t) c].data();
            written = writer.write (wholeChannels.data(), n);
        }
        if (! written)
            return "writing failed: " + options.output.getFullPathName();
    }
    summary.seconds = static_cast<double> (length) / input.sampleRate;
    summary.channels = channels;
    summary.sampleRate = input.sampleRate;
    summary.samples = length * channels;
    summary.bits = options.bits;
    const double count = static_cast<double> (length) * channels;
    summary.outputRms = count > 0 ? static_cast<float> (std::sqrt (sumSquares / count)) : 0.0f;
    return {};
}

/** Rewrites the plain 16-byte format chunk the framework's writer leaves in a RIFF file as tools
    expect it: PCM in the extensible form, float with the size of its
    (empty) extension and a fact chunk giving the frames. The writer reserves room for the longer
    forms in a JUNK chunk before the format (52 bytes of JUNK, then 16 of format), which the
    rewritten chunks take from. An RF64 file has the extensible form already. */
bool completeFormatChunk (juce::OutputStream& out, int channels, double sampleRate, int bits, juce::int64 frames)
{
    const bool isFloat = bits == 32;
    const int blockAlign = channels * bits / 8;
    juce::MemoryOutputStream format;
    format.writeShort (static_cast<short> (isFloat ? 3 : 0xfffe));
    format.writeShort (static_cast<short> (channels));
    format.writeInt (static_cast<int> (sampleRate));
    format.writeInt (static_cast<int> (static_cast<juce::uint32> (static_cast<juce::int64> (sampleRate) * blockAlign)));
    format.writeShort (static_cast<short> (blockAlign));
    format.writeShort (static_cast<short> (bits));
    if (isFloat)
        format.writeShort (0); // no extension
    else
    {
        format.writeShort (22);                      // the extension's size
        format.writeShort (static_cast<short> (bits)); // valid bits
        format.writeInt (channels == 1 ? 0x4 : 0x3); // speakers: front centre, or front left and right
        format.writeInt (1);                         // PCM, in the standard GUID
        constexpr unsigned char guidRest[] = { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
        format.write (guidRest, sizeof (guidRest));
    }
    const auto tail = static_cast<int> (8 + format.getDataSize() + (isFloat ? 12 : 0));
    constexpr int reserved = 8 + 52 + 8 + 16;

    juce::MemoryOutputStream header;
    header.write ("JUNK", 4);
    header.writeInt (reserved - tail - 8);
    header.writeRepeatedByte (0, static_cast<size_t> (reserved - tail - 8));
    header.write ("fmt ", 4);
    header.writeInt (static_cast<int> (format.getDataSize()));
    header << format.getMemoryBlock();
    if (isFloat)
    {
        header.write ("fact", 4);
        header.writeInt (4);
        header.writeInt (static_cast<int> (frames));
    }
    jassert (header.getDataSize() == reserved);
    return out.setPosition (12) && out.write (header.getData(), header.getDataSize());
}

/** Renders into a WAV file; the writer completes the header as it is destroyed. */
juce::String writeRenderedWav (juce::OutputStream& out, Input& input, KronvaldAudioProcessor& processor,
                               const Options& options, Summary& summary)
{
    {
        auto lent = std::make_unique<LentStream> (out);
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            lent.get(), input.sampleRate, static_cast<unsigned int> (input.channels), options.bits, {}, 0));
        if (writer == nullptr)
            return "cannot create a WAV writer: " + options.output.getFullPathName();
        lent.release(); // the writer's from here on
        if (const auto why = processBlocks (input, processor, *writer, options, summary); why.isNotEmpty())
            return why;
    }
    const auto bytes = static_cast<juce::int64> (input.frames) * input.channels * options.bits / 8;
    if (bytes < 0x100000000LL // beyond, the writer made it an RF64 file, with the extensible format already
        && ! completeFormatChunk (out, input.channels, input.sampleRate, options.bits, input.frames))
        return "writing failed: " + options.output.getFullPathName();
    return {};
}

juce::String writeRendered (juce::OutputStream& out, Input& input, KronvaldAudioProcessor& processor,
                            const Options& options, Summary& summary)
{
    if (options.format == Format::wav)
        return writeRenderedWav (out, input, processor, options, summary);
#if KRONVALD_SNDFILE
    SndfileWriter writer (new LentStream (out), input.sampleRate, input.channels, options.bits);
    if (writer.failure().isNotEmpty())
        return "cannot write FLAC: " + writer.failure() + ": " + options.output.getFullPathName();
    if (const auto why = processBlocks (input, processor, writer, options, summary); why.isNotEmpty())
        return why;
    if (! writer.finish())
        return "writing failed: " + options.output.getFullPathName();
    return {};
#else
    return "this build writes WAV only: " + options.output.getFullPathName();
#endif
}
} // namespace

bool parseNumber (const juce::String& text, double& value)
{
    const auto s = text.trim();
    if (s.isEmpty())
        return false;
    const std::string str = s.toStdString();
    // Plain decimal only: strtod would also take hexadecimal ("0x32" is 50), which nobody means.
    if (str.find_first_not_of ("0123456789+-.eE") != std::string::npos)
        return false;
    char* end = nullptr;
    value = std::strtod (str.c_str(), &end);
    return end == str.c_str() + str.size() && std::isfinite (value);
}

juce::String extensionOf (Format format) { return format == Format::flac ? "flac" : "wav"; }

namespace
{
/** The output's format, once the paths are known: as --format says, else by a lone output's
    name, else WAV; then the bits that format holds. */
juce::String settleFormat (std::optional<Format> format, bool bitsGiven, Options& options)
{
    options.format = format.value_or (options.outputFolder == juce::File() && options.output.hasFileExtension ("flac")
                                          ? Format::flac
                                          : Format::wav);
    if (options.format == Format::flac)
    {
        if (! KRONVALD_SNDFILE)
            return "this build writes WAV only, not FLAC (it was made without libsndfile)";
        if (! bitsGiven)
            options.bits = 24;
        else if (options.bits == 32)
            return "--bits 32 (float) is for WAV only: FLAC holds 16 or 24-bit samples";
    }
    return {};
}
} // namespace

namespace
{
/** The name of a lone output says its format: .wav or .flac, and the one --format asks for. A FIFO
    or device (standard output) takes whatever name it has. */
juce::String checkOutputName (const Options& options, bool formatGiven)
{
    if (OutputFile::writesInPlace (options.output))
        return {};
    const auto path = options.output.getFullPathName();
    if (formatGiven && ! options.output.hasFileExtension (extensionOf (options.format)))
        return "--format " + extensionOf (options.format) + " writes a ." + extensionOf (options.format)
            + " file: the output's name must end in ." + extensionOf (options.format) + ": " + path;
    if (! options.output.hasFileExtension ("wav;flac"))
        return juce::String ("the output's name must end in ") + (KRONVALD_SNDFILE ? ".wav or .flac" : ".wav (this build writes WAV only)")
            + ", which chooses the format (or write into a folder with --format): " + path;
    return {};
}
} // namespace

juce::String parseArguments (const juce::StringArray& args, Options& options)
{
    juce::StringArray paths;
    std::optional<Format> format;
    bool bitsGiven = false;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        if (arg == "--mix" || arg == "--gain" || arg == "--block" || arg == "--bits" || arg == "--format")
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
                options.mixGiven = true;
            }
            else if (arg == "--gain")
            {
                const auto range = juce::String (static_cast<int> (Options::minGainDb)) + " to +" + juce::String (static_cast<int> (Options::maxGainDb));
                if (! parseNumber (valueText, value))
                    return "--gain must be a number of dB from " + range + ", not '" + valueText + "'";
                if (value < Options::minGainDb || value > Options::maxGainDb)
                    return "--gain must be from " + range + " dB, not " + valueText;
                options.gainDb = value;
            }
            else if (arg == "--bits")
            {
                if (valueText != "16" && valueText != "24" && valueText != "32")
                    return "--bits must be 16, 24 or 32 (float), not '" + valueText + "'";
                options.bits = valueText.getIntValue();
                bitsGiven = true;
            }
            else if (arg == "--format")
            {
                if (valueText != "wav" && valueText != "flac")
                    return "--format must be wav or flac, not '" + valueText + "'";
                format = valueText == "flac" ? Format::flac : Format::wav;
            }
            else
            {
                if (! parseNumber (valueText, value) || ! juce::exactlyEqual (value, std::floor (value)))
                    return "--block must be a whole number, not '" + valueText + "'";
                if (value < 1.0 || value > Options::maxBlockSize)
                    return "--block must be from 1 to " + juce::String (Options::maxBlockSize) + ", not " + valueText;
                options.blockSize = static_cast<int> (value);
            }
        }
        else if (arg.startsWith ("--"))
            return "unknown option " + arg;
        else
            paths.add (arg);
    }
    if (paths.size() < 2)
        return "expected an input and an output path";

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto last = cwd.getChildFile (paths[paths.size() - 1]);
    if (paths.size() == 2 && ! last.isDirectory())
    {
        options.input = cwd.getChildFile (paths[0]);
        options.output = last;
        if (samePath (options.input, options.output))
            return "the output path must differ from the input path";
        if (const auto why = settleFormat (format, bitsGiven, options); why.isNotEmpty())
            return why;
        return checkOutputName (options, format.has_value());
    }

    if (! last.isDirectory())
        return "with several inputs the last path must be a folder: " + last.getFullPathName();
    options.outputFolder = last;
    if (const auto why = settleFormat (format, bitsGiven, options); why.isNotEmpty())
        return why;
    for (int i = 0; i < paths.size() - 1; ++i)
        options.inputs.add (cwd.getChildFile (paths[i]));
    // Checked before anything is written: a render must never take the place of an input or of
    // another render.
    const auto renders = eachRender (options);
    for (int i = 0; i < renders.size(); ++i)
        for (int j = 0; j < renders.size(); ++j)
        {
            if (samePath (renders[i].output, renders[j].input))
                return "the output for " + renders[i].input.getFullPathName() + " would replace the input "
                    + renders[j].input.getFullPathName();
            if (i < j && samePath (renders[i].output, renders[j].output))
                return "two inputs would be rendered into the same file " + renders[i].output.getFullPathName();
        }
    return {};
}

juce::Array<Options> eachRender (const Options& options)
{
    if (options.inputs.isEmpty())
        return { options };
    juce::Array<Options> renders;
    for (const auto& input : options.inputs)
    {
        auto one = options;
        one.inputs.clear();
        one.input = input;
        one.output = options.outputFolder.getChildFile (input.getFileNameWithoutExtension() + "." + extensionOf (options.format));
        renders.add (one);
    }
    return renders;
}

juce::String renderFile (const Options& options, Summary& summary)
{
    Input input;
    if (const auto why = openInput (options.input, input); why.isNotEmpty())
        return why;
    summary.warning = input.warning;

    OutputFile output;
    if (const auto why = output.open (options.output, extensionOf (options.format)); why.isNotEmpty())
        return why;

    KronvaldAudioProcessor processor;
    if (const auto why = prepareProcessor (processor, input, options); why.isNotEmpty())
        return why;
    if (const auto why = writeRendered (output.stream(), input, processor, options, summary); why.isNotEmpty())
        return why;
    processor.releaseResources();
    return output.commit();
}

bool isStandardOutput (const juce::File& file)
{
#if JUCE_WINDOWS
    juce::ignoreUnused (file);
    return false;
#else
    struct stat out
    {
    }, target {};
    return ::fstat (STDOUT_FILENO, &out) == 0 && ::stat (file.getFullPathName().toRawUTF8(), &target) == 0
        && out.st_dev == target.st_dev && out.st_ino == target.st_ino;
#endif
}

juce::String describe (const Summary& s)
{
    return juce::String (s.seconds, 3) + " s, " + juce::String (s.channels) + " ch, "
        + juce::String (s.sampleRate, 0) + " Hz | in peak " + dbfs (s.inputPeak) + " | out peak "
        + dbfs (s.outputPeak) + " | out RMS " + dbfs (s.outputRms);
}

juce::StringArray warningsOf (const Options& render, const Summary& summary)
{
    juce::StringArray warnings;
    const auto input = render.input.getFullPathName(), output = render.output.getFullPathName();
    if (summary.warning.isNotEmpty())
        warnings.add (summary.warning + ": " + input);
    if (summary.inputNotFinite > 0)
    {
        auto text = juce::String (summary.inputNotFinite) + " of the input's " + juce::String (summary.samples)
            + " samples are not finite (NaN or infinite), the first at "
            + juce::String (static_cast<double> (summary.firstNotFinite) / summary.sampleRate, 3) + " s";
        if (summary.bits == 32)
            text << "; the float output holds " << summary.outputNotFinite << " samples that are not finite";
        else
            text << "; the " << summary.bits << "-bit output holds NaN as 0 and infinities as full scale";
        warnings.add (text + ": " + input);
    }
    if (const auto overs = describeOvers (summary); overs.isNotEmpty())
        warnings.add (overs + ": " + output);
    return warnings;
}

juce::String describeDryDefault (const Options& options)
{
    if (options.mixGiven)
        return {};
    return juce::String ("no --mix given: Dry/Wet is 0, so the output is the input ")
        + (! juce::exactlyEqual (options.gainDb, 0.0) ? "with only --gain applied" : "passed through unprocessed");
}

juce::String describeOvers (const Summary& s)
{
    if (s.samplesOver == 0)
        return {};
    const auto peak = std::isfinite (s.outputPeak) ? "+" + juce::String (20.0 * std::log10 (static_cast<double> (s.outputPeak)), 2) + " dBFS"
                                                   : dbfs (s.outputPeak);
    const auto share = 100.0 * static_cast<double> (s.samplesOver) / static_cast<double> (juce::jmax<juce::int64> (1, s.samples));
    return "the output goes over 0 dBFS: it peaks at " + peak + ", and " + juce::String (s.samplesOver) + " of its "
        + juce::String (s.samples) + " samples (" + juce::String (share, share < 0.01 ? 4 : 2) + "%) are over, the first at "
        + juce::String (static_cast<double> (s.firstOver) / s.sampleRate, 3)
        + (s.bits < 32 ? juce::String (" s, and clipped in the file") : juce::String (" s. The file keeps them, but playing it or saving it as whole numbers clips them"))
        + ": put a limiter after it, or lower the input (--gain -6, say)";
}
} // namespace kronvald::render
