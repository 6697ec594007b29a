// SPDX-License-Identifier: AGPL-3.0-or-later
// The knob, shown with frames the plug-in's own drawing code painted, and driven as the plug-in's
// slider is: drag up or right (480 pixels for the whole range), the wheel (15 % of the range per
// wheel step, at least one step of 0.2), arrow keys (0.2), double-click back to 0.

const f = Math.fround;

const interval = f(0.2);

/** The value the plug-in's parameter holds when set to v: snapped to steps of 0.2 and clamped,
    on the way in and again on the way back from its 0..1 form, all in 32-bit float as its range
    does. 10.4 comes out one step of float above fround(10.4); the mix must be the renderer's to
    the bit. */
export function parameterValue(v) {
  const snap = (x) => {
    const s = f(interval * Math.floor(f(f(x / interval) + 0.5)));
    return s <= 0 ? 0 : s >= 100 ? 100 : s;
  };
  const proportion = Math.min(1, Math.max(0, f(snap(f(v)) / 100)));
  return snap(f(100 * proportion));
}

export class Knob {
  constructor(element, layout, stripUrl, onChange) {
    this.element = element;
    this.layout = layout;
    this.onChange = onChange;
    this.value = 0;
    const { x, y, frameWidth, frameHeight, columns } = layout;
    Object.assign(element.style, {
      left: `${x}px`, top: `${y}px`, width: `${frameWidth}px`, height: `${frameHeight}px`,
      backgroundImage: `url("${stripUrl}")`,
      backgroundSize: `${frameWidth * columns}px ${frameHeight * Math.ceil(layout.frames / columns)}px`,
    });
    this.listen();
    this.show();
  }

  set(v) {
    const value = parameterValue(v);
    if (value === this.value) return;
    this.value = value;
    this.show();
    this.onChange(value);
  }

  show() {
    const { frames, columns, frameWidth, frameHeight } = this.layout;
    const frame = Math.round((this.value / 100) * (frames - 1));
    this.element.style.backgroundPosition = `${-(frame % columns) * frameWidth}px ${-Math.floor(frame / columns) * frameHeight}px`;
    this.element.setAttribute('aria-valuenow', String(Math.round(this.value * 10) / 10));
    this.element.setAttribute('aria-valuetext', `${this.value.toFixed(1)} % wet`);
  }

  listen() {
    const el = this.element;
    let drag = null;
    el.addEventListener('pointerdown', (e) => {
      if (e.button !== 0) return;
      el.focus();
      el.setPointerCapture?.(e.pointerId);
      drag = { x: e.clientX, y: e.clientY, value: this.value };
      e.preventDefault();
    });
    el.addEventListener('pointermove', (e) => {
      if (!drag) return;
      const moved = (e.clientX - drag.x) + (drag.y - e.clientY);
      this.set(drag.value + (moved / 480) * 100);
    });
    const end = () => { drag = null; };
    el.addEventListener('pointerup', end);
    el.addEventListener('pointercancel', end);
    el.addEventListener('dblclick', () => this.set(0));
    el.addEventListener('wheel', (e) => {
      e.preventDefault();
      // A browser's wheel step is about 100 pixels; the plug-in's framework counts one as 50/256.
      const pixels = e.deltaMode === 1 ? e.deltaY * 33 : e.deltaMode === 2 ? e.deltaY * 400 : e.deltaY;
      const steps = -pixels / 100;
      if (steps === 0) return;
      const delta = Math.min(100 - this.value, Math.max(-this.value, steps * (50 / 256) * 0.15 * 100));
      if (delta === 0) return;
      this.set(this.value + Math.sign(delta) * Math.max(0.2, Math.abs(delta)));
    }, { passive: false });
    el.addEventListener('keydown', (e) => {
      const steps = { ArrowUp: 0.2, ArrowRight: 0.2, ArrowDown: -0.2, ArrowLeft: -0.2, PageUp: 10, PageDown: -10 };
      if (e.key in steps) this.set(this.value + steps[e.key]);
      else if (e.key === 'Home') this.set(0);
      else if (e.key === 'End') this.set(100);
      else return;
      e.preventDefault();
    });
  }
}
