"""Shared pieces for the scripts that draw the products' logos.

Geometry helpers for shapes given as signed distances, alpha quantisation, and a
minimal PNG writer (zlib and struct only) that can pad a file with a tEXt chunk to
an exact byte size. Python standard library only.
"""

import math
import os
import struct
import sys
import zlib


# --- geometry ------------------------------------------------------------------------

def clamp01(value):
    return 0.0 if value < 0.0 else 1.0 if value > 1.0 else value


def segment_distance(px, py, ax, ay, bx, by):
    """Distance from the point (px, py) to the segment from (ax, ay) to (bx, by)."""
    dx, dy = bx - ax, by - ay
    length_squared = dx * dx + dy * dy
    t = 0.0 if length_squared == 0.0 else clamp01(((px - ax) * dx + (py - ay) * dy) / length_squared)
    cx, cy = ax + t * dx - px, ay + t * dy - py
    return math.sqrt(cx * cx + cy * cy)


def quantised_alpha(coverage, steps):
    """An 8-bit alpha for a pixel coverage in [0, 1], rounded to one of steps + 1 levels."""
    level = round(coverage * steps)
    return int(round(level * 255.0 / steps))


def alpha_grid(size, coverage, steps):
    """Alphas of a size x size canvas, each pixel sampled at its centre."""
    return [[quantised_alpha(coverage(x + 0.5, y + 0.5), steps) for x in range(size)]
            for y in range(size)]


# --- PNG writing ---------------------------------------------------------------------

def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def encode_png(rows, colour_type, bytes_per_pixel, pad_to=None, pad_text=b"", palette=None):
    """An 8-bit PNG of the given raw rows.

    A palette image (colour type 3) takes its colours as a list of (r, g, b) and
    rows of one index byte per pixel. With pad_to, a tEXt chunk ("Comment", pad_text repeated) brings the file to
    exactly pad_to bytes, when the image leaves room for one.
    """
    width = len(rows[0]) // bytes_per_pixel
    header = struct.pack(">IIBBBBB", width, len(rows), 8, colour_type, 0, 0, 0)
    # Filter type 0 on every row: the flat areas already compress to nothing, and
    # the other filters only scatter the edge values.
    image = zlib.compress(b"".join(b"\x00" + row for row in rows), 9)
    body = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
    if palette is not None:
        body += chunk(b"PLTE", b"".join(bytes(colour) for colour in palette))
    body += chunk(b"IDAT", image)
    end = chunk(b"IEND", b"")

    if pad_to is None:
        return body + end

    keyword = b"Comment\x00"
    padding = pad_to - len(body) - len(end) - 12 - len(keyword)
    if padding >= 0:
        text = (pad_text * (padding // len(pad_text) + 1))[:padding]
        body += chunk(b"tEXt", keyword + text)
    else:
        print("warning: image is larger than %d bytes, left unpadded" % pad_to, file=sys.stderr)
    return body + end


def white_rgba_rows(alphas):
    """White artwork with the given alphas, as 8-bit RGBA rows."""
    return [b"".join(bytes((255, 255, 255, alpha)) for alpha in alpha_row) for alpha_row in alphas]


def preview_rows(alphas, background):
    """White artwork with the given alphas laid over an opaque background, as RGB rows."""
    rows = []
    for alpha_row in alphas:
        row = bytearray()
        for alpha in alpha_row:
            row += bytes(int(round(c + (255 - c) * alpha / 255.0)) for c in background)
        rows.append(bytes(row))
    return rows


# --- the logo scripts' command line --------------------------------------------------

def parse_arguments(arguments, default_output):
    """(output, preview) from "[output.png] [--preview preview.png]"."""
    arguments = list(arguments)
    preview = None
    if "--preview" in arguments:
        index = arguments.index("--preview")
        preview = arguments[index + 1]
        del arguments[index:index + 2]
    return (arguments[0] if arguments else default_output), preview


def write_logo(alphas, output, preview, background, pad_to, pad_text):
    """Writes the white-on-transparent RGBA logo padded to pad_to bytes, and the
    preview over background if one was asked for."""
    data = encode_png(white_rgba_rows(alphas), colour_type=6, bytes_per_pixel=4,  # 8-bit RGBA
                      pad_to=pad_to, pad_text=pad_text)
    with open(output, "wb") as f:
        f.write(data)
    print("%s: %d bytes" % (output, len(data)))

    if preview:
        with open(preview, "wb") as f:
            f.write(encode_png(preview_rows(alphas, background), colour_type=2, bytes_per_pixel=3))


def script_path(script_file, name):
    """The path of name beside the given script."""
    return os.path.join(os.path.dirname(os.path.abspath(script_file)), name)
