#!/usr/bin/python3
"""Draws every image of the Siltane editor into this folder.

The editor is a sheet of cream paper (0xf0eade) printed in sepia ink: framed paper
panels, ivory knobs on dark knurled skirts, ruler-like slider tracks, a walnut
picture frame with a gilt slip around the waveform, the title lettering, a round
seal, a wheat ear in ink whose seven kernels are separate golden images, paper
buttons with a rough inked border, small lamps and the waveform icons.

Needs Debian's python3-cairo, python3-numpy and fonts-texgyre (TeX Gyre Pagella,
the face the editor embeds). Only this script needs them; the build uses the PNGs.

Usage: /usr/bin/python3 draw_artwork.py [output-folder]
"""

import math
import os
import sys

import cairo
import numpy as np

OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
FACE = "TeX Gyre Pagella"

INK = (0.231, 0.196, 0.133)          # sepia black, 0x3b3222
INK_SOFT = (0.36, 0.31, 0.22)
PAPER = (240 / 255, 234 / 255, 222 / 255)


# --- plumbing ---------------------------------------------------------------------------

def new_surface(width, height):
    return cairo.ImageSurface(cairo.FORMAT_ARGB32, width, height)


def pixels(surface):
    """The surface's premultiplied BGRA bytes as a height x width x 4 array view."""
    surface.flush()
    stride = surface.get_stride()
    array = np.ndarray((surface.get_height(), stride // 4, 4), np.uint8, buffer=surface.get_data())
    return array[:, :surface.get_width(), :]


def surface_from_rgba(rgba):
    """A surface from straight (not premultiplied) RGBA floats in [0, 1]."""
    height, width, _ = rgba.shape
    surface = new_surface(width, height)
    alpha = np.clip(rgba[..., 3:4], 0.0, 1.0)
    premultiplied = np.clip(rgba[..., :3], 0.0, 1.0) * alpha
    target = pixels(surface)
    target[..., 0] = np.round(premultiplied[..., 2] * 255)
    target[..., 1] = np.round(premultiplied[..., 1] * 255)
    target[..., 2] = np.round(premultiplied[..., 0] * 255)
    target[..., 3] = np.round(alpha[..., 0] * 255)
    surface.mark_dirty()
    return surface


def save(surface, name, size):
    assert (surface.get_width(), surface.get_height()) == size, name
    path = os.path.join(OUT, name)
    surface.write_to_png(path)
    print("%s %dx%d" % (name, size[0], size[1]))


def value_noise(height, width, cell_y, cell_x, rng):
    """Smooth noise in [0, 1] with features about cell_y x cell_x pixels big."""
    grid = rng.random((int(height / cell_y) + 3, int(width / cell_x) + 3))
    y = np.arange(height) / cell_y
    x = np.arange(width) / cell_x
    y0, x0 = np.floor(y).astype(int), np.floor(x).astype(int)
    fy, fx = y - y0, x - x0
    fy, fx = fy * fy * (3 - 2 * fy), fx * fx * (3 - 2 * fx)
    fy, fx = fy[:, None], fx[None, :]
    a = grid[y0][:, x0]
    b = grid[y0][:, x0 + 1]
    c = grid[y0 + 1][:, x0]
    d = grid[y0 + 1][:, x0 + 1]
    return (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy


def fbm(height, width, cell_y, cell_x, rng, octaves=4):
    total, amplitude, norm = np.zeros((height, width)), 1.0, 0.0
    for _ in range(octaves):
        total += amplitude * value_noise(height, width, max(cell_y, 0.6), max(cell_x, 0.6), rng)
        norm += amplitude
        amplitude *= 0.5
        cell_y, cell_x = cell_y / 2, cell_x / 2
    return total / norm


def paper_grain(height, width, seed, strength=1.0):
    """Brightness offsets around 0 for a printed paper: cloudy pulp and fine fibres."""
    rng = np.random.default_rng(seed)
    cloud = fbm(height, width, 40, 40, rng, 4) - 0.5
    fibre = fbm(height, width, 1.2, 9, rng, 2) - 0.5
    speck = rng.random((height, width))
    grain = 0.05 * cloud + 0.035 * fibre - 0.05 * (speck > 0.9985)
    return grain * strength


def select_face(ctx, size, bold=False, italic=False):
    ctx.select_font_face(FACE, cairo.FONT_SLANT_ITALIC if italic else cairo.FONT_SLANT_NORMAL,
                         cairo.FONT_WEIGHT_BOLD if bold else cairo.FONT_WEIGHT_NORMAL)
    # The editor's font heights are ascent plus descent, as the framework measures them.
    ctx.set_font_size(size)
    ascent, descent = ctx.font_extents()[:2]
    ctx.set_font_size(size * size / (ascent + descent))


def text_width(size, text, bold=False):
    surface = new_surface(4, 4)
    ctx = cairo.Context(surface)
    select_face(ctx, size, bold)
    return ctx.text_extents(text)[4]


def wobbly_line(ctx, points, rng, wobble, step=6.0):
    """A pen line through the points, with a slight hand tremor."""
    path = []
    for (x0, y0), (x1, y1) in zip(points, points[1:]):
        length = math.hypot(x1 - x0, y1 - y0)
        count = max(1, int(length / step))
        for i in range(count):
            t = i / count
            path.append((x0 + (x1 - x0) * t, y0 + (y1 - y0) * t))
    path.append(points[-1])
    offsets = np.convolve(rng.normal(0, wobble, len(path) + 4), np.ones(5) / 5, mode="valid")
    ctx.move_to(*path[0])
    for (x, y), (dx, dy) in zip(path[1:], zip(offsets[1:], offsets[::-1][1:])):
        ctx.line_to(x + dx, y + dy)


# --- paper panels -----------------------------------------------------------------------

def panel_ground(width, height, seed, frame):
    """A faint printed-paper card inside the outer rule, darker towards the rule."""
    x0, y0, x1, y1 = frame
    yy, xx = np.mgrid[0:height, 0:width].astype(float)
    inside = np.clip(np.minimum.reduce([xx - x0, x1 - xx, yy - y0, y1 - yy]) + 0.5, 0, 1)
    edge = np.minimum.reduce([xx - x0, x1 - xx, yy - y0, y1 - yy])
    vignette = np.exp(-np.clip(edge, 0, None) / 10.0)
    grain = paper_grain(height, width, seed)
    rgba = np.zeros((height, width, 4))
    tone = np.array([0.53, 0.44, 0.28])
    rgba[..., :3] = tone
    rgba[..., 3] = inside * np.clip(0.05 + 0.09 * vignette - grain * 1.4, 0, 1)
    return surface_from_rgba(rgba)


def legend_gap(centre_x, text, size):
    half = text_width(size, text, bold=True) / 2 + 7
    return centre_x - half, centre_x + half


def framed_rule(ctx, rect, gap, rng, outer=True):
    """A double inked rule round the rectangle, broken at the top for a legend, with a
    small diamond at each corner."""
    x0, y0, x1, y1 = rect
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    for inset, width, alpha in ((0, 1.5 if outer else 1.2, 0.9), (3.5, 0.7, 0.65)):
        ax0, ay0, ax1, ay1 = x0 + inset, y0 + inset, x1 - inset, y1 - inset
        ctx.set_source_rgba(*INK, alpha)
        ctx.set_line_width(width)
        g0, g1 = gap
        wobbly_line(ctx, [(g1, ay0), (ax1, ay0), (ax1, ay1), (ax0, ay1), (ax0, ay0), (g0, ay0)], rng, 0.18)
        ctx.stroke()
    for cx, cy in ((x0, y0), (x1, y0), (x0, y1), (x1, y1)):
        if cy == y0 and gap[0] <= cx <= gap[1]:
            continue
        ctx.set_source_rgba(*INK, 0.9)
        size = 3.2 if outer else 2.5
        ctx.move_to(cx, cy - size)
        ctx.line_to(cx + size, cy)
        ctx.line_to(cx, cy + size)
        ctx.line_to(cx - size, cy)
        ctx.close_path()
        ctx.fill()
    # A dot closes the rule on either side of the legend.
    ctx.set_source_rgba(*INK, 0.9)
    for x in gap:
        ctx.arc(x, y0, 1.6 if outer else 1.3, 0, 2 * math.pi)
        ctx.fill()


def draw_adsr_panel():
    width, height = 295, 181
    frame = (4.5, 3.5, 290.5, 176.5)
    surface = panel_ground(width, height, 11, frame)
    ctx = cairo.Context(surface)
    rng = np.random.default_rng(21)
    # "ADSR" is painted at the middle of (34, 474, 111, 30): panel x 74.5, on the top rule.
    framed_rule(ctx, frame, legend_gap(74.5, "ADSR", 23), rng)

    # An envelope engraved under the knobs: rise, fall, hold, release.
    ctx.set_source_rgba(*INK, 0.22)
    ctx.set_line_width(0.8)
    base, top, sustain = 166, 136, 148
    ctx.set_dash([2.0, 3.0])
    ctx.move_to(18, base + 0.5)
    ctx.line_to(277, base + 0.5)
    ctx.stroke()
    ctx.set_dash([])
    ctx.set_source_rgba(*INK, 0.42)
    ctx.set_line_width(1.4)
    ctx.move_to(24, base)
    ctx.curve_to(40, 150, 52, 138, 66, top)
    ctx.curve_to(82, 139, 110, sustain, 132, sustain)
    ctx.line_to(204, sustain)
    ctx.curve_to(226, sustain + 2, 246, base - 2, 270, base)
    ctx.stroke()
    ctx.set_source_rgba(*INK, 0.3)
    ctx.set_line_width(0.7)
    for x in (66, 132, 204):
        ctx.move_to(x + 0.5, top - 2 if x == 66 else sustain - 4)
        ctx.line_to(x + 0.5, base + 3)
        ctx.stroke()
    save(surface, "adsrScaled.png", (width, height))


def draw_mods_panel():
    width, height = 291, 435
    outer = (4.5, 13.5, 286.5, 430.5)
    surface = panel_ground(width, height, 12, outer)
    ctx = cairo.Context(surface)
    rng = np.random.default_rng(22)
    # Legends, at the middles of their label rectangles in panel coordinates.
    framed_rule(ctx, outer, legend_gap(76, "Modulations", 21), rng)
    framed_rule(ctx, (14.5, 82.5, 276.5, 240.5), legend_gap(67, "Position", 18), rng, outer=False)
    framed_rule(ctx, (14.5, 255.5, 276.5, 408.5), legend_gap(70.5, "Grain Phase", 18), rng, outer=False)

    # A fine rule between the knobs and the speed lamps of the position section.
    ctx.set_source_rgba(*INK, 0.35)
    ctx.set_line_width(0.7)
    ctx.move_to(95, 185.5)
    ctx.line_to(196, 185.5)
    ctx.stroke()
    save(surface, "modsScaled.png", (width, height))


# --- the wooden frame ---------------------------------------------------------------------

def wood_texture(height, width, seed):
    """Walnut with its grain running along the x axis, as RGB floats."""
    rng = np.random.default_rng(seed)
    warp = fbm(height, width, 14, 90, rng, 4)
    rings = 0.5 + 0.5 * np.sin(2 * math.pi * (np.arange(height)[:, None] / 9.0 + 4.0 * warp))
    rings = rings ** 2.2
    fibre = fbm(height, width, 0.8, 30, rng, 3)
    pores = rng.random((height, width)) > 0.992
    light = np.array([0.62, 0.42, 0.25])
    dark = np.array([0.30, 0.18, 0.10])
    mix = np.clip(0.55 * rings + 0.45 * fibre, 0, 1)[..., None]
    colour = dark + (light - dark) * mix
    colour[pores] *= 0.7
    return colour


def draw_frame():
    width, height = 528, 116
    side, band = 26.0, 20.0
    yy, xx = np.mgrid[0:height, 0:width].astype(float) + 0.5
    distances = np.stack([xx / side, (width - xx) / side, yy / band, (height - yy) / band])
    piece = np.argmin(distances, axis=0)           # 0 left, 1 right, 2 top, 3 bottom
    s = np.min(distances, axis=0)                  # 0 at the outer edge, 1 at the opening
    opening = s >= 1.0

    # Moulding profile across the frame: a rounded outer bead, a flat, a cove down to
    # a gilt slip at the opening.
    def profile(s):
        bead = np.where(s < 0.3, np.sin(np.clip(s / 0.3, 0, 1) * math.pi) * 0.9 + 0.3 * np.clip(s / 0.06, 0, 1), 0)
        flat = np.where((s >= 0.3) & (s < 0.7), 0.35 + 0.05 * np.sin((s - 0.3) / 0.4 * math.pi), 0)
        cove = np.where((s >= 0.7) & (s < 0.84), 0.35 - 0.3 * np.sin((s - 0.7) / 0.14 * math.pi / 2), 0)
        slip = np.where(s >= 0.84, 0.05 + 0.25 * np.sin(np.clip((s - 0.84) / 0.16, 0, 1) * math.pi), 0)
        return bead + flat + cove + slip

    relief = profile(np.clip(s, 0, 1)) * 7.0
    gy, gx = np.gradient(relief)
    normal = np.stack([-gx, -gy, np.ones_like(gx)])
    normal /= np.linalg.norm(normal, axis=0)
    light = np.array([-0.45, -0.6, 0.66])
    light /= np.linalg.norm(light)
    diffuse = np.clip(np.tensordot(light, normal, axes=1), 0, 1)
    half = light + np.array([0, 0, 1.0])
    half /= np.linalg.norm(half)
    specular = np.clip(np.tensordot(half, normal, axes=1), 0, 1) ** 40

    horizontal = wood_texture(height, width, 31)
    vertical = np.transpose(wood_texture(width, height, 32), (1, 0, 2))
    colour = np.where((piece < 2)[..., None], vertical, horizontal)

    gilt = (s >= 0.84)[..., None]
    rng = np.random.default_rng(33)
    gilt_tone = np.array([0.80, 0.62, 0.28]) * (0.9 + 0.2 * fbm(height, width, 2, 8, rng, 2))[..., None]
    colour = np.where(gilt, gilt_tone, colour)
    shine = np.where(gilt[..., 0], 0.9, 0.35)

    shaded = colour * (0.35 + 0.85 * diffuse)[..., None] + (shine * specular)[..., None]
    # A dark hairline where the slip meets the wood and at the outer edge.
    seam = np.exp(-((s - 0.84) / 0.018) ** 2) * 0.6 + np.exp(-(s / 0.03) ** 2) * 0.5
    shaded *= (1 - seam)[..., None]
    # Mitred corners show as a fine joint line.
    corner = np.abs(np.sort(distances, axis=0)[0] - np.sort(distances, axis=0)[1]) * side
    shaded *= (1 - 0.45 * np.exp(-(corner / 0.6) ** 2) * (s < 1))[..., None]

    rgba = np.zeros((height, width, 4))
    rgba[..., :3] = shaded
    rgba[..., 3] = 1.0
    # Antialiased rounded outer corners.
    radius = 3.0
    cx = np.clip(xx, radius, width - radius)
    cy = np.clip(yy, radius, height - radius)
    rgba[..., 3] *= np.clip(radius - np.hypot(xx - cx, yy - cy) + 0.5, 0, 1)

    # The opening stays clear; the frame's lip casts a soft shadow into it from the
    # top left.
    ox = xx - side
    oy = yy - band
    shadow = np.maximum(np.exp(-oy / 3.0) * 0.55, np.exp(-ox / 3.0) * 0.45)
    shadow = np.maximum(shadow, np.maximum(np.exp(-(width - side - xx) / 2.0),
                                           np.exp(-(height - band - yy) / 2.0)) * 0.25)
    rgba[opening, :3] = 0.08
    rgba[opening, 3] = shadow[opening]
    save(surface_from_rgba(rgba), "frameScaled.png", (width, height))


# --- knobs ------------------------------------------------------------------------------

def draw_knob(name, size, centre, skirt, cap):
    surface = new_surface(*size)
    ctx = cairo.Context(surface)
    cx, cy = centre

    # Soft shadow cast down and right.
    for i in range(8, 0, -1):
        ctx.set_source_rgba(0.16, 0.12, 0.07, 0.045)
        ctx.arc(cx + 0.6, cy + 1.2, skirt + i * 0.22, 0, 2 * math.pi)
        ctx.fill()

    # Knurled skirt: dark bakelite with radial grip ridges.
    gradient = cairo.LinearGradient(cx - skirt, cy - skirt, cx + skirt, cy + skirt)
    gradient.add_color_stop_rgb(0, 0.36, 0.29, 0.21)
    gradient.add_color_stop_rgb(1, 0.11, 0.085, 0.06)
    ctx.set_source(gradient)
    ctx.arc(cx, cy, skirt, 0, 2 * math.pi)
    ctx.fill()
    ridges = int(skirt * 2.2)
    ctx.set_line_width(max(0.6, skirt / 28))
    for i in range(ridges):
        angle = 2 * math.pi * i / ridges
        lit = 0.5 + 0.5 * math.cos(angle + math.radians(135))
        ctx.set_source_rgba(0.78, 0.70, 0.56, 0.10 + 0.35 * lit)
        ctx.move_to(cx + math.cos(angle) * (cap + 0.6), cy + math.sin(angle) * (cap + 0.6))
        ctx.line_to(cx + math.cos(angle) * (skirt - 0.6), cy + math.sin(angle) * (skirt - 0.6))
        ctx.stroke()
    ctx.set_source_rgba(0.05, 0.04, 0.03, 0.8)
    ctx.set_line_width(0.8)
    ctx.arc(cx, cy, skirt - 0.4, 0, 2 * math.pi)
    ctx.stroke()

    # Brass bevel between skirt and cap.
    bevel = cairo.LinearGradient(cx - cap, cy - cap, cx + cap, cy + cap)
    bevel.add_color_stop_rgb(0, 0.93, 0.80, 0.50)
    bevel.add_color_stop_rgb(0.5, 0.66, 0.50, 0.24)
    bevel.add_color_stop_rgb(1, 0.36, 0.26, 0.12)
    ctx.set_source(bevel)
    ctx.arc(cx, cy, cap + 0.3, 0, 2 * math.pi)
    ctx.fill()

    # Ivory cap, lit from the top left.
    face = cap - max(1.0, cap * 0.07)
    radial = cairo.RadialGradient(cx - face * 0.35, cy - face * 0.4, face * 0.1, cx, cy, face * 1.05)
    radial.add_color_stop_rgb(0, 0.99, 0.97, 0.92)
    radial.add_color_stop_rgb(0.6, 0.93, 0.89, 0.80)
    radial.add_color_stop_rgb(1, 0.80, 0.74, 0.62)
    ctx.set_source(radial)
    ctx.arc(cx, cy, face, 0, 2 * math.pi)
    ctx.fill()
    # Turned rings on the face.
    for k in range(1, 4):
        ctx.set_source_rgba(0.55, 0.47, 0.33, 0.10)
        ctx.set_line_width(0.6)
        ctx.arc(cx, cy, face * k / 4.0, 0, 2 * math.pi)
        ctx.stroke()
    ctx.set_source_rgba(0.30, 0.24, 0.15, 0.55)
    ctx.set_line_width(0.7)
    ctx.arc(cx, cy, face, 0, 2 * math.pi)
    ctx.stroke()
    ctx.set_source_rgba(1, 1, 1, 0.55)
    ctx.set_line_width(max(0.7, cap / 18))
    ctx.arc(cx, cy, face - 0.8, math.radians(190), math.radians(280))
    ctx.stroke()
    save(surface, name, size)


# --- slider track -----------------------------------------------------------------------

def draw_slider_track():
    width, height = 104, 14
    surface = new_surface(width, height)
    ctx = cairo.Context(surface)
    # The thumb dot hangs just below the top edge: a narrow channel there, and a scale
    # of ticks below it. The slider's travel starts 7 pixels in on either side.
    left, right = 7.0, 97.0
    ctx.set_source_rgba(0.99, 0.97, 0.92, 0.85)
    ctx.rectangle(left - 3, 0.5, right - left + 6, 4)
    ctx.fill()
    ctx.set_source_rgba(*INK, 0.85)
    ctx.set_line_width(0.9)
    ctx.rectangle(left - 3, 0.5, right - left + 6, 4)
    ctx.stroke()
    ctx.set_source_rgba(0.25, 0.2, 0.13, 0.25)
    ctx.move_to(left - 2.5, 1.4)
    ctx.line_to(right + 2.5, 1.4)
    ctx.stroke()
    for i in range(11):
        x = round(left + (right - left) * i / 10) + 0.5
        major = i in (0, 5, 10)
        ctx.set_source_rgba(*INK, 0.85 if major else 0.55)
        ctx.set_line_width(1.0 if major else 0.7)
        ctx.move_to(x, 5.5)
        ctx.line_to(x, 10.5 if major else 8.0)
        ctx.stroke()
    save(surface, "slider.png", (width, height))


# --- title, credit and seal ---------------------------------------------------------------

def draw_title():
    width, height = 282, 59
    surface = new_surface(width, height)
    ctx = cairo.Context(surface)
    select_face(ctx, 56, bold=True, italic=True)
    text = "Siltane"
    extents = ctx.text_extents(text)
    x = 6 - extents[0]
    baseline = 44
    # A pale gold shadow printed slightly off register, then the ink.
    ctx.set_source_rgba(0.80, 0.62, 0.25, 0.85)
    ctx.move_to(x + 1.6, baseline + 1.4)
    ctx.show_text(text)
    ctx.set_source_rgb(*INK)
    ctx.move_to(x, baseline)
    ctx.show_text(text)

    # A wheat sprig trailing from the last letter: a stalk arching up to the right
    # with kernels set alternately along it and a few awns at its head.
    end = x + extents[4]
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    stalk = [(end - 2, baseline + 3), (end + 20, baseline + 3), (end + 38, baseline - 8), (end + 50, baseline - 30)]

    def along(t):
        (x0, y0), (x1, y1), (x2, y2), (x3, y3) = stalk
        m = 1 - t
        px = m ** 3 * x0 + 3 * m * m * t * x1 + 3 * m * t * t * x2 + t ** 3 * x3
        py = m ** 3 * y0 + 3 * m * m * t * y1 + 3 * m * t * t * y2 + t ** 3 * y3
        dx = 3 * m * m * (x1 - x0) + 6 * m * t * (x2 - x1) + 3 * t * t * (x3 - x2)
        dy = 3 * m * m * (y1 - y0) + 6 * m * t * (y2 - y1) + 3 * t * t * (y3 - y2)
        return px, py, math.atan2(dx, -dy)

    ctx.set_source_rgb(*INK)
    ctx.set_line_width(1.2)
    ctx.move_to(*stalk[0])
    ctx.curve_to(*stalk[1], *stalk[2], *stalk[3])
    ctx.stroke()
    head_x, head_y, head_angle = along(1.0)
    ctx.set_line_width(0.6)
    for spread in (-0.25, 0.0, 0.25):
        ctx.move_to(head_x, head_y)
        ctx.line_to(head_x + math.sin(head_angle + spread) * 11, head_y - math.cos(head_angle + spread) * 11)
        ctx.stroke()
    for i, t in enumerate((0.5, 0.62, 0.74, 0.86, 0.97)):
        px, py, direction = along(t)
        side = -1 if i % 2 else 1
        tilt = direction + side * 0.55
        kx = px + math.sin(tilt) * 4.2
        ky = py - math.cos(tilt) * 4.2
        draw_kernel_path(ctx, kx, ky, 4.6, 2.1, tilt)
        ctx.set_source_rgb(0.86, 0.65, 0.26)
        ctx.fill_preserve()
        ctx.set_source_rgb(*INK)
        ctx.set_line_width(0.7)
        ctx.stroke()
    save(surface, "nameScaled.png", (width, height))


def draw_logo():
    size = 60
    surface = new_surface(size, size)
    ctx = cairo.Context(surface)
    c = size / 2
    ctx.set_source_rgb(*INK)
    ctx.arc(c, c, 29.2, 0, 2 * math.pi)
    ctx.fill()
    ring = cairo.LinearGradient(0, 0, size, size)
    ring.add_color_stop_rgb(0, 0.95, 0.80, 0.45)
    ring.add_color_stop_rgb(1, 0.62, 0.44, 0.16)
    ctx.set_source(ring)
    ctx.set_line_width(1.6)
    ctx.arc(c, c, 25.8, 0, 2 * math.pi)
    ctx.stroke()
    ctx.set_line_width(0.6)
    ctx.arc(c, c, 23.6, 0, 2 * math.pi)
    ctx.stroke()
    # Dots round the ring, like a coin's rim.
    for i in range(36):
        a = 2 * math.pi * i / 36
        ctx.arc(c + math.cos(a) * 27.7, c + math.sin(a) * 27.7, 0.55, 0, 2 * math.pi)
        ctx.fill()
    # A small ear of seven grains.
    ctx.set_source(ring)
    ctx.set_line_width(1.3)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.move_to(c, 50)
    ctx.curve_to(c, 40, c, 30, c, 18)
    ctx.stroke()
    for row, y in enumerate((37.5, 30.5, 23.5)):
        for side in (-1, 1):
            draw_kernel_path(ctx, c + side * 4.1, y, 5.4, 2.5, math.radians(side * 32))
            ctx.set_source(ring)
            ctx.fill()
    draw_kernel_path(ctx, c, 15.5, 5.0, 2.3, 0)
    ctx.fill()
    for side in (-1, 1):
        ctx.set_line_width(0.6)
        ctx.move_to(c + side * 6, 20)
        ctx.line_to(c + side * 11, 9)
        ctx.stroke()
    ctx.move_to(c, 10.5)
    ctx.line_to(c, 6.5)
    ctx.stroke()
    save(surface, "logo.png", (size, size))


# --- the ear and its grains -----------------------------------------------------------------

def kernel_outline(cx, cy, length, width, angle, points=64):
    """A wheat kernel: a long ovoid, fuller towards its tip, pointed at both ends.
    angle 0 points the tip straight up; positive turns it to the right."""
    outline = []
    for i in range(points):
        t = 2 * math.pi * i / points
        u = math.cos(t)                               # -1 base .. 1 tip
        half = width * (1 - u * u) ** 0.62 * (1 + 0.12 * u) * (1 if math.sin(t) >= 0 else -1)
        along, across = u * length, half
        x = cx + across * math.cos(angle) + along * math.sin(angle)
        y = cy + across * math.sin(angle) - along * math.cos(angle)
        outline.append((x, y))
    return outline


def draw_kernel_path(ctx, cx, cy, length, width, angle):
    outline = kernel_outline(cx, cy, length, width, angle)
    ctx.move_to(*outline[0])
    for p in outline[1:]:
        ctx.line_to(*p)
    ctx.close_path()


# The kernels, in ear coordinates (the ear image lies at 320, 231 in the editor), each
# with the bounds of its image component: (name, component bounds, centre, half
# length, half width, angle in degrees).
KERNELS = [
    ("grain1.png", (19, 174, 63, 71), (47.0, 209.0), 30.0, 13.5, -33),
    ("grain2.png", (81, 174, 62, 72), (113.5, 209.0), 30.0, 13.5, 33),
    ("grain3.png", (22, 128, 63, 73), (51.0, 163.0), 30.0, 13.5, -30),
    ("grain4.png", (75, 125, 63, 73), (108.0, 160.0), 30.0, 13.5, 30),
    ("grain5.png", (18, 82, 63, 74), (52.0, 117.0), 28.5, 13.0, -27),
    ("grain6.png", (79, 79, 63, 74), (108.0, 114.0), 28.5, 13.0, 27),
    ("grain7.png", (57, 30, 46, 88), (80.0, 78.0), 26.0, 12.0, 0),
]
RACHIS_X = 80.0


def draw_grain(name, bounds, centre, length, width, angle):
    bx, by, bw, bh = bounds
    cx, cy = centre[0] - bx, centre[1] - by
    a = math.radians(angle)
    surface = new_surface(bw, bh)
    ctx = cairo.Context(surface)
    draw_kernel_path(ctx, cx, cy, length, width, a)
    ctx.save()
    ctx.clip_preserve()
    # Body: gold lit from the top left, amber in the shade.
    tip_x, tip_y = cx + math.sin(a) * length, cy - math.cos(a) * length
    body = cairo.LinearGradient(cx - math.cos(a) * width, cy - math.sin(a) * width,
                                cx + math.cos(a) * width, cy + math.sin(a) * width)
    body.add_color_stop_rgb(0, 0.98, 0.84, 0.47)
    body.add_color_stop_rgb(0.45, 0.90, 0.67, 0.26)
    body.add_color_stop_rgb(1, 0.60, 0.38, 0.11)
    ctx.set_source(body)
    ctx.fill()
    # Darker towards the germ end, lighter at the brush end.
    along = cairo.LinearGradient(cx - math.sin(a) * length, cy + math.cos(a) * length, tip_x, tip_y)
    along.add_color_stop_rgba(0, 0.45, 0.26, 0.06, 0.45)
    along.add_color_stop_rgba(0.35, 0.45, 0.26, 0.06, 0.0)
    along.add_color_stop_rgba(0.85, 1.0, 0.95, 0.75, 0.0)
    along.add_color_stop_rgba(1, 1.0, 0.95, 0.75, 0.35)
    ctx.set_source(along)
    ctx.paint()
    # The crease, and a highlight beside it.
    crease = kernel_outline(cx + math.cos(a) * width * 0.18, cy + math.sin(a) * width * 0.18,
                            length * 0.78, width * 0.12, a, 48)[:24]
    ctx.set_line_width(1.3)
    ctx.set_source_rgba(0.42, 0.24, 0.05, 0.75)
    ctx.move_to(*crease[0])
    for p in crease[1:]:
        ctx.line_to(*p)
    ctx.stroke()
    shine = kernel_outline(cx - math.cos(a) * width * 0.42, cy - math.sin(a) * width * 0.42,
                           length * 0.6, width * 0.18, a, 48)
    ctx.set_source_rgba(1, 0.98, 0.86, 0.55)
    ctx.move_to(*shine[0])
    for p in shine[1:]:
        ctx.line_to(*p)
    ctx.close_path()
    ctx.fill()
    # A fine speckle, as on a real kernel.
    rng = np.random.default_rng(hash(name) % 1000)
    for _ in range(40):
        ctx.set_source_rgba(0.5, 0.3, 0.08, rng.uniform(0.08, 0.22))
        ctx.arc(rng.uniform(0, bw), rng.uniform(0, bh), rng.uniform(0.3, 0.8), 0, 2 * math.pi)
        ctx.fill()
    ctx.restore()
    save(surface, name, (bw, bh))


def draw_ear():
    width, height = 160, 297
    surface = new_surface(width, height)
    ctx = cairo.Context(surface)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.set_line_join(cairo.LINE_JOIN_ROUND)
    rng = np.random.default_rng(41)

    # Awns: long fine bristles from the tip of every glume, fanning up and out and
    # bending gently outwards; each is cut short where it would leave the picture.
    for _, _, (cx, cy), length, width_, angle in KERNELS:
        a = math.radians(angle)
        tip_x, tip_y = cx + math.sin(a) * length * 1.2, cy - math.cos(a) * length * 1.2
        outward = 0 if angle == 0 else (1 if angle > 0 else -1)
        for offset, weight in ((-0.07, 0.55), (0.0, 0.95), (0.08, 0.55)):
            b = a * 0.8 + offset
            reach = 75.0
            while reach > 10:
                ex, ey = tip_x + math.sin(b) * reach, tip_y - math.cos(b) * reach
                if 2 <= ex <= width - 2 and ey >= 2:
                    break
                reach -= 1
            bend = 0.12 * reach * (outward if outward else offset * 8)
            ctx.set_source_rgba(*INK, weight)
            ctx.set_line_width(0.85 if offset == 0 else 0.6)
            ctx.move_to(tip_x, tip_y)
            ctx.curve_to(tip_x + math.sin(b) * reach * 0.4, tip_y - math.cos(b) * reach * 0.4,
                         tip_x + math.sin(b) * reach * 0.75 + bend * math.cos(b) * 0.5,
                         tip_y - math.cos(b) * reach * 0.75 + bend * math.sin(b) * 0.5, ex, ey)
            ctx.stroke()

    # Stem and rachis, slightly bowed.
    ctx.set_source_rgb(*INK)
    ctx.set_line_width(2.4)
    ctx.move_to(78, 296)
    ctx.curve_to(80, 270, 81, 250, RACHIS_X, 226)
    ctx.stroke()
    ctx.set_line_width(1.6)
    ctx.move_to(RACHIS_X, 228)
    for y, dx in ((200, -2.5), (176, 2.5), (152, -2.5), (128, 2.5), (104, -1.5), (92, 0)):
        ctx.line_to(RACHIS_X + dx, y)
    ctx.stroke()

    # A leaf leaving the stem near its foot, curling up to the left, with its midrib.
    ctx.set_line_width(1.2)
    ctx.move_to(79, 287)
    ctx.curve_to(62, 282, 44, 272, 30, 246)
    ctx.curve_to(50, 262, 66, 270, 79, 276)
    ctx.close_path()
    ctx.set_source_rgba(*INK, 0.14)
    ctx.fill_preserve()
    ctx.set_source_rgb(*INK)
    ctx.stroke()
    ctx.set_line_width(0.6)
    ctx.move_to(78, 282)
    ctx.curve_to(62, 276, 46, 266, 32, 248)
    ctx.stroke()

    # Glumes: each kernel sits in a husk drawn round it. Drawn from the top of the
    # ear downwards, each clearing what lies under it, so the lower husks overlap
    # the upper ones as on a real ear; the kernels themselves never overlap.
    for name, _, (cx, cy), length, width_, angle in sorted(KERNELS, key=lambda k: k[2][1]):
        a = math.radians(angle)
        gx, gy = cx + math.sin(a) * 2.0, cy - math.cos(a) * 2.0
        draw_kernel_path(ctx, gx, gy, length * 1.18, width_ * 1.22, a)
        ctx.save()
        ctx.set_operator(cairo.OPERATOR_CLEAR)
        ctx.fill_preserve()
        ctx.restore()
        ctx.set_source_rgb(*INK)
        ctx.set_line_width(1.7)
        ctx.stroke()
        # The glume's keel, an inked vein down the side away from the kernel's crease.
        side = -1 if angle < 0 else 1
        vein = kernel_outline(gx - math.cos(a) * width_ * 0.95 * side, gy - math.sin(a) * width_ * 0.95 * side,
                              length * 1.0, width_ * 0.06, a, 40)[:20]
        ctx.set_line_width(0.7)
        ctx.set_source_rgba(*INK, 0.7)
        ctx.move_to(*vein[0])
        for p in vein[1:]:
            ctx.line_to(*p)
        ctx.stroke()
        # Short hatching in the glume's shade, below the kernel (kept to the husk's rim).
        ctx.set_line_width(0.55)
        for t in np.linspace(-0.6, 0.4, 6):
            base_x = gx + math.sin(a) * length * t
            base_y = gy - math.cos(a) * length * t
            r = width_ * 1.2 * math.sqrt(max(0.0, 1 - t * t)) * 0.98
            ox, oy = math.cos(a) * side, math.sin(a) * side
            ctx.move_to(base_x + ox * r, base_y + oy * r)
            ctx.line_to(base_x + ox * (r - 2.2), base_y + oy * (r - 2.2) + 1.2)
            ctx.stroke()
    save(surface, "earScaled.png", (width, height))
    return surface


def check_kernels_apart():
    """The kernel images lie over one another in the editor; their kernels must not."""
    masks = []
    for _, bounds, centre, length, width_, angle in KERNELS:
        surface = new_surface(160, 297)
        ctx = cairo.Context(surface)
        draw_kernel_path(ctx, centre[0], centre[1], length, width_, math.radians(angle))
        ctx.set_source_rgb(1, 1, 1)
        ctx.fill()
        masks.append(pixels(surface)[..., 3].astype(float) / 255)
        bx, by, bw, bh = bounds
        inside = masks[-1][by:by + bh, bx:bx + bw].sum()
        assert abs(inside - masks[-1].sum()) < 1.0, "kernel outside its image: %s" % (bounds,)
    for i in range(len(masks)):
        for j in range(i + 1, len(masks)):
            assert (masks[i] * masks[j]).sum() < 2.0, "kernels %d and %d overlap" % (i + 1, j + 1)


# --- buttons and lamps ----------------------------------------------------------------------

def draw_button(name, down):
    width, height = 280, 170
    rng = np.random.default_rng(51 if down else 52)
    grain = paper_grain(height, width, 53)
    rgba = np.zeros((height, width, 4))
    # The face is thin, so the caption the editor paints under the button shows
    # through: light paper normally, a darker pressed card when held down.
    tone = np.array([0.55, 0.46, 0.31]) if down else np.array([1.0, 0.99, 0.96])
    rgba[..., :3] = tone
    yy, xx = np.mgrid[0:height, 0:width].astype(float)
    if down:
        # Pressed in: shade falls from the top and left edges.
        shade = np.maximum(np.exp(-(yy - 8) / 26.0), np.exp(-(xx - 8) / 30.0))
        rgba[..., 3] = np.clip(0.30 + 0.20 * shade + grain * 2.0, 0, 1)
    else:
        rgba[..., 3] = np.clip(0.30 + grain * 2.5 - 0.08 * (yy / height), 0, 1)
    inset = 7
    inside = (xx >= inset) & (xx < width - inset) & (yy >= inset) & (yy < height - inset)
    rgba[..., 3] *= inside
    surface = surface_from_rgba(rgba)
    ctx = cairo.Context(surface)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.set_line_join(cairo.LINE_JOIN_ROUND)
    x0, y0, x1, y1 = inset + 2, inset + 2, width - inset - 2, height - inset - 2
    # A rough, twice-drawn pen border, heavy enough to read at a sixth of the size.
    for pass_, (w, alpha) in enumerate(((11 if down else 9.5, 0.92), (5.5, 0.6))):
        ctx.set_source_rgba(*(INK if not down else (0.17, 0.13, 0.08)), alpha)
        ctx.set_line_width(w)
        jitter = [(rng.normal(0, 1.3), rng.normal(0, 1.3)) for _ in range(5)]
        corners = [(x0, y0), (x1, y0), (x1, y1), (x0, y1), (x0, y0)]
        corners = [(x + jx, y + jy) for (x, y), (jx, jy) in zip(corners, jitter)]
        if pass_:
            corners = [(x + rng.normal(0, 1.0), y + rng.normal(0, 1.0)) for x, y in corners]
        wobbly_line(ctx, corners, rng, 1.1, step=9)
        ctx.close_path()
        ctx.stroke()
    save(surface, name, (width, height))


def draw_lamp(name, lit):
    size = 15
    surface = new_surface(size, size)
    ctx = cairo.Context(surface)
    c = size / 2
    if lit:
        glow = cairo.RadialGradient(c, c, 3, c, c, 7.5)
        glow.add_color_stop_rgba(0, 1.0, 0.85, 0.2, 0.7)
        glow.add_color_stop_rgba(1, 1.0, 0.85, 0.2, 0.0)
        ctx.set_source(glow)
        ctx.paint()
    bezel = cairo.LinearGradient(0, 0, size, size)
    bezel.add_color_stop_rgb(0, 0.62, 0.59, 0.53)
    bezel.add_color_stop_rgb(1, 0.20, 0.18, 0.15)
    ctx.set_source(bezel)
    ctx.arc(c, c, 6.6, 0, 2 * math.pi)
    ctx.fill()
    glass = cairo.RadialGradient(c - 1.3, c - 1.5, 0.4, c, c, 5.4)
    if lit:
        glass.add_color_stop_rgb(0, 1.0, 0.99, 0.80)
        glass.add_color_stop_rgb(0.45, 1.0, 0.86, 0.22)
        glass.add_color_stop_rgb(1, 0.80, 0.52, 0.02)
    else:
        glass.add_color_stop_rgb(0, 0.86, 0.85, 0.82)
        glass.add_color_stop_rgb(0.5, 0.60, 0.59, 0.56)
        glass.add_color_stop_rgb(1, 0.36, 0.35, 0.33)
    ctx.set_source(glass)
    ctx.arc(c, c, 5.0, 0, 2 * math.pi)
    ctx.fill()
    ctx.set_source_rgba(1, 1, 1, 0.8 if lit else 0.6)
    ctx.arc(c - 1.6, c - 1.8, 1.3, 0, 2 * math.pi)
    ctx.fill()
    ctx.set_source_rgba(0.1, 0.08, 0.05, 0.7)
    ctx.set_line_width(0.6)
    ctx.arc(c, c, 6.6, 0, 2 * math.pi)
    ctx.stroke()
    save(surface, name, (size, size))


# --- waveform icons ---------------------------------------------------------------------

def draw_icons():
    left, right, top, bottom = 2.5, 21.5, 5.5, 18.5
    mid = (top + bottom) / 2
    shapes = {
        "sine.png": [(left + (right - left) * i / 48,
                      mid - (bottom - top) / 2 * math.sin(2 * math.pi * i / 48)) for i in range(49)],
        "tri.png": [(left, mid), (left + 4.75, top), (left + 14.25, bottom), (right, mid)],
        "sawUp.png": [(left, bottom), (12, top), (12, bottom), (right, top)],
        "sawDown.png": [(left, top), (12, bottom), (12, top), (right, bottom)],
        "rect.png": [(left, bottom), (left, top), (12, top), (12, bottom), (right, bottom), (right, top)],
        "snh.png": [(left, 13.5), (6.5, 13.5), (6.5, top), (10.5, top), (10.5, 16.5), (14.5, 16.5),
                    (14.5, 9.0), (18.0, 9.0), (18.0, bottom), (right, bottom)],
    }
    for name, points in shapes.items():
        surface = new_surface(24, 24)
        ctx = cairo.Context(surface)
        ctx.set_source_rgba(0, 0, 0, 0.3)
        ctx.set_line_width(0.8)
        ctx.move_to(1, 12)
        ctx.line_to(23, 12)
        ctx.stroke()
        ctx.set_source_rgb(0, 0, 0)
        ctx.set_line_width(1.9)
        ctx.set_line_cap(cairo.LINE_CAP_ROUND)
        ctx.set_line_join(cairo.LINE_JOIN_ROUND)
        ctx.move_to(*points[0])
        for p in points[1:]:
            ctx.line_to(*p)
        ctx.stroke()
        save(surface, name, (24, 24))


def main():
    draw_adsr_panel()
    draw_mods_panel()
    draw_frame()
    draw_knob("knob_m.png", (56, 57), (27.5, 28.0), 26.6, 22.0)
    draw_knob("knob_s.png", (32, 32), (16.0, 15.75), 14.8, 12.6)
    draw_knob("knob_b.png", (83, 86), (41.0, 42.5), 39.5, 33.5)
    draw_slider_track()
    draw_title()
    draw_logo()
    check_kernels_apart()
    for kernel in KERNELS:
        draw_grain(*kernel)
    draw_ear()
    draw_button("button.png", down=False)
    draw_button("buttonDown.png", down=True)
    draw_lamp("tinyButton.png", lit=False)
    draw_lamp("tinyButtonDown.png", lit=True)
    draw_icons()


if __name__ == "__main__":
    main()
