# SPDX-License-Identifier: AGPL-3.0-or-later
"""The editor's design numbers for the scripts that cut pictures out of its snapshots
(scripts/snapshots.sh, packaging/linux/icon.py), read from source/ui/Layout.h, where each is
named once, so that a change there reaches them too."""
import pathlib
import re

HEADER = pathlib.Path(__file__).resolve().parent.parent / "source" / "ui" / "Layout.h"


def _number(namespace, name):
    text = HEADER.read_text()
    block = re.search(r"namespace %s\s*\{(.*?)\}" % namespace, text, re.S)
    value = block and re.search(r"\b%s\s*=\s*(-?[0-9.]+)f?\b" % name, block.group(1))
    if not value:
        raise SystemExit(f"{HEADER}: no {namespace}::{name}")
    return float(value.group(1))


def window_size():
    """The editor's size in pixels at scale 1: (width, height)."""
    return int(_number("window", "width")), int(_number("window", "height"))


def knob_square(scale=1):
    """The knob's drawing area in a snapshot at SCALE, in pixels: (centre x, centre y, side)."""
    pixels_per_unit = _number("window", "width") / _number("window", "designWidth") * scale
    return (_number("knob", "centreX") * pixels_per_unit, _number("knob", "centreY") * pixels_per_unit,
            _number("knob", "areaWidth") * pixels_per_unit)
