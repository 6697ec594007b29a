// SPDX-License-Identifier: AGPL-3.0-or-later
#include "WavInput.h"
#include "SampleRate.h"

#include <cstring>

namespace kronvald::render
{
namespace
{
// Packs the four characters lowest byte first, so the value equals what the stream's little-endian
// readInt returns for those four bytes in a file.
constexpr int fourCC (const char (&name)[5])
{
    return static_cast<int> (static_cast<juce::uint32> (static_cast<unsigned char> (name[0]))
                             | static_cast<juce::uint32> (static_cast<unsigned char> (name[1])) << 8
                             | static_cast<juce::uint32> (static_cast<unsigned char> (name[2])) << 16
                             | static_cast<juce::uint32> (static_cast<unsigned char> (name[3])) << 24);
}

// Undoes fourCC for messages. A byte outside printable ASCII shows as '?', so a damaged chunk id
// still prints as four characters.
juce::String chunkName (int id)
{
    juce::String name;
    for (int shift = 0; shift < 32; shift += 8)
    {
        const auto c = static_cast<char> ((static_cast<juce::uint32> (id) >> shift) & 0xff);
        name += (c >= 0x20 && c < 0x7f) ? c : '?';
    }
    return "'" + name + "'";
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
    // These known tags get a name in the message. Any other tag is shown in hex, padded to four
    // digits: tag 5 prints as 0x0005.
    constexpr Named named[] = { { 2, "Microsoft ADPCM" }, { 6, "A-law" }, { 7, "mu-law" }, { 0x11, "IMA ADPCM" }, { 0x31, "GSM 6.10" }, { 0x50, "MPEG" }, { 0x55, "MPEG Layer 3" }, { 0xfffe, "an extensible sub-format other than PCM or float" } };
    for (const auto& n : named)
        if (n.tag == w.formatTag)
            return juce::String (n.name) + " is not supported (PCM or 32-bit float is)";
    return "WAV format tag 0x" + juce::String::toHexString (w.formatTag).paddedLeft ('0', 4)
        + " is not supported (PCM or 32-bit float is)";
}

/** Reads a format chunk of at least 16 bytes; the extensible header's sub-format, when it is the
    standard PCM or float one, stands in for the tag. */
void readFormat (juce::InputStream& in, juce::uint32 size, WavLayout& w)
{
    // The fields follow the format chunk's layout. The average byte rate comes between the sample
    // rate and the block align, and it is read and dropped at 752.
    w.formatTag = static_cast<juce::uint16> (in.readShort());
    w.channels = static_cast<juce::uint16> (in.readShort());
    // Unsigned, as the format means it: the framework's reader takes it signed, so a rate beyond
    // the shared rule's limit would reach it as a negative number.
    w.sampleRate = static_cast<juce::uint32> (in.readInt());
    in.readInt();
    w.blockAlign = static_cast<juce::uint16> (in.readShort());
    w.bitsPerSample = static_cast<juce::uint16> (in.readShort());
    // A shorter extensible chunk keeps tag 0xfffe, which unsupportedFormat then refuses by name.
    if (w.formatTag != 0xfffe || size < 40)
        return;
    in.skipNextBytes (8); // size of the extension, valid bits, channel mask
    const auto subFormat = in.readInt();
    unsigned char rest[12] = {};
    in.read (rest, sizeof (rest));
    constexpr unsigned char standardRest[12] = { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
    // The sub-format's first four bytes are taken as a tag. They are only accepted as PCM or float
    // when the remaining twelve match the fixed tail exactly.
    if ((subFormat == 1 || subFormat == 3) && std::memcmp (rest, standardRest, sizeof (rest)) == 0)
        w.formatTag = subFormat;
}

// The checks run in order: sample format, channels, rate, then block align. Because bits are at
// least 8 and channels at least 1, a passing block align is never 0, which frames at 851 divides
// by. Stereo 24-bit must give 6 bytes.
juce::String checkFormat (const WavLayout& w)
{
    if (const auto why = unsupportedFormat (w); why.isNotEmpty())
        return why;
    if (w.channels < 1 || w.channels > 2)
        return "only mono and stereo files are supported; this one has " + juce::String (w.channels) + " channels";
    if (const auto why = refusedRate (w.sampleRate); why.isNotEmpty())
        return why;
    if (w.blockAlign != w.channels * w.bitsPerSample / 8)
        return "the 'fmt ' chunk's block align of " + juce::String (w.blockAlign) + " bytes disagrees with "
            + juce::String (w.channels) + " channels of " + juce::String (w.bitsPerSample) + " bits";
    return {};
}
} // namespace

// Clears the layout, checks the RIFF or RF64 header, then walks the chunks from the first after
// WAVE. It fills the layout only from one format chunk and one data chunk that follows it.
juce::String readWavLayout (juce::InputStream& in, WavLayout& w)
{
    w = {};
    const auto fileSize = in.getTotalLength();
    const auto riff = in.readInt();
    const bool rf64 = riff == fourCC ("RF64");
    if (! rf64 && riff != fourCC ("RIFF"))
        return "not a WAV file";
    const auto riffSize = static_cast<juce::uint32> (in.readInt());
    if (in.readInt() != fourCC ("WAVE"))
        return "not a WAV file";

    // RF64 keeps the true sizes in a ds64 chunk that must come first.
    auto end = static_cast<juce::uint64> (riffSize) + 8;
    juce::int64 rf64DataSize = 0;
    if (rf64)
    {
        const auto id = in.readInt();
        const auto size = static_cast<juce::uint32> (in.readInt());
        if (id != fourCC ("ds64") || size < 28 || size > fileSize - in.getPosition())
            return "an RF64 file without a whole 'ds64' chunk";
        // The next chunk's position is computed before reading, so the ds64 fields not read here,
        // and any padding, are skipped.
        const auto next = in.getPosition() + size + (size & 1);
        // The 8 covers the RIFF id and size fields that the size does not count.
        end = static_cast<juce::uint64> (in.readInt64()) + 8;
        rf64DataSize = in.readInt64();
        if (rf64DataSize <= 0)
            return "the 'ds64' chunk gives no data size";
        in.setPosition (next);
    }

    // The walk follows the framework's reader chunk by chunk, so that both see the same file.
    bool haveFormat = false, haveData = false;
    // The walk ends at the end the RIFF header claims, or where the stream runs out, whichever
    // comes first.
    while (static_cast<juce::uint64> (in.getPosition()) < end && ! in.isExhausted())
    {
        const auto chunkStart = in.getPosition();
        const auto id = in.readInt();
        const auto size = static_cast<juce::uint32> (in.readInt());
        const auto bodyStart = in.getPosition();
        const bool isData = id == fourCC ("data");
        // In RF64, the data chunk's 32-bit size field is set aside for the ds64 value.
        const juce::int64 claimed = (isData && rf64) ? rf64DataSize : static_cast<juce::int64> (size);
        const auto held = fileSize - bodyStart;
        const auto where = " at byte " + juce::String (chunkStart);

        // The framework's reader takes the last format and data chunks it sees, even cut short.
        if (id == fourCC ("fmt ") && haveFormat)
            return "a second 'fmt ' chunk" + where;
        if (isData && haveData)
            return "a second data chunk" + where;
        // A chunk other than data that runs past the file's end is an error before the audio.
        // After the audio, it is only a warning, and the walk stops.
        if (claimed > held && ! isData)
        {
            if (! haveData)
                return "the " + chunkName (id) + " chunk" + where + " claims " + juce::String (claimed)
                    + " bytes but the file holds " + juce::String (held) + " after it";
            w.warning = "the file ends inside the " + chunkName (id) + " chunk after the audio";
            break;
        }
        if (id == fourCC ("fmt "))
        {
            if (size < 16)
                return "the 'fmt ' chunk is " + juce::String (size) + " bytes, too short";
            readFormat (in, size, w);
            haveFormat = true;
        }
        else if (isData)
        {
            if (! haveFormat)
                return "the data chunk comes before the 'fmt ' chunk";
            if (const auto why = checkFormat (w); why.isNotEmpty())
                return why;
            haveData = true;
            w.dataStart = bodyStart;
            // The frame count comes from the bytes actually present: a claimed 48000 bytes with
            // 30001 held and block align 4 gives 7500 frames. The trailing byte is dropped, and
            // the warning reports 12000 claimed frames.
            w.frames = juce::jmin (claimed, held) / w.blockAlign;
            if (claimed > held)
            {
                w.warning = "the data chunk claims " + juce::String (claimed / w.blockAlign) + " frames but the file holds "
                    + juce::String (w.frames) + "; rendering those";
                break;
            }
        }
        // Chunks are padded to even length: a 13-byte body is followed by one pad byte, so the
        // next chunk starts 14 bytes on.
        if (! in.setPosition (bodyStart + claimed + (claimed & 1)))
            break;
    }

    if (! haveFormat)
        return "no 'fmt ' chunk";
    if (! haveData)
        return "no data chunk: nothing to render";
    if (w.frames == 0)
        return "the data chunk holds no audio: nothing to render";
    return {};
}

// Rewinds the stream and opens it with the framework's reader, which takes ownership of the
// stream. The reader is returned only if its channels, rate, bits and float flag match the layout,
// and its length covers at least the frames the walk found. Otherwise the result is nullptr.
std::unique_ptr<juce::AudioFormatReader> createWavReader (std::unique_ptr<juce::InputStream> in, const WavLayout& w)
{
    if (! in->setPosition (0))
        return nullptr;
    std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (in.release(), true));
    if (reader == nullptr || static_cast<int> (reader->numChannels) != w.channels
        || ! juce::exactlyEqual (reader->sampleRate, w.sampleRate) || static_cast<int> (reader->bitsPerSample) != w.bitsPerSample
        || reader->usesFloatingPointData != (w.formatTag == 3) || reader->lengthInSamples < w.frames)
        return nullptr;
    return reader;
}
} // namespace kronvald::render
