#!/usr/bin/python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""The built web page in headless Chromium, held to the native renderer.

Serves the page and the harness from 127.0.0.1, lets the harness render a fixed signal through
the page's worklet and Download path, and checks that the bytes equal kronvald-render's (mixes 0,
50, 100 and 10.4) and the native engine's for a moving knob, that the dry
path is the input bit for bit, that the knob answers pointer, wheel and keys, and that an
undecodable file is refused. Then screenshots the page at three knob values and compares the knob
with the editor's own snapshot at the same value."""
import argparse
import json
import math
import pathlib
import shutil
import subprocess
import sys
import tempfile
import threading

import numpy as np
from PIL import Image

import headless

RATE = 48000
# 10.4 is a value the parameter holds as a float one step above the nearest to 10.4.
MIXES = ["0", "50", "100", "10.4"]
START_MIX = 0.0
# Frames (multiples of the 128-frame render quantum) where the moving knob takes a new target:
# some while a ramp is still under way, so ramps restart from where they had got to.
SCHEDULE = [[128 * 40, 100.0], [128 * 100, 50.0], [128 * 110, 30.2], [128 * 300, 100.0], [128 * 520, 0.0], [128 * 600, 64.8]]
SCREEN_MIXES = ["0", "50", "100"]

failures = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what)
    if not ok:
        failures.append(what)


def make_signal(frames):
    """Two channels of drum-like bursts, a held tone, quiet noise, a loud passage above full scale
    and a stretch with one channel silent: every part of the curve, the knee included."""
    rng = np.random.default_rng(28)
    t = np.arange(frames) / RATE
    left = np.zeros(frames)
    right = np.zeros(frames)
    for start in np.arange(0.05, frames / RATE, 0.25):
        burst = t >= start
        env = np.where(burst, np.exp(-(t - start) / 0.04), 0.0)
        left += env * np.sin(2 * np.pi * 70 * (t - start)) * 0.9
        right += env * rng.normal(0, 0.2, frames)
    tone = (t > 0.8) & (t < 1.3)
    left += np.where(tone, 0.03 * np.sin(2 * np.pi * 440 * t), 0)
    right += np.where(tone, 0.02 * np.sin(2 * np.pi * 660 * t), 0)
    loud = (t > 1.5) & (t < 1.7)
    left += np.where(loud, 1.4 * np.sin(2 * np.pi * 110 * t), 0)
    right += np.where(loud, 1.2 * np.sin(2 * np.pi * 165 * t), 0)
    right = np.where((t > 1.8) & (t < 2.1), 0.0, right + rng.normal(0, 0.001, frames))
    return np.stack([left, right]).astype(np.float32)


def write_float_wav(path, channels):
    data = channels.T.astype("<f4").tobytes()
    count = channels.shape[0]
    header = b"RIFF" + (36 + len(data)).to_bytes(4, "little") + b"WAVEfmt " + (16).to_bytes(4, "little")
    header += (3).to_bytes(2, "little") + count.to_bytes(2, "little") + RATE.to_bytes(4, "little")
    header += (RATE * 4 * count).to_bytes(4, "little") + (4 * count).to_bytes(2, "little") + (32).to_bytes(2, "little")
    path.write_bytes(header + b"data" + len(data).to_bytes(4, "little") + data)


def wav_samples(path):
    """The interleaved float samples of a WAV written by kronvald-render or the page."""
    raw = path.read_bytes()
    at = raw.index(b"data") + 8
    return np.frombuffer(raw[at:], dtype="<f4")


class Collector(headless.QuietHandler):
    results = None
    done = threading.Event()
    outcome = None

    def do_POST(self):
        name = self.path.removeprefix("/result/")
        body = self.rfile.read(int(self.headers["Content-Length"]))
        if name == "done":
            Collector.outcome = body.decode()
            Collector.done.set()
        elif "/" not in name and name:
            (Collector.results / name).write_bytes(body)
        self.send_response(204)
        self.end_headers()


def chromium(args, profile):
    return [args.chromium, *headless.FLAGS, "--hide-scrollbars",
            "--force-device-scale-factor=1", "--autoplay-policy=no-user-gesture-required",
            f"--user-data-dir={profile}", "--window-size=560,1000"]


def run_harness(args, port):
    with tempfile.TemporaryDirectory() as profile:
        finished = headless.run_until(chromium(args, profile) + [f"http://127.0.0.1:{port}/harness.html"],
                                      Collector.done, args.timeout)
    check(finished and Collector.outcome == "ok", f"the harness ran in headless Chromium ({Collector.outcome or 'timed out'})")


def compare_audio(root, results, signal):
    reference = lambda name: (root / name).read_bytes()
    for mix in MIXES:
        expected = reference(f"ref-{mix}.wav")
        for path in ("download", "worklet"):
            got = results / f"{path}-{mix}.wav"
            check(got.exists() and got.read_bytes() == expected,
                  f"{path} at mix {mix}: the WAV's bytes equal kronvald-render's ({len(expected)} bytes)")
    interleaved = signal.T.reshape(-1)
    for path in ("download", "worklet"):
        got = results / f"{path}-0.wav"
        check(got.exists() and np.array_equal(wav_samples(got).view(np.uint32), interleaved.view(np.uint32)),
              f"{path} at mix 0 passes the input bit for bit")
    wet = wav_samples(root / "ref-50.wav")
    check(not np.array_equal(wet, interleaved), "mix 50 changes the signal (the comparisons above are not of the input with itself)")

    # The scalar build rounds its logarithms and exponentials as the C library does, not as the
    # vector kernels do: within a millionth of full scale (or of the value above it).
    got = results / "download-scalar-50.wav"
    if got.exists() and wav_samples(got).shape == wet.shape:
        a, b = wav_samples(got), wet
        finite = np.isfinite(b)
        close = np.abs(a[finite].astype(np.float64) - b[finite]) <= 1e-6 * np.maximum(1.0, np.abs(b[finite]))
        nan = np.isnan(b[~finite])
        specials_agree = (np.array_equal(np.isnan(a[~finite]), nan)
                          and np.array_equal(a[~finite][~nan], b[~finite][~nan]))
        check(bool(close.all()) and specials_agree,
              f"the scalar module's Download at mix 50 is within a millionth of kronvald-render's ({int((~close).sum())} samples not)")
    else:
        check(False, "the scalar module's Download at mix 50 came back")

    moving = (root / "ref-moving.f32").read_bytes()
    for path in ("download", "worklet"):
        got = results / f"{path}-moving.f32"
        check(got.exists() and got.read_bytes() == moving,
              f"{path} with the knob moving equals the native engine's render bit for bit")
    rendered = np.frombuffer(moving, dtype="<f4").reshape(2, -1)
    check(not np.array_equal(rendered, signal), "the moving knob's render differs from the input")


def compare_ui(results):
    ui = json.loads((results / "ui.json").read_text())
    seen = {step["what"]: step for step in ui["seen"]}
    expected = [("start", 0), ("dragged up 48 px", 10), ("dragged right 24 px more", 15), ("moved after release", 15),
                ("wheel one step up", 18), ("arrow up", 18.2), ("arrow down twice", 17.8), ("double-click", 0),
                ("wheel down at the bottom", 0), ("end", 100)]
    for what, value in expected:
        step = seen.get(what, {})
        check(abs(step.get("value", -1) - value) < 1e-6 and abs(step.get("mix", -1) - value) < 1e-4,
              f"knob, {what}: {value} (announced {step.get('value')}, '{step.get('text')}')")
    check(seen["start"]["frame"] == seen["double-click"]["frame"] != seen["end"]["frame"] != seen["arrow up"]["frame"],
          "the knob's picture follows its value")
    check(ui["mode"] == "CSS1Compat", f"the page lays out in standards mode ({ui['mode']})")
    check(ui["role"] == "slider" and ui["label"] == "Dry/Wet" and ui["focusable"], "the knob is a focusable ARIA slider named Dry/Wet")
    playing = ui["playing"]
    check(playing["playing"] and playing["meter"] > 0 and playing["button"] == "Stop" and playing["stopped"],
          f"Play starts the demo loop through the engine (the meter shows {playing['meter']:.1f} %) and Stop stops it")
    check(playing["dryTarget"] == 0 and playing["pressed"] == "true" and playing["knob"] == 100
          and abs(playing["wetTarget"] - playing["knob"]) < 1e-4,
          f"A/B sends the engine mix 0 ({playing['dryTarget']}) and back the knob's value ({playing['wetTarget']})")
    after = ui["after"]
    check(after["message"] is not None and "could not be decoded" in after["message"], f"an undecodable file is named in a message: {after['message']}")
    check(after["track"] == ui["before"]["track"] == "Demo loop" and not after["playing"], "an undecodable file plays nothing and keeps the demo loop")
    return ui["editor"]


def check_file_address(args, root):
    """Opened from file:// (where worklets and module scripts are refused) the page says what to do."""
    with tempfile.TemporaryDirectory() as profile:
        dom = subprocess.run(chromium(args, profile) + ["--virtual-time-budget=3000", "--dump-dom", (root / "index.html").resolve().as_uri()],
                             capture_output=True, text=True, timeout=args.timeout).stdout
    shown = '<p id="message" role="alert">' in dom and "must be served by a web server" in dom
    check(shown, "opened from file:// the page shows why it cannot work and how to serve it")


def compare_screens(args, root, out, editor):
    layout = json.loads((root / "knob-strip.json").read_text())
    box = (layout["x"], layout["y"], layout["x"] + layout["frameWidth"], layout["y"] + layout["frameHeight"])
    shots, snaps = {}, {}
    for mix in SCREEN_MIXES:
        shot = out / f"page-{mix}.png"
        with tempfile.TemporaryDirectory() as profile:
            subprocess.run(chromium(args, profile) + ["--virtual-time-budget=8000", f"--screenshot={shot}",
                                                      f"http://127.0.0.1:{args.port}/index.html?mix={mix}"],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=args.timeout)
        snap = out / f"editor-{mix}.png"
        subprocess.run([args.render, "--snapshot", str(snap), "--mix", mix], check=True, stdout=subprocess.DEVNULL)
        page = Image.open(shot).convert("RGB")
        snaps[mix] = np.asarray(Image.open(snap).convert("RGB").crop(box), dtype=np.float64)
        # The editor's box may start between pixels; the browser puts its pictures on whole ones.
        crops = [np.asarray(page.crop((x + box[0], y + box[1], x + box[2], y + box[3])), dtype=np.float64)
                 for x in {math.floor(editor["x"]), math.ceil(editor["x"])} for y in {math.floor(editor["y"]), math.ceil(editor["y"])}]
        shots[mix] = min(crops, key=lambda crop: np.abs(crop - snaps[mix]).mean())
    for mix in SCREEN_MIXES:
        own = np.abs(shots[mix] - snaps[mix]).mean()
        others = min(np.abs(shots[mix] - snaps[m]).mean() for m in SCREEN_MIXES if m != mix)
        # The frames are lossy WebP: about 2 of 255 on average, mostly in the colour planes.
        check(own < 3.0 and own * 4 < others,
              f"screenshot at mix {mix}: the knob differs from the editor's by {own:.2f} of 255 on average "
              f"(from the other values' by at least {others:.2f})")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True, type=pathlib.Path)
    parser.add_argument("--render", required=True)
    parser.add_argument("--engine-run", required=True)
    parser.add_argument("--out", required=True, type=pathlib.Path)
    parser.add_argument("--chromium", default="chromium")
    parser.add_argument("--timeout", type=float, default=180)
    args = parser.parse_args()

    root = args.out / "served"
    results = args.out / "results"
    shutil.rmtree(args.out, ignore_errors=True)
    shutil.copytree(args.site, root)
    results.mkdir(parents=True)
    here = pathlib.Path(__file__).parent
    for name in ("harness.html", "harness.js"):
        shutil.copy(here / name, root / name)

    signal = make_signal(RATE * 2 + 77)
    write_float_wav(root / "signal.wav", signal)
    (root / "signal.json").write_text(json.dumps({"mixes": MIXES, "startMix": START_MIX, "schedule": SCHEDULE}))
    for mix in MIXES:
        subprocess.run([args.render, str(root / "signal.wav"), str(root / f"ref-{mix}.wav"), "--mix", mix],
                       check=True, stdout=subprocess.DEVNULL)
    signal.tofile(root / "signal.f32")
    subprocess.run([args.engine_run, str(RATE), "2", "128", str(root / "signal.f32"), str(root / "ref-moving.f32"), str(START_MIX)]
                   + [f"{frame}:{mix}" for frame, mix in SCHEDULE], check=True)

    Collector.results = results
    with headless.serve(root, Collector) as port:
        args.port = port
        try:
            run_harness(args, port)
            if Collector.outcome == "ok":
                compare_audio(root, results, signal)
                editor = compare_ui(results)
                compare_screens(args, root, args.out, editor)
            check_file_address(args, root)
        except (subprocess.SubprocessError, OSError, KeyError, ValueError) as error:
            check(False, f"the test ran to its end ({error!r})")
    print(f"page-test: {'FAILED: ' + str(len(failures)) if failures else 'all passed'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
