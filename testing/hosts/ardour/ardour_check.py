#!/usr/bin/env python3
"""The built plug-ins in Ardour, headless (ardour7-lua with its dummy backend, 48 kHz).
Each case makes its own sessions through session.lua and checks what Ardour rendered
or showed. Case names are PRODUCT.FORMAT[.KIND]:

  PRODUCT.FORMAT            a stereo track playing a test tone (1000 Hz at 0.5 on the
                            left, 1500 Hz at 0.25 on the right) into the plug-in, a few
                            parameters changed, a render, the session saved, loaded
                            again in a new Ardour and rendered again. Both renders must
                            hold on each channel exactly the sound the changed
                            parameters give that channel's own tone.
  PRODUCT.FORMAT.mono       the same on a mono track (strict I/O, as Ardour makes
                            tracks; its output stereo, as Ardour's dialog makes it):
                            both sides of the render must hold the processed mono tone,
                            at the panner's level. Ardour's pin mapping is shown.
  PRODUCT.FORMAT.mono-flexible   the same with strict I/O off.
  PRODUCT.FORMAT.preset     a factory preset loaded through the host's preset API: the
                            call must return within PRESET_TIMEOUT seconds (the run is
                            killed otherwise), the controls must then show the preset's
                            values (<app>/presets/factory.xml), and the render must
                            differ from the defaults' and match the render of the same
                            values set by hand.
  PRODUCT.FORMAT.controls   every control shows its parameter's value: the default right
                            after insertion, the values set by hand after setting them
                            and after the session is saved and loaded again.
  Halvorn.FORMAT.tempo90, .tempo120   the square LFO synced to a quarter note, at the
                            session's tempo: the carrier's switching times, read from
                            the render, must be one half beat apart and on the session's
                            half-beat grid (the LFO's phase follows the beat position).
  Halvorn.FORMAT.tempo90-midi   the same on a MIDI track, after an instrument.
  Brennick.FORMAT.bypass, .deactivate   a region of noise through the amplifier (which
                            reports latency), rendered, then rendered again bypassed
                            with Ardour's bypass button (the plug-in's own bypass
                            control), or with the processor deactivated: the bypassed
                            render must be the dry region, aligned as the processed
                            render is (found by cross-correlation with the region).

Usage: ardour_check.py BUILD_DIR [CASE ...]   (CASE may be a shell pattern, as in
"Halvorn.*" or "*.mono*"; default: all cases)

Parameter ids, display names, ranges and defaults are read from the sources
(<app>/source/<App>Parameters.*, as scripts/check_factory_presets.py reads them). The
VST3 preset files are taken from BUILD_DIR/<app>/vst3-presets, where the build writes
them.

Ardour 7.3's export now and then corrupts Ardour's heap (with Ardour's own plug-ins
too), which shows at a later allocation or when Ardour destroys its export objects:
glibc aborts on a double free or a bad chunk, or a segmentation fault (the runs go
under gdb, which tells where). When that happens after the export has written its
file, the run is done (the session is saved before the export) and is checked as
usual; when it happens inside the export, the case is run again in new sessions, up
to ATTEMPTS times in all, before it counts as failed. Ends with a summary of each
case's figures and the line "N passed, N failed".
"""

import cmath
import fnmatch
import glob
import math
import operator
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import check_factory_presets  # noqa: E402  (the parameter layouts, read from the sources)

RATE = 48000
SECONDS = 1.5
# Analysed: one second from 0.25 s, when every smoother has settled. A whole second
# makes sines of whole hertz orthogonal, so each one's amplitude is read apart.
WINDOW_START, WINDOW_LENGTH = RATE // 4, RATE
TONES = ((1000.0, 0.5), (1500.0, 0.25))  # left, right: test_tone.lua
# Ardour's default panner for one channel into two: -3 dB to each side at the centre.
PAN_LAW = 10.0 ** (-3.0 / 20.0)

# Relative error allowed on each expected amplitude, and the largest level of what
# is left once the expected sines are taken away, relative to the expected level.
AMPLITUDE_TOLERANCE = 0.02
RESIDUAL_TOLERANCE = 0.01

# A case whose Ardour died inside its export (Ardour's own fault, about one export in
# thirty) is run again in new sessions, up to this many times in all.
ATTEMPTS = 3

# A run that loads a preset is killed after this long: Ardour may never come back.
PRESET_TIMEOUT = 60
RUN_TIMEOUT = 300


# The sines a case expects on one channel whose tone is (f, a).
def ring_modulated(carrier_hz, mix_wet=1.0):
    # Wet only: a sine times the carrier is two sines, at the sum and the difference,
    # each of half the amplitude.
    return lambda f, a: {f - carrier_hz: a / 2 * mix_wet, f + carrier_hz: a / 2 * mix_wet}


def scaled(gain):
    return lambda f, a: {f: a * gain}


def semitones_to_hz(note):
    return 440.0 * 2.0 ** ((note - 69.0) / 12.0)


# Per product: where its build lives, the settings (parameter id: real value) of the
# tone cases and the sound they give, and the factory preset the preset and controls
# cases use (one whose sound on the test tone does not depend on when it started).
PRODUCTS = {
    "Halvorn": {
        "product_dir": "halvorn",
        "settings": {"DW": 1.0, "MF": 57.0},
        "expect": ring_modulated(semitones_to_hz(57.0)),
        "preset": "Robot Voice",
    },
    # The control: a stereo effect with no side chain.
    "Vantrel": {
        "product_dir": "vantrel",
        "settings": {"CD": 0.0, "O_L": -12.0},
        "expect": scaled(10.0 ** (-12.0 / 20.0)),
        "preset": "Warm Drive",
    },
    # Aliasing with a factor of 1 holds every sample, so what is heard is the ring
    # modulation by the unfiltered 500 Hz sine alone.
    "Quarnel": {
        "product_dir": "quarnel",
        "settings": {"degradation_type": 2.0, "cutoff": 0.0, "drywet": 1.0},
        "expect": ring_modulated(500.0),
        "preset": "Ring Bell",
    },
    "Brennick": {
        "product_dir": "brennick",
        "preset": "Valve Crunch",
    },
}
FORMATS = ("LV2", "VST3")

# Halvorn's synced LFO: a square (WF 4) of a quarter note (TIME 12, "1/4") moves the
# carrier (MF 57, 220 Hz) 12 semitones down and up: 110 Hz in the first half of each
# cycle, 440 Hz in the second. Fully wet, so the left tone (1000 Hz) comes out as the
# sidebands of one carrier or the other.
TEMPO_SETTINGS = {"SYNC": 1.0, "TIME": 12.0, "WF": 4.0, "MA": 12.0, "MF": 57.0, "DW": 1.0}
TEMPO_SYNC_BEATS = 1.0
TEMPO_SIDEBANDS = ((890.0, 1110.0), (560.0, 1440.0))  # carrier low, high
TEMPO_SECONDS = 2.0
# Off every half-beat line at 90 and 120 BPM, so an LFO that starts its cycle where
# the render starts, rather than where the beat is, is told apart.
TEMPO_RENDER_START = 0.1
TEMPO_PERIOD_TOLERANCE = 0.001  # seconds, on the cycle's length
TEMPO_PHASE_TOLERANCE = 0.002  # seconds, each switch from its grid line
TEMPO_ENVELOPE = 480  # samples (10 ms): the sidebands' level is read over this

# Brennick in "Line" mode: without the cabinet, whose response peaks a few samples
# in, the processed sound correlates best with the dry one at the delay itself.
BYPASS_SETTINGS = {"isCabinetOn": 0.0}
BYPASS_SECONDS = 1.0
BYPASS_WINDOW = (RATE // 4, RATE // 2)  # start, length
BYPASS_MAX_LAG = 256

# Spectra of two renders: the same sound within SAME_SOUND, a changed one beyond
# CHANGED_SOUND (relative distance of their magnitude spectra). Magnitudes, so a
# carrier that started at another phase still sounds the same.
SAME_SOUND = 0.02
CHANGED_SOUND = 0.2

# What the analysis also reports when a channel is wrong: the tones themselves and
# the sidebands of the carrier at its default (110 Hz).
DIAGNOSTIC_HZ = (1000.0, 1500.0, 890.0, 1110.0, 1390.0, 1610.0)

EXPORT_FORMAT_ID = "b0d7e0c4-2f0e-4d53-8a8e-4f1f6b7d2c11"
EXPORT_PRESET_ID = "d4a2a5f1-5b1e-4c57-9a55-6f3f0c2e7a10"  # session.lua
VST3_VENDOR = "Tindra Audio"  # the folder hosts look for the presets in, under ~/.vst3/presets


def write_export_preset(config_dir):
    export_dir = os.path.join(config_dir, "export")
    os.makedirs(export_dir, exist_ok=True)
    with open(os.path.join(export_dir, "Suite float WAV.format"), "w") as f:
        f.write(f"""<?xml version="1.0" encoding="UTF-8"?>
<ExportFormatSpecification name="Suite float WAV" id="{EXPORT_FORMAT_ID}" analyse="false">
  <Encoding id="F_WAV" type="T_Sndfile" extension="wav" name="WAV" has-sample-format="true" channel-limit="256"/>
  <SampleRate rate="SR_Session"/>
  <SRCQuality quality="SRC_SincBest"/>
  <EncodingOptions>
    <Option name="sample-format" value="SF_Float"/>
    <Option name="dithering" value="D_None"/>
    <Option name="tag-metadata" value="false"/>
    <Option name="tag-support" value="false"/>
    <Option name="broadcast-info" value="false"/>
  </EncodingOptions>
  <Processing>
    <Normalize enabled="false" loudness="no" dbfs="0" lufs="-23" dbtp="-1"/>
    <Silence>
      <Start><Trim enabled="false"/><Add enabled="false"><Duration format="Timecode" hours="0" minutes="0" seconds="0" frames="0"/></Add></Start>
      <End><Trim enabled="false"/><Add enabled="false"><Duration format="Timecode" hours="0" minutes="0" seconds="0" frames="0"/></Add></End>
    </Silence>
  </Processing>
</ExportFormatSpecification>
""")
    with open(os.path.join(export_dir, "Suite float WAV.preset"), "w") as f:
        f.write(f"""<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="{EXPORT_PRESET_ID}" name="Suite float WAV">
  <ExportFormat id="{EXPORT_FORMAT_ID}"/>
  <ExportFilename>
    <Folder relative="1" path="export"/>
    <Field name="label" enabled="0"/>
    <Field name="session" enabled="0"/>
    <Field name="snapshot" enabled="0"/>
    <Field name="timespan" enabled="1"/>
    <Field name="revision" enabled="0"/>
    <Field name="time" enabled="0" value="T_None"/>
    <Field name="date" enabled="0" value="D_None"/>
  </ExportFilename>
</ExportPreset>
""")


def read_wav(path):
    """(sample rate, [channel samples]) of a 16-bit or 32-bit float WAV."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError(f"{path} is not a WAV file")
    pos, fmt, frames = 12, None, None
    while pos + 8 <= len(data):
        chunk, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if chunk == b"fmt ":
            tag, channels, rate, _, _, bits = struct.unpack("<HHIIHH", body[:16])
            if tag == 0xFFFE:
                tag = struct.unpack("<H", body[24:26])[0]
            fmt = (tag, channels, rate, bits)
        elif chunk == b"data":
            frames = body
        pos += 8 + size + (size & 1)
    if fmt is None or frames is None:
        raise ValueError(f"{path} has no format or no data")
    tag, channels, rate, bits = fmt
    if tag == 3 and bits == 32:
        values = struct.unpack(f"<{len(frames) // 4}f", frames[:len(frames) // 4 * 4])
    elif tag == 1 and bits == 16:
        values = [v / 32768.0 for v in struct.unpack(f"<{len(frames) // 2}h", frames[:len(frames) // 2 * 2])]
    else:
        raise ValueError(f"{path}: unsupported sample format {fmt}")
    return rate, [list(values[c::channels]) for c in range(channels)]


def rms(x):
    return math.sqrt(sum(v * v for v in x) / len(x)) if x else 0.0


def sine_component(x, hz, rate):
    """(cos, sin) coefficients of the sine of `hz` in x over its whole length."""
    w = 2.0 * math.pi * hz / rate
    n = len(x)
    c = sum(v * math.cos(w * i) for i, v in enumerate(x)) * 2.0 / n
    s = sum(v * math.sin(w * i) for i, v in enumerate(x)) * 2.0 / n
    return c, s


def check_channel(x, rate, expected):
    """Problems with one channel's window against {hz: amplitude}; empty when right."""
    problems = []
    residual = list(x)
    for hz, amplitude in expected.items():
        c, s = sine_component(x, hz, rate)
        found = math.hypot(c, s)
        if abs(found - amplitude) > AMPLITUDE_TOLERANCE * amplitude:
            problems.append(f"{hz:g} Hz at {found:.4f}, expected {amplitude:.4f}")
        w = 2.0 * math.pi * hz / rate
        for i in range(len(residual)):
            residual[i] -= c * math.cos(w * i) + s * math.sin(w * i)
    expected_rms = math.sqrt(sum(a * a / 2 for a in expected.values()))
    residual_rms = rms(residual)
    if residual_rms > RESIDUAL_TOLERANCE * expected_rms:
        problems.append(f"{residual_rms:.4f} RMS beside the expected sines (allowed {RESIDUAL_TOLERANCE * expected_rms:.4f})")
    if problems:
        heard = ", ".join(f"{hz:g} Hz {math.hypot(*sine_component(x, hz, rate)):.4f}" for hz in DIAGNOSTIC_HZ)
        problems.append(f"channel RMS {rms(x):.4f}; {heard}")
    return problems


def read_render(path, seconds):
    """The render's channels, or a problem."""
    rate, channels = read_wav(path)
    if rate != RATE:
        return None, f"rendered at {rate} Hz"
    if len(channels) != 2:
        return None, f"{len(channels)} channels rendered"
    if len(channels[0]) < int(seconds * RATE) - 1:
        return None, f"only {len(channels[0])} samples rendered"
    return channels, None


def check_render(path, expect, tones=TONES, gain=1.0):
    """Each channel's window against the sound `expect` makes of its tone, at `gain`."""
    channels, problem = read_render(path, SECONDS)
    if problem:
        return [problem]
    problems = []
    for name, samples, (hz, amplitude) in zip(("left", "right"), channels, tones):
        window = samples[WINDOW_START:WINDOW_START + WINDOW_LENGTH]
        expected = {f: a * gain for f, a in expect(hz, amplitude).items()}
        problems += [f"{name}: {p}" for p in check_channel(window, RATE, expected)]
    return problems


def fft(x):
    """The discrete Fourier transform of x, whose length is a power of two."""
    n = len(x)
    levels = n.bit_length() - 1
    a = [complex(x[int(format(i, f"0{levels}b")[::-1], 2)]) for i in range(n)]
    size = 2
    while size <= n:
        half = size // 2
        step = cmath.exp(-2j * math.pi / size)
        twiddles = [step ** k for k in range(half)]
        for start in range(0, n, size):
            for k in range(half):
                t = twiddles[k] * a[start + k + half]
                a[start + k + half] = a[start + k] - t
                a[start + k] = a[start + k] + t
        size *= 2
    return a


def magnitude_spectrum(x, frame=4096):
    """The mean magnitude spectrum of Hann-windowed frames of x."""
    window = [0.5 - 0.5 * math.cos(2 * math.pi * i / frame) for i in range(frame)]
    total = [0.0] * (frame // 2 + 1)
    count = 0
    for start in range(0, len(x) - frame + 1, frame):
        spectrum = fft([v * w for v, w in zip(x[start:start + frame], window)])
        for k in range(len(total)):
            total[k] += abs(spectrum[k])
        count += 1
    return [t / count for t in total]


def spectral_distance(a_path, b_path, seconds):
    """How far apart two renders sound, over the analysed window: the distance of their
    magnitude spectra relative to the second one's; both channels taken together."""
    a, problem = read_render(a_path, seconds)
    b, problem_b = read_render(b_path, seconds)
    if problem or problem_b:
        raise ValueError(problem or problem_b)
    difference = size = 0.0
    for x, y in zip(a, b):
        sx = magnitude_spectrum(x[WINDOW_START:WINDOW_START + WINDOW_LENGTH])
        sy = magnitude_spectrum(y[WINDOW_START:WINDOW_START + WINDOW_LENGTH])
        difference += sum((p - q) ** 2 for p, q in zip(sx, sy))
        size += sum(q * q for q in sy)
    return math.sqrt(difference / size) if size > 0 else (0.0 if difference == 0 else math.inf)


def sideband_level(x, frequencies, length):
    """The summed level of these sines in x, read over a sliding window of `length`
    samples; entry i belongs to the window that ends at sample i + length - 1."""
    total = None
    for hz in frequencies:
        w = 2.0 * math.pi * hz / RATE
        terms = [v * cmath.exp(-1j * w * i) for i, v in enumerate(x)]
        levels, s = [], 0j
        for i, t in enumerate(terms):
            s += t
            if i >= length:
                s -= terms[i - length]
            if i >= length - 1:
                levels.append(2.0 * abs(s) / length)
        total = levels if total is None else [p + q for p, q in zip(total, levels)]
    return total


def carrier_switches(x):
    """The times (seconds from the render's start) where the carrier switches between
    its low and high pitch, with the pitch it switches to (where the levels of the two
    carriers' sidebands cross), and the pitch heard most."""
    low = sideband_level(x, TEMPO_SIDEBANDS[0], TEMPO_ENVELOPE)
    high = sideband_level(x, TEMPO_SIDEBANDS[1], TEMPO_ENVELOPE)
    balance = [(h - l) / (h + l) if h + l > 1e-6 else 0.0 for h, l in zip(high, low)]
    switches = []
    for i in range(1, len(balance)):
        if (balance[i - 1] < 0) != (balance[i] < 0) and balance[i - 1] != balance[i]:
            fraction = balance[i - 1] / (balance[i - 1] - balance[i])
            centre = i - 1 + fraction + (TEMPO_ENVELOPE - 1) / 2
            switches.append((centre / RATE, "high" if balance[i] > 0 else "low"))
    held = "high" if sum(high) > sum(low) else "low"
    return switches, held


def best_alignment(y, x):
    """(lag, correlation, gain) of y against x over the analysed window: the lag (in
    samples, positive when y is late) where their normalised cross-correlation is
    largest, and the gain that takes x there to y."""
    start, length = BYPASS_WINDOW
    segment = y[start:start + length]
    energy_y = math.sqrt(sum(v * v for v in segment))
    best = (0, 0.0, 0.0)
    for lag in range(-BYPASS_MAX_LAG, BYPASS_MAX_LAG + 1):
        reference = x[start - lag:start - lag + length]
        if len(reference) < length:
            continue
        energy_x = sum(v * v for v in reference)
        product = sum(map(operator.mul, segment, reference))
        correlation = product / (math.sqrt(energy_x) * energy_y) if energy_x > 0 and energy_y > 0 else 0.0
        if abs(correlation) > abs(best[1]):
            best = (lag, correlation, product / energy_x)
    return best


# --- parameters ---------------------------------------------------------------------


class Parameters:
    """A product's parameters as the sources define them, and its factory presets."""

    def __init__(self, product):
        directory = PRODUCTS[product]["product_dir"]
        self.layout = check_factory_presets.read_layout(ROOT, directory)
        self.presets = {}
        tree = ElementTree.parse(os.path.join(ROOT, directory, "presets", "factory.xml"))
        for preset in tree.getroot().iter("preset"):
            self.presets[preset.get("name")] = {p.get("id"): float(p.get("value")) for p in preset.iter("param")}

    def name(self, id):
        return self.layout[id]["name"]

    def normalised(self, id, value):
        """The value as a VST3 host holds it: the framework's range, proportion then skew."""
        p = self.layout[id]
        proportion = min(max((value - p["start"]) / (p["end"] - p["start"]), 0.0), 1.0)
        return proportion if p["skew"] == 1.0 else proportion ** p["skew"]

    def real(self, id, normalised):
        p = self.layout[id]
        proportion = normalised if p["skew"] == 1.0 else max(normalised, 0.0) ** (1.0 / p["skew"])
        return p["start"] + (p["end"] - p["start"]) * proportion

    def host_value(self, fmt, id, value):
        """What the host's control of the parameter takes for this real value."""
        return self.normalised(id, value) if fmt == "VST3" else value

    def expected(self, values):
        """Every parameter's value: the given ones, the others at their defaults; each
        as the framework holds it (on its step) and, for a default, as written too."""
        out = {}
        for id, p in self.layout.items():
            raw = values.get(id, p["default"])
            out[id] = (check_factory_presets.snapped(raw, p), raw)
        return out

    def set_options(self, fmt, values):
        return [f"set={id}|{self.name(id)}|{self.host_value(fmt, id, v)!r}" for id, v in values.items()]

    def show_options(self):
        return [f"show={id}|{self.name(id)}" for id in self.layout]

    def check_controls(self, fmt, shown, expected):
        """Problems with the controls shown ({id: value or None}) against the expected
        values ({id: (snapped, raw)})."""
        problems = []
        for id, (value, raw) in expected.items():
            p = self.layout[id]
            if shown.get(id) is None:
                problems.append(f"{id} ({p['name']}): no control")
                continue
            got = shown[id]
            if fmt == "VST3":
                wanted = [self.normalised(id, value), self.normalised(id, raw)]
                tolerance = 1e-4
            else:
                wanted = [value, raw]
                tolerance = 1e-4 * (p["end"] - p["start"])
            if min(abs(got - w) for w in wanted) > tolerance:
                if fmt == "VST3":
                    problems.append(f"{id} ({p['name']}) shows {got:.6g} (= {round(self.real(id, got), 4):g}), "
                                    f"expected {wanted[0]:.6g} (= {value:g})")
                else:
                    problems.append(f"{id} ({p['name']}) shows {got:.6g}, expected {value:g}")
        return problems


def shown_controls(output, stage):
    """{id: value or None} of the controls session.lua reported at this stage."""
    shown = {}
    for match in re.finditer(rf"^check: control {stage} (\S+) (?:= (\S+)|missing)", output, re.M):
        shown[match.group(1)] = float(match.group(2)) if match.group(2) else None
    return shown


# --- running Ardour -----------------------------------------------------------------


def lv2_uri(bundle):
    with open(os.path.join(bundle, "manifest.ttl")) as f:
        text = f.read()
    match = re.search(r"<([^>]+)>\s*\n?\s*a\s+lv2:Plugin", text)
    if not match:
        raise ValueError(f"no plug-in URI in {bundle}/manifest.ttl")
    return match.group(1)


def find_bundle(build_dir, product_dir, product, suffix):
    found = sorted(glob.glob(os.path.join(build_dir, product_dir, f"{product}_artefacts", "*", suffix.split(".")[1].upper(),
                                          f"{product}{suffix}")))
    if not found:
        raise FileNotFoundError(f"no {product}{suffix} under {build_dir}: build {product}_LV2 and {product}_VST3")
    return found[0]


class Run:
    """How one ardour7-lua run ended: its exit code (None when a signal ended it), the
    signal, under gdb the crashing (or interrupted) thread's backtrace and the main
    thread's, and whether it was killed for taking too long."""

    def __init__(self, output, exit_code, signal_name, backtrace, main_thread="", timed_out=None):
        self.output, self.exit_code, self.signal_name, self.backtrace = output, exit_code, signal_name, backtrace
        self.main_thread, self.timed_out = main_thread, timed_out

    def died_of_the_export(self):
        """Whether Ardour died the known way: once its export has begun, with its heap
        found corrupt (a crash inside the allocator, or while it destroys its export
        objects: the channels, the profile manager). Without gdb the backtrace is
        missing and glibc's message has to do."""
        if self.timed_out or self.signal_name is None or "check: exporting" not in self.output:
            return False
        if self.backtrace:
            frames = "\n".join(self.backtrace.splitlines()[:4])
            return (re.search(r"malloc\.c|malloc_printerr|_int_free|_int_malloc|arena_for_chunk", frames) is not None
                    or re.search(r"ARDOUR::(\w*Export\w*)", self.backtrace) is not None)
        return re.search(r"double free|free\(\): |malloc\(\): |corrupted", self.output) is not None

    def describe(self):
        if self.timed_out:
            return f"still running after {self.timed_out} s, killed"
        return f"exit {self.exit_code}" if self.signal_name is None else f"killed by {self.signal_name}"

    def main_thread_frames(self, count=8):
        """The functions the main thread was in, innermost first."""
        frames = re.findall(r"^#\d+\s+(?:0x[0-9a-f]+ in )?(\S+?)\s*\(", self.main_thread, re.M)
        return frames[:count]


MAIN_THREAD_MARK = "-- main thread --"


def parse_gdb(output):
    """(exit code, signal, backtrace, main thread's backtrace) from a batch gdb run."""
    if re.search(r"\[Inferior 1 \(process \d+\) exited normally\]", output):
        return 0, None, "", ""
    match = re.search(r"\[Inferior 1 \(process \d+\) exited with code (\d+)\]", output)
    if match:
        return int(match.group(1), 8), None, "", ""
    match = re.search(r"received signal (SIG[A-Z]+)", output)
    if match:
        rest = output[match.end():]
        backtrace, _, main_thread = rest.partition(MAIN_THREAD_MARK)
        return None, match.group(1), backtrace, main_thread
    return None, "an unknown end", "", ""


def children(pid):
    found = []
    for task in glob.glob(f"/proc/{pid}/task/*/children"):
        try:
            with open(task) as f:
                found += [int(p) for p in f.read().split()]
        except OSError:
            pass
    return found


class Environment:
    """A temporary home for Ardour: its configuration, the export preset, the test
    scripts, the VST3 bundles in ~/.vst3 with their presets and their scan cache."""

    def __init__(self, build_dir, work_dir, products):
        self.home = os.path.join(work_dir, "home")
        config = os.path.join(self.home, ".config", "ardour7")
        os.makedirs(os.path.join(config, "scripts"))
        for script in ("test_tone.lua", "test_instrument.lua"):
            shutil.copy(os.path.join(HERE, script), os.path.join(config, "scripts", "suite_" + script))
        write_export_preset(config)

        vst3_dir = os.path.join(self.home, ".vst3")
        os.makedirs(vst3_dir)
        lv2_dirs = []
        self.plugins = {}
        self.vst3_presets = {}
        for product in products:
            product_dir = PRODUCTS[product]["product_dir"]
            lv2 = find_bundle(build_dir, product_dir, product, ".lv2")
            vst3 = find_bundle(build_dir, product_dir, product, ".vst3")
            os.symlink(vst3, os.path.join(vst3_dir, os.path.basename(vst3)))
            lv2_dirs.append(os.path.dirname(lv2))
            self.plugins[(product, "LV2")] = lv2_uri(lv2)
            self.plugins[(product, "VST3")] = product
            # Where scripts/install.sh puts them, and Ardour looks for them.
            presets = sorted(glob.glob(os.path.join(build_dir, product_dir, "vst3-presets", "*.vstpreset")))
            self.vst3_presets[product] = presets
            if presets:
                destination = os.path.join(vst3_dir, "presets", VST3_VENDOR, product)
                os.makedirs(destination)
                for preset in presets:
                    shutil.copy(preset, destination)

        self.env = dict(os.environ, HOME=self.home, LV2_PATH=":".join(lv2_dirs))
        self.env.pop("DISPLAY", None)

        # Ardour's Lua interpreter finds VST3 plug-ins only in the cache its scanner
        # writes (the application runs the scanner when it starts).
        scanner_env = dict(self.env, LD_LIBRARY_PATH="/usr/lib/ardour7")
        for bundle in sorted(os.listdir(vst3_dir)):
            if bundle.endswith(".vst3"):
                subprocess.run(["/usr/lib/ardour7/ardour-vst3-scanner", os.path.join(vst3_dir, bundle)],
                               env=scanner_env, capture_output=True, text=True, timeout=120, check=True)

    def run_lua(self, args, log, timeout=RUN_TIMEOUT):
        """Runs ardour7-lua with session.lua, under gdb where there is one, so a crash
        comes with the place it happened. A run still going after `timeout` seconds is
        interrupted (under gdb, which then shows where its threads were) and killed."""
        command = [shutil.which("ardour7-lua"), os.path.join(HERE, "session.lua")] + args
        gdb = shutil.which("gdb")
        if gdb:
            command = [gdb, "-q", "-nx", "-batch", "-ex", "set pagination off", "-ex", "set print thread-events off",
                       "-ex", "handle SIGPIPE nostop noprint pass", "-ex", "run", "-ex", "bt 30",
                       "-ex", f"echo {MAIN_THREAD_MARK}\\n", "-ex", "thread apply 1 bt 30",
                       "--args", "/bin/sh"] + command
        # A session of its own, so that everything it started can be ended with it.
        process = subprocess.Popen(command, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                   stdin=subprocess.DEVNULL, start_new_session=True)
        timed_out = None
        try:
            stdout, stderr = process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            timed_out = timeout
            # gdb stops Ardour at the interrupt and prints the backtraces, then ends it.
            for pid in (children(process.pid) if gdb else []):
                os.kill(pid, signal.SIGINT)
            try:
                stdout, stderr = process.communicate(timeout=30)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                stdout, stderr = process.communicate()
        output = stdout + stderr
        if gdb:
            run = Run(output, *parse_gdb(output), timed_out=timed_out)
        elif process.returncode < 0:
            run = Run(output, None, signal.Signals(-process.returncode).name, "", timed_out=timed_out)
        else:
            run = Run(output, process.returncode, None, "", timed_out=timed_out)
        log.write(f"$ ardour7-lua session.lua {' '.join(args)}\n-> {run.describe()}\n{output}\n")
        log.flush()
        return run


class Crashed(Exception):
    """Ardour died inside its export: the case is worth running once more."""


class Case:
    """One case's sessions and runs: each step is one ardour7-lua run of session.lua."""

    def __init__(self, environment, product, fmt, work_dir, attempt, log):
        self.environment, self.product, self.fmt, self.log = environment, product, fmt, log
        self.plugin = environment.plugins[(product, fmt)]
        os.makedirs(work_dir, exist_ok=True)
        self.base = os.path.join(work_dir, f"{product}-{fmt}")
        self.attempt = attempt
        self.problems = []
        self.figures = []

    def session(self, label):
        return f"{self.base}-{label}-{self.attempt}"

    def step(self, mode, session_dir, render, seconds, options, label=None, timeout=RUN_TIMEOUT):
        """Runs one step and prints what Ardour told; the Run when it went through (a
        crash after the export had written its file counts as through), else None with
        the problem noted. Raises Crashed for a crash inside the export."""
        label = label or mode
        name = os.path.basename(session_dir).replace("-", "")
        run = self.environment.run_lua([mode, session_dir, name, self.fmt, self.plugin, render or "-", str(seconds)]
                                       + options, self.log, timeout)
        for line in run.output.splitlines():
            if line.startswith("check:"):
                print(f"    {label}: {line[len('check:'):].strip()}")
        if run.timed_out:
            last = [line for line in run.output.splitlines() if line.startswith("check:")][-1:]
            self.problems.append(f"{label}: Ardour {run.describe()}" + (f", after \"{last[0][6:].strip()}\"" if last else ""))
            frames = run.main_thread_frames()
            if frames:
                self.problems.append(f"{label}: Ardour's main thread was in " + " < ".join(frames))
            return None
        if run.exit_code != 0 and "check: done" in run.output:
            # Everything the run was for was done and reported: Ardour died tearing
            # down (its export objects, as a rule), which says nothing of the plug-in.
            print(f"    {label}: Ardour {run.describe()} while it shut down, after the run was done")
            return run
        if run.exit_code != 0:
            if not run.died_of_the_export():
                self.problems.append(f"{label}: ardour7-lua {run.describe()}")
                return None
            if "check: rendered" not in run.output:
                raise Crashed(f"{label}: Ardour {run.describe()} in its export, with its heap corrupt")
            # The session was saved before the export, and the export had written
            # its file: what the run was for is done, and is checked as usual.
            print(f"    {label}: Ardour {run.describe()} after its export had finished, with its heap corrupt")
        return run

    def wav(self, session_dir, name):
        return os.path.join(session_dir, "renders", f"{name}.wav")


# --- the cases ----------------------------------------------------------------------


def run_tone(case, parameters, channels=2, strict=True):
    """A track of `channels` channels playing the tone into the plug-in with the
    product's settings: rendered, saved, loaded again and rendered again."""
    settings = PRODUCTS[case.product]["settings"]
    session = case.session("tone")
    options = parameters.set_options(case.fmt, settings) + [f"show={id}|{parameters.name(id)}" for id in settings]
    options += [f"channels={channels}", f"strict={1 if strict else 0}"]
    for mode, render in (("create", "render1"), ("reopen", "render2")):
        run = case.step(mode, session, case.wav(session, render), SECONDS, options if mode == "create" else
                        [o for o in options if o.startswith("show=")])
        if run is None:
            return
        if channels == 1:
            # One channel out of the plug-in goes through the mono panner (the pan
            # law to each side), two through the stereo one, at their level.
            match = re.search(r"^check: instances .*track channels in \d+, out (\d+)", run.output, re.M)
            outputs = int(match.group(1)) if match else 1
            gain = PAN_LAW if outputs == 1 else 1.0
            found = check_render(case.wav(session, render), PRODUCTS[case.product]["expect"], (TONES[0], TONES[0]), gain)
            if render == "render1":
                case.figures.append(f"{outputs} channel(s) out of the plug-in")
        else:
            found = check_render(case.wav(session, render), PRODUCTS[case.product]["expect"])
        case.problems += [f"{render} {p}" for p in found]
        _, rendered = read_wav(case.wav(session, render))
        window = slice(WINDOW_START, WINDOW_START + WINDOW_LENGTH)
        case.figures.append(f"{render} RMS left {rms(rendered[0][window]):.4f}, right {rms(rendered[1][window]):.4f}")


def run_mono(case, parameters):
    run_tone(case, parameters, channels=1, strict=True)


def run_mono_flexible(case, parameters):
    run_tone(case, parameters, channels=1, strict=False)


def run_preset(case, parameters):
    """The preset loaded through the host, against the defaults and the same values set
    by hand."""
    label = PRODUCTS[case.product]["preset"]
    values = parameters.presets[label]
    if case.fmt == "VST3" and not case.environment.vst3_presets[case.product]:
        case.problems.append(f"no VST3 preset files in {PRODUCTS[case.product]['product_dir']}/vst3-presets "
                             f"under the build directory")
        case.figures.append("no VST3 preset files")
        return
    preset_session = case.session("preset")
    run = case.step("create", preset_session, case.wav(preset_session, "preset"), SECONDS,
                    [f"preset={label}"] + parameters.show_options(), label="preset", timeout=PRESET_TIMEOUT)
    if run is None:
        case.figures.append(f"load_preset (\"{label}\") did not return within {PRESET_TIMEOUT} s")
        return
    match = re.search(r"^check: preset loaded \((\w+)\) in (\S+) s", run.output, re.M)
    if match:
        case.figures.append(f"\"{label}\" loaded ({match.group(1)}) in {match.group(2)} s")
    wrong = parameters.check_controls(case.fmt, shown_controls(run.output, "preset"), parameters.expected(values))
    case.problems += [f"after the preset: {p}" for p in wrong]
    case.figures.append(f"{len(wrong)} of {len(parameters.layout)} controls wrong after loading")

    defaults_session, by_hand_session = case.session("defaults"), case.session("by-hand")
    if case.step("create", defaults_session, case.wav(defaults_session, "defaults"), SECONDS, [],
                 label="defaults") is None:
        return
    if case.step("create", by_hand_session, case.wav(by_hand_session, "by-hand"), SECONDS,
                 parameters.set_options(case.fmt, values), label="by hand") is None:
        return
    preset_wav = case.wav(preset_session, "preset")
    changed = spectral_distance(preset_wav, case.wav(defaults_session, "defaults"), SECONDS)
    same = spectral_distance(preset_wav, case.wav(by_hand_session, "by-hand"), SECONDS)
    case.figures.append(f"spectrum {changed:.3f} from the defaults', {same:.4f} from the values set by hand")
    if changed <= CHANGED_SOUND:
        case.problems.append(f"the preset's render is only {changed:.3f} from the defaults' (more than "
                             f"{CHANGED_SOUND} expected)")
    if same >= SAME_SOUND:
        case.problems.append(f"the preset's render is {same:.4f} from the render of its values set by hand "
                             f"(less than {SAME_SOUND} expected)")


def run_controls(case, parameters):
    """Every control after insertion, after setting the preset's values by hand, and
    after the session is loaded again."""
    values = parameters.presets[PRODUCTS[case.product]["preset"]]
    session = case.session("controls")
    show = parameters.show_options()
    stages = (("create", "inserted", parameters.set_options(case.fmt, values) + show, {}),
              ("create", "set", None, values),
              ("reopen", "reopened", show, values))
    output = ""
    for mode, stage, options, expected_values in stages:
        if options is not None:
            run = case.step(mode, session, None, SECONDS, options)
            if run is None:
                return
            output = run.output
        wrong = parameters.check_controls(case.fmt, shown_controls(output, stage), parameters.expected(expected_values))
        case.problems += [f"{stage}: {p}" for p in wrong]
        case.figures.append(f"{stage} {len(wrong)}/{len(parameters.layout)} wrong")


def run_tempo(case, parameters, bpm, track="audio"):
    """The synced square LFO's switching times in one render at this tempo."""
    session = case.session(f"tempo{bpm:g}-{track}")
    options = parameters.set_options(case.fmt, TEMPO_SETTINGS) + [f"tempo={bpm:g}", f"start={TEMPO_RENDER_START!r}",
                                                                  f"track={track}"]
    run = case.step("create", session, case.wav(session, "render"), TEMPO_SECONDS, options)
    if run is None:
        return
    channels, problem = read_render(case.wav(session, "render"), TEMPO_SECONDS)
    if problem:
        case.problems.append(problem)
        return
    switches, held = carrier_switches(channels[0])
    half_beat = 60.0 / bpm * TEMPO_SYNC_BEATS / 2
    if len(switches) < 3:
        case.problems.append(f"{len(switches)} switches of the carrier in {TEMPO_SECONDS:g} s, mostly the {held} one: "
                             f"the LFO does not move")
        case.figures.append(f"{len(switches)} switches in {TEMPO_SECONDS:g} s, carrier held {held}")
        return
    times = [t + TEMPO_RENDER_START for t, _ in switches]  # on the session's timeline
    spacing = [b - a for a, b in zip(times, times[1:])]
    period = 2 * sum(spacing) / len(spacing)
    offsets = [t - round(t / half_beat) * half_beat for t in times]
    worst = max(offsets, key=abs)
    # The carrier each beat starts with: what it switches to on the even grid lines.
    on_beat = sorted({kind for t, (_, kind) in zip(times, switches) if round(t / half_beat) % 2 == 0})
    expected_period = 2 * half_beat
    print(f"    switches at {', '.join(f'{t:.4f}' for t in times)} s (session time)")
    case.figures.append(f"period {period:.4f} s (beat-locked {expected_period:.4f}), switches off the half-beat grid "
                        f"by up to {worst * 1000:+.1f} ms; on the beat: {'/'.join(on_beat) or '-'} carrier")
    if abs(period - expected_period) > TEMPO_PERIOD_TOLERANCE:
        case.problems.append(f"LFO period {period:.4f} s, expected {expected_period:.4f} s at {bpm:g} BPM "
                             f"(it runs as at {60.0 * TEMPO_SYNC_BEATS / period:.1f} BPM)")
    if abs(worst) > TEMPO_PHASE_TOLERANCE:
        case.problems.append(f"switches {', '.join(f'{o * 1000:+.1f}' for o in offsets)} ms off the half-beat grid: "
                             f"the LFO's phase does not follow the beat position")
    irregular = max(abs(s - period / 2) for s in spacing)
    if irregular > TEMPO_PHASE_TOLERANCE:
        case.problems.append(f"switches unevenly spaced: up to {irregular * 1000:.1f} ms from the mean")


def run_bypass(case, parameters, how):
    """A noise region through the plug-in, then bypassed: offsets against the region."""
    session = case.session(how)
    run = case.step("create", session, case.wav(session, "processed"), BYPASS_SECONDS,
                    parameters.set_options(case.fmt, BYPASS_SETTINGS) + ["signal=noise-region"], label="processed")
    if run is None:
        return
    sources = re.findall(r"^check: dry source (.+)$", run.output, re.M)
    if not sources:
        case.problems.append("no dry region")
        return
    if case.step("reopen", session, case.wav(session, "bypassed"), BYPASS_SECONDS, [f"bypass={how}"],
                 label="bypassed") is None:
        return
    _, dry = read_wav(sources[0])
    dry = dry[0]  # every channel holds the same noise
    results = {}
    for render in ("processed", "bypassed"):
        channels, problem = read_render(case.wav(session, render), BYPASS_SECONDS)
        if problem:
            case.problems.append(f"{render}: {problem}")
            return
        results[render] = [best_alignment(y, dry) for y in channels]
        print(f"    {render}: " + "; ".join(f"{side} lag {lag} samples, correlation {r:.4f}, gain {g:.4f}"
                                            for side, (lag, r, g) in zip(("left", "right"), results[render])))
    processed_lag = results["processed"][0][0]
    case.figures.append(f"processed lag {processed_lag}, bypassed lag "
                        f"{'/'.join(str(lag) for lag, _, _ in results['bypassed'])} samples (positive: late)")
    for side, (lag, correlation, gain) in zip(("left", "right"), results["bypassed"]):
        if abs(correlation) < 0.999 or abs(gain - 1.0) > 0.01:
            case.problems.append(f"bypassed {side}: not the dry region (correlation {correlation:.4f}, gain {gain:.4f})")
        if lag != processed_lag:
            case.problems.append(f"bypassed {side}: {lag - processed_lag:+d} samples from the processed render "
                                 f"({'early' if lag < processed_lag else 'late'})")
    for side, (lag, correlation, _) in zip(("left", "right"), results["processed"]):
        if abs(correlation) < 0.5:
            case.problems.append(f"processed {side}: correlation with the dry region only {correlation:.4f}, so "
                                 f"its lag ({lag}) tells little")


# Kind: (runner, products). "" is the stereo round trip the check began with.
KINDS = {
    "": (run_tone, ("Halvorn", "Vantrel", "Quarnel")),
    "mono": (run_mono, ("Halvorn", "Quarnel", "Vantrel")),
    "mono-flexible": (run_mono_flexible, ("Halvorn", "Quarnel", "Vantrel")),
    "preset": (run_preset, ("Halvorn", "Brennick", "Vantrel", "Quarnel")),
    "controls": (run_controls, ("Halvorn", "Brennick", "Vantrel", "Quarnel")),
    "tempo90": (lambda c, p: run_tempo(c, p, 90.0), ("Halvorn",)),
    "tempo120": (lambda c, p: run_tempo(c, p, 120.0), ("Halvorn",)),
    "tempo90-midi": (lambda c, p: run_tempo(c, p, 90.0, "midi"), ("Halvorn",)),
    "bypass": (lambda c, p: run_bypass(c, p, "enable"), ("Brennick",)),
    "deactivate": (lambda c, p: run_bypass(c, p, "deactivate"), ("Brennick",)),
}


def all_cases():
    cases = []
    for kind, (_, products) in KINDS.items():
        for product in products:
            for fmt in FORMATS:
                cases.append((f"{product}.{fmt}" + (f".{kind}" if kind else ""), product, fmt, kind))
    return cases


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    build_dir = os.path.abspath(sys.argv[1])
    known = all_cases()
    patterns = sys.argv[2:] or ["*"]
    unmatched = [p for p in patterns if not any(fnmatch.fnmatchcase(name, p) for name, _, _, _ in known)]
    if unmatched:
        print(f"unknown cases: {' '.join(unmatched)}; known: {' '.join(name for name, _, _, _ in known)}")
        return 2
    wanted = [c for c in known if any(fnmatch.fnmatchcase(c[0], p) for p in patterns)]
    if shutil.which("ardour7-lua") is None:
        print("ardour7-lua not found: install Debian's ardour package")
        return 2

    keep = os.environ.get("SUITE_ARDOUR_KEEP")
    work_dir = keep or tempfile.mkdtemp(prefix="ardour-check-")
    os.makedirs(work_dir, exist_ok=True)
    log_path = os.path.join(work_dir, "ardour.log")
    passed = failed = 0
    summary = []
    try:
        products = sorted({product for _, product, _, _ in wanted})
        parameters = {product: Parameters(product) for product in products}
        environment = Environment(build_dir, work_dir, products)
        with open(log_path, "w") as log:
            for name, product, fmt, kind in wanted:
                print(f"== {name}")
                began = time.monotonic()
                runner = KINDS[kind][0]
                for attempt in range(1, ATTEMPTS + 1):
                    case = Case(environment, product, fmt, os.path.join(work_dir, name), attempt, log)
                    try:
                        runner(case, parameters[product])
                        break
                    except Crashed as crash:
                        if attempt == ATTEMPTS:
                            case.problems.append(f"{crash}, in each of {ATTEMPTS} attempts")
                        else:
                            print(f"    {crash}: once more in new sessions")
                    except (OSError, ValueError) as error:  # a render missing or unreadable
                        case.problems.append(f"could not read what Ardour wrote: {error}")
                        break
                for p in case.problems:
                    print(f"    {p}")
                verdict = "PASS" if not case.problems else "FAIL"
                if case.problems:
                    failed += 1
                else:
                    passed += 1
                print(f"[{verdict}] {name} ({time.monotonic() - began:.0f} s)")
                summary.append(f"{verdict} {name}: {'; '.join(case.figures) or '-'}")
    finally:
        if not keep:
            if failed:
                print(f"Ardour's output: {log_path}")
            else:
                shutil.rmtree(work_dir, ignore_errors=True)
    print("Summary:")
    for line in summary:
        print(f"  {line}")
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
