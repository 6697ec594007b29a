// SPDX-License-Identifier: AGPL-3.0-or-later
// The sample rate a file's own header states, for the kinds of file the page takes: Download must
// render at that rate (a browser decodes for its audio context's rate otherwise), as
// kronvald-render does.

// Opus decodes at these rates only; a stream made from another keeps its first rate above it, as
// libsndfile (kronvald-render's reader) picks it.
const opusRates = [8000, 12000, 16000, 24000, 48000];

// MPEG audio: the rates by version (bits 19-20 of the frame header: 2.5, reserved, 2, 1) and
// index, and Layer III's bit rates in kbit/s by version 1 or 2 / 2.5, to find the next frame.
const mpegRates = [[11025, 12000, 8000], null, [22050, 24000, 16000], [44100, 48000, 32000]];
const layer3Kbps = {
  1: [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
  2: [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160],
};

/** What a file's header says: { kind, rate }, rate 0 when the header says none the page can read. */
export function statedFormat(buffer) {
  const bytes = new Uint8Array(buffer);
  const view = new DataView(buffer);
  const size = bytes.length;
  const text = (at, n) => (at + n <= size ? String.fromCharCode(...bytes.subarray(at, at + n)) : '');
  const u32le = (at) => (at + 4 <= size ? view.getUint32(at, true) : 0);
  // The FLAC STREAMINFO block's rate: 20 bits from its byte 10.
  const flacRate = (info) => (info + 14 <= size ? (view.getUint32(info + 10) >>> 12) & 0xfffff : 0);

  if ((text(0, 4) === 'RIFF' || text(0, 4) === 'RF64') && text(8, 4) === 'WAVE') {
    for (let at = 12; at + 8 <= size;) {
      const chunk = u32le(at + 4);
      if (text(at, 4) === 'fmt ') return { kind: 'WAV', rate: u32le(at + 12) };
      at += 8 + chunk + (chunk & 1);
    }
    return { kind: 'WAV', rate: 0 };
  }
  if (text(0, 4) === 'OggS') {
    // The first page holds the first packet, the stream's identification header.
    const packet = 27 + (size > 26 ? bytes[26] : 0);
    if (bytes[packet] === 1 && text(packet + 1, 6) === 'vorbis') return { kind: 'Ogg Vorbis', rate: u32le(packet + 12) };
    if (text(packet, 8) === 'OpusHead') {
      const input = u32le(packet + 12);
      return { kind: 'Ogg Opus', rate: input > 0 ? opusRates.find((r) => r >= input) ?? 48000 : 48000 };
    }
    if (bytes[packet] === 0x7f && text(packet + 1, 4) === 'FLAC') return { kind: 'Ogg FLAC', rate: flacRate(packet + 17) };
    return { kind: 'Ogg', rate: 0 };
  }
  // An ID3v2 tag may come before FLAC or MPEG audio: its size is in 7-bit bytes, a footer adds 10.
  let start = 0;
  if (text(0, 3) === 'ID3' && size >= 10) {
    start = 10 + ((bytes[6] & 0x7f) << 21 | (bytes[7] & 0x7f) << 14 | (bytes[8] & 0x7f) << 7 | (bytes[9] & 0x7f));
    if (bytes[5] & 0x10) start += 10;
  }
  if (text(start, 4) === 'fLaC') return { kind: 'FLAC', rate: flacRate(start + 8) };
  const mpeg = mpegFrameRate(bytes, start);
  return { kind: mpeg ? 'MP3' : 'unknown', rate: mpeg };
}

/** The rate of the first MPEG audio frame from `from` on, 0 if none is found near there. A Layer III
    frame counts only when another frame header follows where its length says. */
function mpegFrameRate(bytes, from) {
  const header = (at) => {
    if (at + 4 > bytes.length || bytes[at] !== 0xff || (bytes[at + 1] & 0xe0) !== 0xe0) return null;
    const version = (bytes[at + 1] >> 3) & 3;
    const layer = (bytes[at + 1] >> 1) & 3;
    const bitrate = bytes[at + 2] >> 4;
    const rateIndex = (bytes[at + 2] >> 2) & 3;
    if (version === 1 || layer === 0 || bitrate === 15 || rateIndex === 3) return null;
    return { version, layer, bitrate, rate: mpegRates[version][rateIndex], padding: (bytes[at + 2] >> 1) & 1 };
  };
  for (let at = from; at < Math.min(bytes.length, from + 65536); ++at) {
    const frame = header(at);
    if (!frame) continue;
    if (frame.layer !== 1) return frame.rate; // Layers I and II: rare, taken at their word
    const kbps = layer3Kbps[frame.version === 3 ? 1 : 2][frame.bitrate];
    if (kbps === 0) return frame.rate; // free format: no length to check by
    const length = Math.floor(((frame.version === 3 ? 144 : 72) * kbps * 1000) / frame.rate) + frame.padding;
    const next = header(at + length);
    if (next && next.rate === frame.rate) return frame.rate;
    if (at + length >= bytes.length) return frame.rate; // a single frame
  }
  return 0;
}
