#!/usr/bin/env python3
"""Draws the Brennick panel texture: a 500 x 500 palette PNG of pale, brushed metal.

Long, thin fibres run across the image (noise smoothed far along each row and
hardly at all between rows), over a fine grain and a faint, broad sheen. Every
smoothing wraps round the edges and the sheen repeats a whole number of times
across the image, so the texture tiles without a seam in either direction. The
grey levels, nearly white with a cool tint, go into a palette of one entry per
level. Python standard library only: the PNG writing, shared with the other
products' artwork, lives in scripts/art/pngart.py and pads the file to a fixed
size with a tEXt chunk.

Usage: python3 draw_texture.py [output.png] [--preview preview.png]
    output defaults to background_texture.png beside this script; the preview is
    the texture as the editor shows it (stretched to 800 x 280 at 80 % over black,
    tiled twice across to show the seam), for looking at it.
"""

import math
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "art"))
from pngart import encode_png, parse_arguments, script_path  # noqa: E402

SIZE = 500
TARGET_BYTES = 233218
SEED = 3113
PAD_TEXT = b"Brennick panel texture, drawn by draw_texture.py. "

BASE_LEVEL = 236.0   # mean grey, of 255
FIBRE_DEPTH = 6.0    # grey levels per unit of fibre noise
GRAIN_DEPTH = 2.2
SHEEN_DEPTH = 3.0
FIBRE_LENGTH = 36    # half-width of the smoothing along a row, pixels
LOWEST, HIGHEST = 212, 252


def wrapped_box_blur(values, radius):
    """A moving average over 2 * radius + 1 samples of a periodic sequence."""
    n = len(values)
    width = 2 * radius + 1
    total = sum(values[i % n] for i in range(-radius, radius + 1))
    out = [0.0] * n
    for i in range(n):
        out[i] = total / width
        total += values[(i + radius + 1) % n] - values[(i - radius) % n]
    return out


def normalised(rows):
    """The rows scaled to zero mean and unit deviation over the whole image."""
    flat = [v for row in rows for v in row]
    mean = sum(flat) / len(flat)
    deviation = math.sqrt(sum((v - mean) ** 2 for v in flat) / len(flat)) or 1.0
    return [[(v - mean) / deviation for v in row] for row in rows]


def columns(rows):
    return [list(column) for column in zip(*rows)]


def fibres(rng):
    """Noise smoothed three times along each row (close to a Gaussian, no corners)
    and once over three rows, so a fibre is one or two pixels tall."""
    rows = []
    for _ in range(SIZE):
        row = [rng.gauss(0.0, 1.0) for _ in range(SIZE)]
        for _ in range(3):
            row = wrapped_box_blur(row, FIBRE_LENGTH)
        rows.append(row)
    rows = columns([wrapped_box_blur(column, 1) for column in columns(rows)])
    return normalised(rows)


def grain(rng):
    """Pixel noise softened over its neighbours."""
    rows = [wrapped_box_blur([rng.gauss(0.0, 1.0) for _ in range(SIZE)], 1) for _ in range(SIZE)]
    rows = columns([wrapped_box_blur(column, 1) for column in columns(rows)])
    return normalised(rows)


def sheen(x, y):
    """A broad, soft variation of whole periods across the tile."""
    u, v = 2.0 * math.pi * x / SIZE, 2.0 * math.pi * y / SIZE
    return 0.6 * math.sin(u + 0.7) * math.cos(v - 0.4) + 0.4 * math.sin(2.0 * u - 1.3 + v)


def levels():
    rng = random.Random(SEED)
    fibre_rows, grain_rows = fibres(rng), grain(rng)
    out = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            value = (BASE_LEVEL + FIBRE_DEPTH * fibre_rows[y][x] + GRAIN_DEPTH * grain_rows[y][x]
                     + SHEEN_DEPTH * sheen(x, y))
            row.append(min(HIGHEST, max(LOWEST, int(round(value)))))
        out.append(row)
    return out


def palette():
    """One cool, nearly neutral grey per level from LOWEST to HIGHEST."""
    return [(level - 3, level - 1, min(255, level + 2)) for level in range(LOWEST, HIGHEST + 1)]


def preview_rows(grid, colours):
    """The texture drawn as the panel draws it: stretched to 800 x 280 at 80 %
    over black, twice side by side so a seam would show in the middle."""
    width, height = 800, 280
    rows = []
    for py in range(height):
        sy = min(SIZE - 1, py * SIZE // height)
        row = bytearray()
        for _ in range(2):
            for px in range(width):
                r, g, b = colours[grid[sy][min(SIZE - 1, px * SIZE // width)] - LOWEST]
                row += bytes((int(r * 0.8), int(g * 0.8), int(b * 0.8)))
        rows.append(bytes(row))
    return rows


def main():
    output, preview = parse_arguments(sys.argv[1:], script_path(__file__, "background_texture.png"))
    grid = levels()
    colours = palette()
    rows = [bytes(level - LOWEST for level in row) for row in grid]
    data = encode_png(rows, colour_type=3, bytes_per_pixel=1, pad_to=TARGET_BYTES, pad_text=PAD_TEXT,
                      palette=colours)
    with open(output, "wb") as f:
        f.write(data)
    print("%s: %d bytes" % (output, len(data)))

    if preview:
        with open(preview, "wb") as f:
            f.write(encode_png(preview_rows(grid, colours), colour_type=2, bytes_per_pixel=3))


if __name__ == "__main__":
    main()
