#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Cuts the menu icon (256 x 256) from the editor's snapshot at mix 50, twice size: the knob,
centred, averaged two by two. Run from the repository root after scripts/snapshots.sh:
    /usr/bin/python3 packaging/linux/icon.py docs/editor-mix50-x2.png packaging/linux/kronvald.png"""
import sys

import matplotlib.image as mpimg

KNOB_CENTRE_X2 = (405, 510)  # (x, y) of the knob's centre in the twice-size window
SIZE = 256

source, target = sys.argv[1], sys.argv[2]
picture = mpimg.imread(source)
cx, cy = KNOB_CENTRE_X2
crop = picture[cy - SIZE:cy + SIZE, cx - SIZE:cx + SIZE]
if crop.shape[:2] != (2 * SIZE, 2 * SIZE):
    sys.exit(f"{source}: the knob does not fit a {2 * SIZE}-pixel square")
icon = crop.reshape(SIZE, 2, SIZE, 2, -1).mean(axis=(1, 3))
mpimg.imsave(target, icon)
