// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#ifdef __EMSCRIPTEN__
 #include <emscripten/emscripten.h>
 #define KRONVALD_WEB_EXPORT EMSCRIPTEN_KEEPALIVE
#else
 #define KRONVALD_WEB_EXPORT
#endif

enum
{
    kronvald_web_max_channels = 2,
    kronvald_web_max_block = 4096,
};

#ifdef __cplusplus
extern "C"
{
#endif
/** The samples of one channel's block, kronvald_web_block_capacity() long; null past the last. */
KRONVALD_WEB_EXPORT float* kronvald_web_channel (int channel);
KRONVALD_WEB_EXPORT int kronvald_web_block_capacity (void);
/** Restarts the engine at a sample rate with the mix snapped to dryWet (0..100). */
KRONVALD_WEB_EXPORT void kronvald_web_prepare (double sampleRate, float dryWet);
/** Processes the first numSamples of the first numChannels buffers in place; dryWet is the
    block's mix target, reached over the engine's ramp. Counts out of range process nothing. */
KRONVALD_WEB_EXPORT void kronvald_web_process (int numChannels, int numSamples, float dryWet);
#ifdef __cplusplus
}
#endif
