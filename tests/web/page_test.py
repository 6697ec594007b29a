#!/usr/bin/python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""The built web page in headless Chromium, held to the native renderer and the editor.

Serves the page and the harness from 127.0.0.1, lets the harness render a fixed signal through
the page's worklet and Download path, and checks that the bytes equal kronvald-render's (mixes 0,
50, 100 and 10.4) and the native engine's for a moving knob, that the dry path is the input bit
for bit, that the knob answers the gesture table the editor's test reads (tests/plugin/
knob-gestures.json), that overs show and the listening level leaves Download's bytes alone, that
Download keeps an Ogg file's own rate, and that files it cannot take are refused by name. Then
opens the page with JavaScript off, with the engine missing and with the demo missing, and
screenshots it at 1x and 2x, desktop and 320 px wide, the knob compared with the editor's own
snapshot at the same value and scale."""
import argparse
import json
import math
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import threading

import numpy as np
from PIL import Image, ImageFilter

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


def write_float_wav(path, channels, rate=RATE):
    data = channels.T.astype("<f4").tobytes()
    count = channels.shape[0]
    header = b"RIFF" + (36 + len(data)).to_bytes(4, "little") + b"WAVEfmt " + (16).to_bytes(4, "little")
    header += (3).to_bytes(2, "little") + count.to_bytes(2, "little") + rate.to_bytes(4, "little")
    header += (rate * 4 * count).to_bytes(4, "little") + (4 * count).to_bytes(2, "little") + (32).to_bytes(2, "little")
    path.write_bytes(header + b"data" + len(data).to_bytes(4, "little") + data)


def wav_samples(path):
    """The interleaved float samples of a WAV written by kronvald-render or the page."""
    raw = path.read_bytes()
    at = raw.index(b"data") + 8
    return np.frombuffer(raw[at:], dtype="<f4")


def wav_shape(path):
    """(rate, channels, frames) of a float WAV written by kronvald-render or the page."""
    raw = path.read_bytes()
    fmt = raw.index(b"fmt ") + 8
    channels = int.from_bytes(raw[fmt + 2:fmt + 4], "little")
    return int.from_bytes(raw[fmt + 4:fmt + 8], "little"), channels, len(wav_samples(path)) // channels


class Collector(headless.QuietHandler):
    """Serves the page, takes the harness's results, and serves /missing/NAME/... as the page
    with its file NAME answering 404, for the page's test of a failed download."""
    results = None
    done = threading.Event()
    outcome = None

    def do_GET(self):
        parts = self.path.split("/", 3)
        if len(parts) == 4 and parts[1] == "missing":
            if parts[3].split("?")[0] == parts[2]:
                self.send_error(404)
                return
            self.path = "/" + parts[3]
        super().do_GET()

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


def chromium(args, profile, scale=1, width=560, height=1000):
    return [args.chromium, *headless.FLAGS, "--hide-scrollbars",
            f"--force-device-scale-factor={scale}", "--autoplay-policy=no-user-gesture-required",
            f"--user-data-dir={profile}", f"--window-size={width},{height}"]


def run_harness(args, port):
    with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as profile:
        finished = headless.run_until(chromium(args, profile, width=960) + [f"http://127.0.0.1:{port}/harness.html"],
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


def compare_ui(root, results, args):
    ui = json.loads((results / "ui.json").read_text())
    for row in ui["gestures"]:
        check(not row["problem"] and abs(row["value"] - row["expected"]) < 1e-4 and abs(row["announced"] - row["expected"]) < 1e-4,
              f"knob, {row['what']}: {row['expected']} (page {row['value']}, announced {row['announced']}) {row['problem']}")
    table = json.loads((pathlib.Path(__file__).parent.parent / "plugin" / "knob-gestures.json").read_text())
    check(len(ui["gestures"]) == len(table["rows"]), f"every row of the gesture table ran ({len(ui['gestures'])} of {len(table['rows'])})")
    frames = ui["frames"]
    check(len({frames["atZero"], frames["atTen"], frames["atEnd"]}) == 3, "the knob's picture follows its value")
    focus = ui["focus"]
    check(focus["focused"] and focus["afterDrag"] == "0" and focus["afterKey"] == "1",
          f"a drag focuses the knob with no ring, a key shows the ring (opacity {focus['afterDrag']}, then {focus['afterKey']})")
    check(ui["mode"] == "CSS1Compat", f"the page lays out in standards mode ({ui['mode']})")
    check(ui["role"] == "slider" and ui["label"] == "Dry/Wet" and ui["focusable"], "the knob is a focusable ARIA slider named Dry/Wet")

    playing = ui["playing"]
    check(playing["playing"] and playing["meter"] > 0 and playing["button"] == "Stop" and playing["stopped"],
          f"Play starts the demo loop through the engine (the meter shows {playing['meter']:.1f} %) and Stop stops it")
    check(playing["dryTarget"] == 0 and playing["pressed"] == "true" and playing["knob"] == 100
          and abs(playing["wetTarget"] - playing["knob"]) < 1e-4,
          f"A/B sends the engine mix 0 ({playing['dryTarget']}) and back the knob's value ({playing['wetTarget']})")
    over = re.fullmatch(r"\+(\d+\.\d) dB over", playing["over"])
    check(over is not None and float(over.group(1)) > 0.5, f"the wet demo's overs show on the meter: '{playing['over']}'")
    check(playing["overHeld"] != "" and playing["overAfterDry"] == "",
          f"the over is held after going dry ('{playing['overHeld']}') and gone after a second and a half ('{playing['overAfterDry']}')")

    listening = ui["listening"]
    check(listening["defaultDb"] <= -12 and abs(listening["defaultGain"] - 10 ** (listening["defaultDb"] / 20)) < 1e-3
          and abs(listening["quietGain"] - 0.01) < 1e-3,
          f"the listening level starts at {listening['defaultDb']} dB and sets the gain after the engine ({listening['quietGain']:.4f} at -40 dB)")
    reference = args.out / "ref-demo.wav"
    subprocess.run([args.render, str(root / "demo.flac"), str(reference), "--mix", str(listening["mix"])], check=True, stdout=subprocess.DEVNULL)
    got = results / "page-demo.wav"
    check(listening["same"] and got.exists() and got.read_bytes() == reference.read_bytes(),
          f"Download of the demo at mix {listening['mix']} is the same at -40 and 0 dB listening level, and kronvald-render's bytes")

    refusals = ui["refusals"]
    wanted = {"undecodable drop": ["could not be decoded"], "1000 Hz WAV": ["1,000 Hz", "3,000 Hz"],
              "over 2 GB": ["over 2 GB", "kronvald-render"], "unreadable": ["could not be read", "the file changed on disk"]}
    for what, words in wanted.items():
        seen = refusals.get(what, {})
        text = seen.get("message") or ""
        check(all(w in text for w in words) and "Demo loop" in text and seen.get("track") == "Demo loop" and not seen.get("playing"),
              f"{what}: refused with a message naming why ({text!r}), the demo loop kept")
    progress = ui["progress"]
    check(progress["track"] == "long.wav" and any(t.startswith("Reading “long.wav”: N %") for t in progress["seen"])
          and any(t.startswith("Decoding “long.wav”") for t in progress["seen"]),
          f"a long file shows its reading and decoding ({sorted(progress['seen'])[:4]})")

    ogg = ui["ogg"]
    reference = args.out / "ref-vorbis.wav"
    subprocess.run([args.render, str(root / "vorbis-32k.ogg"), str(reference), "--mix", "50"], check=True, stdout=subprocess.DEVNULL)
    got = results / "page-vorbis.wav"
    if ogg["track"] == "vorbis.ogg" and got.exists():
        page_shape, render_shape = wav_shape(got), wav_shape(reference)
        difference = np.abs(wav_samples(got).astype(np.float64) - wav_samples(reference)).max() if page_shape == render_shape else math.inf
        check(page_shape == render_shape and difference < 1e-3,
              f"Download of a 32 kHz Ogg Vorbis keeps its rate: {page_shape} against kronvald-render's {render_shape} "
              f"(rate, channels, frames), samples within {difference:.2g}")
    else:
        check(False, f"the Ogg Vorbis file was taken ({ogg})")

    headers = ui["headers"]
    expected = {"Ogg Vorbis 48000": 48000, "Ogg Opus from 44100": 48000, "Ogg Opus from 16000": 16000, "Ogg Opus unstated": 48000,
                "MP3 44100": 44100, "MP3 after ID3 24000": 24000, "FLAC 96000": 96000, "WAV 1000": 1000,
                "WAV cut in its fmt chunk": 0, "Ogg cut short": 0, "empty": 0, "noise": 0}
    check(headers == expected, f"the rates read from made-up and damaged headers: {headers}")

    narrow = ui["narrow"]
    # The panel's size and the knob's box as the page was built with them (from Layout.h).
    layout = json.loads((root / "knob-strip.json").read_text())
    check(narrow["scrollWidth"] <= narrow["viewport"] == 320 and narrow["editor"]["width"] <= 288
          and abs(narrow["editor"]["height"] / narrow["editor"]["width"] - layout["height"] / layout["width"]) < 0.01
          and abs(narrow["knobWidth"] / narrow["editor"]["width"] - layout["frameWidth"] / layout["width"]) < 0.02,
          f"at 320 px nothing scrolls sideways ({narrow['scrollWidth']} px wide) and the panel scales as a whole ({narrow['editor']})")
    return ui["editor"]


def without_script(profile):
    """Turns JavaScript off in a fresh browser profile, as a visitor's setting does (the
    --blink-settings switch for it stops headless Chromium's own screenshot and DOM dump too)."""
    (pathlib.Path(profile) / "Default").mkdir(parents=True, exist_ok=True)
    (pathlib.Path(profile) / "Default" / "Preferences").write_text(
        json.dumps({"profile": {"default_content_setting_values": {"javascript": 2}}}))


def check_failures(args, results):
    """Without JavaScript the page says it needs it; with a file missing it names the file."""
    with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as profile:
        without_script(profile)
        dom = subprocess.run(chromium(args, profile) + ["--dump-dom", f"http://127.0.0.1:{args.port}/index.html"],
                             capture_output=True, text=True, timeout=args.timeout).stdout
    check("This page needs JavaScript" in dom and 'href="LICENSE"' in dom and 'href="README.md"' in dom,
          "with JavaScript off the page says it needs it, and links the README and the licence")
    for file, what, works_without in (("kronvald-engine.wasm", "The engine", False), ("demo.flac", "The demo loop", True)):
        Collector.done.clear()
        Collector.outcome = None
        with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as profile:
            headless.run_until(chromium(args, profile) + [f"http://127.0.0.1:{args.port}/probe.html?page=/missing/{file}/index.html"],
                               Collector.done, args.timeout)
        shown = json.loads((results / "probe.json").read_text()) if Collector.outcome == "ok" else {}
        text = shown.get("message") or ""
        blames = [other for other in ("The engine", "The demo loop") if other != what and other in text]
        check(text.startswith(f"{what} ({file}) could not be loaded") and "404" in text and "Reload" in text and not blames
              and shown.get("file") == works_without and not shown.get("play"),
              f"with {file} missing the page names it: {text!r} (a file of one's own {'can' if shown.get('file') else 'cannot'} be dropped)")


def check_file_address(args, root):
    """Opened from file:// (where worklets and module scripts are refused) the page says what to do."""
    with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as profile:
        dom = subprocess.run(chromium(args, profile) + ["--virtual-time-budget=3000", "--dump-dom", (root / "index.html").resolve().as_uri()],
                             capture_output=True, text=True, timeout=args.timeout).stdout
    shown = '<p id="message" role="alert">' in dom and "must be served by a web server" in dom
    check(shown, "opened from file:// the page shows why it cannot work and how to serve it")


def screenshot(args, shot, url, scale, width, height=1100, script=True):
    with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as profile:
        if not script:
            without_script(profile)
        wait = ["--virtual-time-budget=8000"] if script else []
        subprocess.run(chromium(args, profile, scale, width, height) + [*wait, f"--screenshot={shot}", url],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=args.timeout)
    return Image.open(shot).convert("RGB")


def best_crop(page, box, at, scale, reference):
    """The crop of the page's screenshot at the editor's position AT (CSS pixels, which may fall
    between device pixels; the browser puts its pictures on whole ones) nearest REFERENCE."""
    xs = {math.floor(at["x"] * scale), math.ceil(at["x"] * scale)}
    ys = {math.floor(at["y"] * scale), math.ceil(at["y"] * scale)}
    crops = [np.asarray(page.crop((x + box[0], y + box[1], x + box[2], y + box[3])), dtype=np.float64) for x in xs for y in ys]
    return min(crops, key=lambda crop: np.abs(crop - reference).mean())


def compare_screens(args, root, out, editor, narrow):
    """The knob at 1x and 2x against the editor's own snapshots at those scales; at 320 px the
    whole panel, scaled to fit, against the editor's snapshot scaled as much."""
    layout = json.loads((root / "knob-strip.json").read_text())
    for scale in (1, 2):
        box = tuple(scale * v for v in (layout["x"], layout["y"], layout["x"] + layout["frameWidth"], layout["y"] + layout["frameHeight"]))
        shots, snaps = {}, {}
        for mix in SCREEN_MIXES:
            page = screenshot(args, out / f"page-{mix}-{scale}x.png", f"http://127.0.0.1:{args.port}/index.html?mix={mix}", scale, 560)
            snap = out / f"editor-{mix}-{scale}x.png"
            subprocess.run([args.render, "--snapshot", str(snap), "--mix", mix, "--scale", str(scale)], check=True, stdout=subprocess.DEVNULL)
            snaps[mix] = np.asarray(Image.open(snap).convert("RGB").crop(box), dtype=np.float64)
            shots[mix] = best_crop(page, box, editor, scale, snaps[mix])
        for mix in SCREEN_MIXES:
            own = np.abs(shots[mix] - snaps[mix]).mean()
            others = min(np.abs(shots[mix] - snaps[m]).mean() for m in SCREEN_MIXES if m != mix)
            # The frames are lossy WebP: about 2 of 255 on average, mostly in the colour planes.
            check(own < 3.0 and own * 4 < others,
                  f"screenshot at {scale}x, mix {mix}: the knob differs from the editor's by {own:.2f} of 255 on average "
                  f"(from the other values' by at least {others:.2f})")
        if scale == 2:
            # What a 1x picture stretched to 2x would give: the 2x pictures must beat it clearly.
            soft = np.asarray(Image.open(out / "editor-50-1x.png").convert("RGB").resize(
                (2 * layout["width"], 2 * layout["height"]), Image.BILINEAR).crop(box), dtype=np.float64)
            own, stretched = np.abs(shots["50"] - snaps["50"]).mean(), np.abs(soft - snaps["50"]).mean()
            check(own * 1.5 < stretched, f"at 2x the knob is the 2x drawing ({own:.2f} from it), sharper than 1x stretched ({stretched:.2f})")

    # Both scaled pictures blurred a little: what is left of the difference is where things are, not
    # how the browser and the resampler each filter (one device pixel of misplacement shows).
    soften = lambda image: np.asarray(image.filter(ImageFilter.GaussianBlur(2)), dtype=np.float64)
    for scale in (1, 2):
        page = screenshot(args, out / f"page-50-{scale}x-320px.png", f"http://127.0.0.1:{args.port}/index.html?mix=50", scale, 320)
        width = narrow["editor"]["width"]
        size = (round(width * scale), round(width * scale * layout["height"] / layout["width"]))
        scaled = lambda mix: soften(Image.open(out / f"editor-{mix}-{scale}x.png").convert("RGB").resize(size, Image.LANCZOS))
        at = (round(narrow["editor"]["left"] * scale), round(narrow["editor"]["top"] * scale))
        got = soften(page.crop((at[0], at[1], at[0] + size[0], at[1] + size[1])))
        own, wrong = np.abs(got - scaled("50")).mean(), np.abs(got - scaled("100")).mean()
        check(own < 2.0 and own * 2.5 < wrong, f"at 320 px and {scale}x the panel and knob scale together: {own:.2f} from the editor "
              f"scaled to {size[0]} px (at another value {wrong:.2f})")

    # For looking at: the page with JavaScript off and with each file missing.
    screenshot(args, out / "page-no-script-320px.png", f"http://127.0.0.1:{args.port}/index.html", 2, 320, 1100, script=False)
    for file in ("kronvald-engine.wasm", "demo.flac"):
        screenshot(args, out / f"page-missing-{file}.png", f"http://127.0.0.1:{args.port}/missing/{file}/index.html", 1, 560)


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
    for name in ("harness.html", "harness.js", "probe.html"):
        shutil.copy(here / name, root / name)
    shutil.copy(here.parent / "plugin" / "knob-gestures.json", root / "knob-gestures.json")

    signal = make_signal(RATE * 2 + 77)
    write_float_wav(root / "signal.wav", signal)
    (root / "signal.json").write_text(json.dumps({"mixes": MIXES, "startMix": START_MIX, "schedule": SCHEDULE}))
    for mix in MIXES:
        subprocess.run([args.render, str(root / "signal.wav"), str(root / f"ref-{mix}.wav"), "--mix", mix],
                       check=True, stdout=subprocess.DEVNULL)
    signal.tofile(root / "signal.f32")
    # Files for the page to take or refuse: a rate browsers cannot decode at, a minute to show
    # progress with, and an Ogg Vorbis at 32 kHz (a rate no browser's own audio runs at).
    write_float_wav(root / "rate-1000.wav", make_signal(2000), rate=1000)
    write_float_wav(root / "long.wav", np.tile(signal, 30) * 0.5)
    write_float_wav(root / "vorbis-32k.wav", make_signal(32000 * 2), rate=32000)
    subprocess.run(["oggenc", "--quiet", "-q", "4", "-o", str(root / "vorbis-32k.ogg"), str(root / "vorbis-32k.wav")], check=True)
    subprocess.run([args.engine_run, str(RATE), "2", "128", str(root / "signal.f32"), str(root / "ref-moving.f32"), str(START_MIX)]
                   + [f"{frame}:{mix}" for frame, mix in SCHEDULE], check=True)

    Collector.results = results
    with headless.serve(root, Collector) as port:
        args.port = port
        try:
            run_harness(args, port)
            if Collector.outcome == "ok":
                compare_audio(root, results, signal)
                editor = compare_ui(root, results, args)
                compare_screens(args, root, args.out, editor, json.loads((results / "ui.json").read_text())["narrow"])
            check_failures(args, results)
            check_file_address(args, root)
        except (subprocess.SubprocessError, OSError, KeyError, ValueError) as error:
            check(False, f"the test ran to its end ({error!r})")
    print(f"page-test: {'FAILED: ' + str(len(failures)) if failures else 'all passed'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
