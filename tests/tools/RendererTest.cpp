// SPDX-License-Identifier: AGPL-3.0-or-later
#include "DemoLoop.h"
#include "OfflineRender.h"
#include "plugin/ProcessorHarness.h"
#include "support/JuceWav.h"
#include "support/Process.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>
#include <regex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if KRONVALD_SNDFILE
 #include <sndfile.h>
#endif

#if JUCE_LINUX
 #include <sys/mount.h>
 #include <sys/sysmacros.h>
#endif

using namespace kronvald::testing;

namespace
{
struct RunResult
{
    int exitCode = -1; // -1 unless the process exited
    bool timedOut = false;
    juce::String output;
};

juce::String shellQuote (const juce::String& s) { return "'" + s.replace ("'", "'\\''") + "'"; }

/** Runs a shell command line in @p cwd with its standard output and error read together, and
    kills it (its whole process group) if it has not finished within two minutes: a hang fails the
    test rather than stalling the suite. */
RunResult runShell (const juce::String& commandLine, const juce::File& cwd)
{
    Launch launch;
    launch.args = { "/bin/sh", "-c", commandLine.toStdString() };
    launch.directory = cwd.getFullPathName().toStdString();
    launch.ownGroup = true;
    const auto exit = run (launch, std::chrono::minutes (2));
    RunResult r;
    r.exitCode = exit.code;
    r.timedOut = exit.timedOut;
    r.output = juce::String::fromUTF8 (exit.output.data(), static_cast<int> (exit.output.size()));
    return r;
}

/** The shell command that runs the renderer with @p args after @p prefix (limits, traps): sh execs
    it, so the process is the renderer's. */
juce::String rendererCommand (const juce::StringArray& args, const juce::String& prefix)
{
    juce::String command = prefix + " exec " + shellQuote (KRONVALD_RENDER_EXE);
    for (const auto& a : args)
        command << " " << shellQuote (a);
    return command;
}

/** The renderer with @p args; @p prefix runs in the same shell first (limits, traps), @p redirect
    follows the command. */
RunResult runRenderer (const juce::StringArray& args, const juce::File& cwd, const juce::String& prefix = {},
                       const juce::String& redirect = {})
{
    return runShell (rendererCommand (args, prefix) + " " + redirect, cwd);
}

void writeWav (const juce::File& file, int channels, int length, double rate)
{
    juce::AudioBuffer<float> buffer (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample (c, i, 0.3f * std::sin (0.01f * static_cast<float> (i * (c + 1))));
    ASSERT_TRUE (kronvald::demo::writeWav (file, buffer, rate).isEmpty());
}

/** A WAV file of @p frames frames of 16-bit-wide noise whose header says what the case needs:
    the format tag (0xfffe for the extensible header, with @p subFormat), the bits per sample and
    the size of the data chunk. */
void writeWavHeaderAndData (const juce::File& file, int tag, int bits, int frames, juce::uint32 claimedDataBytes,
                            int subFormat = 1)
{
    constexpr int channels = 2;
    const int bytesPerFrame = juce::jmax (1, channels * bits / 8);
    const bool extensible = tag == 0xfffe;
    juce::MemoryOutputStream out;
    const auto claimedFileBytes = 4 + 8 + (extensible ? 40 : 16) + 8 + static_cast<juce::uint64> (claimedDataBytes);
    out.write ("RIFF", 4);
    out.writeInt (static_cast<int> (juce::jmin<juce::uint64> (claimedFileBytes, 0xffffffffu)));
    out.write ("WAVE", 4);
    out.write ("fmt ", 4);
    out.writeInt (extensible ? 40 : 16);
    out.writeShort (static_cast<short> (tag));
    out.writeShort (channels);
    out.writeInt (48000);
    out.writeInt (48000 * bytesPerFrame);
    out.writeShort (static_cast<short> (bytesPerFrame));
    out.writeShort (static_cast<short> (bits));
    if (extensible)
    {
        out.writeShort (22);
        out.writeShort (static_cast<short> (bits));
        out.writeInt (3);
        out.writeShort (static_cast<short> (subFormat));
        const unsigned char guidRest[] = { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
        out.write (guidRest, sizeof (guidRest));
    }
    out.write ("data", 4);
    out.writeInt (static_cast<int> (claimedDataBytes));
    juce::Random random (7);
    for (int i = 0; i < frames * bytesPerFrame; ++i)
        out.writeByte (static_cast<char> (random.nextInt (256)));
    ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
}

/** One chunk of a RIFF file: its id, its bytes and the size it claims (its own if none is given). */
struct Chunk
{
    const char* id;
    juce::MemoryBlock body;
    juce::int64 claims = -1;
};

/** A RIFF WAVE file of the chunks in order, each padded to an even length as the format wants. */
juce::MemoryBlock riffWave (const std::vector<Chunk>& chunks)
{
    juce::MemoryOutputStream body;
    for (const auto& c : chunks)
    {
        body.write (c.id, 4);
        body.writeInt (static_cast<int> (static_cast<juce::uint32> (c.claims < 0 ? static_cast<juce::int64> (c.body.getSize()) : c.claims)));
        body << c.body;
        if ((c.body.getSize() & 1) != 0)
            body.writeByte (0);
    }
    juce::MemoryOutputStream file;
    file.write ("RIFF", 4);
    file.writeInt (static_cast<int> (4 + body.getDataSize()));
    file.write ("WAVE", 4);
    file << body.getMemoryBlock();
    return file.getMemoryBlock();
}

/** A 16-bit PCM format chunk; @p blockAlign defaults to what the channels need. */
juce::MemoryBlock fmt16 (int channels, int blockAlign = 0, juce::uint32 rate = 48000)
{
    juce::MemoryOutputStream out;
    out.writeShort (1);
    out.writeShort (static_cast<short> (channels));
    out.writeInt (static_cast<int> (rate));
    out.writeInt (static_cast<int> (rate * static_cast<juce::uint32> (channels) * 2));
    out.writeShort (static_cast<short> (blockAlign > 0 ? blockAlign : channels * 2));
    out.writeShort (16);
    return out.getMemoryBlock();
}

/** @p frames frames of 16-bit stereo noise. */
juce::MemoryBlock pcm16 (int frames)
{
    juce::MemoryOutputStream out;
    juce::Random random (11);
    for (int i = 0; i < frames * 2; ++i)
        out.writeShort (static_cast<short> (random.nextInt ({ -12000, 12000 })));
    return out.getMemoryBlock();
}

juce::MemoryBlock bytes (size_t count, char fill = 'x')
{
    juce::MemoryBlock b (count);
    b.fillWith (static_cast<juce::uint8> (fill));
    return b;
}

/** Cue labels as an editor writes them: a LIST chunk of type adtl holding labl chunks. */
juce::MemoryBlock markerLabels()
{
    juce::MemoryOutputStream out;
    out.write ("adtl", 4);
    for (int id = 1; id <= 3; ++id)
    {
        out.write ("labl", 4);
        out.writeInt (4 + 8);
        out.writeInt (id);
        out.write ("marker!", 8);
    }
    return out.getMemoryBlock();
}

constexpr juce::int64 fourGigabytes = 0xfffffff0;

juce::MemoryBlock cutShort (juce::MemoryBlock file, size_t bytesLost)
{
    file.setSize (file.getSize() - bytesLost);
    return file;
}

/** The warnings in a renderer's output other than the one about peaks over 0 dBFS. */
juce::StringArray otherWarnings (const juce::String& output)
{
    juce::StringArray lines;
    for (const auto& line : juce::StringArray::fromLines (output))
        if (line.startsWith ("kronvald-render: warning: ") && ! line.contains ("goes over 0 dBFS"))
            lines.add (line);
    return lines;
}

juce::AudioBuffer<float> readWav (const juce::File& file, double& rate, unsigned int& bits)
{
    auto wav = kronvald::testing::readWav (file);
    rate = wav.rate;
    bits = wav.bits;
    return std::move (wav.audio);
}

#if KRONVALD_SNDFILE
/** Writes @p audio through libsndfile as @p format (SF_FORMAT_...): how the tests make FLAC, AIFF
    and Ogg Vorbis files, and WAV files of the very same samples. */
bool writeSound (const juce::File& file, int format, const juce::AudioBuffer<float>& audio, double rate)
{
    SF_INFO info {};
    info.samplerate = static_cast<int> (rate);
    info.channels = audio.getNumChannels();
    info.format = format;
    SNDFILE* f = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    if (f == nullptr)
        return false;
    std::vector<float> frames (static_cast<size_t> (audio.getNumSamples() * audio.getNumChannels()));
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            frames[static_cast<size_t> (i * audio.getNumChannels() + c)] = audio.getSample (c, i);
    const bool written = sf_writef_float (f, frames.data(), audio.getNumSamples()) == audio.getNumSamples();
    return sf_close (f) == 0 && written;
}

/** A file's layout and its samples as whole numbers, read by libsndfile. */
struct Sound
{
    SF_INFO info {};
    std::vector<int> samples;
};

Sound readSound (const juce::File& file)
{
    Sound sound;
    SNDFILE* f = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &sound.info);
    if (f == nullptr)
        return {};
    sound.samples.resize (static_cast<size_t> (sound.info.frames * sound.info.channels));
    sound.samples.resize (static_cast<size_t> (sf_read_int (f, sound.samples.data(), static_cast<sf_count_t> (sound.samples.size()))));
    sf_close (f);
    return sound;
}
#endif

class Renderer : public ::testing::Test
{
protected:
    juce::TemporaryFile dirHandle { "kronvald-render-test" };
    juce::File dir;

    void SetUp() override
    {
        dir = dirHandle.getFile();
        ASSERT_TRUE (dir.createDirectory());
        writeWav (dir.getChildFile ("in.wav"), 2, 4000, 44100.0);
        writeWav (dir.getChildFile ("three.wav"), 3, 100, 44100.0);
        dir.getChildFile ("text.wav").replaceWithText ("this is not a sound file\n");
        dir.getChildFile ("existing.wav").replaceWithText ("keep me");
        dir.getChildFile ("existing.flac").replaceWithText ("keep me");
        dir.getChildFile ("folder").createDirectory();
        writeWavHeaderAndData (dir.getChildFile ("pcm12.wav"), 1, 12, 100, 100 * 3);
        writeWavHeaderAndData (dir.getChildFile ("pcm20.wav"), 1, 20, 100, 100 * 5);
        writeWavHeaderAndData (dir.getChildFile ("pcm4.wav"), 1, 4, 100, 100);
        writeWavHeaderAndData (dir.getChildFile ("extensible12.wav"), 0xfffe, 12, 100, 100 * 3);
        writeWavHeaderAndData (dir.getChildFile ("float64.wav"), 3, 64, 100, 100 * 16);
        writeWavHeaderAndData (dir.getChildFile ("adpcm.wav"), 2, 4, 100, 100);
        writeWavHeaderAndData (dir.getChildFile ("tag1234.wav"), 0x1234, 16, 100, 100 * 4);
        const std::pair<const char*, juce::MemoryBlock> damaged[] = {
            { "fmt-only.wav", riffWave ({ { "fmt ", fmt16 (2) } }) },
            { "data-first.wav", riffWave ({ { "data", pcm16 (100) }, { "fmt ", fmt16 (2) } }) },
            { "empty-data.wav", riffWave ({ { "fmt ", fmt16 (2) }, { "data", {} } }) },
            { "block-align.wav", riffWave ({ { "fmt ", fmt16 (2, 2) }, { "data", pcm16 (100) } }) },
            { "fmt-after-data.wav", riffWave ({ { "fmt ", fmt16 (2) }, { "data", pcm16 (100) }, { "fmt ", fmt16 (1) } }) },
            { "fmt-after-data-cut.wav", riffWave ({ { "fmt ", fmt16 (2) }, { "data", pcm16 (100) }, { "fmt ", fmt16 (1), fourGigabytes } }) },
            { "bext-first.wav", riffWave ({ { "fmt ", fmt16 (2) }, { "bext", bytes (100), fourGigabytes }, { "data", pcm16 (100) } }) },
        };
        for (const auto& [name, data] : damaged)
            ASSERT_TRUE (dir.getChildFile (name).replaceWithData (data.getData(), data.getSize()));
        dir.getChildFile ("readonly.wav").replaceWithText ("keep me");
        ASSERT_EQ (::chmod (dir.getChildFile ("readonly.wav").getFullPathName().toRawUTF8(), 0444), 0);
        ASSERT_EQ (::symlink ("nowhere/gone.wav", dir.getChildFile ("dangling.wav").getFullPathName().toRawUTF8()), 0);
    }

    void TearDown() override { dir.deleteRecursively(); }

    /** Every entry of the folder, hidden ones too, with what it is and holds. */
    juce::StringArray listing() const
    {
        juce::StringArray entries;
        for (const auto& f : dir.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false))
            entries.add (describeEntry (f));
        for (const auto& f : dir.findChildFiles (juce::File::findFiles, false, ".*"))
            entries.add (describeEntry (f));
        entries.sort (false);
        return entries;
    }

    static juce::String describeEntry (const juce::File& f)
    {
        struct stat info
        {
        };
        ::lstat (f.getFullPathName().toRawUTF8(), &info);
        auto text = f.getFileName() + " mode " + juce::String (static_cast<int> (info.st_mode));
        if (S_ISLNK (info.st_mode))
            return text + " -> " + f.getLinkedTarget().getFullPathName();
        juce::MemoryBlock content;
        if (S_ISREG (info.st_mode) && f.loadFileAsData (content))
            text << " " << content.toBase64Encoding();
        return text;
    }

    /** A mono sine at 48 kHz: in one-sample blocks, long enough to catch a render in the middle.
        A name ending in .flac makes it a FLAC file. */
    juce::File writeSine (const char* name, int seconds) const
    {
        const auto file = dir.getChildFile (name);
        juce::AudioBuffer<float> buffer (1, 48000 * seconds);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (0, i, 0.3f * std::sin (0.01f * static_cast<float> (i)));
#if KRONVALD_SNDFILE
        if (file.hasFileExtension ("flac"))
        {
            EXPECT_TRUE (writeSound (file, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, buffer, 48000.0));
            return file;
        }
#endif
        EXPECT_TRUE (kronvald::demo::writeWav (file, buffer, 48000.0).isEmpty());
        return file;
    }

    /** Waits (up to 20 s) until process @p pid writes its output: until it holds open a file in
        the test's folder other than @p input, named or not (a file with no name still shows its
        folder in /proc). */
    bool waitForOutputToOpen (pid_t pid, const juce::File& input) const
    {
        for (int wait = 0; wait < 20000; ++wait)
        {
#if JUCE_LINUX
            const auto fds = juce::File ("/proc/" + juce::String (pid) + "/fd");
            for (const auto& fd : fds.findChildFiles (juce::File::findFiles | juce::File::findDirectories, false))
            {
                char buffer[4096] = {};
                const auto got = ::readlink (fd.getFullPathName().toRawUTF8(), buffer, sizeof (buffer) - 1);
                const auto target = juce::String::fromUTF8 (buffer, static_cast<int> (juce::jmax<ssize_t> (0, got)));
                if (target.startsWith (dir.getFullPathName() + "/") && target != input.getFullPathName())
                    return true;
            }
#else
            // Elsewhere the output is written as a hidden file, beside it or in the temporary folder.
            juce::ignoreUnused (pid, input);
            for (const auto& folder : { dir, dir.getChildFile ("tmp") })
                if (! folder.findChildFiles (juce::File::findFiles, false, ".*").isEmpty()
                    || (folder != dir && folder.getNumberOfChildFiles (juce::File::findFiles) > 0))
                    return true;
#endif
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        return false;
    }

    /** The renderer started in the test's folder, its standard output and error kept in a file
        outside it; finish() waits for it. */
    struct Background
    {
        juce::TemporaryFile log { ".log" };
        std::unique_ptr<Process> process;
        pid_t pid = 0;

        /** The exit code, or -1 if a signal ended it (which goes to @p signal). */
        int finish (juce::String& output, int* signal = nullptr) const
        {
            const auto exit = process->wait();
            output = log.getFile().loadFileAsString();
            if (signal != nullptr)
                *signal = exit.signal;
            return exit.code;
        }
    };

    /** Starts the renderer with @p args through sh, after @p prefix (limits, traps): sh execs it, so
        the process id is the renderer's. */
    std::unique_ptr<Background> startRenderer (const juce::StringArray& args, const juce::String& prefix = {}) const
    {
        auto b = std::make_unique<Background>();
        Launch launch;
        launch.args = { "/bin/sh", "-c", rendererCommand (args, prefix).toStdString() };
        launch.directory = dir.getFullPathName().toStdString();
        launch.output = Stream::file;
        launch.outputFile = b->log.getFile().getFullPathName().toStdString();
        b->process = std::make_unique<Process> (launch);
        if (! b->process->started())
            return nullptr;
        b->pid = b->process->id();
        return b;
    }

    /** The listing without the entry of @p name. */
    juce::StringArray listingWithout (const juce::String& name) const
    {
        auto entries = listing();
        for (int i = entries.size(); --i >= 0;)
            if (entries[i].startsWith (name + " "))
                entries.remove (i);
        return entries;
    }

    /** A refusal as the user must see it: one line, "kronvald-render: " and @p message, and the
        folder as it was @p before. The exit code is the caller's to check. */
    void expectRefusal (const RunResult& r, const juce::String& message, const juce::StringArray& before) const
    {
        EXPECT_TRUE (r.output.startsWith ("kronvald-render: ")) << r.output;
        EXPECT_TRUE (r.output.contains (message)) << r.output;
        EXPECT_EQ (r.output.trimEnd().indexOfChar ('\n'), -1) << "one line: " << r.output;
        EXPECT_EQ (listing().joinIntoString ("\n"), before.joinIntoString ("\n"));
    }

    /** Runs the renderer with @p args and expects the refusal expectRefusal checks, with @p exitCode;
        for a failed render (1), the message ends with the path of the argument @p named. */
    void expectRefused (const juce::StringArray& args, int exitCode, const juce::String& message, const juce::StringArray& before,
                        int named = 0) const
    {
        SCOPED_TRACE (args.joinIntoString (" "));
        const auto r = runRenderer (args, dir);
        EXPECT_EQ (r.exitCode, exitCode) << r.output;
        expectRefusal (r, message, before);
        if (exitCode == 1)
        {
            EXPECT_TRUE (r.output.trimEnd().endsWith (": " + dir.getChildFile (args[named]).getFullPathName())) << r.output;
        }
    }

    juce::MemoryBlock load (const char* name) const
    {
        juce::MemoryBlock content;
        dir.getChildFile (name).loadFileAsData (content);
        return content;
    }
};
} // namespace

TEST_F (Renderer, RejectsBadInvocationsWithoutTouchingFiles)
{
    struct Case
    {
        const char* why;
        juce::StringArray args;
        const char* message;
    };
    const Case cases[] = {
        { "missing input", { "nope.wav", "existing.wav" }, "no such file" },
        { "input is a folder", { "folder", "existing.wav" }, "the input is a folder, not a sound file: " },
        { "input a device", { "/dev/zero", "existing.wav" }, "not a regular file" },
        { "not a WAV", { "text.wav", "existing.wav" }, "not a WAV" },
        { "three channels", { "three.wav", "existing.wav" }, "3 channels" },
        { "mix too high", { "in.wav", "existing.wav", "--mix", "100.5" }, "--mix" },
        { "mix negative", { "in.wav", "existing.wav", "--mix", "-1" }, "--mix" },
        { "mix not a number", { "in.wav", "existing.wav", "--mix", "half" }, "--mix" },
        { "mix trailing junk", { "in.wav", "existing.wav", "--mix", "50%" }, "--mix" },
        { "mix nan", { "in.wav", "existing.wav", "--mix", "nan" }, "--mix" },
        { "mix in hexadecimal", { "in.wav", "existing.wav", "--mix", "0x32" }, "--mix" },
        { "mix missing value", { "in.wav", "existing.wav", "--mix" }, "--mix" },
        { "block zero", { "in.wav", "existing.wav", "--block", "0" }, "--block" },
        { "block negative", { "in.wav", "existing.wav", "--block", "-8" }, "--block" },
        { "block fractional", { "in.wav", "existing.wav", "--block", "1.5" }, "--block" },
        { "same path", { "in.wav", "in.wav" }, "differ" },
        { "same file, other spelling", { "in.wav", "./folder/../in.wav" }, "differ" },
        { "output folder missing", { "in.wav", "no/such/out.wav" }, "no such folder" },
        { "unknown option", { "in.wav", "existing.wav", "--wet", "3" }, "unknown option" },
        { "one path only", { "in.wav" }, "expected an input and an output" },
        { "12-bit PCM", { "pcm12.wav", "existing.wav" }, "12-bit PCM is not supported" },
        { "20-bit PCM", { "pcm20.wav", "existing.wav" }, "20-bit PCM is not supported" },
        { "4-bit PCM", { "pcm4.wav", "existing.wav" }, "4-bit PCM is not supported" },
        { "12-bit PCM, extensible header", { "extensible12.wav", "existing.wav" }, "12-bit PCM is not supported" },
        { "64-bit float", { "float64.wav", "existing.wav" }, "64-bit float is not supported" },
        { "compressed", { "adpcm.wav", "existing.wav" }, "Microsoft ADPCM is not supported" },
        { "unknown format", { "tag1234.wav", "existing.wav" }, "format tag 0x1234 is not supported" },
        { "format but no data", { "fmt-only.wav", "existing.wav" }, "no data chunk: nothing to render" },
        { "data before format", { "data-first.wav", "existing.wav" }, "the data chunk comes before the 'fmt ' chunk" },
        { "empty data", { "empty-data.wav", "existing.wav" }, "the data chunk holds no audio" },
        { "block align too small", { "block-align.wav", "existing.wav" }, "block align of 2 bytes disagrees with 2 channels of 16 bits" },
        { "second format after the data", { "fmt-after-data.wav", "existing.wav" }, "a second 'fmt ' chunk" },
        { "second format after the data, cut short", { "fmt-after-data-cut.wav", "existing.wav" }, "a second 'fmt ' chunk" },
        { "bext claiming 4 GB before the data", { "bext-first.wav", "existing.wav" }, "the 'bext' chunk at byte 36 claims 4294967280 bytes" },
        { "bits not offered", { "in.wav", "existing.wav", "--bits", "20" }, "--bits must be 16, 24 or 32" },
        { "bits after '=', not offered", { "in.wav", "existing.wav", "--bits=8" }, "--bits must be 16, 24 or 32" },
        { "mix after '=', not a number", { "in.wav", "existing.wav", "--mix=half" }, "--mix must be a number" },
        { "mix after '=', empty", { "in.wav", "existing.wav", "--mix=" }, "--mix must be a number" },
        { "output not named .wav", { "in.wav", "out.mp3" }, "must end in .wav" },
        { "read-only output", { "in.wav", "readonly.wav" }, "the output is read-only" },
        { "output a symbolic link to nothing", { "in.wav", "dangling.wav" }, "symbolic link to nothing" },
    };

    const auto filesBefore = listing();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        const auto r = runRenderer (c.args, dir);
        EXPECT_NE (r.exitCode, 0);
        expectRefusal (r, c.message, filesBefore);
    }
}

TEST_F (Renderer, RefusesNamesThatAreNotUtf8ByName)
{
    // Names made of bytes that are not UTF-8 (a Latin-1 name, a stray byte): the message shows
    // the name with those bytes escaped, rather than blaming its extension.
    struct Case
    {
        const char* why;
        const char* arguments; // for sh: printf makes the bytes
        const char* shown;
    };
    const Case cases[] = {
        { "output in Latin-1", "in.wav \"$(printf 'caf\\351.wav')\"", "'caf\\xe9.wav'" },
        { "output with a stray byte", "in.wav \"$(printf 'out\\377.wav')\"", "'out\\xff.wav'" },
        { "input", "\"$(printf 'in\\377.wav')\" out.wav", "'in\\xff.wav'" },
        { "snapshot", "--snapshot \"$(printf 'shot\\200.png')\"", "'shot\\x80.png'" },
        { "an overlong slash", "in.wav \"$(printf 'a\\300\\257b.wav')\"", "'a\\xc0\\xafb.wav'" },
        { "a surrogate", "in.wav \"$(printf '\\355\\240\\200.wav')\"", "'\\xed\\xa0\\x80.wav'" },
        { "cut short at the end", "in.wav \"$(printf 'out.wav\\303')\"", "'out.wav\\xc3'" },
    };
    const auto before = listing();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        const auto r = runShell ("exec " + shellQuote (KRONVALD_RENDER_EXE) + " " + c.arguments, dir);
        EXPECT_EQ (r.exitCode, 2);
        EXPECT_EQ (r.output, "kronvald-render: " + juce::String (c.shown) + " is not valid UTF-8: file names and options must be UTF-8 text\n");
        EXPECT_EQ (listing().joinIntoString ("\n"), before.joinIntoString ("\n"));
    }

    // Names in UTF-8, of two, three and four bytes a character, are taken as they are.
    const auto r = runShell ("exec " + shellQuote (KRONVALD_RENDER_EXE) + " in.wav \"$(printf 'caf\\303\\251 \\342\\202\\254 \\360\\237\\216\\265.wav')\"", dir);
    EXPECT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (dir.getChildFile (juce::String::fromUTF8 ("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5.wav")).existsAsFile());
}

TEST_F (Renderer, OutputMatchesTheProcessorDrivenDirectly)
{
    struct Case
    {
        int channels;
        double rate;
        float mix;
        int block;
    };
    for (const auto c : { Case { 2, 48000.0, 50.0f, 300 }, Case { 1, 44100.0, 100.0f, 512 }, Case { 2, 96000.0, 0.0f, 1 } })
    {
        SCOPED_TRACE (juce::String (c.channels) + " ch, mix " + juce::String (c.mix) + ", block " + juce::String (c.block));
        const auto input = dir.getChildFile ("loop.wav");
        auto loop = kronvald::demo::makeLoop (c.rate, 0.25);
        if (c.channels == 1)
            loop.setSize (1, loop.getNumSamples(), true);
        ASSERT_TRUE (kronvald::demo::writeWav (input, loop, c.rate).isEmpty());

        const auto r = runRenderer ({ "loop.wav", "existing.wav", "--mix", juce::String (c.mix), "--block", juce::String (c.block) }, dir);
        ASSERT_EQ (r.exitCode, 0) << r.output;
        EXPECT_TRUE (r.output.contains ("out peak")) << r.output;

        double rate = 0.0;
        unsigned int bits = 0;
        const auto rendered = readWav (dir.getChildFile ("existing.wav"), rate, bits);
        EXPECT_EQ (rate, c.rate);
        EXPECT_EQ (bits, 32u);
        ASSERT_EQ (rendered.getNumChannels(), c.channels);
        ASSERT_EQ (rendered.getNumSamples(), loop.getNumSamples());

        KronvaldAudioProcessor p;
        setDryWet (p, c.mix);
        prepare (p, c.channels, c.rate, c.block);
        std::vector<std::vector<float>> expected;
        for (int ch = 0; ch < c.channels; ++ch)
            expected.emplace_back (loop.getReadPointer (ch), loop.getReadPointer (ch) + loop.getNumSamples());
        processInBlocks (p, expected, c.block);

        int mismatches = 0;
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < rendered.getNumSamples(); ++i)
                mismatches += ! juce::exactlyEqual (rendered.getSample (ch, i), expected[(size_t) ch][(size_t) i]);
        EXPECT_EQ (mismatches, 0);
    }
}

TEST_F (Renderer, ReadsADataChunkThatClaimsTooMuchToItsRealEnd)
{
    // The same 1000 frames, once with a true header and once with one whose data chunk claims
    // 4 GB: the second renders what the first does, and says that the file was short.
    writeWavHeaderAndData (dir.getChildFile ("true.wav"), 1, 16, 1000, 4000);
    writeWavHeaderAndData (dir.getChildFile ("claims.wav"), 1, 16, 1000, 0xfffffff0u);

    const auto honest = runRenderer ({ "true.wav", "true-out.wav", "--mix", "50" }, dir);
    ASSERT_EQ (honest.exitCode, 0) << honest.output;
    EXPECT_TRUE (otherWarnings (honest.output).isEmpty()) << honest.output;
    const auto r = runRenderer ({ "claims.wav", "claims-out.wav", "--mix", "50" }, dir);
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.output.contains ("kronvald-render: warning: ")) << r.output;
    EXPECT_TRUE (r.output.contains (" holds 1000;")) << r.output;

    juce::MemoryBlock expected, got;
    ASSERT_TRUE (dir.getChildFile ("true-out.wav").loadFileAsData (expected));
    ASSERT_TRUE (dir.getChildFile ("claims-out.wav").loadFileAsData (got));
    EXPECT_EQ (got, expected);
}

TEST_F (Renderer, WritesIntoAFifoRatherThanReplacingIt)
{
    const auto fifo = dir.getChildFile ("pipe.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    // The reader opens without waiting for a writer, so it can never be left waiting for one
    // that went elsewhere; it stops at the end of the data once the renderer has exited.
    const int in = ::open (fifo.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE (in, 0);
    std::atomic<bool> rendererDone { false };
    juce::MemoryBlock received;
    std::thread reader ([&] {
        char chunk[4096];
        for (;;)
        {
            const auto got = ::read (in, chunk, sizeof (chunk));
            if (got > 0)
                received.append (chunk, static_cast<size_t> (got));
            else if (got == 0 && rendererDone)
                break;
            else
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });
    const auto r = runRenderer ({ "in.wav", "pipe.wav", "--mix", "50" }, dir);
    rendererDone = true;
    reader.join();
    ::close (in);
    ASSERT_EQ (r.exitCode, 0) << r.output;

    struct stat info
    {
    };
    ASSERT_EQ (::stat (fifo.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISFIFO (info.st_mode)) << "the FIFO was replaced";

    ASSERT_EQ (runRenderer ({ "in.wav", "regular.wav", "--mix", "50" }, dir).exitCode, 0);
    juce::MemoryBlock expected;
    ASSERT_TRUE (dir.getChildFile ("regular.wav").loadFileAsData (expected));
    EXPECT_EQ (received, expected);
}

TEST_F (Renderer, AnInputThatShrinksDuringTheRenderFailsAndKeepsTheOldFile)
{
    // Another program cuts the input short while the render reads it: the render must fail rather
    // than end the output in the silence that a short read is filled with.
    for (const auto* name : { "long.wav", KRONVALD_SNDFILE ? "long.flac" : "long.wav" })
    {
        SCOPED_TRACE (name);
        const auto input = writeSine (name, 30);
        const auto before = listingWithout (name);
        const auto render = startRenderer ({ name, "existing.wav", "--block", "1", "--mix", "50" });
        ASSERT_NE (render, nullptr);
        const bool started = waitForOutputToOpen (render->pid, input);
        ASSERT_EQ (::truncate (input.getFullPathName().toRawUTF8(), 4096), 0);
        juce::String output;
        const int exitCode = render->finish (output);
        ASSERT_TRUE (started) << "the render never opened its output";
        EXPECT_EQ (exitCode, 1) << output;
        EXPECT_TRUE (output.startsWith ("kronvald-render: the input file shrank during the render")) << output;
        EXPECT_TRUE (output.contains (input.getFullPathName())) << output;
        EXPECT_EQ (listingWithout (name).joinIntoString ("\n"), before.joinIntoString ("\n")) << "the old file is kept and no temporary file is left";
        input.deleteFile();
    }
}

// Without AddressSanitizer (which reserves far more address space), the renderer runs under a
// memory limit, so that allocating what a damaged chunk claims fails as it would on a small machine.
#if defined(__SANITIZE_ADDRESS__)
constexpr const char* memoryLimit = "";
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer)
constexpr const char* memoryLimit = "";
 #else
constexpr const char* memoryLimit = "ulimit -v 2000000;";
 #endif
#else
constexpr const char* memoryLimit = "ulimit -v 2000000;";
#endif

TEST_F (Renderer, RendersEveryFrameOfALegalFileOrOfOneDamagedAfterItsAudio)
{
    // Each renders exactly what the same audio without the extra chunks renders.
    const auto audio = pcm16 (1000);
    const auto clean = riffWave ({ { "fmt ", fmt16 (2) }, { "data", audio } });
    const auto withChunkAfter = [&] (const char* id) {
        return riffWave ({ { "fmt ", fmt16 (2) }, { "data", audio }, { id, bytes (64), fourGigabytes } });
    };
    struct Case
    {
        const char* why;
        juce::MemoryBlock file;
        const char* warning; // nullptr: none
    };
    const Case cases[] = {
        { "an empty JUNK chunk before the data", riffWave ({ { "fmt ", fmt16 (2) }, { "JUNK", {} }, { "data", audio } }), nullptr },
        { "markers cut short", cutShort (riffWave ({ { "fmt ", fmt16 (2) }, { "data", audio }, { "LIST", markerLabels() } }), 20),
          "the file ends inside the 'LIST' chunk after the audio" },
        { "bext claiming 4 GB after the data", withChunkAfter ("bext"), "'bext'" },
        { "smpl claiming 4 GB after the data", withChunkAfter ("smpl"), "'smpl'" },
        { "inst claiming 4 GB after the data", withChunkAfter ("inst"), "'inst'" },
        { "cue claiming 4 GB after the data", withChunkAfter ("cue "), "'cue '" },
    };

    ASSERT_TRUE (dir.getChildFile ("clean.wav").replaceWithData (clean.getData(), clean.getSize()));
    ASSERT_EQ (runRenderer ({ "clean.wav", "clean-out.wav", "--mix", "50" }, dir).exitCode, 0);
    const auto expected = load ("clean-out.wav");
    ASSERT_GT (expected.getSize(), 1000u * 2 * 4);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        ASSERT_TRUE (dir.getChildFile ("case.wav").replaceWithData (c.file.getData(), c.file.getSize()));
        dir.getChildFile ("case-out.wav").deleteFile();
        const auto r = runRenderer ({ "case.wav", "case-out.wav", "--mix", "50" }, dir, memoryLimit);
        EXPECT_FALSE (r.timedOut) << "the renderer hung";
        EXPECT_EQ (r.exitCode, 0) << r.output;
        EXPECT_EQ (load ("case-out.wav"), expected);
        if (c.warning == nullptr)
            EXPECT_TRUE (otherWarnings (r.output).isEmpty()) << r.output;
        else
            EXPECT_TRUE (r.output.contains ("kronvald-render: warning: ") && r.output.contains (c.warning)) << r.output;
    }
}

TEST_F (Renderer, AFullDiskFailsAndKeepsTheOldFile)
{
    // The audio output's row of OutputFile's table (OutputFileTest.cpp): it is written through it.
    // The file size limit stands in for a full disk: writes beyond it fail (EFBIG, with SIGXFSZ
    // ignored) as they would with no space left. It is set just short of the whole file, so
    // only the last writes fail, the ones a buffered stream makes as it closes.
    for (const auto* extension : { ".wav", KRONVALD_SNDFILE ? ".flac" : ".wav" })
    {
        SCOPED_TRACE (extension);
        ASSERT_EQ (runRenderer ({ "in.wav", juce::String ("whole") + extension }, dir).exitCode, 0);
        const auto size = dir.getChildFile (juce::String ("whole") + extension).getSize();
        const auto blocks = (size - 1) / 512; // ulimit -f counts 512-byte blocks in sh
        const auto before = listing();
        const auto r = runRenderer ({ "in.wav", juce::String ("existing") + extension }, dir, "trap '' XFSZ; ulimit -f " + juce::String (blocks) + ";");
        EXPECT_EQ (r.exitCode, 1) << r.output;
        EXPECT_TRUE (r.output.contains ("kronvald-render: writing failed: ")) << r.output;
        EXPECT_EQ (listing(), before) << "the old file is kept and no temporary file is left";
    }
}

TEST_F (Renderer, SignalsTheCallerIgnoresStayIgnored)
{
    // As under nohup or after trap '' INT: the render carries on through the signals and ends well.
    const auto input = writeSine ("long.wav", 10);
    const auto render = startRenderer ({ "long.wav", "out.wav", "--block", "1" }, "trap '' INT HUP;");
    ASSERT_NE (render, nullptr);
    const bool started = waitForOutputToOpen (render->pid, input);
    ::kill (render->pid, SIGINT);
    ::kill (render->pid, SIGHUP);
    juce::String output;
    int signal = 0;
    const int exitCode = render->finish (output, &signal);
    ASSERT_TRUE (started) << "no temporary file appeared";
    ASSERT_GE (exitCode, 0) << "ended by signal " << signal;
    EXPECT_EQ (exitCode, 0) << output;
    double rate = 0.0;
    unsigned int bits = 0;
    EXPECT_EQ (readWav (dir.getChildFile ("out.wav"), rate, bits).getNumSamples(), 48000 * 10);
}

TEST_F (Renderer, WritesThroughASymbolicLinkToItsTarget)
{
    ASSERT_EQ (runRenderer ({ "in.wav", "regular.wav", "--mix", "50" }, dir).exitCode, 0);
    const auto expected = load ("regular.wav");
    const auto isLinkTo = [this] (const char* name, const juce::String& target) {
        char buffer[4096] = {};
        const auto got = ::readlink (dir.getChildFile (name).getFullPathName().toRawUTF8(), buffer, sizeof (buffer) - 1);
        return got > 0 && juce::String::fromUTF8 (buffer, static_cast<int> (got)) == target;
    };

    // A link to a file in another folder, relative, as a user makes one.
    ASSERT_EQ (::symlink ("folder/target.wav", dir.getChildFile ("link.wav").getFullPathName().toRawUTF8()), 0);
    dir.getChildFile ("folder/target.wav").replaceWithText ("old");
    const auto r = runRenderer ({ "in.wav", "link.wav", "--mix", "50" }, dir);
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (isLinkTo ("link.wav", "folder/target.wav")) << "the link was replaced";
    EXPECT_EQ (load ("folder/target.wav"), expected);

#if JUCE_LINUX
    // /dev/stdout is such a link (through /proc) when standard output is a file: the file gets
    // the render, the link stays. A link of our own stands in for /dev/stdout, which is the
    // system's.
    ASSERT_EQ (::symlink ("/proc/self/fd/1", dir.getChildFile ("stdout.wav").getFullPathName().toRawUTF8()), 0);
    const auto s = runRenderer ({ "in.wav", "stdout.wav", "--mix", "50" }, dir, {}, "> captured.wav");
    ASSERT_EQ (s.exitCode, 0) << s.output;
    EXPECT_TRUE (isLinkTo ("stdout.wav", "/proc/self/fd/1")) << "the link was replaced";
    EXPECT_EQ (load ("captured.wav"), expected);
#endif
}

TEST_F (Renderer, StandardOutputCarriesTheWavAlone)
{
    ASSERT_EQ (runRenderer ({ "in.wav", "regular.wav", "--mix", "50" }, dir).exitCode, 0);
    const auto r = runRenderer ({ "in.wav", "/dev/stdout", "--mix", "50" }, dir, {}, "| cat > piped.wav");
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.output.contains ("stdout: mix 50")) << "the summary goes to standard error: " << r.output;
    EXPECT_EQ (load ("piped.wav"), load ("regular.wav"));
}

TEST_F (Renderer, AnswersItsVersionAndStatesItsDefaults)
{
    const auto version = runRenderer ({ "--version" }, dir);
    EXPECT_EQ (version.exitCode, 0);
    EXPECT_TRUE (std::regex_match (version.output.toStdString(), std::regex ("kronvald-render [0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << version.output;

    const auto help = runRenderer ({ "--help" }, dir);
    EXPECT_EQ (help.exitCode, 0);
    EXPECT_TRUE (help.output.contains ("(default 0: the output holds the input's samples unchanged)")) << help.output;
    EXPECT_TRUE (help.output.contains ("(default 512)")) << help.output;
    EXPECT_TRUE (help.output.contains ("Formats: reads WAV")) << help.output;
    EXPECT_TRUE (help.output.contains ("Exit status: 0 done (warnings included), 1 failed")) << help.output;
    EXPECT_TRUE (help.output.contains ("2 bad arguments")) << help.output;
    EXPECT_EQ (help.output.contains ("FLAC; AIFF and AIFF-C; Ogg Vorbis"), KRONVALD_SNDFILE != 0) << help.output;
    EXPECT_EQ (help.output.contains ("; FLAC of 16 or 24 bits"), KRONVALD_SNDFILE != 0) << help.output;
    EXPECT_EQ (help.output.contains ("it reads and writes WAV only"), KRONVALD_SNDFILE == 0) << help.output;

    // What the usage promises: mix 0 changes no sample.
    const auto r = runRenderer ({ "in.wav", "copy.wav" }, dir);
    ASSERT_EQ (r.exitCode, 0) << r.output;
    double rate = 0.0;
    unsigned int bits = 0;
    const auto original = readWav (dir.getChildFile ("in.wav"), rate, bits);
    const auto copy = readWav (dir.getChildFile ("copy.wav"), rate, bits);
    ASSERT_EQ (copy.getNumSamples(), original.getNumSamples());
    for (int c = 0; c < original.getNumChannels(); ++c)
        for (int i = 0; i < original.getNumSamples(); ++i)
            ASSERT_TRUE (juce::exactlyEqual (copy.getSample (c, i), original.getSample (c, i))) << c << ", " << i;
}

TEST_F (Renderer, WarnsWhenTheOutputGoesOverFullScaleAndSaysHowFarAndHowOften)
{
    // The compressed copy's onset after the loop's silences goes over 0 dBFS at mixes above 0; a
    // dry render goes over only where the input does, and exactly full scale is not over.
    ASSERT_TRUE (kronvald::demo::writeWav (dir.getChildFile ("loop.wav"), kronvald::demo::makeLoop (48000.0, 1.0), 48000.0).isEmpty());
    juce::AudioBuffer<float> edge (2, 1000);
    edge.clear();
    edge.setSample (0, 10, 1.0f);
    edge.setSample (1, 20, -1.0f);
    ASSERT_TRUE (kronvald::demo::writeWav (dir.getChildFile ("full-scale.wav"), edge, 48000.0).isEmpty());
    edge.setSample (1, 500, -2.0f);
    edge.setSample (0, 501, 1.5f);
    ASSERT_TRUE (kronvald::demo::writeWav (dir.getChildFile ("over.wav"), edge, 48000.0).isEmpty());

    struct Case
    {
        const char* input;
        float mix;
        bool over;
    };
    const Case cases[] = {
        { "loop.wav", 0.0f, false }, { "loop.wav", 50.0f, true },       { "loop.wav", 100.0f, true },
        { "full-scale.wav", 0.0f, false }, { "over.wav", 0.0f, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.input) + " at mix " + juce::String (c.mix));
        const auto r = runRenderer ({ c.input, "out.wav", "--mix", juce::String (c.mix) }, dir);
        EXPECT_EQ (r.exitCode, 0) << r.output;

        double rate = 0.0;
        unsigned int bits = 0;
        const auto rendered = readWav (dir.getChildFile ("out.wav"), rate, bits);
        int over = 0, first = -1;
        for (int ch = 0; ch < rendered.getNumChannels(); ++ch)
            for (int i = 0; i < rendered.getNumSamples(); ++i)
                if (std::abs (rendered.getSample (ch, i)) > 1.0f)
                {
                    ++over;
                    first = first < 0 ? i : juce::jmin (first, i);
                }
        EXPECT_EQ (over > 0, c.over);
        if (! c.over)
        {
            EXPECT_FALSE (r.output.contains ("warning")) << r.output;
            continue;
        }
        const auto peak = juce::String (20.0 * std::log10 (static_cast<double> (rendered.getMagnitude (0, rendered.getNumSamples()))), 2);
        const auto expected = "kronvald-render: warning: the output goes over 0 dBFS: it peaks at +" + peak + " dBFS, and "
            + juce::String (over) + " of its " + juce::String (rendered.getNumChannels() * rendered.getNumSamples())
            + " samples (";
        EXPECT_TRUE (r.output.contains (expected)) << "expected " << expected << "\n" << r.output;
        EXPECT_TRUE (r.output.contains ("are over, the first at " + juce::String (first / rate, 3) + " s.")) << r.output;
        EXPECT_TRUE (r.output.contains ("put a limiter after it, or lower the input (--gain -6, say): " + dir.getChildFile ("out.wav").getFullPathName() + "\n"))
            << r.output;
    }
}

/** The format chunk of a RIFF file's bytes, and whether a fact chunk gives @p frames. */
struct FormatChunk
{
    int size = 0, tag = 0, bits = 0, extensionSize = -1, subFormat = 0;
    juce::int64 factFrames = -1;
};

FormatChunk formatChunkOf (const juce::MemoryBlock& file)
{
    FormatChunk f;
    juce::MemoryInputStream in (file, false);
    in.setPosition (12);
    while (! in.isExhausted())
    {
        char id[5] = {};
        in.read (id, 4);
        const auto size = in.readInt();
        const auto body = in.getPosition();
        if (juce::String (id) == "fmt ")
        {
            f.size = size;
            f.tag = static_cast<juce::uint16> (in.readShort());
            in.skipNextBytes (12);
            f.bits = in.readShort();
            if (size >= 18)
                f.extensionSize = in.readShort();
            if (size >= 40)
            {
                in.skipNextBytes (6);
                f.subFormat = in.readInt();
            }
        }
        else if (juce::String (id) == "fact")
            f.factFrames = in.readInt();
        else if (juce::String (id) == "data")
            break;
        in.setPosition (body + size + (size & 1));
    }
    return f;
}

TEST_F (Renderer, WritesTheChosenSamplesWithTheHeaderToolsExpect)
{
    // Float with its empty extension and a fact chunk, whole numbers in the extensible form; each
    // within its rounding and one step of dither of the float render.
    ASSERT_TRUE (kronvald::demo::writeWav (dir.getChildFile ("loop.wav"), kronvald::demo::makeLoop (48000.0, 0.5), 48000.0).isEmpty());
    ASSERT_EQ (runRenderer ({ "loop.wav", "float.wav", "--mix", "30" }, dir).exitCode, 0);
    double rate = 0.0;
    unsigned int bits = 0;
    const auto reference = readWav (dir.getChildFile ("float.wav"), rate, bits);
    struct Case
    {
        juce::StringArray bitsOption;
        int bits, tag, extensionSize, subFormat;
    };
    const Case cases[] = {
        { {}, 32, 3, 0, 0 },
        { { "--bits", "32" }, 32, 3, 0, 0 },
        { { "--bits", "24" }, 24, 0xfffe, 22, 1 },
        { { "--bits=16" }, 16, 0xfffe, 22, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bitsOption.joinIntoString (" "));
        juce::StringArray args { "loop.wav", "out.wav", "--mix", "30" };
        args.addArray (c.bitsOption);
        const auto r = runRenderer (args, dir);
        ASSERT_EQ (r.exitCode, 0) << r.output;
        const auto f = formatChunkOf (load ("out.wav"));
        EXPECT_EQ (f.tag, c.tag);
        EXPECT_EQ (f.bits, c.bits);
        EXPECT_EQ (f.extensionSize, c.extensionSize);
        EXPECT_EQ (f.subFormat, c.subFormat);
        EXPECT_EQ (f.factFrames, c.bits == 32 ? reference.getNumSamples() : -1);

        const auto rendered = readWav (dir.getChildFile ("out.wav"), rate, bits);
        EXPECT_EQ (bits, static_cast<unsigned int> (c.bits));
        ASSERT_EQ (rendered.getNumSamples(), reference.getNumSamples());
        // Rounding (half a step) and the dither (up to a step) at most; full scale and beyond clip.
        const double step = c.bits == 32 ? 0.0 : 1.0 / (1 << (c.bits - 1));
        double worst = 0.0;
        for (int ch = 0; ch < rendered.getNumChannels(); ++ch)
            for (int i = 0; i < rendered.getNumSamples(); ++i)
            {
                const double exact = reference.getSample (ch, i);
                const double want = c.bits == 32 ? exact : juce::jlimit (-1.0, 1.0 - step, exact);
                worst = juce::jmax (worst, std::abs (rendered.getSample (ch, i) - want));
            }
        EXPECT_LE (worst, 1.5 * step + 1e-9);
    }
}

TEST_F (Renderer, DithersWholeNumbersSoThatWhatLiesBelowTheLastBitSurvives)
{
    // A sine of 0.4 of a 16-bit step: rounded alone it is silence; dithered, it is there in the
    // noise, its amplitude measured by projecting the output onto it.
    constexpr int length = 48000 * 2;
    constexpr double step = 1.0 / 32768.0, amplitude = 0.4 * step, w = 2.0 * juce::MathConstants<double>::pi * 997.0 / 48000.0;
    juce::AudioBuffer<float> quiet (1, length);
    for (int i = 0; i < length; ++i)
        quiet.setSample (0, i, static_cast<float> (amplitude * std::sin (w * i)));
    ASSERT_TRUE (kronvald::demo::writeWav (dir.getChildFile ("quiet.wav"), quiet, 48000.0).isEmpty());
    const auto r = runRenderer ({ "quiet.wav", "out.wav", "--bits", "16" }, dir);
    ASSERT_EQ (r.exitCode, 0) << r.output;
    double rate = 0.0;
    unsigned int bits = 0;
    const auto rendered = readWav (dir.getChildFile ("out.wav"), rate, bits);
    ASSERT_EQ (rendered.getNumSamples(), length);
    double projection = 0.0, mean = 0.0;
    for (int i = 0; i < length; ++i)
    {
        projection += rendered.getSample (0, i) * std::sin (w * i);
        mean += rendered.getSample (0, i);
    }
    EXPECT_NEAR (2.0 * projection / length / step, 0.4, 0.05);
    EXPECT_NEAR (mean / length / step, 0.0, 0.02);
    // The same render twice is the same file.
    ASSERT_EQ (runRenderer ({ "quiet.wav", "again.wav", "--bits", "16" }, dir).exitCode, 0);
    EXPECT_EQ (load ("again.wav"), load ("out.wav"));
}

TEST_F (Renderer, RendersSeveralInputsIntoAFolderEachOnItsOwn)
{
    ASSERT_TRUE (dir.getChildFile ("out").createDirectory());
    writeWav (dir.getChildFile ("folder/other.aif.wav"), 1, 3000, 48000.0);
    ASSERT_EQ (runRenderer ({ "in.wav", "alone-in.wav", "--mix", "40", "--bits", "24" }, dir).exitCode, 0);
    ASSERT_EQ (runRenderer ({ "folder/other.aif.wav", "alone-other.wav", "--mix", "40", "--bits", "24" }, dir).exitCode, 0);

    // Each under its own name, its extension made .wav, as rendered alone; one input and a
    // folder is the same.
    const auto r = runRenderer ({ "in.wav", "folder/other.aif.wav", "out", "--mix=40", "--bits", "24" }, dir);
    EXPECT_EQ (r.exitCode, 0) << r.output;
    EXPECT_EQ (load ("out/in.wav"), load ("alone-in.wav"));
    EXPECT_EQ (load ("out/other.aif.wav"), load ("alone-other.wav"));
    ASSERT_TRUE (dir.getChildFile ("out").deleteRecursively() && dir.getChildFile ("out").createDirectory());
    EXPECT_EQ (runRenderer ({ "in.wav", "out", "--mix=40", "--bits=24" }, dir).exitCode, 0);
    EXPECT_EQ (load ("out/in.wav"), load ("alone-in.wav"));

    // An input that fails is reported, the others are still rendered, and the answer is 1; an
    // output that is a folder is one such failure.
    ASSERT_TRUE (dir.getChildFile ("out").deleteRecursively() && dir.getChildFile ("out").createDirectory());
    ASSERT_TRUE (dir.getChildFile ("out/copy.wav").createDirectory());
    ASSERT_TRUE (dir.getChildFile ("in.wav").copyFileTo (dir.getChildFile ("folder/copy.wav")));
    const auto failed = runRenderer ({ "text.wav", "folder/copy.wav", "in.wav", "out", "--mix", "40", "--bits", "24" }, dir);
    EXPECT_EQ (failed.exitCode, 1) << failed.output;
    EXPECT_TRUE (failed.output.contains ("kronvald-render: not a WAV file: " + dir.getChildFile ("text.wav").getFullPathName())) << failed.output;
    EXPECT_TRUE (failed.output.contains ("kronvald-render: the output is a folder: ")) << failed.output;
    EXPECT_FALSE (dir.getChildFile ("out/text.wav").exists());
    EXPECT_EQ (load ("out/in.wav"), load ("alone-in.wav"));

    // Refused before anything is written.
    struct Case
    {
        const char* why;
        juce::StringArray args;
        const char* message;
    };
    const Case refused[] = {
        { "last path not a folder", { "in.wav", "three.wav", "nowhere.wav" }, "with several inputs the last path must be a folder" },
        { "an output in place of an input", { "in.wav", "." }, "would replace the input" },
        { "two inputs of one name", { "in.wav", "folder/../in.wav", "out" }, "two inputs would be rendered into the same file" },
        { "two names made one", { "folder/other.aif.wav", "other.aif.flac", "out" }, "two inputs would be rendered into the same file" },
    };
    dir.getChildFile ("other.aif.flac").replaceWithText ("not read");
    const auto before = listing();
    for (const auto& c : refused)
    {
        SCOPED_TRACE (c.why);
        ASSERT_TRUE (dir.getChildFile ("out").deleteRecursively() && dir.getChildFile ("out").createDirectory());
        const auto bad = runRenderer (c.args, dir);
        EXPECT_EQ (bad.exitCode, 2);
        expectRefusal (bad, c.message, before);
        EXPECT_EQ (dir.getChildFile ("out").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }
}

TEST_F (Renderer, TakesOptionValuesAfterAnEqualsSign)
{
    ASSERT_EQ (runRenderer ({ "in.wav", "spaced.wav", "--mix", "50", "--block", "300" }, dir).exitCode, 0);
    const auto r = runRenderer ({ "in.wav", "joined.wav", "--mix=50", "--block=300" }, dir);
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_EQ (load ("joined.wav"), load ("spaced.wav"));
    ASSERT_EQ (runRenderer ({ "--snapshot", "spaced.png", "--mix", "70" }, dir).exitCode, 0);
    ASSERT_EQ (runRenderer ({ "--snapshot=joined.png", "--mix=70" }, dir).exitCode, 0);
    EXPECT_EQ (load ("joined.png"), load ("spaced.png"));
}

TEST_F (Renderer, ASnapshotPathGetsTheChecksOfTheOutputPath)
{
    dir.getChildFile ("readonly.png").replaceWithText ("keep me");
    ASSERT_EQ (::chmod (dir.getChildFile ("readonly.png").getFullPathName().toRawUTF8(), 0444), 0);
    ASSERT_EQ (::symlink ("nowhere/gone.png", dir.getChildFile ("dangling.png").getFullPathName().toRawUTF8()), 0);
    struct Case
    {
        const char* why;
        const char* path;
        const char* message;
    };
    const Case refused[] = {
        { "a WAV file", "existing.wav", "the output's name must end in .png" },
        { "a read-only file", "readonly.png", "the output is read-only" },
        { "a symbolic link to nothing", "dangling.png", "the output is a symbolic link to nothing" },
        { "a folder", "folder", "the output is a folder" },
        { "in a missing folder", "no/such/shot.png", "no such folder" },
    };
    const auto before = listing();
    for (const auto& c : refused)
    {
        SCOPED_TRACE (c.why);
        const auto r = runRenderer ({ "--snapshot", c.path }, dir);
        EXPECT_EQ (r.exitCode, 1);
        EXPECT_TRUE (r.output.startsWith ("kronvald-render: " + juce::String (c.message) + ": ")) << r.output;
        expectRefusal (r, c.message, before);
    }

    // A link is written through to its target and stays a link.
    ASSERT_EQ (runRenderer ({ "--snapshot", "shot.png" }, dir).exitCode, 0);
    ASSERT_EQ (::symlink ("folder/target.png", dir.getChildFile ("link.png").getFullPathName().toRawUTF8()), 0);
    dir.getChildFile ("folder/target.png").replaceWithText ("old");
    const auto r = runRenderer ({ "--snapshot", "link.png" }, dir);
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (dir.getChildFile ("link.png").isSymbolicLink()) << "the link was replaced";
    EXPECT_EQ (load ("folder/target.png"), load ("shot.png"));
}

#if JUCE_LINUX // the device numbers are Linux's
TEST_F (Renderer, ASnapshotIntoADeviceWritesIntoItAndReportsItsFailure)
{
    // Device nodes of the test's own, as /dev/null and /dev/full are: written into, never
    // replaced; the full one's failure to take the picture is reported.
    if (::mknod (dir.getChildFile ("null.png").getFullPathName().toRawUTF8(), S_IFCHR | 0666, makedev (1, 3)) != 0
        || ::mknod (dir.getChildFile ("full.png").getFullPathName().toRawUTF8(), S_IFCHR | 0666, makedev (1, 7)) != 0)
        GTEST_SKIP() << "making a device node needs root";
    const auto before = listing();
    const auto written = runRenderer ({ "--snapshot", "null.png" }, dir);
    EXPECT_EQ (written.exitCode, 0) << written.output;
    const auto full = runRenderer ({ "--snapshot", "full.png" }, dir);
    EXPECT_EQ (full.exitCode, 1) << full.output;
    EXPECT_EQ (full.output, "kronvald-render: writing failed: " + dir.getChildFile ("full.png").getFullPathName() + "\n");
    EXPECT_EQ (listing().joinIntoString ("\n"), before.joinIntoString ("\n")) << "a device was replaced";
}

#endif

TEST_F (Renderer, ASnapshotThatCannotBeWrittenWholeKeepsTheOldPicture)
{
    // The snapshot's row of OutputFile's table (OutputFileTest.cpp): it is written through it.
    // A file size limit just short of the picture: its last writes fail (EFBIG, SIGXFSZ ignored)
    // as they would on a full disk.
    ASSERT_EQ (runRenderer ({ "--snapshot", "whole.png", "--mix", "100" }, dir).exitCode, 0);
    const auto blocks = (dir.getChildFile ("whole.png").getSize() - 1) / 512; // ulimit -f counts 512-byte blocks in sh
    dir.getChildFile ("old.png").replaceWithText ("keep me");
    const auto before = listing();
    const auto r = runRenderer ({ "--snapshot", "old.png", "--mix", "100" }, dir, "trap '' XFSZ; ulimit -f " + juce::String (blocks) + ";");
    EXPECT_EQ (r.exitCode, 1) << r.output;
    EXPECT_TRUE (r.output.startsWith ("kronvald-render: writing failed: ")) << r.output;
    EXPECT_EQ (listing().joinIntoString ("\n"), before.joinIntoString ("\n")) << "the old picture is kept and no temporary file is left";
}

TEST (RendererSummary, SaysWhenAValueIsNotFinite)
{
    kronvald::render::Summary s;
    s.inputPeak = std::numeric_limits<float>::infinity();
    s.outputPeak = 0.0f;
    s.outputRms = std::numeric_limits<float>::quiet_NaN();
    const auto text = kronvald::render::describe (s);
    EXPECT_TRUE (text.contains ("in peak +inf dBFS")) << text;
    EXPECT_TRUE (text.contains ("out peak -inf dBFS")) << text;
    EXPECT_TRUE (text.contains ("out RMS nan")) << text;
}

#if KRONVALD_SNDFILE
TEST_F (Renderer, ReadsFlacAiffAndOggVorbisAsTheSameAudioInWav)
{
    // One signal written in each format and, beside it, as a WAV of the same samples: each renders
    // to the WAV's render byte for byte, but for lossy Ogg Vorbis, which must come close. Each file
    // is known by what it holds, whatever its name says.
    auto loop = kronvald::demo::makeLoop (44100.0, 0.5);
    loop.applyGain (0.5f);
    struct Case
    {
        const char* name;
        int format, sameInWav, channels;
        bool lossless;
    };
    const Case cases[] = {
        { "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, true },
        { "flac-named.wav", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, true },
        { "in.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, true },
        { "in24le.aifc", SF_FORMAT_AIFF | SF_FORMAT_PCM_24 | SF_ENDIAN_LITTLE, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, true },
        { "float.aifc", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, true },
        { "in.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto signal = loop;
        signal.setSize (c.channels, signal.getNumSamples(), true);
        ASSERT_TRUE (writeSound (dir.getChildFile (c.name), c.format, signal, 44100.0));
        ASSERT_TRUE (writeSound (dir.getChildFile ("same.wav"), c.sameInWav, signal, 44100.0));
        // Lossless at Dry/Wet 50; the lossy file at 0, where the output is what was read.
        const juce::String mix = c.lossless ? "50" : "0";
        const auto r = runRenderer ({ c.name, "out.wav", "--mix", mix }, dir);
        ASSERT_EQ (r.exitCode, 0) << r.output;
        EXPECT_TRUE (otherWarnings (r.output).isEmpty()) << r.output;
        ASSERT_EQ (runRenderer ({ "same.wav", "reference.wav", "--mix", mix }, dir).exitCode, 0);
        if (c.lossless)
        {
            EXPECT_EQ (load ("out.wav"), load ("reference.wav"));
            continue;
        }
        double rate = 0.0;
        unsigned int bits = 0;
        const auto reference = readWav (dir.getChildFile ("reference.wav"), rate, bits);
        const auto rendered = readWav (dir.getChildFile ("out.wav"), rate, bits);
        EXPECT_EQ (rate, 44100.0);
        ASSERT_EQ (rendered.getNumChannels(), c.channels);
        ASSERT_EQ (rendered.getNumSamples(), reference.getNumSamples());
        double error = 0.0, power = 0.0;
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < rendered.getNumSamples(); ++i)
            {
                const double d = rendered.getSample (ch, i) - reference.getSample (ch, i);
                error += d * d;
                power += static_cast<double> (reference.getSample (ch, i)) * reference.getSample (ch, i);
            }
        EXPECT_TRUE (std::isfinite (error));
        // Loose, for a lossy codec, yet silence, a lost channel or audio out of step fail it.
        EXPECT_LT (error, 0.05 * power) << "the decoded audio is more than 13 dB from the signal";
    }

    // An AIFF file cut short in its sound data renders what it holds, as a WAV file does, and says so.
    ASSERT_TRUE (writeSound (dir.getChildFile ("whole.aiff"), SF_FORMAT_AIFF | SF_FORMAT_PCM_16, loop, 44100.0));
    const auto cut = cutShort (load ("whole.aiff"), 4000 * 4);
    ASSERT_TRUE (dir.getChildFile ("cut.aiff").replaceWithData (cut.getData(), cut.getSize()));
    const auto r = runRenderer ({ "cut.aiff", "out.wav" }, dir);
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.output.contains ("kronvald-render: warning: the header claims " + juce::String (loop.getNumSamples()) + " frames but the file holds "
                                    + juce::String (loop.getNumSamples() - 4000) + "; rendering those"))
        << r.output;
}

TEST_F (Renderer, WritesFlacHoldingTheSamplesOfTheWavOfTheSameBits)
{
    // The FLAC render holds exactly the dithered whole numbers of the WAV render of those bits;
    // 24 unless chosen. Into a folder, --format flac makes each output the FLAC a lone render makes.
    struct Case
    {
        juce::StringArray bitsOption;
        const char* wavBits;
        int subtype;
    };
    const Case cases[] = {
        { { "--bits", "16" }, "16", SF_FORMAT_PCM_16 },
        { {}, "24", SF_FORMAT_PCM_24 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.wavBits);
        juce::StringArray args { "in.wav", "out.flac", "--mix", "50" };
        args.addArray (c.bitsOption);
        const auto r = runRenderer (args, dir);
        ASSERT_EQ (r.exitCode, 0) << r.output;
        ASSERT_EQ (runRenderer ({ "in.wav", "out.wav", "--mix", "50", "--bits", c.wavBits }, dir).exitCode, 0);
        const auto flac = readSound (dir.getChildFile ("out.flac"));
        const auto wav = readSound (dir.getChildFile ("out.wav"));
        EXPECT_EQ (flac.info.format, SF_FORMAT_FLAC | c.subtype);
        EXPECT_EQ (flac.info.samplerate, 44100);
        EXPECT_EQ (flac.info.channels, 2);
        ASSERT_EQ (wav.samples.size(), 4000u * 2);
        EXPECT_TRUE (flac.samples == wav.samples);
    }

    ASSERT_TRUE (dir.getChildFile ("out").createDirectory());
    const auto r = runRenderer ({ "in.wav", "out", "--format", "flac", "--mix", "50" }, dir);
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_EQ (load ("out/in.flac"), load ("out.flac"));
    EXPECT_FALSE (dir.getChildFile ("out/in.wav").exists());
}

TEST_F (Renderer, RefusesDamagedFilesOfEveryFormatAndKeepsTheOldOutput)
{
    auto loop = kronvald::demo::makeLoop (44100.0, 1.0);
    loop.applyGain (0.5f);
    ASSERT_TRUE (writeSound (dir.getChildFile ("good.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, loop, 44100.0));
    ASSERT_TRUE (writeSound (dir.getChildFile ("good.ogg"), SF_FORMAT_OGG | SF_FORMAT_VORBIS, loop, 44100.0));
    juce::AudioBuffer<float> three (3, 1000);
    three.clear();
    ASSERT_TRUE (writeSound (dir.getChildFile ("three.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, three, 44100.0));
    const auto withNoise = [] (const char* head, size_t headSize) {
        juce::MemoryOutputStream out;
        out.write (head, headSize);
        juce::Random random (3);
        for (int i = 0; i < 3000; ++i)
            out.writeByte (static_cast<char> (random.nextInt (256)));
        return out.getMemoryBlock();
    };
    const std::pair<const char*, juce::MemoryBlock> files[] = {
        { "cut.flac", cutShort (load ("good.flac"), load ("good.flac").getSize() / 2) },
        { "cut.ogg", cutShort (load ("good.ogg"), load ("good.ogg").getSize() / 2) },
        { "noise.flac", withNoise ("fLaC", 4) },
        { "noise.aiff", withNoise ("FORM\0\0\x10\0AIFF", 12) },
        { "noise.ogg", withNoise ("OggS", 4) },
        { "text.flac", withNoise ("not a sound", 11) },
    };
    for (const auto& [name, data] : files)
        ASSERT_TRUE (dir.getChildFile (name).replaceWithData (data.getData(), data.getSize()));

    struct Case
    {
        juce::StringArray args;
        int exitCode;
        const char* message;
        int named = 0; // the argument whose file the message names, when the render fails
    };
    const Case cases[] = {
        { { "cut.flac", "existing.wav" }, 1, "the audio stops at frame" },
        { { "cut.ogg", "existing.flac" }, 1, "does not say how long it is" },
        { { "noise.flac", "existing.wav" }, 1, "not a readable FLAC file" },
        { { "noise.aiff", "existing.wav" }, 1, "not a readable AIFF file" },
        { { "noise.ogg", "existing.wav" }, 1, "not a readable Ogg Vorbis file" },
        { { "text.flac", "existing.wav" }, 1, "not a FLAC file, nor any other the renderer reads" },
        { { "three.flac", "existing.flac" }, 1, "this one has 3 channels" },
        { { "in.wav", "existing.wav", "--format", "flac" }, 2, "--format flac writes a .flac file: the output's name must end in .flac" },
        { { "in.wav", "existing.flac", "--bits", "32" }, 2, "--bits 32 (float) is for WAV only" },
        { { "in.wav", "existing.flac", "--format", "ogg" }, 2, "--format must be wav or flac" },
    };
    const auto before = listing();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto r = runRenderer (c.args, dir, memoryLimit);
        EXPECT_EQ (r.exitCode, c.exitCode) << r.output;
        expectRefusal (r, c.message, before);
        if (c.exitCode == 1)
        {
            EXPECT_TRUE (r.output.trimEnd().endsWith (": " + dir.getChildFile (c.args[c.named]).getFullPathName())) << r.output;
        }
    }
}
#endif

namespace
{
/** The index of the first line of @p output that contains @p text, -1 if none does. */
int lineContaining (const juce::String& output, const juce::String& text)
{
    const auto lines = juce::StringArray::fromLines (output);
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].contains (text))
            return i;
    return -1;
}
} // namespace

TEST_F (Renderer, RefusesWhatTheHelpDoesNotOfferAsBadArguments)
{
    // Exit 2, one line, nothing touched: output names that choose no format (the message names
    // every one that does), a name that disagrees with --format, and input gains that are not
    // numbers or beyond the range.
    struct Case
    {
        juce::StringArray args;
        const char* message;
    };
    const juce::String accepted = KRONVALD_SNDFILE ? "the output's name must end in .wav or .flac" : "the output's name must end in .wav";
    const Case cases[] = {
        { { "in.wav", "out.mp3" }, accepted.toRawUTF8() },
        { { "in.wav", "out.aiff" }, accepted.toRawUTF8() },
        { { "in.wav", "out" }, accepted.toRawUTF8() },
        { { "in.wav", "out.wav.bak" }, accepted.toRawUTF8() },
        { { "in.wav", "out.flac", "--format", "wav" }, "--format wav writes a .wav file: the output's name must end in .wav" },
        { { "in.wav", "out.wav", "--gain", "nan" }, "--gain must be a number of dB from -96 to +24, not 'nan'" },
        { { "in.wav", "out.wav", "--gain", "inf" }, "--gain must be a number of dB" },
        { { "in.wav", "out.wav", "--gain", "loud" }, "--gain must be a number of dB" },
        { { "in.wav", "out.wav", "--gain=" }, "--gain must be a number of dB" },
        { { "in.wav", "out.wav", "--gain" }, "--gain needs a value" },
        { { "in.wav", "out.wav", "--gain", "1e9" }, "--gain must be from -96 to +24 dB, not 1e9" },
        { { "in.wav", "out.wav", "--gain", "24.01" }, "--gain must be from -96 to +24 dB" },
        { { "in.wav", "out.wav", "--gain", "-200" }, "--gain must be from -96 to +24 dB" },
    };
    const auto before = listing();
    for (const auto& c : cases)
        expectRefused (c.args, 2, c.message, before);
    const auto help = runRenderer ({ "--help" }, dir);
    EXPECT_TRUE (help.output.contains ("(.wav is WAV, .flac is FLAC; any\n                other name is refused)")) << help.output;
    EXPECT_TRUE (help.output.contains ("--gain DB     the input's level, changed before the plug-in, -96 to +24 dB (default 0)")) << help.output;
}

TEST_F (Renderer, GainChangesTheInputBeforeThePlugin)
{
    // -20 dB is a factor of 0.1f: the render of the input at --gain -20 is the render of a file of
    // the input's samples times 0.1f, bit for bit, dry or processed.
    ASSERT_TRUE (kronvald::demo::writeWav (dir.getChildFile ("loop.wav"), kronvald::demo::makeLoop (48000.0, 0.5), 48000.0).isEmpty());
    auto quieter = kronvald::demo::makeLoop (48000.0, 0.5);
    for (int c = 0; c < quieter.getNumChannels(); ++c)
        for (int i = 0; i < quieter.getNumSamples(); ++i)
            quieter.setSample (c, i, quieter.getSample (c, i) * 0.1f);
    ASSERT_TRUE (kronvald::demo::writeWav (dir.getChildFile ("quieter.wav"), quieter, 48000.0).isEmpty());
    for (const auto* mix : { "0", "50", "100" })
    {
        SCOPED_TRACE (mix);
        const auto r = runRenderer ({ "loop.wav", "out.wav", "--gain", "-20", "--mix", mix }, dir);
        ASSERT_EQ (r.exitCode, 0) << r.output;
        ASSERT_EQ (runRenderer ({ "quieter.wav", "reference.wav", "--mix", mix }, dir).exitCode, 0);
        EXPECT_EQ (load ("out.wav"), load ("reference.wav"));
    }
}

TEST_F (Renderer, EachWarningFollowsItsFilesSummaryAndNamesIt)
{
    // In a batch, the loop goes over 0 dBFS and the silence does not: the warning comes after the
    // loop's summary, before the next file's, and names the loop's output.
    ASSERT_TRUE (kronvald::demo::writeWav (dir.getChildFile ("loop.wav"), kronvald::demo::makeLoop (48000.0, 1.0), 48000.0).isEmpty());
    juce::AudioBuffer<float> silence (2, 1000);
    silence.clear();
    ASSERT_TRUE (kronvald::demo::writeWav (dir.getChildFile ("silence.wav"), silence, 48000.0).isEmpty());
    ASSERT_TRUE (dir.getChildFile ("out").createDirectory());
    for (const auto& order : { juce::StringArray { "loop.wav", "silence.wav" }, juce::StringArray { "silence.wav", "loop.wav" } })
    {
        SCOPED_TRACE (order.joinIntoString (" "));
        auto args = order;
        args.addArray ({ "out", "--mix", "50" });
        const auto r = runRenderer (args, dir);
        ASSERT_EQ (r.exitCode, 0) << r.output;
        const int loopSummary = lineContaining (r.output, "loop.wav: mix 50 | ");
        const int silenceSummary = lineContaining (r.output, "silence.wav: mix 50 | ");
        const int warning = lineContaining (r.output, "goes over 0 dBFS");
        ASSERT_GE (loopSummary, 0) << r.output;
        ASSERT_GE (silenceSummary, 0) << r.output;
        EXPECT_EQ (warning, loopSummary + 1) << r.output;
        EXPECT_TRUE (juce::StringArray::fromLines (r.output)[warning].endsWith (": " + dir.getChildFile ("out/loop.wav").getFullPathName()))
            << r.output;
    }

    // Without --mix the outputs are the inputs unprocessed: said once, after the first summary;
    // with --mix, even 0, nothing is said.
    const juce::String dry = "kronvald-render: no --mix given: Dry/Wet is 0, so the output is the input passed through unprocessed\n";
    const auto r = runRenderer ({ "in.wav", "silence.wav", "out" }, dir);
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_EQ (r.output.indexOf (dry), r.output.lastIndexOf (dry)) << r.output;
    EXPECT_EQ (lineContaining (r.output, "no --mix given"), lineContaining (r.output, "in.wav: mix 0 | ") + 1) << r.output;
    const auto gained = runRenderer ({ "in.wav", "out.wav", "--gain", "-3" }, dir);
    EXPECT_TRUE (gained.output.contains ("no --mix given: Dry/Wet is 0, so the output is the input with only --gain applied\n")) << gained.output;
    const auto given = runRenderer ({ "in.wav", "out.wav", "--mix", "0" }, dir);
    ASSERT_EQ (given.exitCode, 0) << given.output;
    EXPECT_FALSE (given.output.contains ("--mix")) << given.output;
}

TEST_F (Renderer, SaysHowManyInputSamplesAreNotFiniteAndWhereTheFirstIs)
{
    // A NaN and two infinities in 1000 stereo frames, the first at frame 100 (0.002 s): said once
    // after the summary, naming the input; what the output holds is said for its kind of samples.
    juce::AudioBuffer<float> audio (2, 1000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (c, i, 0.1f * std::sin (0.02f * static_cast<float> (i)));
    audio.setSample (1, 100, std::numeric_limits<float>::quiet_NaN());
    audio.setSample (0, 200, std::numeric_limits<float>::infinity());
    audio.setSample (1, 300, -std::numeric_limits<float>::infinity());
    ASSERT_TRUE (kronvald::demo::writeWav (dir.getChildFile ("bad.wav"), audio, 48000.0).isEmpty());
    struct Case
    {
        const char* mix;
        const char* bits;
    };
    for (const auto& c : { Case { "0", "32" }, Case { "50", "32" }, Case { "0", "16" }, Case { "100", "24" } })
    {
        SCOPED_TRACE (juce::String ("mix ") + c.mix + ", " + c.bits + " bits");
        const auto r = runRenderer ({ "bad.wav", "out.wav", "--mix", c.mix, "--bits", c.bits }, dir);
        ASSERT_EQ (r.exitCode, 0) << r.output;
        const int line = lineContaining (r.output, "kronvald-render: warning: 3 of the input's 2000 samples are not finite (NaN or infinite), the first at 0.002 s; ");
        ASSERT_GE (line, 0) << r.output;
        EXPECT_EQ (line, lineContaining (r.output, "out.wav: mix ") + 1) << r.output;
        const auto text = juce::StringArray::fromLines (r.output)[line];
        EXPECT_TRUE (text.endsWith (": " + dir.getChildFile ("bad.wav").getFullPathName())) << text;

        double rate = 0.0;
        unsigned int bits = 0;
        const auto rendered = readWav (dir.getChildFile ("out.wav"), rate, bits);
        int notFinite = 0;
        for (int ch = 0; ch < rendered.getNumChannels(); ++ch)
            for (int i = 0; i < rendered.getNumSamples(); ++i)
                notFinite += ! std::isfinite (rendered.getSample (ch, i));
        if (juce::String (c.bits) == "32")
        {
            EXPECT_GE (notFinite, 3);
            EXPECT_TRUE (text.contains ("; the float output holds " + juce::String (notFinite) + " samples that are not finite: ")) << text;
        }
        else
            EXPECT_TRUE (text.contains ("; the " + juce::String (c.bits) + "-bit output holds NaN as 0 and infinities as full scale: ")) << text;
    }
}

TEST_F (Renderer, DitheredOutputIsTheSameAtEveryBlockSize)
{
    // Float output is the same at every block size; whole numbers must be too, dither and all,
    // in stereo, where the channels share one random sequence.
    ASSERT_TRUE (kronvald::demo::writeWav (dir.getChildFile ("loop.wav"), kronvald::demo::makeLoop (48000.0, 0.5), 48000.0).isEmpty());
    juce::StringArray outputs { "out.wav" };
    if (KRONVALD_SNDFILE)
        outputs.add ("out.flac");
    for (const auto& output : outputs)
        for (const auto* bits : { "16", "24" })
        {
            SCOPED_TRACE (output + ", " + bits + " bits");
            ASSERT_EQ (runRenderer ({ "loop.wav", "reference." + output.fromLastOccurrenceOf (".", false, false), "--mix", "50", "--bits", bits }, dir).exitCode, 0);
            const auto reference = load (("reference." + output.fromLastOccurrenceOf (".", false, false)).toRawUTF8());
            for (const auto* block : { "1", "7", "4096" })
            {
                SCOPED_TRACE (juce::String ("block ") + block);
                const auto r = runRenderer ({ "loop.wav", output, "--mix", "50", "--bits", bits, "--block", block }, dir);
                ASSERT_EQ (r.exitCode, 0) << r.output;
                EXPECT_EQ (load (output.toRawUTF8()), reference);
            }
        }
}

namespace
{
/** @p rate as an AIFF file's COMM chunk holds it: an 80-bit extended number, big-endian. */
std::array<unsigned char, 10> extended (double rate)
{
    std::array<unsigned char, 10> b {};
    int exponent = 0;
    juce::uint64 mantissa = 0;
    if (std::isnan (rate) || std::isinf (rate))
    {
        exponent = 0x7fff;
        mantissa = std::isnan (rate) ? 0xc000000000000000ULL : 0x8000000000000000ULL;
    }
    else if (! juce::exactlyEqual (rate, 0.0))
    {
        int e = 0;
        const double m = std::frexp (std::abs (rate), &e); // [0.5, 1)
        exponent = e - 1 + 16383;
        mantissa = static_cast<juce::uint64> (std::ldexp (m, 64));
    }
    if (rate < 0.0)
        exponent |= 0x8000;
    b[0] = static_cast<unsigned char> (exponent >> 8);
    b[1] = static_cast<unsigned char> (exponent);
    for (int i = 0; i < 8; ++i)
        b[static_cast<size_t> (2 + i)] = static_cast<unsigned char> (mantissa >> (56 - 8 * i));
    return b;
}
} // namespace

TEST_F (Renderer, TakesTheSameSampleRatesFromEveryFormat)
{
    // One rule for every reader: a whole number of Hz from 1 to 2147483647. A WAV and an AIFF or
    // AIFF-C file that give a rate outside it are refused alike, saying what the rate is; a rate
    // between whole numbers, as old AIFF files have, is taken as before.
    juce::StringArray wavRates { "0", "4000000000" };
    for (const auto& rate : wavRates)
    {
        const auto data = riffWave ({ { "fmt ", fmt16 (2, 0, static_cast<juce::uint32> (rate.getLargeIntValue())) }, { "data", pcm16 (100) } });
        ASSERT_TRUE (dir.getChildFile ("rate" + rate + ".wav").replaceWithData (data.getData(), data.getSize()));
    }
    struct Case
    {
        const char* input;
        const char* message;
    };
    std::vector<Case> cases {
        { "rate0.wav", "the file's sample rate of 0 Hz is not one the renderer takes (1 to 2147483647 Hz)" },
        { "rate4000000000.wav", "the file's sample rate of 4000000000 Hz is not one the renderer takes" },
    };
#if KRONVALD_SNDFILE
    const auto withRate = [this] (const char* from, const char* name, double rate) {
        auto data = load (from);
        auto* bytes = static_cast<unsigned char*> (data.getData());
        size_t comm = 12;
        while (comm + 26 < data.getSize() && std::memcmp (bytes + comm, "COMM", 4) != 0)
            ++comm;
        ASSERT_LT (comm + 26, data.getSize());
        const auto b = extended (rate);
        std::memcpy (bytes + comm + 16, b.data(), b.size());
        ASSERT_TRUE (dir.getChildFile (name).replaceWithData (data.getData(), data.getSize()));
    };
    auto loop = kronvald::demo::makeLoop (44100.0, 0.25);
    loop.applyGain (0.5f);
    ASSERT_TRUE (writeSound (dir.getChildFile ("good.aiff"), SF_FORMAT_AIFF | SF_FORMAT_PCM_16, loop, 44100.0));
    ASSERT_TRUE (writeSound (dir.getChildFile ("good.aifc"), SF_FORMAT_AIFF | SF_FORMAT_FLOAT, loop, 44100.0));
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    withRate ("good.aiff", "rate0.aiff", 0.0);
    withRate ("good.aiff", "rate4e9.aiff", 4e9);
    withRate ("good.aiff", "rate-nan.aiff", nan);
    withRate ("good.aiff", "rate-inf.aiff", inf);
    withRate ("good.aiff", "rate-half.aiff", 0.5);
    withRate ("good.aifc", "rate0.aifc", 0.0);
    withRate ("good.aifc", "rate-nan.aifc", nan);
    withRate ("good.aiff", "mac22k.aiff", 22254.545454);
    const std::vector<Case> aiff {
        { "rate0.aiff", "the file's sample rate of 0 Hz is not one the renderer takes (1 to 2147483647 Hz)" },
        { "rate4e9.aiff", "the file's sample rate of 4000000000 Hz is not one" },
        { "rate-nan.aiff", "the file's sample rate is not a number" },
        { "rate-inf.aiff", "the file's sample rate of inf Hz is not one" },
        { "rate-half.aiff", "the file's sample rate of 0.5 Hz is not one" },
        { "rate0.aifc", "the file's sample rate of 0 Hz is not one" },
        { "rate-nan.aifc", "the file's sample rate is not a number" },
    };
    cases.insert (cases.end(), aiff.begin(), aiff.end());
#endif
    const auto before = listing();
    for (const auto& c : cases)
        expectRefused ({ c.input, "existing.wav", "--mix", "50" }, 1, c.message, before);
#if KRONVALD_SNDFILE
    const auto r = runRenderer ({ "mac22k.aiff", "out.wav" }, dir);
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.output.contains (", 22254 Hz |")) << r.output;
#endif
}

#if KRONVALD_SNDFILE
TEST_F (Renderer, ReadsEveryFrameOfAStreamOrSaysWhyNot)
{
    // Two Ogg Vorbis streams one after another (legal; the library reads the first alone) are
    // refused, saying why; a FLAC stream whose header leaves its length unknown (0, as an encoder
    // writing into a pipe leaves it) renders to the end, as the same stream with its length does.
    auto loop = kronvald::demo::makeLoop (48000.0, 0.5);
    loop.applyGain (0.5f);
    ASSERT_TRUE (writeSound (dir.getChildFile ("a.ogg"), SF_FORMAT_OGG | SF_FORMAT_VORBIS, loop, 48000.0));
    ASSERT_TRUE (writeSound (dir.getChildFile ("b.ogg"), SF_FORMAT_OGG | SF_FORMAT_VORBIS, loop, 48000.0));
    auto chained = load ("a.ogg");
    chained.append (load ("b.ogg").getData(), load ("b.ogg").getSize());
    ASSERT_TRUE (dir.getChildFile ("chained.ogg").replaceWithData (chained.getData(), chained.getSize()));

    ASSERT_TRUE (writeSound (dir.getChildFile ("known.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, loop, 48000.0));
    auto unknown = load ("known.flac");
    auto* info = static_cast<unsigned char*> (unknown.getData()) + 8; // STREAMINFO, after "fLaC" and its block header
    ASSERT_EQ (juce::String::fromUTF8 (static_cast<const char*> (unknown.getData()), 4), "fLaC");
    info[13] &= 0xf0; // the length: the low 4 bits of byte 13 and bytes 14 to 17
    std::memset (info + 14, 0, 4);
    ASSERT_TRUE (dir.getChildFile ("unknown.flac").replaceWithData (unknown.getData(), unknown.getSize()));
    ASSERT_EQ (runRenderer ({ "known.flac", "known.wav", "--mix", "50" }, dir).exitCode, 0);
    const auto r = runRenderer ({ "unknown.flac", "unknown.wav", "--mix", "50" }, dir);
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (otherWarnings (r.output).isEmpty()) << r.output;
    EXPECT_EQ (load ("unknown.wav"), load ("known.wav"));

    // FLAC output at a rate its frames cannot carry: the rate named, and what FLAC takes.
    for (const auto rate : { 96001, 65537, 700000 })
        writeWav (dir.getChildFile ("rate" + juce::String (rate) + ".wav"), 1, 1000, rate);
    struct Case
    {
        juce::StringArray args;
        const char* message;
        int named;
    };
    const Case cases[] = {
        { { "chained.ogg", "existing.wav" }, "a chained Ogg file (2 streams one after another) is not supported: only the first stream would be read", 0 },
        { { "rate96001.wav", "existing.flac" }, "cannot write FLAC: FLAC cannot carry 96001 Hz: it takes any whole rate up to 65535 Hz, and above that multiples of 10 Hz up to 655350 Hz", 1 },
        { { "rate65537.wav", "existing.flac" }, "FLAC cannot carry 65537 Hz", 1 },
        { { "rate700000.wav", "existing.flac" }, "FLAC cannot carry 700000 Hz", 1 },
    };
    const auto before = listing();
    for (const auto& c : cases)
        expectRefused (c.args, 1, c.message, before, c.named);
    // The rates either side that FLAC does carry.
    for (const auto rate : { 65535, 96010 })
    {
        writeWav (dir.getChildFile ("ok.wav"), 1, 1000, rate);
        const auto ok = runRenderer ({ "ok.wav", "ok.flac" }, dir);
        EXPECT_EQ (ok.exitCode, 0) << ok.output;
        EXPECT_EQ (readSound (dir.getChildFile ("ok.flac")).info.samplerate, rate);
    }
}
#endif
