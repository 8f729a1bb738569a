"""Draws the desktop icon of every application: a rounded tile in the application's
colour with a white sign of what it does. Writes packaging/icons/<name>.png (128 px,
RGBA). Python standard library only.

    python3 scripts/art/draw_icons.py [output-folder]
"""

import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pngart  # noqa: E402

SIZE = 128
SAMPLES = 4  # per axis, for smooth edges


def polyline(points, width):
    """Coverage of a stroke of the given width along the points."""
    half = width / 2.0

    def coverage(x, y):
        d = min(pngart.segment_distance(x, y, *points[i], *points[i + 1]) for i in range(len(points) - 1))
        return 1.0 if d <= half else 0.0
    return coverage


def discs(centres, radius):
    def coverage(x, y):
        return 1.0 if any((x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2 for cx, cy in centres) else 0.0
    return coverage


def ring(cx, cy, radius, width):
    def coverage(x, y):
        return 1.0 if abs(math.hypot(x - cx, y - cy) - radius) <= width / 2.0 else 0.0
    return coverage


def union(*shapes):
    return lambda x, y: max(shape(x, y) for shape in shapes)


def curve(function, x0, x1, steps=96):
    return [(x0 + (x1 - x0) * i / steps, function(i / steps)) for i in range(steps + 1)]


def tile(x, y):
    """The rounded square every icon sits on."""
    margin, radius = 6.0, 24.0
    qx = max(abs(x - SIZE / 2.0) - (SIZE / 2.0 - margin - radius), 0.0)
    qy = max(abs(y - SIZE / 2.0) - (SIZE / 2.0 - margin - radius), 0.0)
    return 1.0 if math.hypot(qx, qy) <= radius else 0.0


# A ring modulator's product of two waves; grains scattered over a sample; a knob
# turned up; three bands of a filter bank; a square wave stepping down in bits.
SIGNS = {
    "halvorn": ((46, 92, 150), polyline(curve(lambda t: 64 - 30 * math.sin(2 * math.pi * 2 * t)
                                              * math.sin(2 * math.pi * 0.5 * t), 24, 104), 7)),
    "siltane": ((164, 118, 52), union(
        polyline(curve(lambda t: 84 - 10 * math.sin(2 * math.pi * 3 * t), 22, 106), 4),
        discs([(34, 56), (52, 44), (66, 60), (80, 40), (96, 54), (44, 30), (88, 70)], 6))),
    "brennick": ((150, 46, 40), union(ring(64, 66, 34, 7), polyline([(64, 66), (88, 42)], 8),
                                      discs([(64, 66)], 7))),
    "vantrel": ((40, 120, 96), union(polyline([(40, 100), (40, 60)], 12), polyline([(64, 100), (64, 32)], 12),
                                     polyline([(88, 100), (88, 74)], 12))),
    "quarnel": ((92, 60, 140), polyline([(22, 86), (22, 40), (50, 40), (50, 86), (78, 86), (78, 52), (92, 52),
                                         (92, 72), (106, 72)], 7)),
}


def coverage_at(shape, x, y):
    hits = 0
    for j in range(SAMPLES):
        for i in range(SAMPLES):
            hits += shape(x + (i + 0.5) / SAMPLES, y + (j + 0.5) / SAMPLES)
    return hits / float(SAMPLES * SAMPLES)


def icon_rows(colour, sign):
    rows = []
    for y in range(SIZE):
        row = bytearray()
        for x in range(SIZE):
            background = coverage_at(tile, x, y)
            mark = coverage_at(sign, x, y) * background
            rgb = [int(round(c + (255 - c) * mark)) for c in colour]
            row += bytes(rgb + [int(round(255 * background))])
        rows.append(bytes(row))
    return rows


def main(arguments):
    here = os.path.dirname(os.path.abspath(__file__))
    folder = arguments[0] if arguments else os.path.join(here, "..", "..", "packaging", "icons")
    os.makedirs(folder, exist_ok=True)
    for name, (colour, sign) in SIGNS.items():
        path = os.path.join(folder, name + ".png")
        with open(path, "wb") as f:
            f.write(pngart.encode_png(icon_rows(colour, sign), colour_type=6, bytes_per_pixel=4))
        print(path)


if __name__ == "__main__":
    main(sys.argv[1:])
