// SPDX-License-Identifier: AGPL-3.0-or-later
// Download: a whole file through the engine at the file's own rate, as a WAV whose bytes are the
// ones the plug-in's offline renderer writes for the same input and mix.
import { renderOffline } from './engine.js';
import { encodeFloatWav, statedSampleRate } from './wav.js';

/** Decodes the file at the rate its header states (decoding for an audio context would resample
    it), or at fallbackRate when the header does not say. */
export async function decodeAtOwnRate(bytes, fallbackRate) {
  const stated = statedSampleRate(bytes);
  const rate = stated >= 3000 && stated <= 768000 ? stated : fallbackRate;
  return new OfflineAudioContext(1, 1, rate).decodeAudioData(bytes.slice(0));
}

/** The rendered WAV's bytes; mixAt(frame) is the mix target of the block starting there. */
export async function renderWav(module, decoded, mixAt, block = 512) {
  if (decoded.numberOfChannels > 2)
    throw new Error(`the file has ${decoded.numberOfChannels} channels; the download renders mono and stereo files only`);
  const input = Array.from({ length: decoded.numberOfChannels }, (_, c) => decoded.getChannelData(c));
  const output = await renderOffline(module, decoded.sampleRate, input, mixAt, block);
  return encodeFloatWav(output, decoded.sampleRate);
}
