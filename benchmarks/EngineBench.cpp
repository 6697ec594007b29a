// SPDX-License-Identifier: AGPL-3.0-or-later
// The engine per stereo frame on a drum signal at mix 0, 50 and 100, at blocks of 512 and 64, on
// the instruction set it picks, on the baseline and on the scalar kernel; the envelope's serial chain alone over
// precomputed levels, the floor the engine cannot go below; and the maths it is built on, one
// log10 and one exp10 per sample, from the C library (the scalar kernel's) and from xsimd (the
// vector kernels').
#include "dsp/Dynamics.h"
#include "dsp/Engine.h"
#include "dsp/TestSignals.h"
#include "EngineBenchAvx2.h"

#include <benchmark/benchmark.h>
#include <xsimd/xsimd.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

const kronvald::testing::Channels& loop()
{
    static const auto signal = kronvald::testing::drums (2, static_cast<int> (rate * 10.0), rate).channels;
    return signal;
}

void perFrame (benchmark::State& state, std::size_t framesPerIteration)
{
    state.counters["frame"] = benchmark::Counter (static_cast<double> (framesPerIteration) * static_cast<double> (state.iterations()),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void run (benchmark::State& state, kronvald::Engine engine)
{
    const auto mix = static_cast<float> (state.range (0));
    const auto blockSize = static_cast<int> (state.range (1));
    engine.prepare (rate, mix);
    auto work = loop();
    const int length = static_cast<int> (work[0].size()) / blockSize * blockSize;
    for (auto _ : state)
    {
        state.PauseTiming();
        work = loop();
        state.ResumeTiming();
        for (int start = 0; start < length; start += blockSize)
        {
            float* block[] = { work[0].data() + start, work[1].data() + start };
            engine.process (block, 2, blockSize, mix);
        }
        benchmark::DoNotOptimize (work[0][(size_t) length - 1]);
    }
    perFrame (state, (std::size_t) length);
}

void engine (benchmark::State& state) { run (state, kronvald::Engine()); }

void engineBaseline (benchmark::State& state) { run (state, kronvald::Engine (kronvald::Engine::InstructionSet::baseline)); }

void engineScalar (benchmark::State& state) { run (state, kronvald::Engine (kronvald::Engine::InstructionSet::scalar)); }

// What the rows below read, worked out once from the loop: each frame's peak (the louder
// channel's), its level in dB and the detector's envelope.
struct Detected
{
    std::vector<float> peaks, levels, envelopes;
};

const Detected& detected()
{
    static const Detected d = [] {
        namespace dyn = kronvald::dynamics;
        const auto& signal = loop();
        const auto follower = dyn::EnvelopeFollower::at (rate);
        const auto frames = signal[0].size();
        Detected out { std::vector<float> (frames), std::vector<float> (frames), std::vector<float> (frames) };
        float e = dyn::floorDb;
        for (std::size_t i = 0; i < frames; ++i)
        {
            out.peaks[i] = std::max (std::abs (signal[0][i]), std::abs (signal[1][i]));
            out.levels[i] = dyn::levelDb (out.peaks[i]);
            e = follower.next (e, out.levels[i]);
            out.envelopes[i] = e;
        }
        return out;
    }();
    return d;
}

bool hasAvx2 (benchmark::State& state)
{
    if (kronvald::Engine::canRun (kronvald::Engine::InstructionSet::avx2))
        return true;
    state.SkipWithError ("no AVX2 kernel on this processor or in this build");
    return false;
}

// The detector's envelope over the loop's levels, computed beforehand: a compare, a multiply and
// an add per frame, each waiting on the one before. The plain step picks with a branch, which the
// processor predicts and so leaves off the chain; the engine's step picks with a blend, which is
// on the chain but never mispredicts (the engine's vector work runs beside the chain, and a
// misprediction would throw it away).
template <typename Chain>
void timeChain (benchmark::State& state, Chain chain)
{
    const auto& in = detected().levels;
    std::vector<float> envelopes (in.size());
    const auto follower = kronvald::dynamics::EnvelopeFollower::at (rate);
    for (auto _ : state)
    {
        chain (follower, in.data(), envelopes.data(), in.size());
        benchmark::DoNotOptimize (envelopes.data());
        benchmark::ClobberMemory();
    }
    perFrame (state, in.size());
}

void envelopeChain (benchmark::State& state)
{
    timeChain (state, [] (const kronvald::dynamics::EnvelopeFollower& follower, const float* in, float* out, std::size_t n) {
        float e = kronvald::dynamics::floorDb;
        for (std::size_t i = 0; i < n; ++i)
        {
            e = follower.next (e, in[i]);
            out[i] = e;
        }
    });
}

void envelopeChainBlendAvx2 (benchmark::State& state)
{
    if (hasAvx2 (state))
        timeChain (state, kronvald::bench::envelopeChainBlendAvx2);
}
BENCHMARK (envelopeChainBlendAvx2)->Unit (benchmark::kMillisecond);

// The engine's own vector maths over the loop, a level and a gain per frame, without the chain
// between them: what the chain's latency has to hide. The envelopes are the loop's own, so the
// gains take their shortcut below the knee where the engine would.
template <typename Maths>
void timeKernelMaths (benchmark::State& state, Maths kernelMaths)
{
    const auto& d = detected();
    std::vector<float> out (d.peaks.size());
    for (auto _ : state)
    {
        kernelMaths (d.peaks.data(), d.envelopes.data(), out.data(), out.size());
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }
    perFrame (state, out.size());
}

#if KRONVALD_ENGINE_VECTORS
void kernelMathsBaseline (benchmark::State& state)
{
    state.SetLabel (kronvald::engine::BaselineSet::name());
    timeKernelMaths (state, kronvald::bench::kernelMaths<kronvald::engine::BaselineSet>);
}
BENCHMARK (kernelMathsBaseline)->Unit (benchmark::kMillisecond);
#endif

void kernelMathsAvx2 (benchmark::State& state)
{
    if (hasAvx2 (state))
        timeKernelMaths (state, kronvald::bench::kernelMathsAvx2);
}
BENCHMARK (kernelMathsAvx2)->Unit (benchmark::kMillisecond);

// One level and one gain per sample over the left channel, every sample through both functions.
template <typename Kernel>
void maths (benchmark::State& state, Kernel kernel)
{
    const auto& in = loop()[0];
    std::vector<float> out (in.size());
    for (auto _ : state)
    {
        kernel (in.data(), out.data(), in.size());
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }
    perFrame (state, in.size());
}

void scalarLibrary (benchmark::State& state)
{
    maths (state, [] (const float* in, float* out, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            out[i] = std::pow (10.0f, std::log10 (std::abs (in[i]) + 1e-9f) * -0.05f);
    });
}

#if KRONVALD_ENGINE_VECTORS
void xsimdBaseline (benchmark::State& state)
{
    using Batch = xsimd::batch<float>;
    state.SetLabel (Batch::arch_type::name());
    maths (state, [] (const float* in, float* out, std::size_t n) {
        for (std::size_t i = 0; i + Batch::size <= n; i += Batch::size)
        {
            const auto x = xsimd::abs (Batch::load_unaligned (in + i)) + Batch (1e-9f);
            xsimd::exp10 (xsimd::log10 (x) * Batch (-0.05f)).store_unaligned (out + i);
        }
    });
}
BENCHMARK (xsimdBaseline)->Unit (benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK (engine)->ArgsProduct ({ { 0, 50, 100 }, { 512, 64 } })->Unit (benchmark::kMillisecond);
BENCHMARK (engineBaseline)->ArgsProduct ({ { 50 }, { 512, 64 } })->Unit (benchmark::kMillisecond);
BENCHMARK (engineScalar)->ArgsProduct ({ { 50 }, { 512 } })->Unit (benchmark::kMillisecond);
BENCHMARK (envelopeChain)->Unit (benchmark::kMillisecond);
BENCHMARK (scalarLibrary)->Unit (benchmark::kMillisecond);
BENCHMARK_MAIN();
