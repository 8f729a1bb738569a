"""Synthesises Siltane's factory sounds and writes their presets.

Seven short recordings that a granular instrument plays well, every one made here
from oscillators, noise and filters: a sung "aah" of six voices, a bowed string, a
struck bell, a breathy pad, a voice gliding through "a-e-i-o-u", rain in the wind,
and a warm electric-piano key. Each is 48 kHz, 16-bit FLAC, peaking at -1 dBFS, with
no DC and a gentle fade at both ends; the pitched ones sit on the note named in
SOUNDS. Writes siltane/assets/sounds/<name>.flac and, through siltane_presets.py, one
preset per sound into siltane/assets/presets/.

Python standard library only, plus the `flac` command (Debian's flac package) to
encode. Every random choice comes from a generator seeded per sound, so a run gives
the same samples each time.

    python3 scripts/art/synth_sounds.py            # write the sounds and presets
    python3 scripts/art/synth_sounds.py FOLDER [NAME...]   # only sounds, elsewhere
    python3 scripts/art/synth_sounds.py --check    # decode them and check them

Samples are rounded to 16 bits without dither: the quietest half second of any
sound lies more than 50 dB above the rounding noise.
"""

import cmath
import math
import os
import random
import struct
import subprocess
import sys
import tempfile
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import siltane_presets  # noqa: E402

RATE = 48000
PEAK_DBFS = -1.0
TWO_PI = 2.0 * math.pi
TABLE_SIZE = 4096

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
SOUNDS_DIR = os.path.join(ROOT, "siltane", "assets", "sounds")


# --- building blocks ---------------------------------------------------------------

def note_frequency(midi_note):
    return 440.0 * 2.0 ** ((midi_note - 69) / 12.0)


def cents(value):
    return 2.0 ** (value / 1200.0)


def wander(rng, n, rate, depth):
    """A slow random curve of n samples: fresh values `rate` times a second, joined
    by raised-cosine steps, spanning -depth to depth."""
    step = max(1, int(RATE / rate))
    points = [rng.uniform(-depth, depth) for _ in range(n // step + 2)]
    out = [0.0] * n
    for i in range(n):
        k, frac = divmod(i, step)
        w = 0.5 - 0.5 * math.cos(math.pi * frac / step)
        out[i] = points[k] + (points[k + 1] - points[k]) * w
    return out


def harmonic_table(amplitudes, phases=None):
    """One cycle of sum a_k sin(k x + phase_k), one extra point for interpolation."""
    table = [0.0] * (TABLE_SIZE + 1)
    for k, a in enumerate(amplitudes, start=1):
        if a == 0.0:
            continue
        phase = phases[k - 1] if phases else 0.0
        w = TWO_PI * k / TABLE_SIZE
        for i in range(TABLE_SIZE):
            table[i] += a * math.sin(w * i + phase)
    table[TABLE_SIZE] = table[0]
    return table


def play_table(table, frequencies, start_phase=0.0):
    """Reads a one-cycle table at the frequency of each sample (a list of Hz).
    Returns the signal and the cycle phase (0..1) of each sample."""
    size = TABLE_SIZE
    scale = size / RATE
    phase = start_phase * size
    out = [0.0] * len(frequencies)
    where = [0.0] * len(frequencies)
    for i, f in enumerate(frequencies):
        j = int(phase)
        frac = phase - j
        a = table[j]
        out[i] = a + frac * (table[j + 1] - a)
        where[i] = phase / size
        phase += f * scale
        if phase >= size:
            phase -= size
    return out, where


def biquad(x, coefficients):
    b0, b1, b2, a1, a2 = coefficients
    x1 = x2 = y1 = y2 = 0.0
    y = [0.0] * len(x)
    for i, v in enumerate(x):
        out = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2
        x2, x1, y2, y1 = x1, v, y1, out
        y[i] = out
    return y


def _normalised(b0, b1, b2, a0, a1, a2):
    return (b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0)


def bandpass(f, q):
    """Band-pass with 0 dB at its centre."""
    w = TWO_PI * f / RATE
    alpha = math.sin(w) / (2.0 * q)
    return _normalised(alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * math.cos(w), 1.0 - alpha)


def lowpass(f, q=0.7071):
    w = TWO_PI * f / RATE
    alpha, c = math.sin(w) / (2.0 * q), math.cos(w)
    return _normalised((1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha)


def highpass(f, q=0.7071):
    w = TWO_PI * f / RATE
    alpha, c = math.sin(w) / (2.0 * q), math.cos(w)
    return _normalised((1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha)


def peaking(f, q, gain_db):
    w = TWO_PI * f / RATE
    a = 10.0 ** (gain_db / 40.0)
    alpha, c = math.sin(w) / (2.0 * q), math.cos(w)
    return _normalised(1.0 + alpha * a, -2.0 * c, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * c, 1.0 - alpha / a)


def moving_bandpass(x, centres, q, every=32):
    """Band-pass whose centre follows `centres` (Hz per sample), updated every few
    samples; q is a number or a list per sample."""
    x1 = x2 = y1 = y2 = 0.0
    y = [0.0] * len(x)
    b0 = b2 = a1 = a2 = 0.0
    for i, v in enumerate(x):
        if i % every == 0:
            qi = q[i] if isinstance(q, list) else q
            b0, _, b2, a1, a2 = bandpass(centres[i], qi)
        out = b0 * v + b2 * x2 - a1 * y1 - a2 * y2
        x2, x1, y2, y1 = x1, v, y1, out
        y[i] = out
    return y


def formant_cascade(x, tracks, every=16):
    """Klatt's cascade of two-pole resonators, each with unity gain at 0 Hz; tracks
    holds, per resonator, a function of the sample index giving (frequency, bandwidth)."""
    y = x
    for track in tracks:
        out = [0.0] * len(y)
        y1 = y2 = 0.0
        a = b = c = 0.0
        for i, v in enumerate(y):
            if i % every == 0:
                f, bw = track(i)
                r = math.exp(-math.pi * bw / RATE)
                c = -r * r
                b = 2.0 * r * math.cos(TWO_PI * f / RATE)
                a = 1.0 - b - c
            o = a * v + b * y1 + c * y2
            y2, y1 = y1, o
            out[i] = o
        y = out
    return y


def steep_lowpass(x, f):
    """A fourth-order Butterworth low-pass: what lies above f, mostly noise that no
    one would miss, would otherwise cost the most bits in the file."""
    return biquad(biquad(x, lowpass(f, 0.5412)), lowpass(f, 1.3066))


def dc_block(x, corner=12.0):
    """A first-order high-pass well below anything heard."""
    r = math.exp(-TWO_PI * corner / RATE)
    prev_x = prev_y = 0.0
    y = [0.0] * len(x)
    for i, v in enumerate(x):
        prev_y = v - prev_x + r * prev_y
        prev_x = v
        y[i] = prev_y
    return y


# The fade-in of the sustained sounds: short, so that a grain read at position 0,
# the start of the sound, sounds as it does further in (the struck ones start at
# once anyway).
ATTACK = 0.002


def fade(x, fade_in, fade_out):
    """Raised-cosine fades over the given seconds at each end."""
    n = len(x)
    y = list(x)
    m = max(1, int(fade_in * RATE))
    for i in range(min(m, n)):
        y[i] *= 0.5 - 0.5 * math.cos(math.pi * i / m)
    m = max(1, int(fade_out * RATE))
    for i in range(min(m, n)):
        y[n - 1 - i] *= 0.5 - 0.5 * math.cos(math.pi * i / m)
    return y


def rms(x):
    return math.sqrt(sum(v * v for v in x) / max(1, len(x)))


def scaled(x, gain):
    return [v * gain for v in x]


def mixed(*signals):
    return [sum(values) for values in zip(*signals)]


def white(rng, n):
    g = rng.gauss
    return [g(0.0, 1.0) for _ in range(n)]


def formant_envelope(f, formants):
    """Spectral envelope of a vowel: resonance curves of (centre, bandwidth, dB)."""
    total = 0.0
    for centre, bandwidth, gain_db in formants:
        d = (f - centre) / (0.5 * bandwidth)
        total += 10.0 ** (gain_db / 20.0) / math.sqrt(1.0 + d * d)
    return total


# --- the sounds --------------------------------------------------------------------

def choir_aah(rng):
    """Six voices singing "aah" on A3, three tenors and three altos, each detuned a
    few cents, with its own slow vibrato and drift, panned across the stereo field,
    over a little breath."""
    seconds, f0 = 5.0, note_frequency(57)
    n = int(seconds * RATE)
    tenor = [(650, 80, 0), (1080, 90, -6), (2650, 120, -7), (2900, 130, -8), (3250, 140, -22)]
    alto = [(800, 80, 0), (1150, 90, -4), (2800, 120, -20), (3500, 130, -36), (4950, 140, -60)]
    voices = [(-9.0, -0.8, tenor), (6.0, -0.45, alto), (-2.0, -0.15, tenor),
              (3.0, 0.15, alto), (-6.0, 0.45, alto), (10.0, 0.8, tenor)]
    left, right = [0.0] * n, [0.0] * n
    top = int(7000.0 / (f0 * 1.03))
    for detune, pan, formants in voices:
        amplitudes = [formant_envelope(k * f0, formants) / k ** 1.3 for k in range(1, top + 1)]
        table = harmonic_table(amplitudes, [rng.uniform(0.0, TWO_PI) for _ in amplitudes])
        rate, depth, phase = rng.uniform(4.9, 5.7), rng.uniform(12.0, 18.0), rng.uniform(0.0, TWO_PI)
        drift = wander(rng, n, 0.8, 4.0)
        swell = wander(rng, n, 0.4, 0.12)
        frequencies = [0.0] * n
        for i in range(n):
            t = i / RATE
            onset = min(1.0, 0.3 + 0.7 * max(0.0, t - 0.3))
            vibrato = depth * onset * math.sin(TWO_PI * rate * t + phase)
            frequencies[i] = f0 * cents(detune + vibrato + drift[i])
        voice, _ = play_table(table, frequencies, rng.random())
        gl, gr = math.cos((pan + 1.0) * math.pi / 4.0), math.sin((pan + 1.0) * math.pi / 4.0)
        for i in range(n):
            v = voice[i] * (1.0 + swell[i])
            left[i] += gl * v
            right[i] += gr * v
    level = rms(left)
    channels = []
    for sung in (left, right):
        noise = white(rng, n)
        breath = mixed(biquad(noise, bandpass(750.0, 4.0)), scaled(biquad(noise, bandpass(1150.0, 5.0)), 0.6),
                       scaled(biquad(noise, bandpass(2900.0, 3.0)), 0.3))
        breath = scaled(breath, level * 10.0 ** (-26.0 / 20.0) / rms(breath))
        channels.append(fade(dc_block(steep_lowpass(mixed(sung, breath), 7000.0)), ATTACK, 0.5))
    return channels


def bowed_string(rng):
    """A bowed D3 in the cello's range: a Helmholtz sawtooth with the notches of a
    bow placed near the bridge, a scoop into pitch and a vibrato that grows, bow
    noise at each slip, then the body's resonances."""
    seconds, f0 = 5.0, note_frequency(50)
    # Played from 50 ms before the file starts, so the body's resonances ring from
    # its first sample (a grain read at position 0 sounds as one further in).
    pre = int(0.05 * RATE)
    n = int(seconds * RATE) + pre
    top = int(18000.0 / (f0 * 1.03))
    beta = 1.0 / 8.7
    table = harmonic_table([(0.25 + abs(math.sin(math.pi * k * beta))) / k for k in range(1, top + 1)])
    drift = wander(rng, n, 1.2, 3.0)
    pressure = wander(rng, n, 1.5, 0.08)
    frequencies = [0.0] * n
    for i in range(n):
        t = (i - pre) / RATE
        scoop = -25.0 * math.exp(-t / 0.04)
        depth = 13.0 * min(1.0, max(0.0, (t - 0.6) / 0.9))
        frequencies[i] = f0 * cents(scoop + drift[i] + depth * math.sin(TWO_PI * 5.5 * t))
    string, phases = play_table(table, frequencies)
    hiss = biquad(biquad(white(rng, n), highpass(1500.0)), lowpass(7000.0))
    bowing = [0.0] * n
    for i in range(n):
        t = (i - pre) / RATE
        slip = min(phases[i], 1.0 - phases[i])
        gate = 0.3 + math.exp(-(slip / 0.08) ** 2)
        scratch = 1.0 + 2.0 * math.exp(-t / 0.06)
        bowing[i] = hiss[i] * gate * scratch
    bowing = scaled(bowing, rms(string) * 10.0 ** (-22.0 / 20.0) / rms(bowing))
    swell = [min(1.0, 0.65 + 0.35 * (i - pre) / (1.2 * RATE)) * (1.0 + pressure[i]) for i in range(n)]
    y = [(s + b) * g for s, b, g in zip(string, bowing, swell)]
    for section in (peaking(180.0, 3.0, 5.0), peaking(310.0, 4.0, 4.0), peaking(450.0, 5.0, 6.0),
                    peaking(720.0, 4.0, 3.0), peaking(1200.0, 2.0, 4.0), lowpass(5200.0, 0.6)):
        y = biquad(y, section)
    return [fade(dc_block(y[pre:]), ATTACK, 0.4)]


def bell(rng):
    """A struck bell on C5 (its strike note): hum, prime, minor tierce, quint and
    nominal with higher partials, each a beating pair that dies away at its own rate,
    and a metallic clank of short high partials and noise at the strike."""
    seconds, f0 = 6.0, note_frequency(72)
    n = int(seconds * RATE)
    # ratio to the strike note, level, seconds to fall 60 dB, split of the pair in Hz
    partials = [(0.5, 0.35, 16.0, 0.35), (1.0, 0.5, 9.0, 0.6), (1.19, 0.45, 7.0, 0.9), (1.5, 0.2, 5.5, 0.5),
                (2.0, 0.6, 5.0, 1.1), (2.51, 0.25, 3.8, 1.3), (2.66, 0.2, 3.2, 0.8), (3.01, 0.3, 2.8, 1.6),
                (4.0, 0.2, 2.0, 2.0), (4.2, 0.15, 1.7, 1.7), (5.43, 0.12, 1.2, 2.5), (6.8, 0.1, 0.8, 3.0),
                (8.3, 0.06, 0.5, 3.5), (9.7, 0.08, 0.15, 0.0), (11.3, 0.06, 0.12, 0.0), (13.9, 0.05, 0.1, 0.0)]
    y = [0.0] * n
    for ratio, level, t60, split in partials:
        pairs = ((-0.5 * split, 0.65), (0.5 * split, 0.35)) if split > 0.0 else ((0.0, 1.0),)
        for offset, share in pairs:
            f = f0 * ratio + offset
            decay = math.exp(-math.log(1000.0) / (t60 * RATE))
            w = decay * cmath.exp(1j * TWO_PI * f / RATE)
            z = complex(level * share, 0.0) * cmath.exp(1j * rng.uniform(0.0, 0.3))
            length = min(n, int(t60 * RATE * 2.0))
            for i in range(length):
                y[i] += z.imag
                z *= w
    length = int(0.04 * RATE)
    burst = [rng.gauss(0.0, 1.0) * math.exp(-i / (0.004 * RATE)) for i in range(length)]
    clank = mixed(biquad(burst, bandpass(2600.0, 0.9)), scaled(biquad(burst, bandpass(6200.0, 1.5)), 0.6))
    peak = max(abs(v) for v in y[:length])
    clank = scaled(clank, 0.3 * peak / max(abs(v) for v in clank))
    for i, v in enumerate(clank):
        y[i] += v
    return [fade(dc_block(y), 0.001, 0.8)]


def breath_pad(rng):
    """A pad on C3: soft, nearly sine-like harmonics from three slightly detuned
    oscillators a side, and breath that is half pitched (noise through a comb tuned
    to C3) and half air, through a slowly wandering band-pass; the two sides differ
    in detuning and noise, so the pad is wide."""
    seconds, f0 = 6.0, note_frequency(48)
    n = int(seconds * RATE)
    table = harmonic_table([(0.8 if k % 2 == 0 else 1.0) / k ** 2 * math.exp(-k / 14.0) for k in range(1, 31)])
    octave = harmonic_table([1.0])
    breathing = [1.0 + 0.15 * math.sin(TWO_PI * 0.17 * i / RATE + 0.6) for i in range(n)]
    channels = []
    for detunes in ((-6.0, 0.0, 5.0), (-4.0, 1.0, 7.0)):
        tone = [0.0] * n
        for detune in detunes:
            drift = wander(rng, n, 0.3, 3.0)
            voice, _ = play_table(table, [f0 * cents(detune + d) for d in drift], rng.random())
            tone = [a + b for a, b in zip(tone, voice)]
        upper, _ = play_table(octave, [2.0 * f0 * cents(d) for d in wander(rng, n, 0.3, 3.0)], rng.random())
        tone = mixed(tone, scaled(upper, 0.2 * rms(tone) / rms(upper)))
        # Noise in a comb a period of C3 long, with a gentle low-pass in its loop.
        noise = white(rng, n)
        delay = RATE / f0
        whole, frac = int(delay), delay - int(delay)
        comb = [0.0] * n
        smooth = 0.0
        for i in range(n):
            j = i - whole
            back = (comb[j] * (1.0 - frac) + comb[j - 1] * frac) if j >= 1 else 0.0
            smooth = 0.5 * smooth + 0.5 * back
            comb[i] = noise[i] + 0.82 * smooth
        centres = [900.0 * 2.0 ** c for c in wander(rng, n, 0.25, 0.9)]
        pitched = moving_bandpass(comb, centres, 1.2)
        air = biquad(white(rng, n), bandpass(1800.0, 1.0))
        level = rms(tone)
        breath = steep_lowpass(mixed(scaled(pitched, 0.5 * level / rms(pitched)), scaled(air, 0.12 * level / rms(air))),
                               4000.0)
        y = [(a + b) * g for a, b, g in zip(tone, breath, breathing)]
        channels.append(fade(dc_block(steep_lowpass(y, 6000.0)), ATTACK, 1.0))
    return channels


VOWELS = {  # F1..F5 in Hz, for a man's voice
    "a": (730, 1090, 2440, 3350, 3850),
    "e": (460, 1900, 2500, 3350, 3850),
    "i": (270, 2290, 3010, 3400, 3900),
    "o": (450, 800, 2600, 3300, 3850),
    "u": (300, 870, 2240, 3300, 3850),
}
BANDWIDTHS = (90, 110, 160, 220, 280)


def vowel_glide(rng):
    """A man's voice on A2 saying "a-e-i-o-u" in one breath: a glottal sawtooth with a
    little aspiration, through five formant resonators that glide from vowel to
    vowel, each vowel held about 0.7 s; a gentle fall in pitch around A2, and the
    level evened out across the vowels."""
    seconds, f0 = 5.0, note_frequency(45)
    n = int(seconds * RATE)
    order = "aeiou"
    hold, glide = 0.72, 0.25
    lead = 0.1

    def formant(k):
        def at(i):
            t = i / RATE - lead
            slot = hold + glide
            index = max(0, min(len(order) - 1, int(t // slot))) if t > 0 else 0
            into = t - index * slot
            here = VOWELS[order[index]][k]
            if into > hold and index + 1 < len(order):
                w = (into - hold) / glide
                w = 0.5 - 0.5 * math.cos(math.pi * min(1.0, w))
                here += (VOWELS[order[index + 1]][k] - here) * w
            return here, BANDWIDTHS[k]
        return at

    top = int(9000.0 / (f0 * 1.1))
    table = harmonic_table([1.0 / k ** 1.2 for k in range(1, top + 1)])
    jitter = wander(rng, n, 9.0, 6.0)
    shimmer = wander(rng, n, 7.0, 0.04)
    frequencies = []
    for i in range(n):
        t = i / RATE
        contour = 50.0 - 100.0 * t / seconds + 15.0 * math.sin(math.pi * (t - lead) / (hold + glide)) ** 2
        frequencies.append(f0 * cents(contour + jitter[i]))
    source, phases = play_table(table, frequencies)
    breath = white(rng, n)
    excitation = [(s + 0.06 * b * (0.4 + math.exp(-(min(p, 1.0 - p) / 0.12) ** 2))) * (1.0 + m)
                  for s, b, p, m in zip(source, breath, phases, shimmer)]
    y = formant_cascade(excitation, [formant(k) for k in range(5)])
    y = dc_block(y)
    # Even the vowels out: a slow gain towards the average level, most of the way.
    window = int(0.04 * RATE)
    levels = [rms(y[i:i + window]) for i in range(0, n, window)]
    average = sum(levels) / len(levels)
    gains = [min(3.0, max(0.5, (average / max(level, 1e-9)) ** 0.7)) for level in levels]
    evened = [0.0] * n
    for i in range(n):
        k, frac = divmod(i - window // 2, window)
        a = gains[max(0, min(len(gains) - 1, k))]
        b = gains[max(0, min(len(gains) - 1, k + 1))]
        evened[i] = y[i] * (a + (b - a) * frac / window)
    return [fade(evened, ATTACK, 0.12)]


def rain_wind(rng):
    """Wind and rain, unpitched: two wandering resonant band-passes over noise shared
    in part between the sides, blown in gusts over a low rumble, with drops (short
    rising blips, like bubbles) scattered across the stereo field."""
    seconds = 5.0
    n = int(seconds * RATE)
    common = white(rng, n)
    gusts = [(0.62 + g) ** 2 for g in wander(rng, n, 0.5, 0.38)]
    rumble = biquad(biquad(white(rng, n), lowpass(110.0)), lowpass(110.0))
    channels = []
    for _ in range(2):
        own = white(rng, n)
        noise = [0.6 * a + 0.8 * b for a, b in zip(common, own)]
        centres = [450.0 * 2.0 ** c for c in wander(rng, n, 0.35, 0.9)]
        qs = [4.0 + q for q in wander(rng, n, 0.3, 2.0)]
        wind = moving_bandpass(moving_bandpass(noise, centres, qs), centres, qs)
        wind = [w * g for w, g in zip(wind, gusts)]
        wind = mixed(wind, scaled(rumble, 0.4 * rms(wind) / rms(rumble)))
        channels.append(scaled(wind, 1.0 / rms(wind)))
    t = 0.0
    while True:
        t += rng.expovariate(45.0)
        if t > seconds - 0.05:
            break
        big = rng.random() < 0.1
        f = 900.0 * 2.0 ** rng.uniform(0.0, 0.75) if big else 1800.0 * 2.0 ** rng.uniform(0.0, 1.6)
        tau = rng.uniform(0.010, 0.018) if big else rng.uniform(0.002, 0.007)
        level = 2.5 * math.exp(rng.gauss(0.0, 0.6)) * (1.6 if big else 1.0)
        pan = rng.uniform(0.05, 0.95)
        start = int(t * RATE)
        phase = 0.0
        for i in range(int(6.0 * tau * RATE)):
            if start + i >= n:
                break
            age = i / RATE
            phase += TWO_PI * f * (1.0 + 0.15 * age / (6.0 * tau)) / RATE
            v = level * math.exp(-age / tau) * math.sin(phase) * min(1.0, i / 24.0)
            channels[0][start + i] += v * math.cos(pan * math.pi / 2.0)
            channels[1][start + i] += v * math.sin(pan * math.pi / 2.0)
    return [fade(dc_block(c), ATTACK, 0.4) for c in channels]


def warm_keys(rng):
    """An electric-piano key on C4: a sine carrier phase-modulated by its own
    frequency, the modulation dying fast for a bright bark that mellows, a short
    inharmonic tine ping and hammer thump at the start, a little even-harmonic
    warmth from the pickup, and a two-stage decay."""
    seconds, f0 = 4.0, note_frequency(60)
    n = int(seconds * RATE)
    ping = f0 * 13.87
    thump = biquad(biquad([rng.gauss(0.0, 1.0) * math.exp(-i / (0.002 * RATE)) for i in range(n)],
                          lowpass(400.0)), lowpass(400.0))
    thump = scaled(thump, 0.06 / max(abs(v) for v in thump))
    y = [0.0] * n
    for i in range(n):
        t = i / RATE
        index = 0.25 + 2.2 * math.exp(-t / 0.09)
        x = TWO_PI * f0 * t
        carrier = math.sin(x + index * math.sin(x))
        level = 0.65 * math.exp(-t / 0.55) + 0.35 * math.exp(-t / 2.6)
        tine = 0.12 * math.exp(-t / 0.025) * math.sin(TWO_PI * ping * t)
        s = level * carrier + tine
        s = s + 0.18 * s * s
        y[i] = math.tanh(1.4 * s) / math.tanh(1.4) + thump[i]
    return [fade(dc_block(y), 0.0015, 0.35)]


# name, builder, pitch centre as a MIDI note (None: unpitched), seed
SOUNDS = [
    ("choir-aah", choir_aah, 57, 1101),
    ("bowed-string", bowed_string, 50, 1202),
    ("bell", bell, 72, 1303),
    ("breath-pad", breath_pad, 48, 1404),
    ("vowel-glide", vowel_glide, 45, 1505),
    ("rain-wind", rain_wind, None, 1606),
    ("warm-keys", warm_keys, 60, 1707),
]

# Where a sound repeats at another note than its pitch centre: the bell's partials
# all lie near multiples of its hum, an octave under the strike note.
PERIOD_NOTE = {"bell": 60}


# --- files -------------------------------------------------------------------------

def to_pcm16(channels):
    """Scales to the peak level and interleaves as 16-bit little-endian samples."""
    peak = max(abs(v) for channel in channels for v in channel)
    gain = 10.0 ** (PEAK_DBFS / 20.0) / peak
    frames = []
    for values in zip(*channels):
        for v in values:
            frames.append(max(-32767, min(32767, int(round(v * gain * 32767.0)))))
    return struct.pack("<%dh" % len(frames), *frames)


def write_flac(path, channels):
    with tempfile.TemporaryDirectory() as folder:
        wav = os.path.join(folder, "sound.wav")
        with wave.open(wav, "wb") as f:
            f.setnchannels(len(channels))
            f.setsampwidth(2)
            f.setframerate(RATE)
            f.writeframes(to_pcm16(channels))
        subprocess.run(["flac", "--best", "--no-padding", "--silent", "--force", "-o", path, wav], check=True)


def read_flac(path):
    """Decodes a FLAC file: (rate, channels as lists of floats in -1..1)."""
    data = subprocess.run(["flac", "--decode", "--silent", "--stdout", path], check=True,
                          stdout=subprocess.PIPE).stdout
    with tempfile.TemporaryDirectory() as folder:
        wav = os.path.join(folder, "sound.wav")
        with open(wav, "wb") as f:
            f.write(data)
        with wave.open(wav, "rb") as f:
            rate, count, width = f.getframerate(), f.getnchannels(), f.getsampwidth()
            raw = f.readframes(f.getnframes())
    assert width == 2, "16-bit expected"
    values = struct.unpack("<%dh" % (len(raw) // 2), raw)
    return rate, [[v / 32768.0 for v in values[c::count]] for c in range(count)]


def estimate_pitch(x, low=60.0, high=1200.0):
    """The fundamental of a steady stretch, by normalised autocorrelation: the first
    lag whose correlation comes within 10 % of the best, refined by a parabola."""
    lags = range(int(RATE / high), int(RATE / low) + 1)
    n = len(x) - lags[-1]
    energy = sum(v * v for v in x[:n])
    scores = []
    for lag in lags:
        shifted = x[lag:lag + n]
        scores.append(sum(a * b for a, b in zip(x[:n], shifted)) / energy)
    best = max(scores)
    for k in range(1, len(scores) - 1):
        if scores[k] >= 0.9 * best and scores[k] >= scores[k - 1] and scores[k] >= scores[k + 1]:
            a, b, c = scores[k - 1], scores[k], scores[k + 1]
            shift = 0.5 * (a - c) / (a - 2.0 * b + c) if a - 2.0 * b + c != 0.0 else 0.0
            return RATE / (lags[k] + shift)
    return None


def check(folder):
    """Decodes every sound and prints its properties; returns the faults found."""
    faults = []
    for name, _, midi_note, _ in SOUNDS:
        path = os.path.join(folder, name + ".flac")
        rate, channels = read_flac(path)
        frames = len(channels[0])
        flat = [v for channel in channels for v in channel]
        peak = max(abs(v) for v in flat)
        peak_db = 20.0 * math.log10(peak)
        dc = max(abs(sum(channel) / frames) for channel in channels)
        clipped = sum(1 for v in flat if abs(v) >= 32767 / 32768.0)
        # The quietest half second between the fades.
        half = rate // 2
        quietest = min(20.0 * math.log10(max(1e-9, rms(channel[i:i + half])))
                       for channel in channels for i in range(half, frames - 2 * half, half))
        pitch = ""
        if midi_note is not None:
            mono = [sum(values) for values in zip(*channels)]
            middle = frames // 2
            found = estimate_pitch(mono[middle:middle + 4096])
            expected = note_frequency(PERIOD_NOTE.get(name, midi_note))
            off = 1200.0 * math.log2(found / expected) if found else float("inf")
            pitch = " pitch %.1f Hz (%+.0f cents from %.2f)" % (found or 0.0, off, expected)
            if abs(off) > 35.0:
                faults.append("%s: pitch %s Hz, expected %.2f Hz" % (name, found, expected))
        print("%-13s %d Hz %d ch %6d frames %.2f s %7d bytes peak %.2f dBFS dc %.1e quietest %.1f dBFS%s"
              % (name, rate, len(channels), frames, frames / rate, os.path.getsize(path), peak_db, dc,
                 quietest, pitch))
        if rate != RATE:
            faults.append("%s: rate %d" % (name, rate))
        if not 3.0 <= frames / rate <= 6.0:
            faults.append("%s: %.2f s long" % (name, frames / rate))
        if abs(peak_db - PEAK_DBFS) > 0.1 or clipped:
            faults.append("%s: peak %.2f dBFS, %d samples at full scale" % (name, peak_db, clipped))
        if dc > 1e-3:
            faults.append("%s: DC offset %.1e" % (name, dc))
        if quietest < -60.0:
            faults.append("%s: a half second at %.1f dBFS" % (name, quietest))
        if any(abs(channel[0]) > 1e-3 or abs(channel[-1]) > 1e-3 for channel in channels):
            faults.append("%s: does not fade at its ends" % name)
    return faults


def main(arguments):
    if arguments and arguments[0] == "--check":
        faults = check(arguments[1] if len(arguments) > 1 else SOUNDS_DIR)
        faults += siltane_presets.check()
        for fault in faults:
            print("FAULT:", fault)
        return 1 if faults else 0
    folder = arguments[0] if arguments else SOUNDS_DIR
    os.makedirs(folder, exist_ok=True)
    only = set(arguments[1:])
    for name, build, _, seed in SOUNDS:
        if only and name not in only:
            continue
        path = os.path.join(folder, name + ".flac")
        write_flac(path, build(random.Random(seed)))
        print(path)
    if not arguments:
        siltane_presets.main([])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
