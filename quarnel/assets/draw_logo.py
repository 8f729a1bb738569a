#!/usr/bin/env python3
"""Draws the Quarnel logo: white artwork on a transparent 490 x 490 RGBA canvas.

A signal runs straight through a ring, the ring modulator, entering and leaving by
two gaps. Inside the ring it makes one cycle: the first half a smooth sine hump,
the second half the mirrored hump sampled, held and quantised into three square
steps, for the sample-and-hold and bit-crushing stages. Edges are anti-aliased from
exact distances to each shape, in 17 alpha levels, which leave the image inside
the file's byte budget. Python standard library only: the PNG writing, shared with
the other products' logos, lives in scripts/art/pngart.py and pads the file to a
fixed size with a tEXt chunk.

Usage: python3 draw_logo.py [output.png] [--preview preview.png]
    output defaults to quarnel_logo.png beside this script; the preview is the logo
    laid over the editor's black, for looking at it.
"""

import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "art"))
from pngart import alpha_grid, clamp01, parse_arguments, script_path, segment_distance, write_logo  # noqa: E402

SIZE = 490
TARGET_BYTES = 10032
ALPHA_STEPS = 16
CENTRE = SIZE / 2.0
PREVIEW_BACKGROUND = (0, 0, 0)  # the editor's panel
PAD_TEXT = b"Quarnel logo, drawn by draw_logo.py. "


# --- the shapes, as signed distances (negative inside) ------------------------------

LINE_HALF_WIDTH = 12.0  # the signal's stroke

RING_RADIUS = 204.0
RING_HALF_WIDTH = 15.0
# The gaps where the signal passes: each arc end (a round cap) stands this far above
# or below the signal's centre line.
RING_GAP_HALF_HEIGHT = LINE_HALF_WIDTH + 22.0 + RING_HALF_WIDTH
RING_GAP_ANGLE = math.asin(RING_GAP_HALF_HEIGHT / RING_RADIUS)
RING_ENDS = [(CENTRE + RING_RADIUS * math.cos(a), CENTRE + RING_RADIUS * math.sin(a))
             for a in (RING_GAP_ANGLE, -RING_GAP_ANGLE, math.pi - RING_GAP_ANGLE, math.pi + RING_GAP_ANGLE)]


def ring_distance(px, py):
    """Two arcs, the upper and lower halves of the ring, with round ends at the gaps."""
    dx, dy = px - CENTRE, py - CENTRE
    angle = abs(math.atan2(dy, dx))  # 0 towards the right gap, pi towards the left one
    if RING_GAP_ANGLE <= angle <= math.pi - RING_GAP_ANGLE:
        return abs(math.hypot(dx, dy) - RING_RADIUS) - RING_HALF_WIDTH
    return min(math.hypot(px - x, py - y) for x, y in RING_ENDS) - RING_HALF_WIDTH


SIGNAL_LEFT, SIGNAL_RIGHT = 26.0, 464.0  # the straight lead-in and lead-out reach out past the ring
CYCLE_LEFT, CYCLE_RIGHT = 78.0, 412.0
CYCLE_MIDDLE = (CYCLE_LEFT + CYCLE_RIGHT) / 2.0
AMPLITUDE = 96.0
HOLDS = 3  # samples held across the quantised half cycle
SINE_POINTS = 240


def sine_y(x):
    """The smooth half cycle, a hump above the centre line."""
    return CENTRE - AMPLITUDE * math.sin(math.pi * (x - CYCLE_LEFT) / (CYCLE_MIDDLE - CYCLE_LEFT))


SINE = [(x, sine_y(x)) for x in
        (CYCLE_LEFT + (CYCLE_MIDDLE - CYCLE_LEFT) * i / SINE_POINTS for i in range(SINE_POINTS + 1))]


def held_levels():
    """The sine sampled at the middle of each hold and rounded to half the amplitude:
    0.5, 1, 0.5 of it, below the line."""
    levels = []
    for i in range(HOLDS):
        sample = math.sin(math.pi * (i + 0.5) / HOLDS)
        levels.append(CENTRE + AMPLITUDE * round(sample * 2.0) / 2.0)
    return levels


def steps_outline():
    """The stepped half cycle's corners, from the centre line back to it."""
    width = (CYCLE_RIGHT - CYCLE_MIDDLE) / HOLDS
    points = [(CYCLE_MIDDLE, CENTRE)]
    for i, level in enumerate(held_levels()):
        points.append((CYCLE_MIDDLE + i * width, level))
        points.append((CYCLE_MIDDLE + (i + 1) * width, level))
    points.append((CYCLE_RIGHT, CENTRE))
    return points


# The risers and treads of the steps. The first riser drops straight on from the
# end of the hump, so it is drawn with round ends like the hump; the rest are bars
# with square corners, which also square off the first riser's foot.
STEP_SEGMENTS = list(zip(steps_outline(), steps_outline()[1:]))
FIRST_RISER, SQUARE_SEGMENTS = STEP_SEGMENTS[0], STEP_SEGMENTS[1:]


def box_distance(px, py, a, b):
    """Signed distance to an axis-aligned segment thickened into a square-ended bar."""
    (ax, ay), (bx, by) = a, b
    half_x = abs(bx - ax) / 2.0 + LINE_HALF_WIDTH
    half_y = abs(by - ay) / 2.0 + LINE_HALF_WIDTH
    qx = abs(px - (ax + bx) / 2.0) - half_x
    qy = abs(py - (ay + by) / 2.0) - half_y
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0)


def sine_distance(px, py):
    if px < CYCLE_LEFT - 20.0 or px > CYCLE_MIDDLE + 20.0:
        return 1e9
    # The hump is a function of x and no steeper than 2, so only nearby segments count.
    step = (CYCLE_MIDDLE - CYCLE_LEFT) / SINE_POINTS
    first = max(0, int((px - CYCLE_LEFT - 20.0) / step))
    last = min(SINE_POINTS, int((px - CYCLE_LEFT + 20.0) / step) + 1)
    best = 1e9
    for i in range(first, last):
        ax, ay = SINE[i]
        bx, by = SINE[i + 1]
        best = min(best, segment_distance(px, py, ax, ay, bx, by))
    return best


def signal_distance(px, py):
    # The hump and the straight lead-in and lead-out have round ends; the last riser's
    # square corner covers the lead-out's start, so the signal turns square there.
    (ax, ay), (bx, by) = FIRST_RISER
    rounded = min(sine_distance(px, py),
                  segment_distance(px, py, ax, ay, bx, by),
                  segment_distance(px, py, SIGNAL_LEFT, CENTRE, CYCLE_LEFT, CENTRE),
                  segment_distance(px, py, CYCLE_RIGHT, CENTRE, SIGNAL_RIGHT, CENTRE)) - LINE_HALF_WIDTH
    return min(rounded, min(box_distance(px, py, a, b) for a, b in SQUARE_SEGMENTS))


def coverage(px, py):
    distance = ring_distance(px, py)
    if distance > 1.0 and abs(py - CENTRE) < AMPLITUDE + 2.0 * LINE_HALF_WIDTH:
        distance = min(distance, signal_distance(px, py))
    return clamp01(0.5 - distance)


def main():
    output, preview = parse_arguments(sys.argv[1:], script_path(__file__, "quarnel_logo.png"))
    alphas = alpha_grid(SIZE, coverage, ALPHA_STEPS)
    write_logo(alphas, output, preview, PREVIEW_BACKGROUND, TARGET_BYTES, PAD_TEXT)


if __name__ == "__main__":
    main()
