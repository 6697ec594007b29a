// processBlock cost per stereo frame on the demo loop, against the floor the engine cannot beat:
// one log10f and one exp10f per frame.
#include "DemoLoop.h"
#include "Dynamics.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

const juce::AudioBuffer<float>& loop()
{
    static const auto buffer = kronvald::demo::makeLoop (rate, 10.0);
    return buffer;
}

void processLoop (benchmark::State& state)
{
    const auto mix = static_cast<float> (state.range (0));
    KronvaldAudioProcessor processor;
    auto* param = processor.apvts.getParameter ("drywet");
    param->setValueNotifyingHost (param->convertTo0to1 (mix));
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    const auto& source = loop();
    juce::AudioBuffer<float> work (source);
    juce::MidiBuffer midi;
    const int length = source.getNumSamples() - source.getNumSamples() % blockSize;
    int frames = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        work.makeCopyOf (source, true);
        state.ResumeTiming();
        for (int start = 0; start < length; start += blockSize)
        {
            juce::AudioBuffer<float> block (work.getArrayOfWritePointers(), 2, start, blockSize);
            processor.processBlock (block, midi);
        }
        frames += length;
        benchmark::DoNotOptimize (work.getReadPointer (0)[length - 1]);
    }
    state.counters["frame"] = benchmark::Counter (static_cast<double> (frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void floorLoop (benchmark::State& state)
{
    const auto& source = loop();
    const int length = source.getNumSamples() - source.getNumSamples() % blockSize;
    const float* left = source.getReadPointer (0);
    int frames = 0;
    for (auto _ : state)
    {
        float acc = 0.0f;
        for (int i = 0; i < length; ++i)
            acc += kronvald::dynamics::exp10 (::log10f (std::abs (left[i]) + 1e-9f) * -0.05f);
        benchmark::DoNotOptimize (acc);
        frames += length;
    }
    state.counters["frame"] = benchmark::Counter (static_cast<double> (frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (processLoop)->Arg (0)->Arg (50)->Arg (100)->Unit (benchmark::kMillisecond);
BENCHMARK (floorLoop)->Unit (benchmark::kMillisecond);
BENCHMARK_MAIN();
