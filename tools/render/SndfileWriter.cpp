// SPDX-License-Identifier: AGPL-3.0-or-later
#include "SndfileWriter.h"

#include <sndfile.h>

#include <cmath>
#include <vector>

namespace kronvald::render
{
namespace
{
/** The stream and how far it reaches: the library asks for the length, which a stream that only
    writes does not know. */
struct Sink
{
    juce::OutputStream& out;
    juce::int64 end = 0;
};

Sink& sinkOf (void* user) { return *static_cast<Sink*> (user); }

sf_count_t ioLength (void* user) { return sinkOf (user).end; }

sf_count_t ioSeek (sf_count_t offset, int whence, void* user)
{
    auto& s = sinkOf (user);
    const auto base = whence == SEEK_CUR ? s.out.getPosition() : whence == SEEK_END ? s.end : 0;
    if (offset < 0 && base < -offset)
        return -1;
    return s.out.setPosition (base + offset) ? s.out.getPosition() : -1;
}

sf_count_t ioRefuseRead (void*, sf_count_t, void*) { return 0; }

sf_count_t ioWrite (const void* data, sf_count_t bytes, void* user)
{
    auto& s = sinkOf (user);
    if (bytes < 0 || ! s.out.write (data, static_cast<size_t> (bytes)))
        return 0;
    s.end = juce::jmax (s.end, s.out.getPosition());
    return bytes;
}

sf_count_t ioTell (void* user) { return sinkOf (user).out.getPosition(); }

/** Whether the encoder writes a stream at @p rate: it keeps to the subset every decoder plays,
    whose frame headers carry any whole rate up to 65,535 Hz and, above it, whole tens of Hz up to
    655,350 Hz. The library checks only the upper end when it opens, and the encoder refuses the
    rest at the first write. */
bool flacCarries (double rate)
{
    if (! (rate >= 1.0 && rate <= 655350.0) || ! juce::exactlyEqual (rate, std::floor (rate)))
        return false;
    const auto hz = static_cast<int> (rate);
    return hz <= 65535 || hz % 10 == 0;
}
} // namespace

struct SndfileWriter::Handle
{
    explicit Handle (juce::OutputStream& out) :
        sink { out }
    {
    }
    ~Handle()
    {
        if (file != nullptr)
            sf_close (file);
    }

    Sink sink;
    SF_VIRTUAL_IO io { ioLength, ioSeek, ioRefuseRead, ioWrite, ioTell };
    SF_INFO info {};
    SNDFILE* file = nullptr;
    std::vector<int> interleaved;
};

SndfileWriter::SndfileWriter (juce::OutputStream* out, double rate, int channels, int bits) :
    juce::AudioFormatWriter (out, "FLAC", rate, static_cast<unsigned int> (channels), static_cast<unsigned int> (bits)),
    handle (std::make_unique<Handle> (*out))
{
    auto& h = *handle;
    h.info.samplerate = static_cast<int> (rate);
    h.info.channels = channels;
    h.info.format = SF_FORMAT_FLAC | (bits == 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24);
    if (bits != 16 && bits != 24)
        why = "FLAC holds 16 or 24-bit samples, not " + juce::String (bits);
    else if (! flacCarries (rate))
        why = "FLAC cannot carry " + juce::String::formatted ("%.10g", rate) + " Hz: it takes any whole rate up to 65535 Hz, "
              "and above that multiples of 10 Hz up to 655350 Hz; write WAV instead";
    else if (! sf_format_check (&h.info))
        why = "FLAC cannot hold " + juce::String (channels) + " channels at " + juce::String (rate) + " Hz";
    else if ((h.file = sf_open_virtual (&h.io, SFM_WRITE, &h.info, &h.sink)) == nullptr)
        why = juce::String::fromUTF8 (sf_strerror (nullptr));
}

SndfileWriter::~SndfileWriter() { handle.reset(); } // closed before the base deletes the stream

bool SndfileWriter::write (const int** samples, int numSamples)
{
    auto& h = *handle;
    if (h.file == nullptr)
        return false;
    const int channels = h.info.channels;
    h.interleaved.resize (static_cast<size_t> (numSamples) * static_cast<size_t> (channels));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < numSamples; ++i)
            h.interleaved[static_cast<size_t> (i * channels + c)] = samples[c][i];
    return sf_writef_int (h.file, h.interleaved.data(), numSamples) == numSamples;
}

bool SndfileWriter::finish()
{
    auto& h = *handle;
    if (h.file == nullptr)
        return false;
    const bool ok = sf_error (h.file) == SF_ERR_NO_ERROR;
    const bool closed = sf_close (h.file) == 0;
    h.file = nullptr;
    return ok && closed;
}
} // namespace kronvald::render
