// SPDX-License-Identifier: AGPL-3.0-or-later
#include "SndfileReader.h"

#include <sndfile.h>

#include <climits>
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

/** The frames an AIFF file's COMM chunk claims, or -1 if there is none within the file. The
    library trusts the sound data chunk's end instead, so a file cut short would otherwise be
    rendered short without a word. */
juce::int64 claimedAiffFrames (juce::InputStream& in)
{
    const auto end = in.getTotalLength();
    for (juce::int64 at = 12; at + 8 <= end && in.setPosition (at);)
    {
        char id[4] = {};
        in.read (id, 4);
        const auto size = static_cast<juce::uint32> (in.readIntBigEndian());
        if (std::memcmp (id, "COMM", 4) == 0 && size >= 6)
        {
            in.readShortBigEndian(); // channels
            return static_cast<juce::uint32> (in.readIntBigEndian());
        }
        at += 8 + static_cast<juce::int64> (size) + (size & 1);
    }
    return -1;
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

    const auto claimed = name[0] == 'A' ? claimedAiffFrames (*in) : -1;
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
    if (h.info.channels < 1 || h.info.channels > 2)
        return "only mono and stereo files are supported; this one has " + juce::String (h.info.channels) + " channels";
    if (h.info.samplerate <= 0)
        return "the file has no valid sample rate";
    if (h.info.frames == SF_COUNT_MAX)
        return "the file does not say how long it is (is it cut short?)";
    if (h.info.frames <= 0)
        return "the file holds no audio: nothing to render";
    if (claimed > h.info.frames)
        r->warning = "the header claims " + juce::String (claimed) + " frames but the file holds " + juce::String (h.info.frames) + "; rendering those";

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
