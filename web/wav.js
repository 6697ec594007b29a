// SPDX-License-Identifier: AGPL-3.0-or-later
// The 32-bit float WAV that kronvald-render writes, byte for byte: the RIFF header, a 38-byte JUNK
// chunk (room for a 64-bit header), an 18-byte fmt chunk of format 3 with an empty extension, a
// fact chunk with the frame count, then the interleaved samples.

export function encodeFloatWav(channels, sampleRate) {
  const count = channels.length;
  const frames = channels[0].length;
  const bytesPerFrame = count * 4;
  const dataSize = frames * bytesPerFrame;
  const header = 104;
  const bytes = new ArrayBuffer(header + dataSize);
  const view = new DataView(bytes);
  const tag = (at, text) => [...text].forEach((ch, i) => view.setUint8(at + i, ch.charCodeAt(0)));
  tag(0, 'RIFF');
  view.setUint32(4, dataSize + 96, true);
  tag(8, 'WAVE');
  tag(12, 'JUNK');
  view.setUint32(16, 38, true);
  tag(58, 'fmt ');
  view.setUint32(62, 18, true);
  view.setUint16(66, 3, true);
  view.setUint16(68, count, true);
  view.setUint32(70, Math.trunc(sampleRate), true);
  view.setUint32(74, Math.trunc(bytesPerFrame * sampleRate), true);
  view.setUint16(78, bytesPerFrame, true);
  view.setUint16(80, 32, true);
  view.setUint16(82, 0, true);
  tag(84, 'fact');
  view.setUint32(88, 4, true);
  view.setUint32(92, frames, true);
  tag(96, 'data');
  view.setUint32(100, dataSize, true);
  const samples = new Float32Array(bytes, header);
  for (let c = 0; c < count; ++c) {
    const channel = channels[c];
    for (let i = 0, j = c; i < frames; ++i, j += count) samples[j] = channel[i];
  }
  return bytes;
}
