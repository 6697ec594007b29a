#!/usr/bin/python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Serves bench.html beside the built page's engine on 127.0.0.1, runs it in headless Chromium and
prints the table it posts back."""
import pathlib
import shutil
import sys
import tempfile
import threading

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "web"))
import headless  # noqa: E402

site = pathlib.Path(sys.argv[1])
posted = {}
done = threading.Event()


class Handler(headless.QuietHandler):
    def do_POST(self):
        posted["table"] = self.rfile.read(int(self.headers["Content-Length"])).decode()
        self.send_response(204)
        self.end_headers()
        done.set()


with tempfile.TemporaryDirectory() as root, tempfile.TemporaryDirectory() as profile:
    for name in ("engine.js", "kronvald-engine.wasm"):
        shutil.copy(site / name, root)
    shutil.copy(pathlib.Path(__file__).with_name("bench.html"), root)
    with headless.serve(root, Handler) as port:
        finished = headless.run_until(["chromium", *headless.FLAGS, f"--user-data-dir={profile}",
                                       f"http://127.0.0.1:{port}/bench.html"], done, 300)
print(posted.get("table", "browser benchmark: no answer from Chromium"))
sys.exit(0 if finished else 1)
