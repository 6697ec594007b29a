#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Cuts the menu icon from the editor's snapshot at mix 50, twice size: the knob, centred, in a
512-pixel square, scaled down by area averaging to each size desktops ask for. Run from the
repository root after scripts/snapshots.sh:
    /usr/bin/python3 packaging/linux/icon.py docs/editor-mix50-x2.png packaging/linux/icons
which writes icons/kronvald-<size>.png for every size below."""
import os
import sys

import matplotlib.image as mpimg
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import layout  # noqa: E402

KNOB_CENTRE_X2 = tuple(round(v) for v in layout.knob_square(2)[:2])  # (x, y) in the twice-size window
SOURCE_SIZE = 512
SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def area_weights(size):
    """Rows: one per target pixel, the share of each source pixel its span covers (sums to 1)."""
    edges = np.linspace(0, SOURCE_SIZE, size + 1)
    left, right = edges[:-1, None], edges[1:, None]
    pixels = np.arange(SOURCE_SIZE)[None, :]
    overlap = np.clip(np.minimum(right, pixels + 1) - np.maximum(left, pixels), 0, None)
    return overlap / overlap.sum(axis=1, keepdims=True)


source, folder = sys.argv[1], sys.argv[2]
picture = mpimg.imread(source)
cx, cy = KNOB_CENTRE_X2
half = SOURCE_SIZE // 2
crop = picture[cy - half:cy + half, cx - half:cx + half].astype(np.float64)
if crop.shape[:2] != (SOURCE_SIZE, SOURCE_SIZE):
    sys.exit(f"{source}: the knob does not fit a {SOURCE_SIZE}-pixel square")
# Averaged with premultiplied alpha, so transparent pixels lend no colour to their neighbours.
alpha = crop[..., 3:4]
premultiplied = np.concatenate([crop[..., :3] * alpha, alpha], axis=2)
for size in SIZES:
    w = area_weights(size)
    scaled = np.einsum("ij,jkc,lk->ilc", w, premultiplied, w)
    a = scaled[..., 3:4]
    colour = np.divide(scaled[..., :3], a, out=np.zeros_like(scaled[..., :3]), where=a > 0)
    icon = np.clip(np.concatenate([colour, a], axis=2), 0, 1)
    mpimg.imsave(os.path.join(folder, f"kronvald-{size}.png"), icon)
