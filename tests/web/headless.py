# SPDX-License-Identifier: AGPL-3.0-or-later
"""Headless Chromium for the page's test and its benchmark: the flags, the types the page's files
must be served with, and a run that lasts until the page posts its answer."""
import http.server
import subprocess

FLAGS = ["--headless=new", "--no-sandbox", "--disable-gpu"]
# Chromium refuses module scripts and WebAssembly served under a generic type.
EXTENSIONS = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".wasm": "application/wasm", ".js": "text/javascript"}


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
