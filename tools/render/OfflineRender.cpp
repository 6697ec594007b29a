// SPDX-License-Identifier: AGPL-3.0-or-later
#include "OfflineRender.h"
#include "WavInput.h"
#include "plugin/ParameterIds.h"

#include "plugin/PluginProcessor.h"

#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>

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

/** Removes the temporary output on the signals that end a process from outside: an interrupt, a
    terminal hanging up, a reader that went away. A signal the caller chose to ignore (nohup,
    trap '' INT) stays ignored. */
class RemovedOnInterrupt
{
public:
    explicit RemovedOnInterrupt (const juce::File& file)
    {
        const auto path = file.getFullPathName().toStdString();
        if (path.size() >= sizeof (pendingPath))
            return;
        std::memcpy (pendingPath, path.c_str(), path.size() + 1);
        for (size_t i = 0; i < std::size (signals); ++i)
            installed[i] = catchUnlessIgnored (signals[i], previous[i]);
    }

    ~RemovedOnInterrupt()
    {
        for (size_t i = 0; i < std::size (signals); ++i)
            if (installed[i])
                restore (signals[i], previous[i]);
    }

private:
#if JUCE_WINDOWS
    static constexpr int signals[] = { SIGINT, SIGTERM };
    using Saved = void (*) (int);

    static bool catchUnlessIgnored (int signal, Saved& saved)
    {
        saved = std::signal (signal, removePendingOutput);
        if (saved != SIG_IGN)
            return true;
        std::signal (signal, SIG_IGN);
        return false;
    }

    static void restore (int signal, Saved saved) { std::signal (signal, saved); }
#else
    static constexpr int signals[] = { SIGINT, SIGTERM, SIGHUP, SIGPIPE };
    using Saved = struct sigaction;

    static bool catchUnlessIgnored (int signal, Saved& saved)
    {
        if (::sigaction (signal, nullptr, &saved) != 0 || saved.sa_handler == SIG_IGN)
            return false;
        struct sigaction handler
        {
        };
        handler.sa_handler = removePendingOutput;
        sigemptyset (&handler.sa_mask);
        return ::sigaction (signal, &handler, nullptr) == 0;
    }

    static void restore (int signal, const Saved& saved) { ::sigaction (signal, &saved, nullptr); }
#endif
    Saved previous[std::size (signals)] {};
    bool installed[std::size (signals)] {};
};

//==============================================================================
/** A file stream that keeps every failure until it is closed. The framework's file stream drops
    the failure of a write made while it flushes, which is how a full disk shows itself. */
class CheckedFileStream final : public juce::OutputStream
{
public:
    explicit CheckedFileStream (const juce::File& file) :
        handle (std::fopen (file.getFullPathName().toRawUTF8(), "wb"))
    {
    }
    ~CheckedFileStream() override { close(); }

    bool openedOk() const { return handle != nullptr; }

    bool write (const void* data, size_t size) override
    {
        ok = ok && handle != nullptr && std::fwrite (data, 1, size, handle) == size;
        if (ok)
            position += static_cast<juce::int64> (size);
        return ok;
    }

    bool setPosition (juce::int64 newPosition) override
    {
#if JUCE_WINDOWS
        ok = ok && handle != nullptr && _fseeki64 (handle, newPosition, SEEK_SET) == 0;
#else
        ok = ok && handle != nullptr && ::fseeko (handle, static_cast<off_t> (newPosition), SEEK_SET) == 0;
#endif
        if (ok)
            position = newPosition;
        return ok;
    }

    juce::int64 getPosition() override { return position; }
    void flush() override { ok = ok && handle != nullptr && std::fflush (handle) == 0; }

    /** False if anything written may be missing from the file, on the disk included. */
    bool close()
    {
        if (handle == nullptr)
            return ok;
        flush();
#if ! JUCE_WINDOWS
        // A regular file's data reaches the disk before it is renamed over the old one.
        struct stat info
        {
        };
        if (ok && ::fstat (::fileno (handle), &info) == 0 && S_ISREG (info.st_mode))
            ok = ::fsync (::fileno (handle)) == 0;
#endif
        ok = std::fclose (handle) == 0 && ok;
        handle = nullptr;
        return ok;
    }

private:
    std::FILE* handle = nullptr;
    juce::int64 position = 0;
    bool ok = true;
};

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
    WavLayout layout;
    std::unique_ptr<juce::AudioFormatReader> reader;
    ShortReadWatch* watch = nullptr; // the reader's
};

juce::String openInput (const juce::File& file, Input& input)
{
    const auto path = file.getFullPathName();
    if (! file.existsAsFile())
        return "no such file: " + path;
    // The header is walked, then read again, and its sizes checked against the file's.
    std::error_code ec;
    if (! std::filesystem::is_regular_file (path.toStdString(), ec))
        return "not a regular file (a pipe or device cannot be read twice): " + path;
    auto stream = file.createInputStream();
    if (stream == nullptr)
        return "cannot read " + path;
    if (const auto why = readWavLayout (*stream, input.layout); why.isNotEmpty())
        return why + ": " + path;
    auto watch = std::make_unique<ShortReadWatch> (std::move (stream));
    auto* watched = watch.get();
    input.reader = createWavReader (std::move (watch), input.layout);
    if (input.reader == nullptr)
        return "the WAV reader does not follow this file's header: " + path;
    // The reader's own look at the header may read past a damaged end; the audio may not.
    input.watch = watched;
    input.watch->shortRead = false;
    return {};
}

/** Where the rendered file goes: a regular file, replaced by renaming a finished temporary file
    over it, or a FIFO or device, written into once the render is complete (there is no file to
    swap in, and renaming over one would put a regular file where the user's pipe or device was). */
struct Target
{
    juce::File file; // a symbolic link's target, not the link
    bool inPlace = false;
    int mode = -1; // the permissions of the file being replaced, if there is one
};

juce::String resolveOutput (const juce::File& requested, Target& target)
{
    const auto path = requested.getFullPathName();
    if (! requested.getParentDirectory().isDirectory())
        return "no such folder: " + requested.getParentDirectory().getFullPathName();
    if (requested.isDirectory())
        return "the output is a folder: " + path;
    target.file = requested;
#if JUCE_WINDOWS
    if (requested.existsAsFile() && ! requested.hasWriteAccess())
        return "the output is read-only: " + path;
#else
    struct stat link
    {
    }, info {};
    const bool isLink = ::lstat (path.toRawUTF8(), &link) == 0 && S_ISLNK (link.st_mode);
    const bool exists = ::stat (path.toRawUTF8(), &info) == 0;
    if (isLink && ! exists)
        return "the output is a symbolic link to nothing: " + path;
    target.inPlace = exists && ! S_ISREG (info.st_mode);
    if (target.inPlace)
        return {};
    if (exists)
    {
        // Write permission is what the user set, even for root, who could write anyway.
        if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access (path.toRawUTF8(), W_OK) != 0)
            return "the output is read-only: " + path;
        target.mode = static_cast<int> (info.st_mode & 07777);
    }
    if (isLink)
    {
        char* real = ::realpath (path.toRawUTF8(), nullptr);
        if (real == nullptr)
            return "cannot follow the symbolic link " + path;
        target.file = juce::File (juce::String::fromUTF8 (real));
        std::free (real);
    }
#endif
    // The name of the file that will hold the WAV: a link's target, as /dev/stdout's is.
    if (! target.file.hasFileExtension ("wav"))
        return "the output's name must end in .wav: " + target.file.getFullPathName();
    return {};
}

juce::String prepareProcessor (KronvaldAudioProcessor& processor, const WavLayout& layout, const Options& options)
{
    const auto set = layout.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add (set);
    buses.outputBuses.add (set);
    if (! processor.setBusesLayout (buses))
        return "the processor refused a " + set.getDescription() + " layout";
    auto* mix = processor.apvts.getParameter (kronvald::ids::drywet);
    mix->setValueNotifyingHost (mix->convertTo0to1 (options.mix));
    processor.setRateAndBufferSizeDetails (layout.sampleRate, options.blockSize);
    processor.prepareToPlay (layout.sampleRate, options.blockSize);
    return {};
}

/** Reads, processes and writes block by block; the peaks and RMS go into the summary. */
juce::String processBlocks (Input& input, KronvaldAudioProcessor& processor, juce::AudioFormatWriter& writer,
                            const Options& options, Summary& summary)
{
    const int blockSize = options.blockSize;
    const int channels = input.layout.channels;
    const auto length = input.layout.frames;
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;
    double sumSquares = 0.0;
    for (juce::int64 pos = 0; pos < length; pos += blockSize)
    {
        const int n = static_cast<int> (juce::jmin<juce::int64> (blockSize, length - pos));
        block.setSize (channels, n, false, false, true);
        if (! input.reader->read (&block, 0, n, pos, true, true))
            return "reading failed at sample " + juce::String (pos) + ": " + options.input.getFullPathName();
        if (input.watch->shortRead)
            return "the input file shrank during the render: it ends before sample " + juce::String (pos + n)
                + " of the " + juce::String (length) + " it held at the start: " + options.input.getFullPathName();
        summary.inputPeak = juce::jmax (summary.inputPeak, block.getMagnitude (0, n));
        processor.processBlock (block, midi);
        summary.outputPeak = juce::jmax (summary.outputPeak, block.getMagnitude (0, n));
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                sumSquares += static_cast<double> (block.getSample (c, i)) * block.getSample (c, i);
        if (! writer.writeFromAudioSampleBuffer (block, 0, n))
            return "writing failed: " + options.output.getFullPathName();
    }
    summary.seconds = static_cast<double> (length) / input.layout.sampleRate;
    summary.channels = channels;
    summary.sampleRate = input.layout.sampleRate;
    const double count = static_cast<double> (length) * channels;
    summary.outputRms = count > 0 ? static_cast<float> (std::sqrt (sumSquares / count)) : 0.0f;
    return {};
}

/** Renders into a 32-bit float WAV file; fails if any byte of it may be missing. */
juce::String writeRendered (const juce::File& file, Input& input, KronvaldAudioProcessor& processor,
                            const Options& options, Summary& summary)
{
    CheckedFileStream out (file);
    if (! out.openedOk())
        return "cannot write in " + file.getParentDirectory().getFullPathName();
    {
        auto lent = std::make_unique<LentStream> (out);
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            lent.get(), input.layout.sampleRate, static_cast<unsigned int> (input.layout.channels), 32, {}, 0));
        if (writer == nullptr)
            return "cannot create a WAV writer: " + options.output.getFullPathName();
        lent.release(); // the writer's from here on
        if (const auto why = processBlocks (input, processor, *writer, options, summary); why.isNotEmpty())
            return why;
    } // the writer completes the header as it goes
    return out.close() ? juce::String() : "writing failed: " + options.output.getFullPathName();
}

juce::String moveIntoPlace (juce::TemporaryFile& temp, const Target& target)
{
    if (target.inPlace)
    {
        juce::FileInputStream in (temp.getFile());
        CheckedFileStream out (target.file);
        const bool copied = in.openedOk() && out.openedOk() && out.writeFromInputStream (in, -1) == temp.getFile().getSize();
        return out.close() && copied ? juce::String() : "writing failed: " + target.file.getFullPathName();
    }
#if ! JUCE_WINDOWS
    if (target.mode >= 0)
        ::chmod (temp.getFile().getFullPathName().toRawUTF8(), static_cast<mode_t> (target.mode));
#endif
    return temp.overwriteTargetFileWithTemporary() ? juce::String() : "cannot replace " + target.file.getFullPathName();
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
    Input input;
    if (const auto why = openInput (options.input, input); why.isNotEmpty())
        return why;
    summary.warning = input.layout.warning;

    Target target;
    if (const auto why = resolveOutput (options.output, target); why.isNotEmpty())
        return why;

    KronvaldAudioProcessor processor;
    if (const auto why = prepareProcessor (processor, input.layout, options); why.isNotEmpty())
        return why;

    // A device's folder is no place for a temporary file: that goes to the system's.
    const auto temp = target.inPlace ? std::make_unique<juce::TemporaryFile> (target.file.getFileExtension())
                                     : std::make_unique<juce::TemporaryFile> (target.file, juce::TemporaryFile::useHiddenFile);
    const RemovedOnInterrupt removedOnInterrupt (temp->getFile());
    if (const auto why = writeRendered (temp->getFile(), input, processor, options, summary); why.isNotEmpty())
        return why;
    processor.releaseResources();
    return moveIntoPlace (*temp, target);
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
} // namespace kronvald::render
