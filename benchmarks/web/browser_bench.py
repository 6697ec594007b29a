#!/usr/bin/python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Serves bench.html beside the built page's engine on 127.0.0.1, runs it in headless Chromium and
prints the table it posts back."""
import http.server
import pathlib
import shutil
import subprocess
import sys
import tempfile
import threading

site = pathlib.Path(sys.argv[1])
posted = {}
done = threading.Event()


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".wasm": "application/wasm", ".js": "text/javascript"}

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
    browser = subprocess.Popen(["chromium", "--headless=new", "--no-sandbox", "--disable-gpu", f"--user-data-dir={profile}",
                                f"http://127.0.0.1:{server.server_address[1]}/bench.html"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        finished = done.wait(300)
    finally:
        browser.terminate()
        try:
            browser.wait(30)
        except subprocess.TimeoutExpired:  # a loaded machine can keep it busy
            browser.kill()
            browser.wait()
        server.shutdown()
print(posted.get("table", "browser benchmark: no answer from Chromium"))
sys.exit(0 if finished else 1)
