// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Wav.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

namespace kronvald::wav
{
namespace
{
// Format codes from the fmt chunk.
constexpr std::uint16_t formatPcm = 1, formatFloat = 3, formatExtensible = 0xfffe;

// Byte by byte, so that the file's little-endian layout holds whatever the machine's order.
std::uint32_t le16 (const unsigned char* p) { return p[0] | (p[1] << 8u); }
// Reads four bytes; the top byte is widened before its shift, so a byte of 0x80 or more does not
// overflow a signed int.
std::uint32_t le32 (const unsigned char* p)
{
    return p[0] | (p[1] << 8u) | (p[2] << 16u) | (static_cast<std::uint32_t> (p[3]) << 24u);
}

// Converts one sample to float. Float samples keep their bits unchanged; PCM is scaled so that its
// most negative code gives -1.0.
float sampleAt (const unsigned char* p, std::uint16_t format, unsigned bytes)
{
    if (format == formatFloat)
    {
        const std::uint32_t bits = le32 (p);
        float f;
        std::memcpy (&f, &bits, sizeof f);
        return f;
    }
    switch (bytes)
    {
        case 1:
            // 8-bit PCM is unsigned with 128 as silence: 0 gives -1.0, 255 gives 0.9921875.
            return static_cast<float> (static_cast<int> (p[0]) - 128) / 128.0f;
        case 2:
            return static_cast<float> (static_cast<std::int16_t> (le16 (p))) / 32768.0f;
        case 3:
        {
            // Sign-extend from bit 23 by shifting the word up and back down.
            const auto v = static_cast<std::int32_t> (le32 (p) << 8u) >> 8;
            // Example: bytes 00 00 80 give 0x800000, shifted to 0x80000000 and back to -8388608,
            // so -1.0.
            return static_cast<float> (v) / 8388608.0f;
        }
        default:
            // Divided in double, since a float cannot hold every 32-bit value.
            return static_cast<float> (static_cast<double> (static_cast<std::int32_t> (le32 (p))) / 2147483648.0);
    }
}

// Appends the low two bytes of v, low byte first, as WAV stores them.
void put16 (std::string& out, std::uint32_t v)
{
    out += static_cast<char> (v & 0xffu);
    out += static_cast<char> ((v >> 8u) & 0xffu);
}

void put32 (std::string& out, std::uint32_t v)
{
    put16 (out, v & 0xffffu);
    put16 (out, v >> 16u);
}
} // namespace

// Reads the whole file, walks its chunks for the format and the data, checks that they agree, and
// converts every sample into per-channel float vectors. It returns an empty string on success; on
// failure it returns a message, and audio is not filled.
std::string read (const std::string& path, Audio& audio)
{
    std::ifstream in (path, std::ios::binary);
    if (! in)
        return "cannot open " + path;
    const std::vector<unsigned char> file ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    if (file.size() < 12 || std::memcmp (file.data(), "RIFF", 4) != 0 || std::memcmp (file.data() + 8, "WAVE", 4) != 0)
        return "not a WAV file: " + path;

    std::uint16_t format = 0;
    unsigned channels = 0, bits = 0, blockAlign = 0;
    double rate = 0.0;
    const unsigned char* data = nullptr;
    std::size_t dataBytes = 0;

    // Each chunk is an 8-byte header (four-byte ID, four-byte size) and its body; the loop ends
    // when no full header is left.
    for (std::size_t pos = 12; pos + 8 <= file.size();)
    {
        const unsigned char* chunk = file.data() + pos;
        const std::size_t size = le32 (chunk + 4);
        // A size that runs past the end of the file is cut down to the bytes actually there.
        const std::size_t available = std::min (size, file.size() - pos - 8);
        if (std::memcmp (chunk, "fmt ", 4) == 0 && available >= 16)
        {
            format = static_cast<std::uint16_t> (le16 (chunk + 8));
            channels = le16 (chunk + 10);
            rate = le32 (chunk + 12);
            blockAlign = le16 (chunk + 20);
            bits = le16 (chunk + 22);
            if (format == formatExtensible && available >= 40)
                format = static_cast<std::uint16_t> (le16 (chunk + 32)); // the sub-format GUID's first field
        }
        else if (std::memcmp (chunk, "data", 4) == 0)
        {
            data = chunk + 8;
            dataBytes = available; // a truncated file keeps what it has
        }
        // Chunk bodies of odd size are followed by a pad byte: a 17-byte chunk advances pos by 26.
        pos += 8 + size + (size & 1u);
    }

    if (channels == 0 || rate <= 0.0)
        return "no usable format chunk in " + path;
    // Bits are rounded down to whole bytes; the supported check below refuses PCM whose bit depth
    // is not a multiple of 8.
    const unsigned bytes = bits / 8;
    const bool supported = (format == formatPcm && bits % 8 == 0 && bytes >= 1 && bytes <= 4)
        || (format == formatFloat && bits == 32);
    if (! supported)
        return path + ": only 8/16/24/32-bit PCM and 32-bit float WAV are read, not format "
            + std::to_string (format) + " with " + std::to_string (bits) + " bits";
    if (blockAlign != channels * bytes)
        return path + ": the frame size disagrees with the channels and bits";
    if (data == nullptr)
        return "no data chunk in " + path;

    // A partial frame at the end of the data is dropped.
    const std::size_t frames = dataBytes / blockAlign;
    audio.sampleRate = rate;
    audio.channels.assign (channels, std::vector<float> (frames));
    for (std::size_t i = 0; i < frames; ++i)
        for (unsigned c = 0; c < channels; ++c)
            audio.channels[c][i] = sampleAt (data + i * blockAlign + c * bytes, format, bytes);
    return {};
}

// Writes 32-bit float WAV with a 44-byte header; the checks come first, so a refused write leaves
// no file behind.
std::string write (const std::string& path, const Audio& audio)
{
    const auto channels = audio.channels.size();
    const auto frames = audio.frames();
    for (const auto& ch : audio.channels)
        if (ch.size() != frames)
            return "the channels differ in length";
    if (channels == 0 || channels > 0xffff)
        return "cannot write " + std::to_string (channels) + " channels";
    // Computed in double so that the size check cannot overflow before comparing with the 32-bit
    // RIFF limit.
    const double dataBytes = static_cast<double> (frames) * static_cast<double> (channels) * 4.0;
    if (dataBytes + 36.0 > 4294967295.0)
        return "too long for a WAV file: " + path;
    if (! (audio.sampleRate >= 1.0 && audio.sampleRate <= 4294967295.0))
        return "no valid sample rate to write";

    const auto blockAlign = static_cast<std::uint32_t> (channels * 4);
    const auto rate = static_cast<std::uint32_t> (std::lround (audio.sampleRate));
    std::string out;
    out.reserve (44 + static_cast<std::size_t> (dataBytes));
    out += "RIFF";
    // The RIFF size counts everything after its own field: 36 header bytes plus the data.
    put32 (out, static_cast<std::uint32_t> (36 + dataBytes));
    out += "WAVEfmt ";
    put32 (out, 16);
    put16 (out, formatFloat);
    put16 (out, static_cast<std::uint32_t> (channels));
    put32 (out, rate);
    // Byte rate: 48000 Hz in stereo gives 48000 × 8 = 384000.
    put32 (out, rate * blockAlign);
    put16 (out, blockAlign);
    put16 (out, 32);
    out += "data";
    put32 (out, static_cast<std::uint32_t> (dataBytes));
    for (std::size_t i = 0; i < frames; ++i)
        for (const auto& ch : audio.channels)
        {
            std::uint32_t bits;
            // Copies the float's bits unchanged, so that put32 writes them little-endian whatever
            // the machine's order.
            std::memcpy (&bits, &ch[i], sizeof bits);
            put32 (out, bits);
        }

    std::ofstream file (path, std::ios::binary | std::ios::trunc);
    if (! file || ! file.write (out.data(), static_cast<std::streamsize> (out.size())) || ! file.flush())
        return "cannot write " + path;
    return {};
}
} // namespace kronvald::wav
