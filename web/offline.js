// SPDX-License-Identifier: AGPL-3.0-or-later
// Download: a whole file through the engine at the file's own rate, as a WAV whose bytes are the
// ones the plug-in's offline renderer writes for the same input and mix.
import { renderOffline } from './engine.js';
import { encodeFloatWav } from './wav.js';
import { statedFormat } from './rates.js';

/** An error whose message is written for the visitor. */
export class Refusal extends Error {}

/** Why this browser cannot decode audio at `rate` (it makes no context at that rate), or ''. */
export function rateProblem(rate) {
  try {
    new OfflineAudioContext(1, 1, rate);
    return '';
  } catch {
    const lowest = [3000, 8000, 16000, 22050].find((r) => { try { new OfflineAudioContext(1, 1, r); return true; } catch { return false; } });
    const range = lowest ? ` (it works at ${lowest.toLocaleString('en')} Hz and above)` : '';
    return `it is sampled at ${rate.toLocaleString('en')} Hz, a rate this browser cannot decode audio at${range}. `
      + 'kronvald-render, the plug-in\'s offline renderer, renders it';
  }
}

/** Decodes the file at the rate its header states: decoding for an audio context would resample
    it, and the download must keep the file's own rate. Refuses a file whose rate it cannot read. */
export async function decodeAtOwnRate(bytes) {
  const { kind, rate } = statedFormat(bytes);
  if (!rate) {
    throw new Refusal(kind === 'unknown'
      ? 'Download keeps a file\'s own sample rate, and this page cannot read it from this kind of file. '
        + 'WAV, FLAC, Ogg (Vorbis, Opus, FLAC) and MP3 files can be downloaded; this one can still be played'
      : `its ${kind} header states no sample rate it can be rendered at`);
  }
  const problem = rateProblem(rate);
  if (problem) throw new Refusal(problem);
  return new OfflineAudioContext(1, 1, rate).decodeAudioData(bytes.slice(0));
}

/** The rendered WAV's bytes; mixAt(frame) is the mix target of the block starting there. */
export async function renderWav(module, decoded, mixAt, block = 512) {
  if (decoded.numberOfChannels > 2)
    throw new Refusal(`the file has ${decoded.numberOfChannels} channels; the download renders mono and stereo files only`);
  const input = Array.from({ length: decoded.numberOfChannels }, (_, c) => decoded.getChannelData(c));
  const output = await renderOffline(module, decoded.sampleRate, input, mixAt, block);
  return encodeFloatWav(output, decoded.sampleRate);
}
