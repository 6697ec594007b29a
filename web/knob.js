// SPDX-License-Identifier: AGPL-3.0-or-later
// The knob, shown with frames the plug-in's own drawing code painted, and driven as the plug-in's
// knob is, with its numbers (layout.numbers, written from the plug-in's source by
// kronvald-knobstrip): a drag up or right, finer with shift or ctrl / cmd; the wheel, finer with
// shift; arrows, shift-arrows, Page Up / Down, Home, End; double-click back to the default; Enter
// opens a field to type a value.

const f = Math.fround;

/** The value the plug-in's parameter holds when set to v: snapped to its grid and clamped, on the
    way in and again on the way back from its 0..1 form, all in 32-bit float as its range does.
    10.4 comes out one step of float above fround(10.4); the mix must be the renderer's to the bit. */
export function parameterValue(v, { minimum, maximum, interval }) {
  const [low, high, step] = [f(minimum), f(maximum), f(interval)];
  const snap = (x) => {
    const s = f(low + f(step * Math.floor(f(f(f(x - low) / step) + 0.5))));
    return s <= low ? low : s >= high ? high : s;
  };
  const proportion = Math.min(1, Math.max(0, f(f(snap(f(v)) - low) / f(high - low))));
  return snap(f(low + f(f(high - low) * proportion)));
}

/** A typed value as the plug-in reads one: a whole decimal number (a point or a comma, a sign and
    an exponent if it likes) with at most a "%" after it, finite; anything else gives null, as
    "-nan", "0x1p3" or "30 dB" would otherwise read as numbers they are not. */
export function typedValue(text) {
  let t = text.trim();
  if (t.endsWith('%')) t = t.slice(0, -1).trimEnd();
  if (!/^[-+]?(\d+([.,]\d*)?|[.,]\d+)([eE][-+]?\d+)?$/.test(t)) return null;
  const value = parseFloat(t.replace(',', '.'));
  return Number.isFinite(value) ? value : null;
}

const fine = (e) => e.shiftKey || e.ctrlKey || e.metaKey;
const percent = (part, whole) => `${(100 * part) / whole}%`;

export class Knob {
  /** element: the knob's box inside the editor's picture; layout: knob-strip.json. */
  constructor(element, layout, onChange) {
    this.element = element;
    this.layout = layout;
    this.numbers = layout.numbers;
    this.onChange = onChange;
    this.value = parameterValue(this.numbers.defaultValue, this.numbers);
    this.place();
    this.entry = this.makeEntry();
    this.listen();
    this.show();
  }

  /** Puts the knob's box and frames in proportion to the editor's picture, so that both scale
      together with the page, and picks the frames painted for the screen's scale. */
  place() {
    const { x, y, width, height, frameWidth, frameHeight, columns, frames, scales, ring } = this.layout;
    const rows = Math.ceil(frames / columns);
    const strip = (scale) => `url("knob-strip${scale === 1 ? '' : `@${scale}x`}.webp") ${scale}x`;
    const style = this.element.style;
    Object.assign(style, {
      left: percent(x, width), top: percent(y, height), width: percent(frameWidth, width), height: percent(frameHeight, height),
      backgroundSize: `${columns * 100}% ${rows * 100}%`,
    });
    for (const set of ['image-set', '-webkit-image-set']) {
      style.backgroundImage = `${set}(${scales.map(strip).join(', ')})`;
      if (style.backgroundImage) break;
    }
    if (!style.backgroundImage) style.backgroundImage = 'url("knob-strip.webp")';
    this.element.setAttribute('aria-valuemin', String(this.numbers.minimum));
    this.element.setAttribute('aria-valuemax', String(this.numbers.maximum));
    // The focus ring hugs the knob's own ring, inside the dots.
    const radius = ring.radius + 2;
    style.setProperty('--ring-left', percent(ring.centreX - x - radius, frameWidth));
    style.setProperty('--ring-top', percent(ring.centreY - y - radius, frameHeight));
    style.setProperty('--ring-width', percent(2 * radius, frameWidth));
  }

  /** The field for typing a value, over the lens's number, as in the plug-in. */
  makeEntry() {
    const { width, height, ring } = this.layout;
    const entry = document.createElement('input');
    entry.className = 'knob-entry';
    entry.type = 'text';
    entry.inputMode = 'decimal';
    entry.maxLength = 12;
    entry.hidden = true;
    entry.setAttribute('aria-label', 'Type a value for Dry/Wet');
    // 160 x 50 of the knob's design units, centred 12.1 above the ring's centre (as in ui/Knob.cpp).
    const units = (2 * ring.radius) / 243.8683;
    Object.assign(entry.style, {
      left: percent(ring.centreX - 80 * units, width), top: percent(ring.centreY - 12.1162 * units - 25 * units, height),
      width: percent(160 * units, width), height: percent(50 * units, height),
    });
    this.element.after(entry);
    entry.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') this.closeEntry(true);
      else if (e.key === 'Escape') this.closeEntry(false);
      else return;
      e.preventDefault();
    });
    entry.addEventListener('blur', () => this.closeEntry(false));
    return entry;
  }

  openEntry() {
    this.entry.value = `${this.value.toFixed(1)} %`;
    this.entry.hidden = false;
    this.entry.focus();
    this.entry.select();
  }

  closeEntry(commit) {
    if (this.entry.hidden) return;
    const typed = commit ? typedValue(this.entry.value) : null;
    this.entry.hidden = true;
    if (typed !== null) this.set(typed);
    this.element.focus();
  }

  set(v) {
    const value = parameterValue(v, this.numbers);
    if (value === this.value) return;
    this.value = value;
    this.show();
    this.onChange(value);
  }

  show() {
    const { frames, columns, minimum, maximum } = { ...this.layout, ...this.numbers };
    const rows = Math.ceil(frames / columns);
    const frame = Math.round(((this.value - minimum) / (maximum - minimum)) * (frames - 1));
    const at = (index, count) => (count > 1 ? `${(100 * index) / (count - 1)}%` : '0%');
    this.element.style.backgroundPosition = `${at(frame % columns, columns)} ${at(Math.floor(frame / columns), rows)}`;
    this.element.setAttribute('aria-valuenow', String(Math.round(this.value * 10) / 10));
    this.element.setAttribute('aria-valuetext', `${this.value.toFixed(1)} % wet`);
  }

  listen() {
    const el = this.element;
    const n = this.numbers;
    const range = n.maximum - n.minimum;
    // The plug-in counts a drag in its window's pixels: where the page shows the window smaller,
    // a drag of the same length on it turns the knob as far.
    const windowPixels = () => this.layout.width / (el.parentElement.clientWidth || this.layout.width);
    let drag = null;
    el.addEventListener('pointerdown', (e) => {
      if (e.button !== 0) return;
      // Focus from a pointer shows no ring; keys bring it back (the ring is for finding the knob).
      el.classList.remove('keyboard');
      el.focus({ preventScroll: true });
      el.setPointerCapture?.(e.pointerId);
      // Where the drag has got to: a fine move counts a fraction of the pointer's, so that
      // pressing or letting go of the modifier mid-drag never makes the knob jump.
      drag = { x: e.clientX, y: e.clientY, lastX: e.clientX, lastY: e.clientY, toX: e.clientX, toY: e.clientY, value: this.value };
      e.preventDefault();
    });
    el.addEventListener('pointermove', (e) => {
      if (!drag) return;
      const ratio = fine(e) ? n.fineDragRatio : 1;
      drag.toX += (e.clientX - drag.lastX) * ratio;
      drag.toY += (e.clientY - drag.lastY) * ratio;
      drag.lastX = e.clientX;
      drag.lastY = e.clientY;
      const moved = ((drag.toX - drag.x) + (drag.y - drag.toY)) * windowPixels();
      this.set(drag.value + (moved / n.dragPixelsForRange) * range);
    });
    const end = () => { drag = null; };
    el.addEventListener('pointerup', end);
    el.addEventListener('pointercancel', end);
    el.addEventListener('dblclick', () => this.set(n.defaultValue));
    el.addEventListener('wheel', (e) => {
      e.preventDefault();
      // A browser's wheel notch is about 100 pixels (shift turns it sideways in some browsers); the
      // plug-in's framework counts one as a delta of wheelNotch, up being positive.
      const delta = e.deltaY !== 0 ? e.deltaY : e.deltaX;
      const pixels = e.deltaMode === 1 ? delta * 33 : e.deltaMode === 2 ? delta * 400 : delta;
      const units = (-pixels / 100) * n.wheelNotch * (e.shiftKey ? n.fineWheelRatio : 1);
      if (units === 0) return;
      const moved = Math.min(n.maximum - this.value, Math.max(n.minimum - this.value, units * n.wheelRangePerUnit * range));
      if (moved === 0) return;
      this.set(this.value + Math.sign(moved) * Math.max(n.interval, Math.abs(moved)));
    }, { passive: false });
    el.addEventListener('keydown', (e) => {
      // Keys with ctrl, alt or cmd belong to the browser; shift makes a step finer.
      if (e.ctrlKey || e.altKey || e.metaKey) return;
      el.classList.add('keyboard');
      const step = e.shiftKey ? n.interval : n.arrowStep;
      const steps = { ArrowUp: step, ArrowRight: step, ArrowDown: -step, ArrowLeft: -step, PageUp: n.pageStep, PageDown: -n.pageStep };
      if (e.key in steps) this.set(this.value + steps[e.key]);
      else if (e.key === 'Home') this.set(n.minimum);
      else if (e.key === 'End') this.set(n.maximum);
      else if (e.key === 'Enter') this.openEntry();
      else return;
      e.preventDefault();
    });
    // Focus that arrives by Tab shows the ring; focus from a click or a drag does not.
    let byKeyboard = false;
    document.addEventListener('keydown', () => { byKeyboard = true; }, true);
    document.addEventListener('pointerdown', () => { byKeyboard = false; }, true);
    el.addEventListener('focus', () => el.classList.toggle('keyboard', byKeyboard));
  }
}
