#!/usr/bin/python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Serves bench.html beside the built page's engine on 127.0.0.1, runs it in headless Chromium and
prints the table it posts back."""
import http.server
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


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = headless.EXTENSIONS

    def do_POST(self):
        posted["table"] = self.rfile.read(int(self.headers["Content-Length"])).decode()
        self.send_response(204)
        self.end_headers()
        done.set()

    def log_message(self, *args):
        pass


with tempfile.TemporaryDirectory() as root, tempfile.TemporaryDirectory() as profile:
    for name in ("engine.js", "kronvald-engine.wasm"):
        shutil.copy(site / name, root)
    shutil.copy(pathlib.Path(__file__).with_name("bench.html"), root)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), lambda *a, **k: Handler(*a, directory=root, **k))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        finished = headless.run_until(["chromium", *headless.FLAGS, f"--user-data-dir={profile}",
                                       f"http://127.0.0.1:{server.server_address[1]}/bench.html"], done, 300)
    finally:
        server.shutdown()
print(posted.get("table", "browser benchmark: no answer from Chromium"))
sys.exit(0 if finished else 1)
