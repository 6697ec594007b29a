// SPDX-License-Identifier: AGPL-3.0-or-later
#include "SndfileReader.h"
#include "SampleRate.h"

#include <sndfile.h>

#include <climits>
#include <cmath>
#include <limits>
#include <cstring>
#include <vector>

namespace kronvald::render
{
namespace
{
juce::InputStream& streamOf (void* user) { return *static_cast<juce::InputStream*> (user); }

sf_count_t ioLength (void* user) { return streamOf (user).getTotalLength(); }

sf_count_t ioSeek (sf_count_t offset, int whence, void* user)
{
    auto& in = streamOf (user);
    const auto base = whence == SEEK_CUR ? in.getPosition() : whence == SEEK_END ? in.getTotalLength() : 0;
    if (offset < 0 && base < -offset)
        return -1;
    return in.setPosition (base + offset) ? in.getPosition() : -1;
}

sf_count_t ioRead (void* destination, sf_count_t bytes, void* user)
{
    return streamOf (user).read (destination, static_cast<int> (juce::jlimit<sf_count_t> (0, INT_MAX, bytes)));
}

sf_count_t ioRefuseWrite (const void*, sf_count_t, void*) { return 0; }

sf_count_t ioTell (void* user) { return streamOf (user).getPosition(); }

juce::String libraryError (SNDFILE* file) { return juce::String::fromUTF8 (sf_strerror (file)); }

/** An IEEE 754 80-bit extended number, big-endian, as an AIFF file gives its sample rate. */
double extendedToDouble (const unsigned char* b)
{
    const int exponent = ((b[0] & 0x7f) << 8) | b[1];
    juce::uint64 mantissa = 0;
    for (int i = 2; i < 10; ++i)
        mantissa = (mantissa << 8) | b[i];
    if (exponent == 0x7fff)
        return (mantissa << 1) == 0 ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
    const double magnitude = std::ldexp (static_cast<double> (mantissa), exponent - 16383 - 63);
    return (b[0] & 0x80) != 0 ? -magnitude : magnitude;
}

/** What an AIFF file's COMM chunk says, read here because the library reports neither truly: it
    trusts the sound data chunk's end over the frames claimed, so a file cut short would be
    rendered short without a word, and it turns the 80-bit rate into an int, so that 0, NaN or
    4e9 Hz come out as a rate that looks valid. */
struct AiffCommon
{
    juce::int64 frames = -1; // -1 if there is no COMM chunk within the file
    double sampleRate = 0.0;
};

AiffCommon readAiffCommon (juce::InputStream& in)
{
    const auto end = in.getTotalLength();
    for (juce::int64 at = 12; at + 8 <= end && in.setPosition (at);)
    {
        char id[4] = {};
        in.read (id, 4);
        const auto size = static_cast<juce::uint32> (in.readIntBigEndian());
        if (std::memcmp (id, "COMM", 4) == 0 && size >= 18)
        {
            AiffCommon common;
            in.readShortBigEndian(); // channels
            common.frames = static_cast<juce::uint32> (in.readIntBigEndian());
            in.readShortBigEndian(); // bits
            unsigned char rate[10] = {};
            if (in.read (rate, sizeof (rate)) != sizeof (rate))
                return {};
            common.sampleRate = extendedToDouble (rate);
            return common;
        }
        at += 8 + static_cast<juce::int64> (size) + (size & 1);
    }
    return {};
}

/** How many streams an Ogg file holds one after another (a chained file, as `cat a.ogg b.ogg`
    makes): each starts with its beginning-of-stream pages. The library reads the first alone and
    ends there, so such a file would be rendered short without a word. The walk stops where the
    pages stop making sense, leaving the damage to the library. */
int oggStreamsInChain (juce::InputStream& in)
{
    const auto end = in.getTotalLength();
    int streams = 0;
    bool previousBegan = false;
    for (juce::int64 at = 0; at + 27 <= end && in.setPosition (at);)
    {
        unsigned char header[27] = {};
        if (in.read (header, sizeof (header)) != sizeof (header) || std::memcmp (header, "OggS", 4) != 0)
            break;
        const bool begins = (header[5] & 0x02) != 0;
        if (begins && ! previousBegan)
            ++streams; // streams grouped at one start (several beginning pages in a row) are one link
        previousBegan = begins;
        unsigned char lacing[255] = {};
        const int segments = header[26];
        if (in.read (lacing, segments) != segments)
            break;
        juce::int64 body = 0;
        for (int i = 0; i < segments; ++i)
            body += lacing[i];
        at += static_cast<juce::int64> (sizeof (header)) + segments + body;
    }
    return streams;
}

/** Decodes the whole stream to learn how many frames it holds; -1 if the library fails on it. */
juce::int64 countFrames (SNDFILE* file, int channels)
{
    std::vector<float> scratch (static_cast<size_t> (4096 * channels));
    juce::int64 frames = 0;
    for (sf_count_t got; (got = sf_readf_float (file, scratch.data(), 4096)) > 0;)
        frames += got;
    return sf_error (file) == SF_ERR_NO_ERROR ? frames : -1;
}
} // namespace

struct SndfileReader::Handle
{
    SF_VIRTUAL_IO io { ioLength, ioSeek, ioRead, ioRefuseWrite, ioTell };
    SF_INFO info {};
    SNDFILE* file = nullptr;
    std::vector<float> interleaved;

    ~Handle()
    {
        if (file != nullptr)
            sf_close (file);
    }
};

SndfileReader::SndfileReader (juce::InputStream* in) :
    juce::AudioFormatReader (in, "libsndfile"),
    handle (std::make_unique<Handle>())
{
}

SndfileReader::~SndfileReader() { handle.reset(); } // closed before the base deletes the stream

juce::String SndfileReader::open (std::unique_ptr<juce::InputStream> in, std::unique_ptr<SndfileReader>& reader)
{
    char head[12] = {};
    const auto got = in->read (head, sizeof (head));
    const char* name = formatOf (head, static_cast<size_t> (juce::jmax<juce::int64> (0, got)));
    if (name == nullptr || ! in->setPosition (0))
        return "not a FLAC, AIFF or Ogg Vorbis file";

    const auto common = name[0] == 'A' ? readAiffCommon (*in) : AiffCommon {};
    const int streams = name[0] == 'O' ? oggStreamsInChain (*in) : 1;
    if (! in->setPosition (0))
        return "cannot read the file";
    std::unique_ptr<SndfileReader> r (new SndfileReader (in.release()));
    auto& h = *r->handle;
    h.file = sf_open_virtual (&h.io, SFM_READ, &h.info, r->input);
    if (h.file == nullptr)
        return "not a readable " + juce::String (name) + " file (" + libraryError (nullptr) + ")";

    const int major = h.info.format & SF_FORMAT_TYPEMASK;
    const int expected = name[0] == 'F' ? SF_FORMAT_FLAC : name[0] == 'O' ? SF_FORMAT_OGG : SF_FORMAT_AIFF;
    if (major != expected)
        return "not a readable " + juce::String (name) + " file";
    if (major == SF_FORMAT_OGG && (h.info.format & SF_FORMAT_SUBMASK) != SF_FORMAT_VORBIS)
        return "an Ogg stream other than Vorbis is not supported";
    if (streams > 1)
        return "a chained Ogg file (" + juce::String (streams) + " streams one after another) is not supported: only the first "
               "stream would be read; decode the file whole first (oggdec does) and render that";
    if (h.info.channels < 1 || h.info.channels > 2)
        return "only mono and stereo files are supported; this one has " + juce::String (h.info.channels) + " channels";
    if (const auto why = refusedRate (major == SF_FORMAT_AIFF ? common.sampleRate : h.info.samplerate); why.isNotEmpty())
        return why;
    if (h.info.samplerate <= 0)
        return "the file has no valid sample rate";
    if (major == SF_FORMAT_FLAC && h.info.frames == SF_COUNT_MAX)
    {
        // A FLAC stream written where the encoder could not go back to its header (into a pipe)
        // leaves its length there as 0, unknown: it is decoded to its end to learn it, then opened
        // again to be rendered.
        const auto frames = countFrames (h.file, h.info.channels);
        if (frames < 0)
            return "the audio is damaged (" + libraryError (h.file) + ")";
        sf_close (h.file);
        h.file = nullptr;
        if (! r->input->setPosition (0) || (h.file = sf_open_virtual (&h.io, SFM_READ, &h.info, r->input)) == nullptr)
            return "cannot read the file again (" + libraryError (nullptr) + ")";
        h.info.frames = frames;
    }
    if (h.info.frames == SF_COUNT_MAX)
        return "the file does not say how long it is (is it cut short?)";
    if (h.info.frames <= 0)
        return "the file holds no audio: nothing to render";
    if (common.frames > h.info.frames)
        r->warning = "the header claims " + juce::String (common.frames) + " frames but the file holds " + juce::String (h.info.frames) + "; rendering those";

    r->sampleRate = h.info.samplerate;
    r->numChannels = static_cast<unsigned int> (h.info.channels);
    r->lengthInSamples = h.info.frames;
    r->bitsPerSample = 32;
    r->usesFloatingPointData = true;
    reader = std::move (r);
    return {};
}

bool SndfileReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                 juce::int64 startSampleInFile, int numSamples)
{
    auto& h = *handle;
    if (startSampleInFile != position)
    {
        if (sf_seek (h.file, startSampleInFile, SEEK_SET) != startSampleInFile)
        {
            failure = "cannot seek to frame " + juce::String (startSampleInFile) + " (" + libraryError (h.file) + ")";
            return false;
        }
        position = startSampleInFile;
    }
    const int channels = static_cast<int> (numChannels);
    h.interleaved.resize (static_cast<size_t> (numSamples) * static_cast<size_t> (channels));
    const auto got = sf_readf_float (h.file, h.interleaved.data(), numSamples);
    // The library reports damage it decoded around as an error state, not as a short count.
    if (got != numSamples || sf_error (h.file) != SF_ERR_NO_ERROR)
    {
        failure = got != numSamples ? "the audio stops at frame " + juce::String (position + juce::jmax<juce::int64> (0, static_cast<juce::int64> (got)))
                                          + " of the " + juce::String (lengthInSamples) + " its header claims (cut short or damaged)"
                                    : "the audio is damaged (" + libraryError (h.file) + ")";
        position = -1;
        return false;
    }
    position += got;
    for (int c = 0; c < numDestChannels; ++c)
    {
        if (destChannels[c] == nullptr)
            continue;
        auto* out = reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer;
        if (c >= channels)
            std::fill (out, out + numSamples, 0.0f);
        else
            for (int i = 0; i < numSamples; ++i)
                out[i] = h.interleaved[static_cast<size_t> (i * channels + c)];
    }
    return true;
}
} // namespace kronvald::render
