// SPDX-License-Identifier: AGPL-3.0-or-later
// The page: the engine in an AudioWorklet on the demo loop or the visitor's file, the knob, the
// A/B switch, the meter, the listening level and the offline render behind Download.
import { Knob } from './knob.js';
import { decodeAtOwnRate, rateProblem, Refusal, renderWav } from './offline.js';
import { statedFormat } from './rates.js';

const $ = (id) => document.getElementById(id);

// The engine builds to try, in order, the first one this browser can compile winning: the SIMD
// build, whose samples are the plug-in's bit for bit, then the scalar one for browsers without
// WebAssembly SIMD (its last bits may differ, within a millionth).
const engineFiles = ['kronvald-engine.wasm', 'kronvald-engine-scalar.wasm'];
const demoFile = 'demo.flac';
// Larger files are refused before reading: browsers cannot hold more than this in one buffer.
const largestFile = 2 ** 31 - 1;
// The level the page starts listening at: the wet signal peaks far above full scale.
const defaultVolumeDb = -18;

const page = {
  context: null, node: null, analysers: [], volume: null, module: null, knob: null,
  track: null, // { name, bytes, buffer }
  source: null, dry: false, loads: 0,
  get playing() { return this.source !== null; },
};

function say(text) {
  const box = $('message');
  box.textContent = text ?? '';
  box.hidden = !text;
}

/** What the line under the controls shows: what is loading, or else the track. */
function status(text) {
  const line = $('source');
  line.textContent = text ?? page.track?.name ?? '';
  line.classList.toggle('busy', Boolean(text));
}

const sizeText = (bytes) => {
  const [unit, size] = bytes >= 1e9 ? ['GB', 1e9] : bytes >= 1e6 ? ['MB', 1e6] : ['kB', 1e3];
  return `${(bytes / size).toLocaleString('en', { maximumFractionDigits: unit === 'kB' ? 0 : 1 })} ${unit}`;
};

/** A file of the page's that could not be fetched, named for the visitor. */
class Missing extends Error {
  constructor(what, file, why) {
    super(`${what} (${file}) could not be loaded: ${why}.`);
  }
}

/** Fetches one of the page's own files, telling `progress` how far it has got. */
async function fetchFile(file, what, progress = () => {}) {
  let response;
  try {
    response = await fetch(file);
  } catch (e) {
    throw new Missing(what, file, `the connection failed (${e.message})`);
  }
  if (!response.ok) throw new Missing(what, file, `the server answered ${response.status} ${response.statusText}`.trim());
  const total = Number(response.headers.get('Content-Length')) || 0;
  if (!response.body) return response.arrayBuffer();
  const parts = [];
  let got = 0;
  try {
    for (const reader = response.body.getReader(); ;) {
      const { done, value } = await reader.read();
      if (done) break;
      parts.push(value);
      got += value.length;
      progress(got, total);
    }
  } catch (e) {
    throw new Missing(what, file, `the download broke off (${e.message})`);
  }
  const bytes = new Uint8Array(got);
  parts.reduce((at, part) => (bytes.set(part, at), at + part.length), 0);
  return bytes.buffer;
}

function mixTarget() { return page.dry ? 0 : page.knob.value; }

function sendMix() {
  if (page.node) page.node.parameters.get('mix').setValueAtTime(mixTarget(), page.context.currentTime);
}

async function compileEngine() {
  for (const file of engineFiles) {
    const bytes = await fetchFile(file, 'The engine', (got, total) => status(`Loading the engine: ${sizeText(got)}${total ? ` of ${sizeText(total)}` : ''}`));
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

/** Why a file that would not decode was refused, in the visitor's words. */
function undecodable(name, bytes) {
  const { kind, rate } = statedFormat(bytes);
  const problem = rate ? rateProblem(rate) : '';
  if (problem) return `“${name}” cannot be played here: ${problem}.`;
  return `“${name}” could not be decoded: this browser does not read ${kind === 'unknown' ? 'that kind of file' : `this ${kind} file`}, `
    + 'or it is damaged. WAV, FLAC, MP3 and Ogg files usually work.';
}

/** Takes a file's bytes as what plays and what Download renders; a file the browser cannot decode
    leaves everything as it was and says so. A newer load overtakes an older one. Returns whether
    it was taken. */
async function loadTrack(name, bytes, load = ++page.loads) {
  const started = performance.now();
  const ticking = setInterval(() => status(`Decoding “${name}”: ${Math.round((performance.now() - started) / 1000)} s`), 1000);
  status(`Decoding “${name}”`);
  let buffer;
  try {
    buffer = await page.context.decodeAudioData(bytes.slice(0));
  } catch {
    if (load === page.loads) {
      status();
      say(undecodable(name, bytes) + (page.track ? ` “${page.track.name}” stays loaded.` : ''));
    }
    return false;
  } finally {
    clearInterval(ticking);
  }
  if (load !== page.loads) return false;
  say('');
  const wasPlaying = page.playing;
  stop();
  page.track = { name, bytes, buffer };
  status();
  for (const id of ['play', 'download']) $(id).disabled = false;
  if (wasPlaying) await play();
  return true;
}

/** Reads a dropped or chosen file with its progress shown, then takes it. */
async function takeFile(file) {
  if (!file) return;
  const load = ++page.loads;
  const keeps = page.track ? ` “${page.track.name}” stays loaded.` : '';
  if (file.size > largestFile) {
    say(`“${file.name}” is ${sizeText(file.size)}: a browser cannot hold a file over 2 GB, so this page cannot read it. `
      + `kronvald-render, the plug-in's offline renderer, renders files of any length.${keeps}`);
    return;
  }
  say('');
  let bytes;
  try {
    const whole = new Uint8Array(file.size);
    let got = 0;
    for (const reader = file.stream().getReader(); ;) {
      const { done, value } = await reader.read();
      if (done) break;
      whole.set(value, got);
      got += value.length;
      if (load === page.loads) status(`Reading “${file.name}”: ${Math.floor((100 * got) / file.size)} %`);
    }
    bytes = whole.buffer;
  } catch (e) {
    if (load === page.loads) {
      status();
      say(`“${file.name}” could not be read: ${e.message || e.name}.${keeps}`);
    }
    return;
  }
  if (load === page.loads) await loadTrack(file.name, bytes, load);
}

/** The bytes Download saves for the current track at the knob's value: the listening level and
    A/B are the visitor's ears only, and change nothing here. */
async function renderDownload() {
  const { bytes } = page.track;
  const mix = page.knob.value;
  return { mix, wav: await renderWav(page.module, await decodeAtOwnRate(bytes), () => mix) };
}

async function download() {
  const { name } = page.track;
  status(`Rendering “${name}”`);
  try {
    const { mix, wav } = await renderDownload();
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([wav], { type: 'audio/wav' }));
    link.download = `${name.replace(/\.[^.]*$/, '')}-kronvald-mix${mix}.wav`;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  } finally {
    status();
  }
}

// The engine's output level, measured on the page's thread before the listening level: reading
// the engine's own meter would take a message from the audio thread each frame, and posting one
// allocates. Above full scale the bar turns red and says by how much, held a second.
const overHoldMs = 1000;
function meter() {
  const samples = new Float32Array(page.analysers[0].fftSize);
  const fill = $('meter-fill');
  const over = $('over');
  let held = 0;
  let overPeak = 0;
  let overAt = -Infinity;
  let last = performance.now();
  const frame = (now) => {
    let peak = 0;
    for (const analyser of page.analysers) {
      analyser.getFloatTimeDomainData(samples);
      for (const s of samples) peak = Math.max(peak, Math.abs(s));
    }
    // Held and falling with a 300 ms time constant, as the plug-in's output level.
    held = Math.max(peak, held * Math.exp(-(now - last) / 300));
    last = now;
    if (peak > 1 && (peak >= overPeak || now - overAt > overHoldMs)) {
      overPeak = peak;
      overAt = now;
    }
    const overs = now - overAt <= overHoldMs;
    fill.style.width = `${(Math.min(held, 1) * 100).toFixed(1)}%`;
    $('meter').classList.toggle('over', overs);
    over.textContent = overs ? `+${(20 * Math.log10(overPeak)).toFixed(1)} dB over` : '';
    if (!overs) overPeak = 0;
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
}

function setVolume() {
  const db = Number($('volume').value);
  $('volume-value').textContent = `${db} dB`;
  if (page.volume) page.volume.gain.setTargetAtTime(10 ** (db / 20), page.context.currentTime, 0.01);
}

async function start() {
  if (!window.AudioWorkletNode || !window.isSecureContext) {
    say('This browser cannot run the engine here: it needs AudioWorklet, which browsers offer only to '
      + 'pages served over https:// (or from 127.0.0.1). Try a current Firefox, Chrome or Safari.');
    status('');
    return;
  }
  status('Loading the knob');
  const layout = JSON.parse(new TextDecoder().decode(await fetchFile('knob-strip.json', 'The knob\'s layout')));
  page.knob = new Knob($('knob'), layout, sendMix);
  const wanted = Number(new URLSearchParams(location.search).get('mix'));
  if (Number.isFinite(wanted)) page.knob.set(wanted);

  page.module = await compileEngine();
  if (!page.module) {
    say('This browser cannot run the engine\'s WebAssembly. '
      + 'A current Firefox, Chrome, Edge or Safari (16.4 or later) can.');
    status('');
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
  // One analyser a channel (an analyser mixes its input to mono, which hides a channel's peak), each
  // holding more than a frame's worth of samples, so that no peak falls between two looks.
  const splitter = new ChannelSplitterNode(page.context, { numberOfOutputs: 2 });
  page.analysers = [0, 1].map((c) => {
    const analyser = new AnalyserNode(page.context, { fftSize: 8192 });
    splitter.connect(analyser, c);
    return analyser;
  });
  page.volume = new GainNode(page.context);
  page.node.connect(splitter);
  page.node.connect(page.volume).connect(page.context.destination);
  $('volume').value = String(defaultVolumeDb);
  $('volume').disabled = false;
  $('volume').addEventListener('input', setVolume);
  setVolume();
  sendMix();
  meter();

  $('play').addEventListener('click', () => (page.playing ? stop() : play()));
  $('ab').addEventListener('click', () => {
    page.dry = !page.dry;
    $('ab').setAttribute('aria-pressed', String(page.dry));
    $('ab').textContent = page.dry ? 'A/B: dry' : 'A/B: wet';
    sendMix();
  });
  $('download').addEventListener('click', () => download().catch((e) => say(
    e instanceof Refusal ? `“${page.track.name}” cannot be downloaded: ${e.message}.` : `The download failed: ${e.message}`)));
  $('file').addEventListener('change', (e) => takeFile(e.target.files[0]));
  document.addEventListener('dragover', (e) => { e.preventDefault(); document.body.classList.add('dragging'); });
  document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    document.body.classList.remove('dragging');
    takeFile(e.dataTransfer.files[0]);
  });
  $('file').disabled = false;
  $('ab').disabled = false;

  // The demo last: the page works without it, on a file of the visitor's own.
  const load = ++page.loads;
  try {
    const bytes = await fetchFile(demoFile, 'The demo loop', (got, total) => {
      if (load === page.loads) status(`Loading the demo loop: ${sizeText(got)}${total ? ` of ${sizeText(total)}` : ''}`);
    });
    if (load === page.loads) await loadTrack('Demo loop', bytes, load);
  } catch (e) {
    if (load !== page.loads) return;
    status('');
    say(`${e.message} Reload the page to try again, or drop a file of your own on it.`);
  }
}

// The page's tests drive it through this.
window.kronvaldPage = page;
page.renderDownload = renderDownload;
page.takeFile = takeFile;
page.ready = start().catch((e) => {
  status('');
  say(e instanceof Missing ? `${e.message} Reload the page to try again.` : `The engine could not start: ${e.message}. Reload the page to try again.`);
});
