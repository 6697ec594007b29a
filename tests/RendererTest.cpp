/*
 * Runs the built command-line renderer as a separate process in a scratch folder and checks it
 * from outside. SetUp writes a stereo WAV, a three-channel WAV, a text file named like a WAV, a
 * file that must not be overwritten and a subfolder; TearDown removes the folder. Bad invocations
 * must fail with one prefixed line and leave every file as it was. Good ones must write a 32-bit
 * WAV whose samples equal, bit for bit, what KronvaldAudioProcessor gives when driven directly
 * with the same mix and block size.
 */
#include "DemoLoop.h"
#include "ProcessorHarness.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>

using namespace kronvald::testing;

namespace
{
struct RunResult
{
    // Stays -1 when the process could not be started or did not exit normally.
    int exitCode = -1;
    juce::String output;
};

// Wraps s in single quotes for a POSIX shell. Each embedded quote becomes '\'' (close the quotes,
// add an escaped quote, reopen), so paths with spaces or quotes reach the renderer as one
// argument.
juce::String shellQuote (const juce::String& s) { return "'" + s.replace ("'", "'\\''") + "'"; }

RunResult runRenderer (const juce::StringArray& args, const juce::File& cwd)
{
    // The cd makes the relative paths in args resolve inside cwd; KRONVALD_RENDER_EXE is quoted as
    // the command to run.
    juce::String command = "cd " + shellQuote (cwd.getFullPathName()) + " && " + shellQuote (KRONVALD_RENDER_EXE);
    for (const auto& a : args)
        command << " " << shellQuote (a);
    // Standard error is merged into the captured output, since the error messages checked below
    // are read from it.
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
    // WEXITSTATUS is only meaningful for a normal exit; a process ended by a signal reports -1.
    r.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    return r;
}

void writeWav (const juce::File& file, int channels, int length, double rate)
{
    juce::AudioBuffer<float> buffer (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample (c, i, 0.3f * std::sin (0.01f * static_cast<float> (i * (c + 1))));
    // demo::writeWav reports failure as a non-empty string; a failed ASSERT here returns from this
    // helper only, not from the calling test body.
    ASSERT_TRUE (kronvald::demo::writeWav (file, buffer, rate).isEmpty());
}

juce::AudioBuffer<float> readWav (const juce::File& file, double& rate, unsigned int& bits)
{
    // The true argument lets the format delete the released stream if opening fails; a missing or
    // unreadable file gives a null reader.
    std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (file.createInputStream().release(), true));
    // An empty buffer leaves rate and bits as the caller set them.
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
    // Used for its unique path; SetUp creates a folder there.
    juce::TemporaryFile dirHandle { "kronvald-render-test" };
    juce::File dir;

    void SetUp() override
    {
        dir = dirHandle.getFile();
        ASSERT_TRUE (dir.createDirectory());
        writeWav (dir.getChildFile ("in.wav"), 2, 4000, 44100.0);
        writeWav (dir.getChildFile ("three.wav"), 3, 100, 44100.0);
        // A WAV name over text content, for the not-a-WAV case.
        dir.getChildFile ("text.wav").replaceWithText ("this is not a sound file\n");
        // The output path of most cases; its text must survive every rejected run.
        dir.getChildFile ("existing.wav").replaceWithText ("keep me");
        dir.getChildFile ("folder").createDirectory();
    }

    void TearDown() override { dir.deleteRecursively(); }

    juce::StringArray listing() const
    {
        juce::StringArray names;
        // The first search skips hidden entries and the second adds hidden files matching ".*", so
        // any file a run leaves behind, hidden or not, changes the listing.
        for (const auto& f : dir.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false))
            names.add (f.getFileName());
        for (const auto& f : dir.findChildFiles (juce::File::findFiles, false, ".*"))
            names.add (f.getFileName());
        // Sorted case-sensitively so two listings compare in a fixed order.
        names.sort (false);
        return names;
    }
};
} // namespace

TEST_F (Renderer, RejectsBadInvocationsWithoutTouchingFiles)
{
    struct Case { const char* why; juce::StringArray args; const char* message; };
    // Two paths to the same file must be rejected even when spelled differently. --mix must be a
    // plain number from 0 to 100, so 100.5, -1, 50%, nan and a missing value all fail, as do block
    // sizes that are not positive whole numbers.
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
    };

    juce::MemoryBlock inputBefore;
    // The input bytes and the folder listing are captured once and compared after every case.
    ASSERT_TRUE (dir.getChildFile ("in.wav").loadFileAsData (inputBefore));
    const auto filesBefore = listing();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        const auto r = runRenderer (c.args, dir);
        EXPECT_NE (r.exitCode, 0);
        EXPECT_TRUE (r.output.startsWith ("kronvald-render: ")) << r.output;
        EXPECT_TRUE (r.output.contains (c.message)) << r.output;
        // After the trailing newline is trimmed, the message may contain no other newline.
        EXPECT_EQ (r.output.trimEnd().indexOfChar ('\n'), -1) << "one line: " << r.output;
        EXPECT_EQ (dir.getChildFile ("existing.wav").loadFileAsString(), "keep me");
        juce::MemoryBlock inputNow;
        dir.getChildFile ("in.wav").loadFileAsData (inputNow);
        EXPECT_EQ (inputNow, inputBefore);
        EXPECT_EQ (listing(), filesBefore);
    }
}

TEST_F (Renderer, OutputMatchesTheProcessorDrivenDirectly)
{
    struct Case { int channels; double rate; float mix; int block; };
    for (const auto c : { Case { 2, 48000.0, 50.0f, 300 }, Case { 1, 44100.0, 100.0f, 512 }, Case { 2, 96000.0, 0.0f, 1 } })
    {
        SCOPED_TRACE (juce::String (c.channels) + " ch, mix " + juce::String (c.mix) + ", block " + juce::String (c.block));
        const auto input = dir.getChildFile ("loop.wav");
        // A fresh loop is made per case at that case's rate. For mono only its first channel is
        // kept, since setSize with keepExistingContent true retains channel 0.
        auto loop = kronvald::demo::makeLoop (c.rate, 0.25);
        if (c.channels == 1)
            loop.setSize (1, loop.getNumSamples(), true);
        ASSERT_TRUE (kronvald::demo::writeWav (input, loop, c.rate).isEmpty());

        // existing.wav is the output here too: a successful run may replace it.
        const auto r = runRenderer ({ "loop.wav", "existing.wav", "--mix", juce::String (c.mix), "--block", juce::String (c.block) }, dir);
        ASSERT_EQ (r.exitCode, 0) << r.output;
        EXPECT_TRUE (r.output.contains ("out peak")) << r.output;

        double rate = 0.0;
        unsigned int bits = 0;
        const auto rendered = readWav (dir.getChildFile ("existing.wav"), rate, bits);
        EXPECT_EQ (rate, c.rate);
        // The renderer must write 32 bits per sample, keep the rate, and match the input's channel
        // and sample counts.
        EXPECT_EQ (bits, 32u);
        ASSERT_EQ (rendered.getNumChannels(), c.channels);
        ASSERT_EQ (rendered.getNumSamples(), loop.getNumSamples());

        // The expected result comes from a processor with the same mix, prepared with the same
        // channels, rate and block size, and fed the same loop in the same blocks.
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
