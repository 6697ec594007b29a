// SPDX-License-Identifier: AGPL-3.0-or-later
// Runs inside headless Chromium beside the built page: renders the fixed signal through the
// page's own worklet and its Download path, drives the page's knob and file drop, and posts
// everything back to the test's server, which compares it with the native renderer's files.
import { renderOffline } from './engine.js';
import { decodeAtOwnRate, renderWav } from './offline.js';
import { encodeFloatWav } from './wav.js';
import { parameterValue } from './knob.js';

const post = (name, body) => fetch(`/result/${name}`, { method: 'POST', body });
const planar = (channels) => {
  const out = new Float32Array(channels.length * channels[0].length);
  channels.forEach((c, i) => out.set(c, i * c.length));
  return out.buffer;
};

async function renderThroughWorklet(module, decoded, startMix, schedule = []) {
  const context = new OfflineAudioContext(decoded.numberOfChannels, decoded.length, decoded.sampleRate);
  await context.audioWorklet.addModule('worklet.js');
  const node = new AudioWorkletNode(context, 'kronvald', {
    numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [decoded.numberOfChannels],
    channelCount: decoded.numberOfChannels, channelCountMode: 'explicit',
    processorOptions: { module, mix: startMix },
  });
  const mix = node.parameters.get('mix');
  mix.setValueAtTime(startMix, 0);
  for (const [frame, value] of schedule) mix.setValueAtTime(value, frame / decoded.sampleRate);
  const source = new AudioBufferSourceNode(context, { buffer: decoded });
  source.connect(node).connect(context.destination);
  source.start(0);
  const rendered = await context.startRendering();
  return Array.from({ length: rendered.numberOfChannels }, (_, c) => rendered.getChannelData(c));
}

async function audio(module, decoded) {
  const setup = await (await fetch('signal.json')).json();
  for (const mix of setup.mixes) {
    const value = parameterValue(mix);
    await post(`download-${mix}.wav`, await renderWav(module, decoded, () => value));
    await post(`worklet-${mix}.wav`, encodeFloatWav(await renderThroughWorklet(module, decoded, value), decoded.sampleRate));
  }
  // The knob moving: each render quantum (and each Download block of the same length) carries
  // the target set at or before its first frame.
  const schedule = setup.schedule;
  const mixAt = (frame) => schedule.filter(([at]) => at <= frame).reduce((_, [, v]) => v, setup.startMix);
  const worklet = await renderThroughWorklet(module, decoded, setup.startMix, schedule.filter(([at]) => at > 0));
  await post('worklet-moving.f32', planar(worklet));
  const input = Array.from({ length: decoded.numberOfChannels }, (_, c) => decoded.getChannelData(c));
  const output = await renderOffline(module, decoded.sampleRate, input, mixAt, 128);
  await post('download-moving.f32', planar(output));
}

const wait = (ms) => new Promise((r) => setTimeout(r, ms));

async function ui() {
  const frame = document.getElementById('page');
  if (!frame.contentWindow.kronvaldPage) await new Promise((r) => frame.addEventListener('load', r, { once: true }));
  const win = frame.contentWindow;
  const doc = frame.contentDocument;
  await win.kronvaldPage.ready;
  const page = win.kronvaldPage;
  const knob = doc.getElementById('knob');
  const seen = [];
  const note = (what) => seen.push({
    what, value: Number(knob.getAttribute('aria-valuenow')), text: knob.getAttribute('aria-valuetext'),
    frame: knob.style.backgroundPosition, mix: page.knob.value,
  });
  const editor = doc.getElementById('editor').getBoundingClientRect();
  const box = knob.getBoundingClientRect();
  const pointer = (type, dx, dy) => knob.dispatchEvent(new win.PointerEvent(type,
    { bubbles: true, pointerId: 1, button: 0, clientX: box.left + 100 + dx, clientY: box.top + 100 + dy }));
  const wheel = (deltaY) => knob.dispatchEvent(new win.WheelEvent('wheel', { bubbles: true, cancelable: true, deltaY, deltaMode: 0 }));
  const key = (name) => knob.dispatchEvent(new win.KeyboardEvent('keydown', { bubbles: true, cancelable: true, key: name }));
  note('start');
  pointer('pointerdown', 0, 0);
  pointer('pointermove', 0, -48);
  note('dragged up 48 px');
  pointer('pointermove', 24, -48);
  note('dragged right 24 px more');
  pointer('pointerup', 24, -48);
  pointer('pointermove', 0, -400);
  note('moved after release');
  wheel(-100);
  note('wheel one step up');
  key('ArrowUp');
  note('arrow up');
  key('ArrowDown');
  key('ArrowDown');
  note('arrow down twice');
  knob.dispatchEvent(new win.MouseEvent('dblclick', { bubbles: true }));
  note('double-click');
  for (let i = 0; i < 3; ++i) wheel(100);
  note('wheel down at the bottom');
  key('End');
  note('end');

  // Playing: the loop reaches the output through the engine and moves the meter.
  const meter = doc.getElementById('meter-fill');
  doc.getElementById('play').click();
  for (let i = 0; i < 60 && !(parseFloat(meter.style.width) > 0); ++i) await wait(50);
  const playing = { playing: page.playing, meter: parseFloat(meter.style.width) || 0, button: doc.getElementById('play').textContent };
  // A/B: the engine's mix target goes to 0 (dry, through the engine's own ramp) and back.
  const target = page.node.parameters.get('mix');
  const ab = doc.getElementById('ab');
  ab.click();
  await wait(200);
  playing.dryTarget = target.value;
  playing.pressed = ab.getAttribute('aria-pressed');
  ab.click();
  await wait(200);
  playing.wetTarget = target.value;
  playing.knob = page.knob.value;
  doc.getElementById('play').click();
  playing.stopped = !page.playing;

  const before = { track: page.track.name, playing: page.playing };
  const broken = new win.File([new Uint8Array(4096).map((_, i) => (i * 7919) & 255)], 'broken.ogg', { type: 'audio/ogg' });
  const transfer = new win.DataTransfer();
  transfer.items.add(broken);
  doc.dispatchEvent(new win.DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: transfer }));
  const message = doc.getElementById('message');
  for (let i = 0; i < 100 && message.hidden; ++i) await wait(50);
  const after = { track: page.track.name, playing: page.playing, message: message.hidden ? null : message.textContent };
  return { seen, playing, before, after, mode: doc.compatMode, editor: { x: editor.left, y: editor.top }, role: knob.getAttribute('role'), label: knob.getAttribute('aria-label'), focusable: knob.tabIndex === 0 };
}

async function main() {
  const compile = async (file) => WebAssembly.compile(await (await fetch(file)).arrayBuffer());
  const decoded = await decodeAtOwnRate(await (await fetch('signal.wav')).arrayBuffer(), 44100);
  await audio(await compile('kronvald-engine.wasm'), decoded);
  // The build for browsers without WebAssembly SIMD, through the same Download path.
  const scalar = await compile('kronvald-engine-scalar.wasm');
  await post('download-scalar-50.wav', await renderWav(scalar, decoded, () => parameterValue(50)));
  await post('ui.json', JSON.stringify(await ui()));
}

main().then(() => post('done', 'ok'), (e) => post('done', `error: ${e.stack ?? e}`));
