// SPDX-License-Identifier: AGPL-3.0-or-later
#include "DemoLoop.h"
#include "OfflineRender.h"
#include "plugin/ProcessorHarness.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kronvald::testing;

namespace
{
struct RunResult
{
    int exitCode = -1;
    juce::String output;
};

juce::String shellQuote (const juce::String& s) { return "'" + s.replace ("'", "'\\''") + "'"; }

RunResult runRenderer (const juce::StringArray& args, const juce::File& cwd)
{
    juce::String command = "cd " + shellQuote (cwd.getFullPathName()) + " && " + shellQuote (KRONVALD_RENDER_EXE);
    for (const auto& a : args)
        command << " " << shellQuote (a);
    command << " 2>&1";

    RunResult r;
    FILE* pipe = ::popen (command.toRawUTF8(), "r");
    if (pipe == nullptr)
        return r;
    char chunk[512];
    size_t got = 0;
    while ((got = std::fread (chunk, 1, sizeof (chunk), pipe)) > 0)
        r.output += juce::String::fromUTF8 (chunk, static_cast<int> (got));
    const int status = ::pclose (pipe);
    r.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    return r;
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

juce::AudioBuffer<float> readWav (const juce::File& file, double& rate, unsigned int& bits)
{
    std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> buffer (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    rate = reader->sampleRate;
    bits = reader->bitsPerSample;
    return buffer;
}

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
        dir.getChildFile ("folder").createDirectory();
        writeWavHeaderAndData (dir.getChildFile ("pcm12.wav"), 1, 12, 100, 100 * 3);
        writeWavHeaderAndData (dir.getChildFile ("pcm20.wav"), 1, 20, 100, 100 * 5);
        writeWavHeaderAndData (dir.getChildFile ("pcm4.wav"), 1, 4, 100, 100);
        writeWavHeaderAndData (dir.getChildFile ("extensible12.wav"), 0xfffe, 12, 100, 100 * 3);
        writeWavHeaderAndData (dir.getChildFile ("float64.wav"), 3, 64, 100, 100 * 16);
        writeWavHeaderAndData (dir.getChildFile ("adpcm.wav"), 2, 4, 100, 100);
        writeWavHeaderAndData (dir.getChildFile ("tag1234.wav"), 0x1234, 16, 100, 100 * 4);
    }

    void TearDown() override { dir.deleteRecursively(); }

    juce::StringArray listing() const
    {
        juce::StringArray names;
        for (const auto& f : dir.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false))
            names.add (f.getFileName());
        for (const auto& f : dir.findChildFiles (juce::File::findFiles, false, ".*"))
            names.add (f.getFileName());
        names.sort (false);
        return names;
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
        { "input is a folder", { "folder", "existing.wav" }, "no such file" },
        { "not a WAV", { "text.wav", "existing.wav" }, "not a WAV" },
        { "three channels", { "three.wav", "existing.wav" }, "3 channels" },
        { "mix too high", { "in.wav", "existing.wav", "--mix", "100.5" }, "--mix" },
        { "mix negative", { "in.wav", "existing.wav", "--mix", "-1" }, "--mix" },
        { "mix not a number", { "in.wav", "existing.wav", "--mix", "half" }, "--mix" },
        { "mix trailing junk", { "in.wav", "existing.wav", "--mix", "50%" }, "--mix" },
        { "mix nan", { "in.wav", "existing.wav", "--mix", "nan" }, "--mix" },
        { "mix missing value", { "in.wav", "existing.wav", "--mix" }, "--mix" },
        { "block zero", { "in.wav", "existing.wav", "--block", "0" }, "--block" },
        { "block negative", { "in.wav", "existing.wav", "--block", "-8" }, "--block" },
        { "block fractional", { "in.wav", "existing.wav", "--block", "1.5" }, "--block" },
        { "same path", { "in.wav", "in.wav" }, "differ" },
        { "same file, other spelling", { "in.wav", "./folder/../in.wav" }, "differ" },
        { "output folder missing", { "in.wav", "no/such/out.wav" }, "no such folder" },
        { "unknown option", { "in.wav", "existing.wav", "--wet", "3" }, "unknown option" },
        { "one path only", { "in.wav" }, "expected an input and an output" },
        { "output is a folder", { "in.wav", "folder" }, "is a folder" },
        { "12-bit PCM", { "pcm12.wav", "existing.wav" }, "12-bit PCM is not supported" },
        { "20-bit PCM", { "pcm20.wav", "existing.wav" }, "20-bit PCM is not supported" },
        { "4-bit PCM", { "pcm4.wav", "existing.wav" }, "4-bit PCM is not supported" },
        { "12-bit PCM, extensible header", { "extensible12.wav", "existing.wav" }, "12-bit PCM is not supported" },
        { "64-bit float", { "float64.wav", "existing.wav" }, "64-bit float is not supported" },
        { "compressed", { "adpcm.wav", "existing.wav" }, "Microsoft ADPCM is not supported" },
        { "unknown format", { "tag1234.wav", "existing.wav" }, "format tag 0x1234 is not supported" },
    };

    juce::MemoryBlock inputBefore;
    ASSERT_TRUE (dir.getChildFile ("in.wav").loadFileAsData (inputBefore));
    const auto filesBefore = listing();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        const auto r = runRenderer (c.args, dir);
        EXPECT_NE (r.exitCode, 0);
        EXPECT_TRUE (r.output.startsWith ("kronvald-render: ")) << r.output;
        EXPECT_TRUE (r.output.contains (c.message)) << r.output;
        EXPECT_EQ (r.output.trimEnd().indexOfChar ('\n'), -1) << "one line: " << r.output;
        EXPECT_EQ (dir.getChildFile ("existing.wav").loadFileAsString(), "keep me");
        juce::MemoryBlock inputNow;
        dir.getChildFile ("in.wav").loadFileAsData (inputNow);
        EXPECT_EQ (inputNow, inputBefore);
        EXPECT_EQ (listing(), filesBefore);
        EXPECT_TRUE (dir.getChildFile ("folder").isDirectory());
    }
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
    EXPECT_FALSE (honest.output.contains ("warning")) << honest.output;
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

TEST_F (Renderer, AnInterruptedRenderLeavesNoTemporaryFile)
{
    // Long enough, in one-sample blocks, to be caught in the middle.
    const auto input = dir.getChildFile ("long.wav");
    {
        juce::AudioBuffer<float> buffer (1, 48000 * 30);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (0, i, 0.3f * std::sin (0.01f * static_cast<float> (i)));
        ASSERT_TRUE (kronvald::demo::writeWav (input, buffer, 48000.0).isEmpty());
    }
    const auto hiddenFiles = [this] { return dir.findChildFiles (juce::File::findFiles, false, ".*"); };

    for (const int signal : { SIGINT, SIGTERM })
    {
        SCOPED_TRACE (signal == SIGINT ? "SIGINT" : "SIGTERM");
        const auto output = dir.getChildFile ("existing.wav").getFullPathName().toStdString();
        const std::string exe = KRONVALD_RENDER_EXE, in = input.getFullPathName().toStdString();
        char* argv[] = { const_cast<char*> (exe.c_str()), const_cast<char*> (in.c_str()), const_cast<char*> (output.c_str()),
                         const_cast<char*> ("--block"), const_cast<char*> ("1"), nullptr };
        pid_t pid = 0;
        ASSERT_EQ (::posix_spawn (&pid, exe.c_str(), nullptr, nullptr, argv, environ), 0);

        bool started = false;
        for (int wait = 0; wait < 20000 && ! started; ++wait)
        {
            started = ! hiddenFiles().isEmpty();
            if (! started)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        ::kill (pid, signal);
        int status = 0;
        ::waitpid (pid, &status, 0);
        ASSERT_TRUE (started) << "no temporary file appeared";
        ASSERT_TRUE (WIFSIGNALED (status)) << "the render ended before the signal";
        EXPECT_EQ (WTERMSIG (status), signal);
        EXPECT_TRUE (hiddenFiles().isEmpty());
        EXPECT_EQ (dir.getChildFile ("existing.wav").loadFileAsString(), "keep me");
    }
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
