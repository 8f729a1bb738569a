#!/usr/bin/env python3
"""Synthesises Brennick's speaker-cabinet impulse response: a closed-back 1x12 cabinet
with a dynamic microphone close to the cone, 8192 mono 24-bit samples at 44.1 kHz.

The response is built as a speaker would shape it:
- the cone and the closed box: a fourth-order high-pass at 100 Hz with a mild
  resonance bump just above it, so little comes through below 100 Hz;
- the cone's working band: a broad, slightly uneven plateau from 200 Hz to 5 kHz
  (a low-mid hump, a small dip near 900 Hz, the presence peak near 2.6 kHz);
- cone break-up and the microphone: a sixth-order low-pass near 5.6 kHz, about
  20 dB down by 8 kHz;
- the box: three early reflections off the back panel and the floor, and a short
  diffuse tail decaying with an 11 ms time constant: 90 % of the energy arrives
  within about 2.1 ms and 99.9 % within about 24 ms.

The peak is placed at sample 8 and scaled to 0.78 of full scale. Python standard
library only; the script prints the properties it checks.

Usage: python3 make_cabinet.py [output.wav]   (defaults to cabinet_ir.wav beside it)
"""

import cmath
import math
import os
import random
import struct
import sys
import wave

RATE = 44100
LENGTH = 8192
PEAK_INDEX = 8
PEAK_LEVEL = 0.78


# --- biquads (audio-EQ cookbook forms), run in direct form I ------------------------
def lowpass(f0, q):
    w0 = 2.0 * math.pi * f0 / RATE
    alpha = math.sin(w0) / (2.0 * q)
    c = math.cos(w0)
    return normalise((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha)


def highpass(f0, q):
    w0 = 2.0 * math.pi * f0 / RATE
    alpha = math.sin(w0) / (2.0 * q)
    c = math.cos(w0)
    return normalise((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha)


def peak(f0, q, gain_db):
    a = 10.0 ** (gain_db / 40.0)
    w0 = 2.0 * math.pi * f0 / RATE
    alpha = math.sin(w0) / (2.0 * q)
    c = math.cos(w0)
    return normalise(1 + alpha * a, -2 * c, 1 - alpha * a, 1 + alpha / a, -2 * c, 1 - alpha / a)


def normalise(b0, b1, b2, a0, a1, a2):
    return (b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0)


def run(coefficients, signal):
    b0, b1, b2, a1, a2 = coefficients
    x1 = x2 = y1 = y2 = 0.0
    out = []
    for x in signal:
        y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2
        x2, x1, y2, y1 = x1, x, y1, y
        out.append(y)
    return out


# Butterworth sections: the Q of each second-order stage of an order-n filter.
def butterworth_qs(order):
    return [1.0 / (2.0 * math.cos(math.pi * (2 * k + 1) / (2 * order))) for k in range(order // 2)]


def speaker_sections():
    sections = [highpass(100.0, q) for q in butterworth_qs(4)]
    sections += [lowpass(5600.0, q) for q in butterworth_qs(6)]
    sections += [
        peak(130.0, 1.4, 2.0),  # box resonance, just above the roll-off
        peak(320.0, 0.8, 1.0),  # low-mid body
        peak(900.0, 1.2, -1.0),  # the cone's dip
        peak(2600.0, 1.5, 2.0),  # presence peak
        peak(4300.0, 2.5, 1.5),  # break-up edge
    ]
    return sections


def excitation():
    """An impulse with three early reflections and a short diffuse tail."""
    rng = random.Random(1212)
    signal = [0.0] * LENGTH
    signal[0] = 1.0
    signal[57] += -0.20  # 1.3 ms, back panel (inverted)
    signal[90] += 0.15  # 2.0 ms, floor
    signal[131] += 0.08  # 3.0 ms, back panel again
    for i in range(40, LENGTH):
        t = i / RATE
        signal[i] += 0.02 * math.exp(-t / 0.011) * rng.gauss(0.0, 1.0)
    return signal


def synthesise():
    signal = excitation()
    for section in speaker_sections():
        signal = run(section, signal)

    # Place the peak at PEAK_INDEX and scale it to PEAK_LEVEL.
    top = max(range(LENGTH), key=lambda i: abs(signal[i]))
    shift = PEAK_INDEX - top
    shifted = [0.0] * LENGTH
    for i, value in enumerate(signal):
        if 0 <= i + shift < LENGTH:
            shifted[i + shift] = value
    scale = PEAK_LEVEL / abs(shifted[PEAK_INDEX])
    if shifted[PEAK_INDEX] < 0.0:
        scale = -scale
    return [value * scale for value in shifted]


def quantise(samples):
    full_scale = 2 ** 23
    return [max(-full_scale, min(full_scale - 1, int(round(v * full_scale)))) for v in samples]


def write_wav(path, codes):
    frames = bytearray()
    for code in codes:
        frames += struct.pack("<i", code)[:3]
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(3)
        out.setframerate(RATE)
        out.writeframes(bytes(frames))


# --- the properties the processor relies on -----------------------------------------
def fft(values):
    n = len(values)
    if n == 1:
        return values
    even, odd = fft(values[0::2]), fft(values[1::2])
    twiddled = [cmath.exp(-2j * math.pi * k / n) * odd[k] for k in range(n // 2)]
    return [even[k] + twiddled[k] for k in range(n // 2)] + [even[k] - twiddled[k] for k in range(n // 2)]


def third_octave_levels(samples, centres):
    """Mean power of the DFT bins within a third of an octave around each centre, in dB."""
    power = [abs(c) ** 2 for c in fft([complex(v) for v in samples])]
    levels = {}
    for f in centres:
        low = int(f / 2 ** (1 / 6) * LENGTH / RATE)
        high = max(low + 1, int(f * 2 ** (1 / 6) * LENGTH / RATE) + 1)
        levels[f] = 10.0 * math.log10(sum(power[low:high]) / (high - low) + 1e-30)
    return levels


def report(samples):
    energy = [v * v for v in samples]
    total = sum(energy)

    def time_to(fraction):
        running = 0.0
        for i, e in enumerate(energy):
            running += e
            if running >= fraction * total:
                return 1000.0 * (i + 1) / RATE
        return 1000.0 * LENGTH / RATE

    top = max(range(LENGTH), key=lambda i: abs(samples[i]))
    print("peak %.4f at sample %d" % (samples[top], top))
    print("90%% of the energy by %.2f ms, 99.9%% by %.2f ms" % (time_to(0.9), time_to(0.999)))

    centres = [50, 80, 100, 125, 160, 200, 250, 315, 400, 500, 630, 800, 1000, 1250, 1600, 2000, 2500, 3150,
               4000, 5000, 6300, 8000, 10000]
    levels = third_octave_levels(samples, centres)
    band = [f for f in centres if 200 <= f <= 5000]
    reference = sum(levels[f] for f in band) / len(band)
    print("third-octave levels against the 200 Hz to 5 kHz mean:")
    for f in sorted(levels):
        print("%6d Hz %+6.1f dB" % (f, levels[f] - reference))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "cabinet_ir.wav")
    codes = quantise(synthesise())
    write_wav(path, codes)
    report([c / 2 ** 23 for c in codes])
    print("%s: %d bytes" % (path, os.path.getsize(path)))


if __name__ == "__main__":
    main()
