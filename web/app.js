// SPDX-License-Identifier: AGPL-3.0-or-later
// The page: the engine in an AudioWorklet on the demo loop or the visitor's file, the knob, the
// A/B switch, the meter and the offline render behind Download.
import { Knob } from './knob.js';
import { decodeAtOwnRate, renderWav } from './offline.js';

const $ = (id) => document.getElementById(id);

// The engine builds to try, in order, the first one this browser can compile winning: the SIMD
// build, whose samples are the plug-in's bit for bit, then the scalar one for browsers without
// WebAssembly SIMD (its last bits may differ, within a millionth).
const engineFiles = ['kronvald-engine.wasm', 'kronvald-engine-scalar.wasm'];

const page = {
  context: null, node: null, analyser: null, module: null, knob: null,
  track: null, // { name, bytes, buffer }
  source: null, dry: false,
  get playing() { return this.source !== null; },
};

function say(text) {
  const box = $('message');
  box.textContent = text ?? '';
  box.hidden = !text;
}

function mixTarget() { return page.dry ? 0 : page.knob.value; }

function sendMix() {
  if (page.node) page.node.parameters.get('mix').setValueAtTime(mixTarget(), page.context.currentTime);
}

async function compileEngine() {
  for (const file of engineFiles) {
    const response = await fetch(file);
    if (!response.ok) throw new Error(`${file}: ${response.status} ${response.statusText}`);
    const bytes = await response.arrayBuffer();
    if (WebAssembly.validate(bytes)) {
      page.engineFile = file;
      return WebAssembly.compile(bytes);
    }
  }
  return null;
}

function stop() {
  if (!page.source) return;
  page.source.stop();
  page.source.disconnect();
  page.source = null;
  $('play').textContent = 'Play';
}

async function play() {
  await page.context.resume();
  stop();
  page.source = new AudioBufferSourceNode(page.context, { buffer: page.track.buffer, loop: true });
  page.source.connect(page.node);
  page.source.start();
  $('play').textContent = 'Stop';
}

/** Takes a file's bytes as what plays and what Download renders; a file the browser cannot decode
    leaves everything as it was and says so. Returns whether it was taken. */
async function loadTrack(name, bytes) {
  let buffer;
  try {
    buffer = await page.context.decodeAudioData(bytes.slice(0));
  } catch {
    say(`“${name}” could not be decoded: this browser does not read that kind of file, or it is damaged. `
      + 'WAV, FLAC, MP3 and Ogg files usually work.');
    return false;
  }
  say('');
  const wasPlaying = page.playing;
  stop();
  page.track = { name, bytes, buffer };
  $('source').textContent = name;
  if (wasPlaying) await play();
  return true;
}

async function download() {
  const { name, bytes } = page.track;
  const mix = page.knob.value;
  const decoded = await decodeAtOwnRate(bytes, page.context.sampleRate);
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([await renderWav(page.module, decoded, () => mix)], { type: 'audio/wav' }));
  link.download = `${name.replace(/\.[^.]*$/, '')}-kronvald-mix${mix}.wav`;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

// The output level measured on the page's thread from what reaches the speakers: reading the
// engine's own meter would take a message from the audio thread each frame, and posting one allocates.
function meter() {
  const samples = new Float32Array(page.analyser.fftSize);
  const fill = $('meter-fill');
  let held = 0;
  let last = performance.now();
  const frame = (now) => {
    page.analyser.getFloatTimeDomainData(samples);
    let peak = 0;
    for (const s of samples) peak = Math.max(peak, Math.abs(s));
    // Held and falling with a 300 ms time constant, as the plug-in's output level.
    held = Math.max(Math.min(peak, 1), held * Math.exp(-(now - last) / 300));
    last = now;
    fill.style.width = `${(held * 100).toFixed(1)}%`;
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
}

async function start() {
  if (!window.AudioWorkletNode || !window.isSecureContext) {
    say('This browser cannot run the engine here: it needs AudioWorklet, which browsers offer only to '
      + 'pages served over https:// (or from 127.0.0.1). Try a current Firefox, Chrome or Safari.');
    return;
  }
  const layout = await (await fetch('knob-strip.json')).json();
  page.knob = new Knob($('knob'), layout, 'knob-strip.webp', sendMix);
  const wanted = Number(new URLSearchParams(location.search).get('mix'));
  if (Number.isFinite(wanted)) page.knob.set(wanted);

  page.module = await compileEngine();
  if (!page.module) {
    say('This browser cannot run the engine\'s WebAssembly. '
      + 'A current Firefox, Chrome, Edge or Safari (16.4 or later) can.');
    return;
  }
  if (page.engineFile !== engineFiles[0])
    say('This browser has no WebAssembly SIMD, so the engine runs in its plain form: it sounds the '
      + 'same, but Download\'s samples may differ from the plug-in\'s in their last bits.');
  page.context = new AudioContext({ latencyHint: 'interactive' });
  await page.context.audioWorklet.addModule('worklet.js');
  page.node = new AudioWorkletNode(page.context, 'kronvald', {
    numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [2],
    channelCount: 2, channelCountMode: 'explicit', channelInterpretation: 'speakers',
    processorOptions: { module: page.module, mix: mixTarget() },
  });
  page.analyser = new AnalyserNode(page.context, { fftSize: 2048 });
  page.node.connect(page.analyser).connect(page.context.destination);
  sendMix();
  meter();

  const demo = await fetch('demo.wav');
  if (!demo.ok || !(await loadTrack('Demo loop', await demo.arrayBuffer()))) return;

  $('play').addEventListener('click', () => (page.playing ? stop() : play()));
  $('ab').addEventListener('click', () => {
    page.dry = !page.dry;
    $('ab').setAttribute('aria-pressed', String(page.dry));
    $('ab').textContent = page.dry ? 'A/B: dry' : 'A/B: wet';
    sendMix();
  });
  $('download').addEventListener('click', () => download().catch((e) => say(`The download failed: ${e.message}`)));
  const take = async (file) => { if (file) await loadTrack(file.name, await file.arrayBuffer()); };
  $('file').addEventListener('change', (e) => take(e.target.files[0]));
  document.addEventListener('dragover', (e) => { e.preventDefault(); document.body.classList.add('dragging'); });
  document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    document.body.classList.remove('dragging');
    take(e.dataTransfer.files[0]);
  });
  for (const id of ['play', 'ab', 'download']) $(id).disabled = false;
}

// The page's tests drive it through this.
window.kronvaldPage = page;
page.ready = start().catch((e) => say(`The engine could not start: ${e.message}`));
