# SPDX-License-Identifier: AGPL-3.0-or-later
"""Headless Chromium for the page's test and its benchmark: the flags, a server for the page's
files, and a run that lasts until the page posts its answer."""
import contextlib
import http.server
import subprocess
import threading

FLAGS = ["--headless=new", "--no-sandbox", "--disable-gpu"]


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    """Serves a folder without logging each request; subclasses take the page's POSTs."""
    # Chromium refuses module scripts and WebAssembly served under a generic type.
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript"}

    def log_message(self, *args):
        pass


@contextlib.contextmanager
def serve(root, handler):
    """Serves the folder ROOT with HANDLER (a QuietHandler) on 127.0.0.1 from a thread of its own,
    and yields the port; the server stops when the block ends."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), lambda *a, **k: handler(*a, directory=str(root), **k))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        yield server.server_address[1]
    finally:
        server.shutdown()


def run_until(command, answered, timeout):
    """Runs the browser COMMAND until the event ANSWERED is set or TIMEOUT seconds pass, and says
    whether it was set. The browser is ended either way."""
    browser = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        return answered.wait(timeout)
    finally:
        browser.terminate()
        try:
            browser.wait(30)
        except subprocess.TimeoutExpired:  # a loaded machine can keep it busy
            browser.kill()
            browser.wait()
