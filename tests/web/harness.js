// SPDX-License-Identifier: AGPL-3.0-or-later
// Runs inside headless Chromium beside the built page: renders the fixed signal through the
// page's own worklet and its Download path, drives the page's knob through the gesture table the
// editor's test reads too, plays, loads files it must refuse, and posts everything back to the
// test's server, which compares it with the native renderer's files.
import { renderOffline } from './engine.js';
import { decodeAtOwnRate, renderWav } from './offline.js';
import { encodeFloatWav } from './wav.js';
import { parameterValue } from './knob.js';
import { statedFormat } from './rates.js';

const post = (name, body) => fetch(`/result/${name}`, { method: 'POST', body });
const planar = (channels) => {
  const out = new Float32Array(channels.length * channels[0].length);
  channels.forEach((c, i) => out.set(c, i * c.length));
  return out.buffer;
};
const bytesOf = async (file) => (await fetch(file)).arrayBuffer();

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

async function audio(module, decoded, numbers) {
  const setup = await (await fetch('signal.json')).json();
  for (const mix of setup.mixes) {
    const value = parameterValue(mix, numbers);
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

/** Headers made by hand, damaged ones among them: what the page reads as their rate. */
function headerRates() {
  const bytes = (...parts) => {
    const out = [];
    for (const p of parts) out.push(...(typeof p === 'string' ? [...p].map((c) => c.charCodeAt(0)) : p));
    return new Uint8Array(out).buffer;
  };
  const le32 = (v) => [v & 255, (v >> 8) & 255, (v >> 16) & 255, (v >>> 24) & 255];
  const oggPage = (packet) => bytes('OggS', new Array(22).fill(0), [1, packet.byteLength], new Uint8Array(packet));
  // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz: 417 bytes a frame, two frames; then MPEG-2 at 24 kHz.
  const mp3Frame = (b2) => [0xff, 0xfb, b2, 0x00, ...new Array(413).fill(0)];
  const mpeg2Frame = [0xff, 0xf3, 0xc4, 0x00, ...new Array(72 * 128000 / 24000 - 4).fill(0)];
  const cases = {
    'Ogg Vorbis 48000': oggPage(bytes([1], 'vorbis', le32(0), [2], le32(48000), new Array(16).fill(0))),
    'Ogg Opus from 44100': oggPage(bytes('OpusHead', [1, 2, 0, 0], le32(44100), [0, 0, 0])),
    'Ogg Opus from 16000': oggPage(bytes('OpusHead', [1, 2, 0, 0], le32(16000), [0, 0, 0])),
    'Ogg Opus unstated': oggPage(bytes('OpusHead', [1, 2, 0, 0], le32(0), [0, 0, 0])),
    'MP3 44100': bytes(mp3Frame(0x90), mp3Frame(0x90)),
    'MP3 after ID3 24000': bytes('ID3', [4, 0, 0, 0, 0, 0, 20], new Array(20).fill(0), mpeg2Frame, mpeg2Frame),
    'FLAC 96000': bytes('fLaC', [0x80, 0, 0, 34], new Array(10).fill(0), [0x17, 0x70, 0x01, 0x70], new Array(20).fill(0)),
    'WAV 1000': bytes('RIFF', le32(36), 'WAVEfmt ', le32(16), [3, 0, 1, 0], le32(1000), le32(4000), [4, 0, 32, 0], 'data', le32(0)),
    'WAV cut in its fmt chunk': bytes('RIFF', le32(36), 'WAVEfmt ', le32(16), [3, 0]),
    'Ogg cut short': bytes('OggS', [0, 2]),
    'empty': bytes(),
    'noise': new Uint8Array(4096).map((_, i) => (i * 7919) & 255).buffer,
  };
  return Object.fromEntries(Object.entries(cases).map(([name, b]) => {
    try {
      return [name, statedFormat(b).rate];
    } catch (e) {
      return [name, `threw ${e}`];
    }
  }));
}

const wait = (ms) => new Promise((r) => setTimeout(r, ms));

/** Performs one row of the shared gesture table on the page's knob. */
function perform(win, doc, knob, row) {
  const box = knob.getBoundingClientRect();
  const mods = (names) => ({
    shiftKey: names.includes('shift'), ctrlKey: names.includes('command'), altKey: names.includes('alt'),
  });
  const at = { x: box.left + box.width / 2, y: box.top + box.height / 2 };
  const pointer = (type, y, names) => knob.dispatchEvent(new win.PointerEvent(type,
    { bubbles: true, pointerId: 1, button: 0, clientX: at.x, clientY: y, ...mods(names) }));
  const keys = { up: 'ArrowUp', down: 'ArrowDown', left: 'ArrowLeft', right: 'ArrowRight', pageUp: 'PageUp', pageDown: 'PageDown', home: 'Home', end: 'End' };
  const key = (target, name, names = '') => target.dispatchEvent(new win.KeyboardEvent('keydown', { bubbles: true, cancelable: true, key: name, ...mods(names) }));
  if (row.drag) {
    let y = at.y;
    pointer('pointerdown', y, row.mods);
    let names = row.mods;
    for (const [pixels, withMods] of row.drag) {
      names = withMods;
      for (let moved = 0; moved < pixels; moved += 4) pointer('pointermove', (y -= 4), names);
    }
    pointer('pointerup', y, names);
  } else if (row.doubleClick) {
    knob.dispatchEvent(new win.MouseEvent('dblclick', { bubbles: true }));
  } else if ('wheel' in row) {
    for (let i = 0; i < Math.abs(row.wheel); ++i)
      knob.dispatchEvent(new win.WheelEvent('wheel', { bubbles: true, cancelable: true, deltaY: -100 * Math.sign(row.wheel), deltaMode: 0, ...mods(row.mods) }));
  } else if (row.key) {
    key(knob, keys[row.key], row.mods);
  } else if ('type' in row) {
    key(knob, 'Enter');
    const entry = doc.querySelector('.knob-entry');
    if (!entry || entry.hidden) return 'no value field';
    entry.value = row.type;
    key(entry, row.escape ? 'Escape' : 'Enter');
    if (!entry.hidden) return 'the value field stayed open';
  } else {
    return 'no gesture';
  }
  return '';
}

/** Waits until `test()` holds or `ms` pass; says whether it held. */
async function until(test, ms = 5000) {
  for (const end = performance.now() + ms; performance.now() < end; await wait(25)) if (test()) return true;
  return test();
}

async function ui(frame) {
  if (!frame.contentWindow.kronvaldPage) await new Promise((r) => frame.addEventListener('load', r, { once: true }));
  const win = frame.contentWindow;
  const doc = frame.contentDocument;
  await win.kronvaldPage.ready;
  const page = win.kronvaldPage;
  const knob = doc.getElementById('knob');
  const message = doc.getElementById('message');
  const over = doc.getElementById('over');
  const volume = doc.getElementById('volume');
  const shown = () => ({ frame: knob.style.backgroundPosition, value: Number(knob.getAttribute('aria-valuenow')) });

  // The shared table: each row from its start, its answer in the knob and in what it announces.
  const table = await (await fetch('knob-gestures.json')).json();
  const gestures = table.rows.map((row) => {
    page.knob.set(row.start);
    const problem = perform(win, doc, knob, row);
    return { what: row.what, expected: row.expected, value: page.knob.value, announced: shown().value, problem };
  });
  // The picture follows the value; focus from a drag shows no ring, and keys bring it back.
  page.knob.set(0);
  const atZero = shown().frame;
  perform(win, doc, knob, { drag: [[48, '']], mods: '' });
  const ring = () => win.getComputedStyle(knob, '::after').opacity;
  const focus = { afterDrag: ring(), focused: doc.activeElement === knob };
  perform(win, doc, knob, { key: 'end', mods: '' });
  focus.afterKey = ring();
  const frames = { atZero, atTen: null, atEnd: shown().frame };
  page.knob.set(10);
  frames.atTen = shown().frame;

  // Playing at 100: the wet demo goes over full scale, which the meter says and holds.
  page.knob.set(100);
  const meter = doc.getElementById('meter-fill');
  doc.getElementById('play').click();
  await until(() => parseFloat(meter.style.width) > 0 && over.textContent !== '', 5000);
  // The loudest over of the held second, once the mix has ramped up and the loop gone round a bar.
  await wait(1500);
  const playing = { playing: page.playing, meter: parseFloat(meter.style.width) || 0, button: doc.getElementById('play').textContent, over: over.textContent };
  // A/B: the engine's mix target goes to 0 (dry, through the engine's own ramp) and back; the
  // dry demo peaks under full scale, so the over goes once its second is up.
  const target = page.node.parameters.get('mix');
  const ab = doc.getElementById('ab');
  ab.click();
  await wait(200);
  playing.dryTarget = target.value;
  playing.pressed = ab.getAttribute('aria-pressed');
  playing.overHeld = over.textContent;
  await wait(1600);
  playing.overAfterDry = over.textContent;
  ab.click();
  await wait(200);
  playing.wetTarget = target.value;
  playing.knob = page.knob.value;
  doc.getElementById('play').click();
  playing.stopped = !page.playing;

  // The listening level: after the engine, and nothing to do with Download's bytes.
  page.knob.set(64.8);
  const listening = { defaultDb: Number(volume.value), defaultGain: page.volume.gain.value };
  const setVolume = (db) => { volume.value = String(db); volume.dispatchEvent(new win.Event('input')); };
  setVolume(-40);
  const quiet = await page.renderDownload();
  await wait(100);
  listening.quietGain = page.volume.gain.value;
  setVolume(0);
  const loud = await page.renderDownload();
  listening.mix = quiet.mix;
  listening.same = new Uint8Array(quiet.wav).every((b, i) => b === new Uint8Array(loud.wav)[i]) && quiet.wav.byteLength === loud.wav.byteLength;
  await post('page-demo.wav', quiet.wav);

  // Files it must refuse, each leaving the demo loop in place with a message.
  const refusals = {};
  const refuse = async (what, take) => {
    say(win, '');
    await take();
    await until(() => !message.hidden, 5000);
    refusals[what] = { message: message.hidden ? null : message.textContent, track: page.track.name, playing: page.playing };
  };
  await refuse('undecodable drop', async () => {
    const broken = new win.File([new Uint8Array(4096).map((_, i) => (i * 7919) & 255)], 'broken.ogg', { type: 'audio/ogg' });
    const transfer = new win.DataTransfer();
    transfer.items.add(broken);
    doc.dispatchEvent(new win.DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: transfer }));
  });
  await refuse('1000 Hz WAV', async () => page.takeFile(new win.File([await bytesOf('rate-1000.wav')], 'slow.wav')));
  // Over 2 GB: refused by its size before any read (a real one would take minutes to make).
  await refuse('over 2 GB', async () => page.takeFile({ name: 'huge.wav', size: 2 ** 31 + 1, stream() { throw new Error('read'); } }));
  await refuse('unreadable', async () => page.takeFile({
    name: 'gone.wav', size: 100, stream: () => new win.ReadableStream({ pull(c) { c.error(new Error('the file changed on disk')); } }),
  }));

  // A long file shows how far its reading and decoding have got.
  const seen = new Set();
  const watch = new win.MutationObserver(() => seen.add(doc.getElementById('source').textContent.replace(/\d+/g, 'N')));
  watch.observe(doc.getElementById('source'), { childList: true, characterData: true, subtree: true });
  say(win, '');
  const long = await bytesOf('long.wav');
  await page.takeFile(new win.File([long], 'long.wav'));
  watch.disconnect();
  const progress = { seen: [...seen], track: page.track.name };

  // An Ogg Vorbis file at 32 kHz: Download renders it at its own rate.
  await page.takeFile(new win.File([await bytesOf('vorbis-32k.ogg')], 'vorbis.ogg'));
  const ogg = { track: page.track.name, message: message.hidden ? null : message.textContent };
  page.knob.set(50);
  try {
    await post('page-vorbis.wav', (await page.renderDownload()).wav);
  } catch (e) {
    ogg.error = String(e);
  }

  return {
    gestures, focus, frames, playing, listening, refusals, progress, ogg, headers: headerRates(),
    mode: doc.compatMode, editor: (({ left, top }) => ({ x: left, y: top }))(doc.getElementById('editor').getBoundingClientRect()),
    role: knob.getAttribute('role'), label: knob.getAttribute('aria-label'), focusable: knob.tabIndex === 0,
  };
}

function say(win, text) {
  const box = win.document.getElementById('message');
  box.textContent = text;
  box.hidden = !text;
}

/** The page in a 320 px frame: nothing wider than the frame, the panel scaled to fit. */
function narrow() {
  const doc = document.getElementById('narrow').contentDocument;
  const editor = doc.getElementById('editor').getBoundingClientRect();
  const knob = doc.getElementById('knob').getBoundingClientRect();
  return {
    viewport: doc.documentElement.clientWidth, scrollWidth: doc.documentElement.scrollWidth,
    editor: { left: editor.left, top: editor.top, width: editor.width, height: editor.height }, knobWidth: knob.width,
  };
}

async function main() {
  const compile = async (file) => WebAssembly.compile(await (await fetch(file)).arrayBuffer());
  const { numbers } = await (await fetch('knob-strip.json')).json();
  const decoded = await decodeAtOwnRate(await bytesOf('signal.wav'));
  await audio(await compile('kronvald-engine.wasm'), decoded, numbers);
  // The build for browsers without WebAssembly SIMD, through the same Download path.
  const scalar = await compile('kronvald-engine-scalar.wasm');
  await post('download-scalar-50.wav', await renderWav(scalar, decoded, () => parameterValue(50, numbers)));
  const frame = document.getElementById('page');
  await post('ui.json', JSON.stringify({ ...(await ui(frame)), narrow: narrow() }));
}

main().then(() => post('done', 'ok'), (e) => post('done', `error: ${e.stack ?? e}`));
