// SPDX-License-Identifier: AGPL-3.0-or-later
// The engine behind a C interface for a page's script: one engine per module instance, its
// channel buffers in static memory, so that processing a block allocates nothing and the script
// only copies into and out of two fixed views of the module's memory.
#include "EngineApi.h"

#include "dsp/Engine.h"

#include <new>

namespace
{
alignas (16) float buffers[kronvald_web_max_channels][kronvald_web_max_block];
float* channelPointers[kronvald_web_max_channels] = { buffers[0], buffers[1] };

// Built in place on first use: a module loaded without its start-up code (an AudioWorklet
// instantiates it by hand) still gets a constructed engine.
alignas (kronvald::Engine) unsigned char engineStorage[sizeof (kronvald::Engine)];
kronvald::Engine* engine = nullptr;

kronvald::Engine& theEngine()
{
    if (engine == nullptr)
        engine = new (engineStorage) kronvald::Engine();
    return *engine;
}
} // namespace

extern "C"
{
float* kronvald_web_channel (int channel)
{
    return channel >= 0 && channel < kronvald_web_max_channels ? buffers[channel] : nullptr;
}

int kronvald_web_block_capacity() { return kronvald_web_max_block; }

void kronvald_web_prepare (double sampleRate, float dryWet) { theEngine().prepare (sampleRate, dryWet); }

void kronvald_web_process (int numChannels, int numSamples, float dryWet)
{
    if (numChannels < 0 || numChannels > kronvald_web_max_channels || numSamples < 0 || numSamples > kronvald_web_max_block)
        return;
    theEngine().process (channelPointers, numChannels, numSamples, dryWet);
}
}
