#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Draws the README's curves from the CSV files kronvald-plots measured on the real processor.
Usage: plots.py CSV_DIR OUT_DIR   (writes curve-static.png, curve-mix.png, demo-waveform.png)"""
import csv
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402  (the backend is chosen first)

GOLD = "#c9a227"
COLOURS = ["#555555", "#8c6d1f", GOLD, "#d9731a", "#b22222"]


def columns(path):
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    header, body = rows[0], rows[1:]
    return {name: [float(r[i]) for r in body] for i, name in enumerate(header)}


def finish(fig, ax, out, xlabel, ylabel, title, legend):
    ax.set_xlabel(xlabel)
    ax.set_ylabel(ylabel)
    ax.set_title(title)
    ax.grid(True, alpha=0.3)
    ax.legend(loc=legend)
    fig.tight_layout()
    fig.savefig(out)
    plt.close(fig)


def static_curve(data, out):
    fig, ax = plt.subplots(figsize=(6.4, 4.0), dpi=100)
    ax.plot(data["input_db"], data["wet_gain_db"], color=GOLD, linewidth=2)
    ax.axvspan(-33, -27, color="0.9", label="knee (threshold -30 dB, 6 dB wide)")
    finish(fig, ax, out, "input level (dBFS, steady)", "wet path gain (dB, make-up included)",
           "Static curve of the compressed copy (ratio 4:1)", "lower left")


def mix_curves(data, out):
    fig, ax = plt.subplots(figsize=(6.4, 4.4), dpi=100)
    x = data["input_db"]
    names = [n for n in data if n.startswith("mix_")]
    for name, colour in zip(names, COLOURS):
        ax.plot(x, data[name], color=colour, linewidth=1.8, label="mix " + name[4:])
    finish(fig, ax, out, "input level (dBFS peak, 1 kHz sine)", "output level (dBFS peak)",
           "Output level against input level at five mix settings", "upper left")


def waveform(data, out):
    fig, axes = plt.subplots(3, 1, figsize=(7.2, 5.4), dpi=100, sharex=True, sharey=True)
    t = data["time_s"]
    reach = 1.05 * max(abs(v) for k, values in data.items() if k != "time_s" for v in values)
    for ax, (key, label) in zip(axes, [("dry", "dry (mix 0)"), ("mix50", "mix 50"), ("mix100", "mix 100")]):
        ax.fill_between(t, data[key + "_min"], data[key + "_max"], color=GOLD, linewidth=0.6)
        ax.set_ylabel(label)
        ax.set_ylim(-reach, reach)
        ax.grid(True, alpha=0.3)
    axes[0].set_title("Demo loop, bars 3 and 4, left channel")
    axes[-1].set_xlabel("time (s)")
    fig.tight_layout()
    fig.savefig(out)
    plt.close(fig)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: plots.py CSV_DIR OUT_DIR")
    src, dst = sys.argv[1], sys.argv[2]
    static_curve(columns(f"{src}/static.csv"), f"{dst}/curve-static.png")
    mix_curves(columns(f"{src}/mix.csv"), f"{dst}/curve-mix.png")
    waveform(columns(f"{src}/waveform.csv"), f"{dst}/demo-waveform.png")


if __name__ == "__main__":
    main()
