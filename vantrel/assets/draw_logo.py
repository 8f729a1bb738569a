#!/usr/bin/env python3
"""Draws the Vantrel logo: white artwork on a transparent 490 x 490 RGBA canvas.

A ring holds a sine wave that is clean on the left and squashed flat by the fuzz
curve on the right, above three bars standing for the equaliser bands. Edges are
anti-aliased from exact distances to each shape, in nine alpha steps: finer steps
cost more bytes than the file's budget and are invisible at the size the editor
draws the logo. Python standard library only: the PNG writing, shared with the
other products' logos, lives in scripts/art/pngart.py and pads the file to a fixed
size with a tEXt chunk.

Usage: python3 draw_logo.py [output.png] [--preview preview.png]
    output defaults to vantrel_logo.png beside this script; the preview is the logo
    laid over the editor's grey, for looking at it.
"""

import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "art"))
from pngart import alpha_grid, clamp01, parse_arguments, script_path, segment_distance, write_logo  # noqa: E402

SIZE = 490
TARGET_BYTES = 10032
ALPHA_STEPS = 8
CENTRE = SIZE / 2.0
PREVIEW_BACKGROUND = (0x32, 0x3E, 0x44)  # the editor's background grey
PAD_TEXT = b"Vantrel logo, drawn by draw_logo.py. "


# --- the shapes, as signed distances (negative inside) ------------------------------

RING_RADIUS = 214.0
RING_HALF_WIDTH = 13.0


def ring_distance(px, py):
    return abs(math.hypot(px - CENTRE, py - CENTRE) - RING_RADIUS) - RING_HALF_WIDTH


WAVE_LEFT, WAVE_RIGHT = 78.0, 412.0
WAVE_CENTRE_Y = 212.0
WAVE_HEIGHT = 78.0
WAVE_HALF_WIDTH = 9.5
WAVE_CYCLES = 2.0


def wave_y(x):
    """Two cycles of sine through the fuzz curve, its drive growing from left to right."""
    position = (x - WAVE_LEFT) / (WAVE_RIGHT - WAVE_LEFT)
    drive = 1.0 + 5.0 * position * position
    s = drive * math.sin(2.0 * math.pi * WAVE_CYCLES * position)
    shaped = math.copysign(1.0 - math.exp(-abs(s)), s) / (1.0 - math.exp(-drive))
    return WAVE_CENTRE_Y - WAVE_HEIGHT * shaped


WAVE_POINTS = [(x, wave_y(x)) for x in
               (WAVE_LEFT + (WAVE_RIGHT - WAVE_LEFT) * i / 600.0 for i in range(601))]


def wave_distance(px, py):
    if px < WAVE_LEFT - 12.0 or px > WAVE_RIGHT + 12.0:
        return 1e9
    # The wave is a function of x, so only segments near px can be closest.
    step = (WAVE_RIGHT - WAVE_LEFT) / 600.0
    first = max(0, int((px - WAVE_LEFT - 14.0) / step))
    last = min(len(WAVE_POINTS) - 1, int((px - WAVE_LEFT + 14.0) / step) + 1)
    best = 1e9
    for i in range(first, last):
        ax, ay = WAVE_POINTS[i]
        bx, by = WAVE_POINTS[i + 1]
        best = min(best, segment_distance(px, py, ax, ay, bx, by))
    return best - WAVE_HALF_WIDTH


BAR_HALF_WIDTH = 13.0
BAR_BOTTOM = 392.0
BARS = [(185.0, 342.0), (245.0, 324.0), (305.0, 354.0)]  # (x, top)


def bars_distance(px, py):
    return min(segment_distance(px, py, x, top, x, BAR_BOTTOM) for x, top in BARS) - BAR_HALF_WIDTH


def coverage(px, py):
    distance = min(ring_distance(px, py), bars_distance(px, py))
    if distance > 1.0 and abs(py - WAVE_CENTRE_Y) < WAVE_HEIGHT * 1.3 + 12.0:
        distance = min(distance, wave_distance(px, py))
    return clamp01(0.5 - distance)


def main():
    output, preview = parse_arguments(sys.argv[1:], script_path(__file__, "vantrel_logo.png"))
    alphas = alpha_grid(SIZE, coverage, ALPHA_STEPS)
    write_logo(alphas, output, preview, PREVIEW_BACKGROUND, TARGET_BYTES, PAD_TEXT)


if __name__ == "__main__":
    main()
