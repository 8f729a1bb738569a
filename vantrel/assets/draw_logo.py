#!/usr/bin/env python3
"""Draws the Vantrel logo: white artwork on a transparent 490 x 490 RGBA canvas.

A ring holds a sine wave that is clean on the left and squashed flat by the fuzz
curve on the right, above three bars standing for the equaliser bands. Edges are
anti-aliased from exact distances to each shape, in nine alpha steps: finer steps
cost more bytes than the file's budget and are invisible at the size the editor
draws the logo. Python standard library only (zlib and struct); the file is padded
with a tEXt chunk to a fixed size.

Usage: python3 draw_logo.py [output.png] [--preview preview.png]
    output defaults to vantrel_logo.png beside this script; the preview is the logo
    laid over the editor's grey, for looking at it.
"""

import math
import os
import struct
import sys
import zlib

SIZE = 490
TARGET_BYTES = 10032
ALPHA_STEPS = 8
CENTRE = SIZE / 2.0


def clamp01(value):
    return 0.0 if value < 0.0 else 1.0 if value > 1.0 else value


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length_squared = dx * dx + dy * dy
    t = 0.0 if length_squared == 0.0 else clamp01(((px - ax) * dx + (py - ay) * dy) / length_squared)
    cx, cy = ax + t * dx - px, ay + t * dy - py
    return math.sqrt(cx * cx + cy * cy)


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


# --- PNG writing ---------------------------------------------------------------------

def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def encode_png(rows, colour_type, bytes_per_pixel, pad_to=None):
    width = len(rows[0]) // bytes_per_pixel
    header = struct.pack(">IIBBBBB", width, len(rows), 8, colour_type, 0, 0, 0)
    # Filter type 0 on every row: the flat areas already compress to nothing, and
    # the other filters only scatter the edge values.
    image = zlib.compress(b"".join(b"\x00" + row for row in rows), 9)
    body = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", image)
    end = chunk(b"IEND", b"")

    if pad_to is None:
        return body + end

    keyword = b"Comment\x00"
    padding = pad_to - len(body) - len(end) - 12 - len(keyword)
    if padding >= 0:
        text = (b"Vantrel logo, drawn by draw_logo.py. " * (padding // 37 + 1))[:padding]
        body += chunk(b"tEXt", keyword + text)
    else:
        print("warning: image is larger than %d bytes, left unpadded" % pad_to, file=sys.stderr)
    return body + end


def alpha_at(x, y):
    steps = round(coverage(x + 0.5, y + 0.5) * ALPHA_STEPS)
    return int(round(steps * 255.0 / ALPHA_STEPS))


def preview_rows(alphas):
    """The logo over the editor's background grey (0x323e44), as RGB rows."""
    background = (0x32, 0x3E, 0x44)
    rows = []
    for alpha_row in alphas:
        row = bytearray()
        for alpha in alpha_row:
            row += bytes(int(round(c + (255 - c) * alpha / 255.0)) for c in background)
        rows.append(bytes(row))
    return rows


def main():
    arguments = sys.argv[1:]
    preview = None
    if "--preview" in arguments:
        index = arguments.index("--preview")
        preview = arguments[index + 1]
        del arguments[index:index + 2]

    output = arguments[0] if arguments else os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                         "vantrel_logo.png")

    alphas = [[alpha_at(x, y) for x in range(SIZE)] for y in range(SIZE)]
    rows = [b"".join(bytes((255, 255, 255, alpha)) for alpha in alpha_row) for alpha_row in alphas]

    data = encode_png(rows, colour_type=6, bytes_per_pixel=4, pad_to=TARGET_BYTES)  # 8-bit RGBA
    with open(output, "wb") as f:
        f.write(data)
    print("%s: %d bytes" % (output, len(data)))

    if preview:
        with open(preview, "wb") as f:
            f.write(encode_png(preview_rows(alphas), colour_type=2, bytes_per_pixel=3))


if __name__ == "__main__":
    main()
