// SPDX-License-Identifier: AGPL-3.0-or-later
// Loads the built KRONVALD bundles through JUCE's VST3 and LV2 hosting, the way a DAW does, and
// checks what the DAW sees and hears against the processor run directly by kronvald-render.
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "X11Support.h"
#include "ui/Layout.h"
#include "support/JuceWav.h"
#include "support/Process.h"
#include "support/SampleCompare.h"

#if defined(KRONVALD_CLAP_FILE)
 #include "ClapHost.h"
#endif

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
// The panel's size in pixels at a whole scale, as Layout.h gives it in points.
constexpr std::pair<int, int> panelAt (int scale)
{
    return { kronvald::layout::window::width * scale, kronvald::layout::window::height * scale };
}

constexpr double sampleRate = 48000.0; // the demo loop's
constexpr int blockSize = 512;
constexpr float tolerance = 1.0e-6f;

// The wrappers hand a parameter to the plug-in with a block, after prepareToPlay, so a value a host
// sets before playback reaches the engine through its 30 ms mix ramp, while the processor run
// directly starts at the value. Playing silence first lets the ramp finish without moving the
// detector, which rests exactly at its floor in silence: from the first sample of music on, both
// runs must then agree.
constexpr int prerollSamples = 4800;

struct Format
{
    const char* name;
    const char* bundle;
    bool acceptsMono; // an LV2 bundle has a fixed set of ports: JUCE's wrapper writes stereo ones only
    // The text a host shows for the mix at 0, 0.5, 0.334 and 1. VST3 hosts ask the plug-in; LV2 has
    // no such call for a patch property, so JUCE's LV2 host prints the number itself.
    std::array<const char*, 4> texts;
    // The unit a host shows beside the value: VST3 carries it as the parameter's units; JUCE's LV2
    // host reads none (the bundle's data is checked by lv2.validate).
    const char* unit;
};

std::unique_ptr<juce::AudioPluginFormat> makeFormat (const juce::String& name)
{
    if (name == "VST3")
        return std::make_unique<juce::VST3PluginFormat>();
    return std::make_unique<juce::LV2PluginFormat>();
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** Runs a program to completion; returns its output, with the exit code in @p exitCode. */
juce::String run (const juce::StringArray& args, int& exitCode)
{
    kronvald::testing::Launch launch;
    for (const auto& a : args)
        launch.args.push_back (a.toStdString());
    const auto exit = kronvald::testing::run (launch, std::chrono::minutes (1));
    exitCode = exit.code;
    return juce::String::fromUTF8 (exit.output.data(), static_cast<int> (exit.output.size())) + exit.errors;
}

/** Largest sample difference; +inf when the shapes differ, so a short or missing output fails. */
float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples() || a.getNumChannels() == 0)
        return std::numeric_limits<float>::infinity();
    const auto channels = [] (const juce::AudioBuffer<float>& buffer) {
        return std::vector<const float*> (buffer.getArrayOfReadPointers(), buffer.getArrayOfReadPointers() + buffer.getNumChannels());
    };
    const auto difference = kronvald::testing::compareSamples (channels (a), channels (b), static_cast<std::size_t> (a.getNumSamples()), 0.0);
    return static_cast<float> (difference.largest);
}

/** The demo loop in stereo and mono, and kronvald-render's output for them, made once. */
class Material
{
public:
    static Material& get()
    {
        static Material material;
        return material;
    }

    juce::String error;

    const juce::AudioBuffer<float>& input (int channels) const { return channels == 1 ? mono : stereo; }

    /** The processor run directly over the same input at the given mix. */
    const juce::AudioBuffer<float>& reference (int channels, float mix)
    {
        const auto key = std::make_pair (channels, mix);
        if (const auto it = references.find (key); it != references.end())
            return it->second;

        const auto out = dir.getChildFile ("ref-" + juce::String (channels) + "-" + juce::String (mix) + ".wav");
        int exitCode = -1;
        const auto log = run ({ KRONVALD_RENDER_EXE, file (channels).getFullPathName(), out.getFullPathName(),
                                "--mix", juce::String (mix), "--block", juce::String (blockSize) },
                              exitCode);
        if (exitCode != 0)
            ADD_FAILURE() << "kronvald-render failed: " << log;
        return references[key] = kronvald::testing::readWav (out).audio;
    }

private:
    Material()
    {
        dir = temp.getFile();
        dir.createDirectory();
        int exitCode = -1;
        const auto log = run ({ KRONVALD_DEMO_LOOP_EXE, file (2).getFullPathName() }, exitCode);
        stereo = kronvald::testing::readWav (file (2)).audio;
        if (exitCode != 0 || stereo.getNumChannels() != 2 || stereo.getNumSamples() < sampleRate)
        {
            error = "no demo loop: " + log;
            return;
        }
        mono = juce::AudioBuffer<float> (1, stereo.getNumSamples());
        mono.copyFrom (0, 0, stereo, 0, 0, stereo.getNumSamples());
        if (! kronvald::testing::writeWav (file (1), mono, sampleRate))
            error = "cannot write " + file (1).getFullPathName();
    }

    ~Material() { dir.deleteRecursively(); }

    juce::File file (int channels) const { return dir.getChildFile (channels == 1 ? "mono.wav" : "stereo.wav"); }

    juce::TemporaryFile temp { "kronvald-host-test" };
    juce::File dir;
    juce::AudioBuffer<float> stereo, mono;
    std::map<std::pair<int, float>, juce::AudioBuffer<float>> references;
};

juce::AudioProcessor::BusesLayout layoutOf (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.outputBuses.add (out);
    return layout;
}

/** The parameters a host lists for the plug-in, less the bypass switch that the formats add. */
std::vector<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& plugin)
{
    std::vector<juce::AudioProcessorParameter*> result;
    for (auto* p : plugin.getParameters())
        if (p != plugin.getBypassParameter())
            result.push_back (p);
    return result;
}

juce::String describeParameters (juce::AudioPluginInstance& plugin)
{
    juce::StringArray names;
    for (auto* p : plugin.getParameters())
        names.add ("'" + p->getName (100) + "'" + (p == plugin.getBypassParameter() ? " (bypass)" : ""));
    return names.joinIntoString (", ");
}

/** Plays @p input through the plug-in in host-sized blocks, in place, as a DAW's track would.
    A host that breaks the rules passes blocks of @p hostBlock samples after announcing
    @p announcedBlock, fewer. */
juce::AudioBuffer<float> play (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input, bool preroll,
                               int hostBlock = blockSize, int announcedBlock = blockSize)
{
    const int channels = input.getNumChannels();
    const int length = input.getNumSamples();
    plugin.prepareToPlay (sampleRate, announcedBlock);

    juce::AudioBuffer<float> block (channels, hostBlock);
    juce::MidiBuffer midi;
    for (int done = 0; preroll && done < prerollSamples; done += hostBlock)
    {
        block.clear();
        plugin.processBlock (block, midi);
    }

    juce::AudioBuffer<float> output (channels, length);
    for (int pos = 0; pos < length; pos += hostBlock)
    {
        const int n = juce::jmin (hostBlock, length - pos);
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), channels, n);
        for (int c = 0; c < channels; ++c)
            view.copyFrom (c, 0, input, c, pos, n);
        plugin.processBlock (view, midi);
        for (int c = 0; c < channels; ++c)
            output.copyFrom (c, pos, view, c, 0, n);
    }
    plugin.releaseResources();
    return output;
}

/** A saved state with a damaged size, and the normalised mix a fresh instance holds after
    restoring it. */
struct DamagedState
{
    juce::String name;
    juce::MemoryBlock state;
    float restored;
};

/** JUCE's LV2 host keeps the plug-in's state as the wrapper's text, whose size prefix is damaged
    here; the state is refused, and the mix stays at its default. */
std::vector<DamagedState> lv2DamagedStates (const juce::MemoryBlock& state)
{
    const auto saved = state.toString();
    const auto sizeStart = saved.indexOf (saved.indexOf ("StateString"), "\"") + 1;
    const auto sizeEnd = saved.indexOf (sizeStart, ".");
    const auto size = saved.substring (sizeStart, sizeEnd);
    if (sizeStart <= 0 || sizeEnd <= sizeStart || ! size.containsOnly ("0123456789"))
    {
        ADD_FAILURE() << "no size prefix in " << saved;
        return {};
    }

    std::vector<DamagedState> cases;
    for (const auto& damaged : { juce::String ("-1"), juce::String ("4294967295"), juce::String ("18446744073709551617"),
                                 juce::String ("2000000000"), juce::String (size.getIntValue() + 1) })
    {
        const auto text = saved.replaceSection (sizeStart, sizeEnd - sizeStart, damaged);
        cases.push_back ({ "size " + damaged, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()), 0.0f });
    }
    return cases;
}

// Private data nested far deeper than any tree a program builds, which the framework's reader
// followed one call deeper per level until the stack ran out. Trees: a one-letter type, no
// properties and one child, five bytes a level.
juce::MemoryBlock nestedTrees (int depth)
{
    juce::MemoryOutputStream out;
    for (int level = 0; level <= depth; ++level)
    {
        out.writeString ("a");
        out.writeCompressedInt (0);
        out.writeCompressedInt (level < depth ? 1 : 0);
    }
    return out.getMemoryBlock();
}

// One tree whose property is an array in an array ... An array is its size in bytes (after the
// size), a marker, a count and the elements; built from the innermost out, then written from the
// outermost in.
juce::MemoryBlock nestedArrays (int depth)
{
    constexpr char arrayMarker = 7;
    std::vector<juce::MemoryBlock> heads;
    int inner = 0; // bytes of the array nested in the current one, size included
    for (int level = 0; level <= depth; ++level)
    {
        juce::MemoryOutputStream content;
        content.writeByte (arrayMarker);
        content.writeCompressedInt (level == 0 ? 0 : 1);
        juce::MemoryOutputStream head;
        head.writeCompressedInt (static_cast<int> (content.getDataSize()) + inner);
        head << content.getMemoryBlock();
        inner += static_cast<int> (head.getDataSize());
        heads.push_back (head.getMemoryBlock());
    }
    juce::MemoryOutputStream out;
    out.writeString ("a");
    out.writeCompressedInt (1);
    out.writeString ("Bypass");
    for (auto head = heads.rbegin(); head != heads.rend(); ++head)
        out << *head;
    out.writeCompressedInt (0);
    return out.getMemoryBlock();
}

/** JUCE's VST3 host keeps the chunk the plug-in's wrapper wrote, base64-encoded, in an XML
    element; the size before the chunk's closing marker, or the private data it measures, is
    damaged here. The plug-in's own block in front of it is intact, so the mix is restored. */
std::vector<DamagedState> vst3DamagedStates (const juce::MemoryBlock& state)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));
    auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;
    juce::MemoryBlock chunk;
    const std::string marker ("JUCEPrivateData");
    if (component == nullptr || ! chunk.fromBase64Encoding (component->getAllSubText()) || chunk.getSize() < 64
        || std::memcmp (static_cast<const char*> (chunk.getData()) + chunk.getSize() - marker.size(), marker.data(), marker.size()) != 0)
    {
        ADD_FAILURE() << "no private data at the end of the chunk in " << state.toString();
        return {};
    }
    const auto sizeAt = chunk.getSize() - marker.size() - sizeof (juce::uint64);

    // The host's state with @p changed in place of the chunk.
    const auto stateWithChunk = [&] (const juce::MemoryBlock& changed) {
        component->deleteAllTextElements();
        component->addTextElement (changed.toBase64Encoding());
        juce::MemoryBlock result;
        juce::AudioProcessor::copyXmlToBinary (*xml, result);
        return result;
    };
    const auto withSize = [&] (juce::uint64 size) {
        auto damaged = chunk;
        const auto le = juce::ByteOrder::swapIfBigEndian (size);
        std::memcpy (static_cast<char*> (damaged.getData()) + sizeAt, &le, sizeof (le));
        return stateWithChunk (damaged);
    };
    juce::uint64 size = 0;
    std::memcpy (&size, static_cast<const char*> (chunk.getData()) + sizeAt, sizeof (size));
    size = juce::ByteOrder::swapIfBigEndian (size);
    // What fits: the chunk less the marker, the size itself and the zero before the private data.
    const auto largest = chunk.getSize() - marker.size() - 2 * sizeof (juce::uint64);

    const auto withPrivateData = [&] (const juce::MemoryBlock& nested) {
        juce::MemoryOutputStream rebuilt;
        rebuilt.write (chunk.getData(), sizeAt - static_cast<size_t> (size)); // the block and the zero before the private data
        rebuilt << nested;
        rebuilt.writeInt64 (static_cast<juce::int64> (nested.getSize()));
        rebuilt.write (marker.data(), marker.size());
        return stateWithChunk (rebuilt.getMemoryBlock());
    };

    return {
        { "top byte changed", withSize (size | (juce::uint64 { 0x40 } << 56)), 0.334f },
        { "one more than fits", withSize (largest + 1), 0.334f },
        { "a little more than the chunk", withSize (chunk.getSize() + 24), 0.334f },
        { "private data: trees nested 200,000 deep", withPrivateData (nestedTrees (200000)), 0.334f },
        { "private data: arrays nested 200,000 deep", withPrivateData (nestedArrays (200000)), 0.334f },
    };
}

class Host : public ::testing::TestWithParam<Format>
{
protected:
    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::OwnedArray<juce::PluginDescription> types;

    void SetUp() override
    {
        ASSERT_TRUE (Material::get().error.isEmpty()) << Material::get().error;
        format = makeFormat (GetParam().name);
        format->findAllTypesForFile (types, GetParam().bundle);
        ASSERT_EQ (types.size(), 1) << "plug-ins found in " << GetParam().bundle;
    }

    std::unique_ptr<juce::AudioPluginInstance> create()
    {
        juce::String error;
        auto plugin = format->createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
        EXPECT_NE (plugin, nullptr) << error;
        return plugin;
    }

    const Format& fmt() const { return GetParam(); }

    /** What an instance set to 33.4 saves. */
    juce::MemoryBlock stateSavedAt334()
    {
        juce::MemoryBlock state;
        const auto first = create();
        if (first == nullptr)
            return state;
        ownParameters (*first)[0]->setValueNotifyingHost (0.334f);
        // JUCE's LV2 host hands the value over with the next block and saves what the plug-in
        // holds, so the first instance plays a block, as it would in a DAW whose transport ran.
        juce::AudioBuffer<float> block (2, blockSize);
        block.clear();
        play (*first, block, false);
        first->getStateInformation (state);
        return state;
    }
};

TEST_P (Host, ShowsItsNameAndOneParameter)
{
    EXPECT_EQ (types[0]->name, "KRONVALD");
    EXPECT_FALSE (types[0]->isInstrument);

    const auto plugin = create();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "KRONVALD");
    // An effect with a window and no MIDI and no tail: hosts route and schedule it by these.
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_TRUE (plugin->hasEditor());
    EXPECT_EQ (plugin->getTailLengthSeconds(), 0.0);

    const auto params = ownParameters (*plugin);
    ASSERT_EQ (params.size(), 1u) << describeParameters (*plugin);
    auto& mix = *params[0];
    EXPECT_EQ (mix.getName (100), "Dry/Wet");
    EXPECT_EQ (mix.getLabel(), fmt().unit);
    EXPECT_TRUE (mix.isAutomatable());
    EXPECT_EQ (mix.getDefaultValue(), 0.0f);
    EXPECT_EQ (mix.getValue(), 0.0f) << "a new instance starts fully dry";

    // Normalised values as the host stores them, and the text it shows for each: the ends give
    // the range, the middle the 0..100 scale and one decimal place.
    const float normalised[] = { 0.0f, 0.5f, 0.334f, 1.0f };
    for (size_t i = 0; i < fmt().texts.size(); ++i)
    {
        const auto text = fmt().texts[i];
        SCOPED_TRACE (text);
        EXPECT_EQ (mix.getText (normalised[i], 100), text);
        EXPECT_NEAR (mix.getValueForText (text), normalised[i], 1.0e-6f);
    }
}

TEST_P (Host, AcceptsMonoAndStereoLayoutsOnly)
{
    const auto plugin = create();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getBusesLayout(), layoutOf (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo()))
        << "the layout in force when the host creates it";

    using Set = juce::AudioChannelSet;
    struct Case
    {
        const char* why;
        Set in, out;
        bool accepted;
    };
    const Case cases[] = {
        { "mono", Set::mono(), Set::mono(), fmt().acceptsMono },
        { "stereo", Set::stereo(), Set::stereo(), true },
        { "mono in, stereo out", Set::mono(), Set::stereo(), false },
        { "stereo in, mono out", Set::stereo(), Set::mono(), false },
        { "5.1", Set::create5point1(), Set::create5point1(), false },
        { "quadraphonic", Set::quadraphonic(), Set::quadraphonic(), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        const auto before = plugin->getBusesLayout();
        const auto wanted = layoutOf (c.in, c.out);
        EXPECT_EQ (plugin->setBusesLayout (wanted), c.accepted);
        EXPECT_EQ (plugin->getBusesLayout(), c.accepted ? wanted : before);
    }
}

TEST_P (Host, SoundsLikeTheProcessorRunDirectly)
{
    // mix < 0: the host never touches the parameter.
    struct Case
    {
        int channels;
        float mix;
    };
    for (const auto c : { Case { 2, -1.0f }, Case { 2, 50.0f }, Case { 2, 100.0f }, Case { 1, -1.0f }, Case { 1, 100.0f } })
    {
        if (c.channels == 1 && ! fmt().acceptsMono)
            continue;
        SCOPED_TRACE (juce::String (c.channels) + " channel(s), mix " + juce::String (c.mix));
        const auto plugin = create();
        ASSERT_NE (plugin, nullptr);
        const auto set = c.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        ASSERT_TRUE (plugin->setBusesLayout (layoutOf (set, set)));

        const auto untouched = c.mix < 0.0f;
        if (! untouched)
            ownParameters (*plugin)[0]->setValueNotifyingHost (c.mix / 100.0f);

        const auto& input = Material::get().input (c.channels);
        const auto output = play (*plugin, input, ! untouched);
        const auto& reference = Material::get().reference (c.channels, untouched ? 0.0f : c.mix);
        EXPECT_LE (maxDifference (output, reference), tolerance);

        if (untouched)
            EXPECT_EQ (maxDifference (output, input), 0.0f) << "fully dry is the input, sample for sample";
        else
            EXPECT_GT (maxDifference (output, input), 0.1f) << "the host's value must reach the sound";
    }
}

TEST_P (Host, SavedStateRestoresTheValueInAFreshInstance)
{
    const auto state = stateSavedAt334();
    ASSERT_GT (state.getSize(), 0u);

    const auto second = create();
    ASSERT_NE (second, nullptr);
    auto& mix = *ownParameters (*second)[0];
    ASSERT_EQ (mix.getValue(), 0.0f);
    second->setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    // The restored value must reach the sound, and the host must show it.
    const auto output = play (*second, Material::get().input (2), true);
    EXPECT_LE (maxDifference (output, Material::get().reference (2, 33.4f)), tolerance);
    EXPECT_NEAR (mix.getValue(), 0.334f, 1.0e-6f);
    EXPECT_EQ (mix.getText (mix.getValue(), 100), fmt().texts[2]);
}

TEST_P (Host, ProcessesBlocksLongerThanItWasPreparedFor)
{
    // The host prepares for fewer samples than it then passes, down to none at all: the sound must
    // be what it is in blocks of the announced size, and nothing may be written beyond the
    // prepared buffers.
    struct Case
    {
        int announced, hostBlock;
    };
    for (const auto c : { Case { blockSize, blockSize + 1 }, Case { blockSize, 2 * blockSize }, Case { blockSize, 8 * blockSize + 3 },
                          Case { 0, blockSize } })
    {
        SCOPED_TRACE ("blocks of " + juce::String (c.hostBlock) + " after announcing " + juce::String (c.announced));
        const auto plugin = create();
        ASSERT_NE (plugin, nullptr);
        ownParameters (*plugin)[0]->setValueNotifyingHost (0.5f);
        const auto output = play (*plugin, Material::get().input (2), true, c.hostBlock, c.announced);
        EXPECT_LE (maxDifference (output, Material::get().reference (2, 50.0f)), tolerance);
    }
}

#if defined(KRONVALD_CLAP_FILE)
/** The plug-in's own block inside what this format's host saves: JUCE's VST3 wrapper puts it at
    the front of the chunk (its private data follows), JUCE's LV2 wrapper writes it as the text of
    its StateString property. @p replace puts another block in its place. */
juce::MemoryBlock innerBlock (const juce::String& format, juce::MemoryBlock& state, const juce::MemoryBlock* replace = nullptr)
{
    juce::MemoryBlock inner;
    if (format == "VST3")
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));
        auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;
        if (component == nullptr || ! inner.fromBase64Encoding (component->getAllSubText()))
            return {};
        if (replace != nullptr)
        {
            component->deleteAllTextElements();
            component->addTextElement (replace->toBase64Encoding());
            state.reset();
            juce::AudioProcessor::copyXmlToBinary (*xml, state);
        }
        return inner;
    }
    auto saved = state.toString();
    const auto start = saved.indexOf (saved.indexOf ("StateString"), "\"") + 1;
    const auto end = saved.indexOf (start, "\"");
    if (start <= 0 || end <= start || ! inner.fromBase64Encoding (saved.substring (start, end)))
        return {};
    if (replace != nullptr)
    {
        saved = saved.replaceSection (start, end - start, replace->toBase64Encoding());
        state = juce::MemoryBlock (saved.toRawUTF8(), saved.getNumBytesAsUTF8());
    }
    return inner;
}

TEST_P (Host, SharesItsSavedBlockWithTheClap)
{
    // The CLAP saves the plug-in's block alone, the block the framework's wrappers carry inside
    // their own layers: it restores in this format, and this format's restores in the CLAP.
    std::string error;
    const auto library = kronvald::claphost::Library::open (KRONVALD_CLAP_FILE, error);
    ASSERT_NE (library, nullptr) << error;
    auto clap = kronvald::claphost::Plugin::create (library, error);
    ASSERT_NE (clap, nullptr) << error;
    ASSERT_TRUE (clap->queue ({ 0, 33.4 }));
    clap->flush();
    std::vector<std::uint8_t> saved;
    ASSERT_TRUE (clap->save (saved));
    const juce::MemoryBlock clapBlock (saved.data(), saved.size());

    auto state = stateSavedAt334();
    const auto inner = innerBlock (fmt().name, state);
    ASSERT_GE (inner.getSize(), clapBlock.getSize());
    EXPECT_EQ (std::memcmp (inner.getData(), clapBlock.getData(), clapBlock.getSize()), 0) << "not the same block";

    // This format's block, its wrapper's private data and all, restores in a fresh CLAP.
    auto fresh = kronvald::claphost::Plugin::create (library, error);
    ASSERT_NE (fresh, nullptr) << error;
    const auto* bytes = static_cast<const std::uint8_t*> (inner.getData());
    EXPECT_TRUE (fresh->load (std::vector<std::uint8_t> (bytes, bytes + inner.getSize())));
    EXPECT_NEAR (fresh->parameter (0), 33.4, 1.0e-4);

    // The CLAP's block, put where this format keeps its own, restores here.
    innerBlock (fmt().name, state, &clapBlock);
    const auto plugin = create();
    ASSERT_NE (plugin, nullptr);
    plugin->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    juce::AudioBuffer<float> silence (2, blockSize);
    silence.clear();
    play (*plugin, silence, false); // a restored value arrives with a block
    EXPECT_NEAR (ownParameters (*plugin)[0]->getValue(), 0.334f, 1.0e-6f);
}
#endif

TEST_P (Host, RefusesADamagedSavedState)
{
    // Each wrapper keeps the plug-in's block inside a layer of its own that carries a size, and a
    // damaged size once crashed or aborted the host. JUCE's LV2 wrapper keeps the block as text:
    // its size, a dot, then the bytes six bits to a character. A size of -1 or one that does not
    // fit an int aborted the host, 2000000000 was allocated; any size beyond what the characters
    // hold is damage, and the state is refused as a whole. JUCE's VST3 wrapper appends private
    // data, its 64-bit size and a marker to the block; it read at whatever offset the size gave, so
    // one changed byte crashed the host and a size a little too large read before the chunk. The
    // private data is then ignored, and the plug-in's block, intact, still loads. Private data
    // nested deeper than any real tree is read only to a bounded depth.
    const auto state = stateSavedAt334();
    ASSERT_GT (state.getSize(), 0u);
    const auto cases = juce::String (fmt().name) == "LV2" ? lv2DamagedStates (state) : vst3DamagedStates (state);
    ASSERT_FALSE (cases.empty());

    juce::AudioBuffer<float> silence (2, blockSize);
    silence.clear();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto plugin = create();
        ASSERT_NE (plugin, nullptr);
        plugin->setStateInformation (c.state.getData(), static_cast<int> (c.state.getSize()));
        play (*plugin, silence, false); // a restored value arrives with a block
        auto& mix = *ownParameters (*plugin)[0];
        EXPECT_NEAR (mix.getValue(), c.restored, 1.0e-6f);

        // The instance goes on working, and the undamaged state restores it.
        plugin->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        const auto output = play (*plugin, Material::get().input (2), true);
        EXPECT_NEAR (mix.getValue(), 0.334f, 1.0e-6f);
        EXPECT_LE (maxDifference (output, Material::get().reference (2, 33.4f)), tolerance);
    }
}

/** Waits, running the host's messages, for the plug-in's view (a window of another client inside
    @p window) to show at @p size; answers nothing once it has, or the sizes of the views there are. */
juce::String waitForView (juce::Component& window, std::pair<int, int> size)
{
    const auto views = waitForForeignWindowSize (reinterpret_cast<unsigned long> (window.getWindowHandle()), size,
                                                 [] { pumpMessages (50); });
    if (std::find (views.begin(), views.end(), size) != views.end())
        return {};
    juce::StringArray found;
    for (const auto& [w, h] : views)
        found.add (juce::String (w) + "x" + juce::String (h));
    return found.isEmpty() ? juce::String ("none") : found.joinIntoString (", ");
}

TEST_P (Host, OpensAndClosesItsEditor)
{
    const auto plugin = create();
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->hasEditor());

    // Twice: a second opening must not trip over anything the first one left behind.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE ("opening " + juce::String (round + 1));
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (plugin->getActiveEditor(), editor.get());
        {
            juce::DocumentWindow window ("KRONVALD", juce::Colours::black, 0);
            window.setContentNonOwned (editor.get(), true);
            window.setVisible (true);
            ASSERT_TRUE (window.isOnDesktop());
            EXPECT_GT (editor->getWidth(), 0);

            // The plug-in's view is a window of its own, opened through its own copy of JUCE and
            // embedded in the host's: it must appear, shown, at the size the host made room for.
            // It is attached and mapped asynchronously, so the host's messages run meanwhile.
            const auto size = std::pair { editor->getWidth(), editor->getHeight() };
            const auto found = waitForView (window, size);
            EXPECT_TRUE (found.isEmpty())
                << "no window of the plug-in's own at " << size.first << "x" << size.second << "; other clients' windows: " << found;
            pumpMessages (200); // let the open editor paint and run its timers for a moment
            window.clearContentComponent();
        }
        editor.reset();
        pumpMessages (100);
        EXPECT_EQ (plugin->getActiveEditor(), nullptr);
    }

    // The plug-in goes on working after its editor has gone.
    const auto& input = Material::get().input (2);
    EXPECT_EQ (maxDifference (play (*plugin, input, false), input), 0.0f);
}

/** The plug-in's editor shown in a host's window, closed at the end the way a host closes it. */
struct ShownEditor
{
    explicit ShownEditor (juce::AudioProcessor& plugin) :
        editor (plugin.createEditorIfNeeded())
    {
        if (editor == nullptr)
            return;
        window.setContentNonOwned (editor.get(), true);
        window.setVisible (true);
    }
    ~ShownEditor()
    {
        // The host's embedding (JUCE's XEmbedComponent) answers each resize of the view with a
        // message that holds a plain pointer to itself: those must all have run before it goes.
        pumpMessages (300);
        window.clearContentComponent();
        editor.reset();
        pumpMessages (100);
    }
    ShownEditor (const ShownEditor&) = delete;
    ShownEditor& operator= (const ShownEditor&) = delete;

    std::pair<int, int> size() const { return { editor->getWidth(), editor->getHeight() }; }
    unsigned long handle() { return reinterpret_cast<unsigned long> (window.getWindowHandle()); }

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::DocumentWindow window { "KRONVALD", juce::Colours::black, 0 };
};

/** The plug-in's view shows inside the host's window at @p size, and the host's editor has that
    size too (the host sizes it as the plug-in asks). */
void expectShownAt (ShownEditor& shown, std::pair<int, int> size)
{
    const auto found = waitForView (shown.window, size);
    EXPECT_TRUE (found.isEmpty()) << "no view of the plug-in's at " << size.first << "x" << size.second
                                  << "; other clients' windows: " << found;
    EXPECT_EQ (shown.size(), size);
}

/** Minor page faults of the child processes this one has waited for: any program started and
    reaped in between adds hundreds (its loader's alone). */
long childrensPageFaults()
{
    rusage usage {};
    getrusage (RUSAGE_CHILDREN, &usage);
    return usage.ru_minflt;
}

// Run alone in a fresh process (ctest's host.firstwindow.*): the Desktops it watches being made, the
// host's and the plug-in's own framework's, are made by a process's first window.
TEST_P (Host, OpensItsFirstEditorStartingNoProgram)
{
    // A window's first opening waited for gsettings, started by the framework's Desktop to learn
    // the desktop's theme and scale, neither of which the plug-in's window uses; on a desktop
    // without an XSETTINGS manager (this X server has none) every cold open paid for it.
    const auto before = childrensPageFaults();
    {
        const auto plugin = create();
        ASSERT_NE (plugin, nullptr);
        ShownEditor shown (*plugin);
        ASSERT_NE (shown.editor, nullptr);
        EXPECT_TRUE (waitForView (shown.window, shown.size()).isEmpty());
    }
    EXPECT_EQ (childrensPageFaults() - before, 0) << "a program was started and waited for";
}

TEST_P (Host, ItsEditorFollowsTheHostsScale)
{
    // A host on a 2x display tells the plug-in (VST3's content scale factor, LV2's ui:scaleFactor
    // option): its view must then be twice the size, 810 x 980 pixels.
    const auto plugin = create();
    ASSERT_NE (plugin, nullptr);
    ShownEditor shown (*plugin);
    ASSERT_NE (shown.editor, nullptr);
    pumpMessages (200);
    shown.editor->setScaleFactor (2.0f);
    expectShownAt (shown, panelAt (2));

    // A host's scale of 100 asked for a view of 40,500 x 49,000 pixels, and the host died painting
    // it: the plug-in draws at four times at most. Later, as here (LV2's options interface), and
    // when the plug-in's view is made: JUCE's LV2 host makes a new one with the new instance that
    // another sample rate needs, handing it the scale it holds.
    shown.editor->setScaleFactor (100.0f);
    expectShownAt (shown, { 1620, 1960 });
    plugin->prepareToPlay (44100.0, blockSize);
    expectShownAt (shown, { 1620, 1960 });
    shown.editor->setScaleFactor (1.0f);
    expectShownAt (shown, panelAt (1));
}

TEST_P (Host, ThePanelsZoomMenuResizesTheHostsWindow)
{
    // The user right-clicks the leather, or the knob, and picks 200 % from the plug-in's own menu,
    // with the real pointer: the menu opens at the pointer, the wrapper must ask the host for a
    // view twice the size (VST3 resizeView, LV2 ui:resize), and the host's editor must follow. The
    // instance's next window opens at that zoom, times the host's scale.
    struct Place
    {
        const char* what;
        int x, y; // in the view at 100 %
    };
    for (const auto& place : { Place { "the leather's corner, away from the knob", 20, 20 }, Place { "the knob's centre", 202, 269 } })
    {
        SCOPED_TRACE (place.what);
        const auto plugin = create();
        ASSERT_NE (plugin, nullptr);
        {
            ShownEditor shown (*plugin);
            ASSERT_NE (shown.editor, nullptr);
            const auto host = shown.handle();
            ASSERT_TRUE (waitForView (shown.window, panelAt (1)).isEmpty());
            const auto view = foreignWindowOfSize (host, panelAt (1));
            ASSERT_NE (view, 0UL);

            const auto before = topLevelWindows();
            ASSERT_TRUE (movePointer (view, place.x, place.y));
            pumpMessages (100);
            ASSERT_TRUE (clickButton (3));
            unsigned long menu = 0;
            for (int wait = 0; wait < 40 && menu == 0; ++wait)
            {
                pumpMessages (50);
                for (const auto w : topLevelWindows())
                    if (std::find (before.begin(), before.end(), w) == before.end() && w != host)
                        menu = w;
            }
            ASSERT_NE (menu, 0UL) << "no menu appeared";

            const auto bounds = screenBounds (menu);
            const auto viewBounds = screenBounds (view);
            const juce::Point<int> pointer (viewBounds[0] + place.x, viewBounds[1] + place.y);
            EXPECT_TRUE (juce::Rectangle<int> (bounds[0], bounds[1], bounds[2], bounds[3]).expanded (8).contains (pointer))
                << "the menu opened at " << bounds[0] << ", " << bounds[1] << " (" << bounds[2] << "x" << bounds[3]
                << "), the pointer is at " << pointer.x << ", " << pointer.y;

            // "200 %" is the menu's last item: a few pixels above its bottom edge lie inside it.
            pumpMessages (300);
            ASSERT_TRUE (movePointer (menu, bounds[2] / 2, bounds[3] - 8));
            pumpMessages (300);
            ASSERT_TRUE (clickButton (1));
            expectShownAt (shown, panelAt (2));
        }

        ShownEditor again (*plugin);
        ASSERT_NE (again.editor, nullptr);
        pumpMessages (200);
        again.editor->setScaleFactor (1.5f);
        expectShownAt (again, { 1215, 1470 });
    }
}

INSTANTIATE_TEST_SUITE_P (Formats,
                          Host,
                          ::testing::Values (Format { "VST3", KRONVALD_VST3_BUNDLE, true, { "0.0 %", "50.0 %", "33.4 %", "100.0 %" }, "%" },
                                             Format { "LV2", KRONVALD_LV2_BUNDLE, false, { "0", "50", "33.4", "100" }, "" }),
                          [] (const auto& test) { return std::string (test.param.name); });
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    installXlibHandlers();
    // Every plug-in instance and editor lives inside a test, so all are gone before JUCE shuts down.
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
