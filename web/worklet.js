// SPDX-License-Identifier: AGPL-3.0-or-later
// The engine on the audio thread. Everything it needs is made in the constructor: process()
// only copies into and out of the module's memory and calls the engine, allocating nothing.
import { KronvaldEngine } from './engine.js';

class KronvaldProcessor extends AudioWorkletProcessor {
  static get parameterDescriptors() {
    // The mix target of each render quantum; the engine ramps to it over 30 ms, as in the plug-in.
    return [{ name: 'mix', defaultValue: 0, minValue: 0, maxValue: 100, automationRate: 'k-rate' }];
  }

  constructor(options) {
    super();
    const { module, mix } = options.processorOptions;
    this.engine = new KronvaldEngine(module);
    this.engine.prepare(sampleRate, mix);
    // Views of one block's length, made again only if the block length changes (it never does
    // within a context): subarray() makes a new object, which process() must not do every time.
    this.blockLength = 0;
    this.blocks = [];
  }

  process(inputs, outputs, parameters) {
    const input = inputs[0];
    const output = outputs[0];
    const channels = Math.min(output.length, 2);
    const n = output[0].length;
    const views = this.engine.views;
    if (n !== this.blockLength) {
      this.blockLength = n;
      this.blocks = views.map((view) => view.subarray(0, n));
    }
    for (let c = 0; c < channels; ++c) {
      // Nothing connected (or a source that ended) is silence, which still moves the detector.
      if (input.length > 0) views[c].set(input[Math.min(c, input.length - 1)]);
      else views[c].fill(0, 0, n);
    }
    this.engine.process(channels, n, parameters.mix[0]);
    for (let c = 0; c < channels; ++c) output[c].set(this.blocks[c]);
    return true;
  }
}

registerProcessor('kronvald', KronvaldProcessor);
