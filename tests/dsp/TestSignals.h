// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Test signals for the engine, made without any framework and the same on every platform: the
// generator is a fixed-formula PCG-style hash, not a library distribution.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace kronvald::testing
{
using Channels = std::vector<std::vector<float>>;

struct TestSignal
{
    std::string name;
    Channels channels;
};

/** Uniform in [-1, 1), reproducible from a seed. */
class Noise
{
public:
    explicit Noise (std::uint64_t seed) :
        state (seed * 6364136223846793005ull + 1442695040888963407ull)
    {
    }
    float next()
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<float> (static_cast<std::int32_t> (state >> 32)) * (1.0f / 2147483648.0f);
    }
    int nextInt (int below) { return static_cast<int> ((next() * 0.5f + 0.5f) * static_cast<float> (below)) % below; }

private:
    std::uint64_t state;
};

/** Loudness wandering over the whole curve (silence, below the knee, in it, far above), noise
    underneath, and the odd exact zero. */
inline TestSignal wanderingNoise (int channels, int length, std::uint64_t seed)
{
    Noise noise (seed);
    TestSignal s { "wandering noise", Channels ((size_t) channels, std::vector<float> ((size_t) length)) };
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
        {
            const float envelope = std::pow (10.0f, -5.0f + 5.5f * (0.5f + 0.5f * std::sin ((float) i * 0.0007f + (float) c)));
            s.channels[(size_t) c][(size_t) i] = i % 3001 == 17 ? 0.0f : envelope * noise.next();
        }
    return s;
}

/** A drum-and-bass figure: kick, snare noise, hats and a bass line at 120 bpm, peaking near full
    scale, with quiet tails between the hits. */
inline TestSignal drums (int channels, int length, double rate)
{
    Noise noise (11);
    TestSignal s { "drums", Channels ((size_t) channels, std::vector<float> ((size_t) length)) };
    const int beat = static_cast<int> (rate * 0.5);
    for (int i = 0; i < length; ++i)
    {
        const int inBeat = i % beat, bar = (i / beat) % 4;
        const float t = (float) inBeat / (float) rate;
        const float kick = (bar % 2 == 0) ? 0.9f * std::exp (-t * 18.0f) * std::sin (6.2831853f * (50.0f + 90.0f * std::exp (-t * 30.0f)) * t) : 0.0f;
        const float snare = (bar % 2 == 1) ? 0.5f * std::exp (-t * 25.0f) * noise.next() : 0.0f;
        const float hat = 0.08f * std::exp (-(float) (inBeat % (beat / 4)) / (float) rate * 80.0f) * noise.next();
        const float bass = 0.25f * std::sin (6.2831853f * 55.0f * (float) i / (float) rate) * (bar == 3 ? 0.3f : 1.0f);
        for (int c = 0; c < channels; ++c)
            s.channels[(size_t) c][(size_t) i] = kick + snare * (c == 0 ? 1.0f : 0.8f) + hat * (c == 0 ? 0.7f : 1.0f) + bass;
    }
    return s;
}

/** A sine sweeping 20 Hz to 20 kHz with its level sweeping -90 to +6 dBFS. */
inline TestSignal sweep (int channels, int length, double rate)
{
    TestSignal s { "sweep", Channels ((size_t) channels, std::vector<float> ((size_t) length)) };
    double phase = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double x = (double) i / (double) length;
        phase += 6.283185307179586 * 20.0 * std::pow (1000.0, x) / rate;
        const float level = std::pow (10.0f, (float) (-90.0 + 96.0 * x) / 20.0f);
        for (int c = 0; c < channels; ++c)
            s.channels[(size_t) c][(size_t) i] = level * (float) std::sin (phase + c);
    }
    return s;
}

/** Quiet noise with spikes from +0.1 to +24 dBFS, single samples and short bursts. */
inline TestSignal spikes (int channels, int length, std::uint64_t seed)
{
    Noise noise (seed);
    TestSignal s { "spikes above full scale", Channels ((size_t) channels, std::vector<float> ((size_t) length)) };
    for (auto& ch : s.channels)
        for (int i = 0; i < length; ++i)
        {
            ch[(size_t) i] = 0.01f * noise.next();
            if (noise.nextInt (400) == 0)
            {
                const float spike = std::pow (10.0f, (0.1f + 23.9f * (noise.next() * 0.5f + 0.5f)) / 20.0f);
                for (int k = 0, burst = 1 + noise.nextInt (40); k < burst && i + k < length; ++k)
                    ch[(size_t) (i + k)] = (k % 2 == 0 ? spike : -spike);
            }
        }
    return s;
}

/** Denormals only, down to the smallest, with zeros of both signs. */
inline TestSignal denormals (int channels, int length, std::uint64_t seed)
{
    Noise noise (seed);
    TestSignal s { "denormals", Channels ((size_t) channels, std::vector<float> ((size_t) length)) };
    for (auto& ch : s.channels)
        for (auto& x : ch)
        {
            const int kind = noise.nextInt (8);
            x = kind == 0 ? std::numeric_limits<float>::denorm_min() : kind == 1 ? -0.0f
                : kind == 2                                                      ? 0.0f
                                                                                 : FLT_MIN * 0.9f * noise.next();
        }
    return s;
}

/** Music-like noise broken by what a damaged host or file sends: infinities of both signs, NaN,
    the largest float and the smallest subnormal, single samples and short runs, now on one
    channel and now on all. */
inline TestSignal nonFinite (int channels, int length, std::uint64_t seed)
{
    Noise noise (seed);
    const float specials[] = { std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN(), FLT_MAX, -FLT_MAX, std::numeric_limits<float>::denorm_min(), -0.0f };
    TestSignal s { "non-finite", Channels ((size_t) channels, std::vector<float> ((size_t) length)) };
    for (int i = 0; i < length; ++i)
        for (int c = 0; c < channels; ++c)
            s.channels[(size_t) c][(size_t) i] = 0.3f * noise.next();
    for (int i = 0; i < length; i += 1 + noise.nextInt (2000))
    {
        const float special = specials[noise.nextInt ((int) std::size (specials))];
        const int run = 1 + noise.nextInt (3), channel = noise.nextInt (channels + 1); // channels: all of them
        for (int k = i; k < i + run && k < length; ++k)
            for (int c = 0; c < channels; ++c)
                if (channel == channels || channel == c)
                    s.channels[(size_t) c][(size_t) k] = special;
    }
    return s;
}

inline TestSignal silence (int channels, int length)
{
    return { "silence", Channels ((size_t) channels, std::vector<float> ((size_t) length, 0.0f)) };
}

/** Every kind of signal the engine is held to, at one rate and length. */
inline std::vector<TestSignal> allSignals (int channels, int length, double rate, std::uint64_t seed)
{
    return { wanderingNoise (channels, length, seed), drums (channels, length, rate), sweep (channels, length, rate),
             spikes (channels, length, seed + 1), denormals (channels, length, seed + 2), nonFinite (channels, length, seed + 3),
             silence (channels, length) };
}
} // namespace kronvald::testing
