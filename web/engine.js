// SPDX-License-Identifier: AGPL-3.0-or-later
// The engine's WebAssembly module behind a small class, shared by the AudioWorklet and the page's
// offline render. The module is built without JavaScript glue: whatever it imports is answered
// here, and it never grows its memory, so the two channel views stay valid for good.

function importsFor(module) {
  const imports = {};
  for (const wanted of WebAssembly.Module.imports(module)) {
    const space = (imports[wanted.module] ??= {});
    // Nothing the engine calls at run time is imported; these only satisfy the linker's leftovers.
    if (wanted.kind === 'function') space[wanted.name] = () => 0;
  }
  return imports;
}

export class KronvaldEngine {
  /** Instantiates synchronously (an AudioWorklet may; the page's thread uses create()). */
  constructor(module, instance = new WebAssembly.Instance(module, importsFor(module))) {
    const api = instance.exports;
    if (api._initialize) api._initialize();
    this.api = api;
    this.capacity = api.kronvald_web_block_capacity();
    this.views = [0, 1].map((c) => new Float32Array(api.memory.buffer, api.kronvald_web_channel(c), this.capacity));
  }

  static async create(module) {
    return new KronvaldEngine(module, await WebAssembly.instantiate(module, importsFor(module)));
  }

  prepare(sampleRate, dryWet) { this.api.kronvald_web_prepare(sampleRate, dryWet); }

  /** Processes in place the first n samples of the channel views (n <= capacity). */
  process(channels, n, dryWet) { this.api.kronvald_web_process(channels, n, dryWet); }
}

/** Renders whole channels (Float32Arrays of one length, one or two) through a fresh engine, in
    blocks of `block` frames; mixAt(frame) gives each block's mix target. Returns new arrays. */
export async function renderOffline(module, sampleRate, input, mixAt, block = 512) {
  const engine = await KronvaldEngine.create(module);
  const out = input.map((c) => new Float32Array(c));
  const frames = out[0].length;
  engine.prepare(sampleRate, mixAt(0));
  for (let start = 0; start < frames; start += block) {
    const n = Math.min(block, frames - start);
    out.forEach((c, i) => engine.views[i].set(c.subarray(start, start + n)));
    engine.process(out.length, n, mixAt(start));
    out.forEach((c, i) => c.set(engine.views[i].subarray(0, n), start));
  }
  return out;
}
