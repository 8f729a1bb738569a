#!/usr/bin/env python3
"""The built plug-ins in Ardour, headless: for each case a new session with a stereo
track playing a test tone (1000 Hz at 0.5 on the left, 1500 Hz at 0.25 on the
right) into the plug-in, a few parameters changed, a rendered export, the session
saved, loaded again in a new Ardour process and rendered again. Both renders must
hold on each channel exactly the sound the changed parameters give that channel's
own tone: the second one shows the state came back with the session.

Usage: ardour_check.py BUILD_DIR [CASE ...]   (cases: see CASES; default all)

Ardour 7.3's export now and then corrupts Ardour's heap (with Ardour's own plug-ins
too), which shows at a later allocation or when Ardour destroys its export objects:
glibc aborts on a double free or a bad chunk, or a segmentation fault (the runs go
under gdb, which tells where). When that happens after the export has written its
file, the run is done (the session is saved before the export) and is checked as
usual; when it happens inside the export, the case is run once more in a new session
before it counts as failed. Ends with the line
"N passed, N failed".
"""

import glob
import math
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
RATE = 48000
SECONDS = 1.5
# Analysed: one second from 0.25 s, when every smoother has settled. A whole second
# makes sines of whole hertz orthogonal, so each one's amplitude is read apart.
WINDOW_START, WINDOW_LENGTH = RATE // 4, RATE
TONES = ((1000.0, 0.5), (1500.0, 0.25))  # left, right: test_tone.lua

# Relative error allowed on each expected amplitude, and the largest level of what
# is left once the expected sines are taken away, relative to the expected level.
AMPLITUDE_TOLERANCE = 0.02
RESIDUAL_TOLERANCE = 0.01

# The sines a case expects on one channel whose tone is (f, a).
def ring_modulated(carrier_hz, mix_wet=1.0):
    # Wet only: a sine times the carrier is two sines, at the sum and the difference,
    # each of half the amplitude.
    return lambda f, a: {f - carrier_hz: a / 2 * mix_wet, f + carrier_hz: a / 2 * mix_wet}


def scaled(gain):
    return lambda f, a: {f: a * gain}


def semitones_to_hz(note):
    return 440.0 * 2.0 ** ((note - 69.0) / 12.0)


# Settings: (LV2 property id, VST3 parameter name, real value, normalised value).
CASES = {
    "Halvorn": {
        "product_dir": "halvorn",
        "settings": [("DW", "Dry/Wet ratio", 1.0, 1.0),
                     ("MF", "Frequency (Semitones)", 57.0, (57.0 + 36.0) / 175.0)],
        "expect": ring_modulated(semitones_to_hz(57.0)),
    },
    # The control: a stereo effect with no side chain.
    "Vantrel": {
        "product_dir": "vantrel",
        "settings": [("CD", "Clean/Distortion", 0.0, 0.0),
                     ("O_L", "Output level", -12.0, (-12.0 + 64.0) / 70.0)],
        "expect": scaled(10.0 ** (-12.0 / 20.0)),
    },
}
FORMATS = ("LV2", "VST3")

# What the analysis also reports when a channel is wrong: the tones themselves and
# the sidebands of the carrier at its default (110 Hz).
DIAGNOSTIC_HZ = (1000.0, 1500.0, 890.0, 1110.0, 1390.0, 1610.0)

EXPORT_FORMAT_ID = "b0d7e0c4-2f0e-4d53-8a8e-4f1f6b7d2c11"
EXPORT_PRESET_ID = "d4a2a5f1-5b1e-4c57-9a55-6f3f0c2e7a10"  # session.lua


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
    residual_rms = math.sqrt(sum(v * v for v in residual) / len(residual))
    if residual_rms > RESIDUAL_TOLERANCE * expected_rms:
        problems.append(f"{residual_rms:.4f} RMS beside the expected sines (allowed {RESIDUAL_TOLERANCE * expected_rms:.4f})")
    if problems:
        heard = ", ".join(f"{hz:g} Hz {math.hypot(*sine_component(x, hz, rate)):.4f}" for hz in DIAGNOSTIC_HZ)
        rms = math.sqrt(sum(v * v for v in x) / len(x))
        problems.append(f"channel RMS {rms:.4f}; {heard}")
    return problems


def check_render(path, expect):
    rate, channels = read_wav(path)
    if rate != RATE:
        return [f"rendered at {rate} Hz"]
    if len(channels) != 2:
        return [f"{len(channels)} channels rendered"]
    problems = []
    for name, samples, (hz, amplitude) in zip(("left", "right"), channels, TONES):
        window = samples[WINDOW_START:WINDOW_START + WINDOW_LENGTH]
        if len(window) < WINDOW_LENGTH:
            return [f"only {len(samples)} samples rendered"]
        problems += [f"{name}: {p}" for p in check_channel(window, rate, expect(hz, amplitude))]
    return problems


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
    signal, and under gdb the crashing thread's backtrace."""

    def __init__(self, output, exit_code, signal_name, backtrace):
        self.output, self.exit_code, self.signal_name, self.backtrace = output, exit_code, signal_name, backtrace

    def died_of_the_export(self):
        """Whether Ardour died the known way: once its export has begun, with its heap
        found corrupt (a crash inside the allocator, or while it destroys its export
        objects: the channels, the profile manager). Without gdb the backtrace is
        missing and glibc's message has to do."""
        if self.signal_name is None or "check: exporting" not in self.output:
            return False
        if self.backtrace:
            frames = "\n".join(self.backtrace.splitlines()[:4])
            return (re.search(r"malloc\.c|malloc_printerr|_int_free|_int_malloc|arena_for_chunk", frames) is not None
                    or re.search(r"ARDOUR::(\w*Export\w*)", self.backtrace) is not None)
        return re.search(r"double free|free\(\): |malloc\(\): |corrupted", self.output) is not None

    def describe(self):
        return f"exit {self.exit_code}" if self.signal_name is None else f"killed by {self.signal_name}"


def parse_gdb(output):
    """(exit code, signal, backtrace) from a batch gdb run of the program."""
    if re.search(r"\[Inferior 1 \(process \d+\) exited normally\]", output):
        return 0, None, ""
    match = re.search(r"\[Inferior 1 \(process \d+\) exited with code (\d+)\]", output)
    if match:
        return int(match.group(1), 8), None, ""
    match = re.search(r"received signal (SIG[A-Z]+)", output)
    if match:
        return None, match.group(1), output[match.end():]
    return None, "an unknown end", ""


class Environment:
    """A temporary home for Ardour: its configuration, the export preset, the test tone
    script, the VST3 bundles in ~/.vst3 and their scan cache."""

    def __init__(self, build_dir, work_dir, products):
        self.home = os.path.join(work_dir, "home")
        config = os.path.join(self.home, ".config", "ardour7")
        os.makedirs(os.path.join(config, "scripts"))
        shutil.copy(os.path.join(HERE, "test_tone.lua"), os.path.join(config, "scripts", "suite_test_tone.lua"))
        write_export_preset(config)

        vst3_dir = os.path.join(self.home, ".vst3")
        os.makedirs(vst3_dir)
        lv2_dirs = []
        self.plugins = {}
        for product in products:
            case = CASES[product]
            lv2 = find_bundle(build_dir, case["product_dir"], product, ".lv2")
            vst3 = find_bundle(build_dir, case["product_dir"], product, ".vst3")
            os.symlink(vst3, os.path.join(vst3_dir, os.path.basename(vst3)))
            lv2_dirs.append(os.path.dirname(lv2))
            self.plugins[(product, "LV2")] = lv2_uri(lv2)
            self.plugins[(product, "VST3")] = product

        self.env = dict(os.environ, HOME=self.home, LV2_PATH=":".join(lv2_dirs))
        self.env.pop("DISPLAY", None)

        # Ardour's Lua interpreter finds VST3 plug-ins only in the cache its scanner
        # writes (the application runs the scanner when it starts).
        scanner_env = dict(self.env, LD_LIBRARY_PATH="/usr/lib/ardour7")
        for bundle in sorted(os.listdir(vst3_dir)):
            subprocess.run(["/usr/lib/ardour7/ardour-vst3-scanner", os.path.join(vst3_dir, bundle)],
                           env=scanner_env, capture_output=True, text=True, timeout=120, check=True)

    def run_lua(self, args, log):
        """Runs ardour7-lua with session.lua, under gdb where there is one, so a crash
        comes with the place it happened."""
        command = [shutil.which("ardour7-lua"), os.path.join(HERE, "session.lua")] + args
        gdb = shutil.which("gdb")
        if gdb:
            command = [gdb, "-q", "-nx", "-batch", "-ex", "set pagination off", "-ex", "set print thread-events off",
                       "-ex", "handle SIGPIPE nostop noprint pass", "-ex", "run", "-ex", "bt 30",
                       "--args", "/bin/sh"] + command
        result = subprocess.run(command, env=self.env, capture_output=True, text=True, timeout=300,
                                stdin=subprocess.DEVNULL)
        output = result.stdout + result.stderr
        if gdb:
            run = Run(output, *parse_gdb(output))
        elif result.returncode < 0:
            run = Run(output, None, signal.Signals(-result.returncode).name, "")
        else:
            run = Run(output, result.returncode, None, "")
        log.write(f"$ ardour7-lua session.lua {' '.join(args)}\n-> {run.describe()}\n{output}\n")
        return run


def run_case(environment, product, fmt, work_dir, attempt, log):
    case = CASES[product]
    session_dir = os.path.join(work_dir, f"{product}-{fmt}-{attempt}")
    name = f"{product}{fmt}"
    settings = [f"{lv2 if fmt == 'LV2' else vst3}={value!r}:{normalised!r}"
                for lv2, vst3, value, normalised in case["settings"]]
    plugin = environment.plugins[(product, fmt)]
    problems = []
    for mode, render in (("create", "render1"), ("reopen", "render2")):
        wav = os.path.join(session_dir, "renders", f"{render}.wav")
        run = environment.run_lua([mode, session_dir, name, fmt, plugin, wav, str(SECONDS)] + settings, log)
        for line in run.output.splitlines():
            if line.startswith("check:"):
                print(f"    {mode}: {line[len('check:'):].strip()}")
        if run.exit_code != 0:
            if not run.died_of_the_export():
                return "failed", problems + [f"{mode}: ardour7-lua {run.describe()}"]
            if "check: rendered" not in run.output:
                return "crashed", [f"{mode}: Ardour {run.describe()} in its export, with its heap corrupt"]
            # The session was saved before the export, and the export had written
            # its file: what the run was for is done, and is checked as usual.
            print(f"    {mode}: Ardour {run.describe()} after its export had finished, with its heap corrupt")
        problems += [f"{render} {p}" for p in check_render(wav, case["expect"])]
    return ("passed" if not problems else "failed"), problems


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    build_dir = os.path.abspath(sys.argv[1])
    wanted = sys.argv[2:] or [f"{p}.{f}" for p in CASES for f in FORMATS]
    unknown = [c for c in wanted if c.count(".") != 1 or c.split(".")[0] not in CASES or c.split(".")[1] not in FORMATS]
    if unknown:
        print(f"unknown cases: {' '.join(unknown)}; known: {' '.join(f'{p}.{f}' for p in CASES for f in FORMATS)}")
        return 2
    if shutil.which("ardour7-lua") is None:
        print("ardour7-lua not found: install Debian's ardour package")
        return 2

    keep = os.environ.get("SUITE_ARDOUR_KEEP")
    work_dir = keep or tempfile.mkdtemp(prefix="ardour-check-")
    os.makedirs(work_dir, exist_ok=True)
    log_path = os.path.join(work_dir, "ardour.log")
    passed = failed = 0
    try:
        environment = Environment(build_dir, work_dir, sorted({c.split(".")[0] for c in wanted}))
        with open(log_path, "w") as log:
            for case_name in wanted:
                product, fmt = case_name.split(".")
                print(f"== {product} {fmt}")
                outcome, problems = run_case(environment, product, fmt, work_dir, 1, log)
                if outcome == "crashed":
                    print(f"    {problems[0]}: once more in a new session")
                    outcome, problems = run_case(environment, product, fmt, work_dir, 2, log)
                for p in problems:
                    print(f"    {p}")
                if outcome == "passed":
                    passed += 1
                    print(f"[PASS] {case_name}")
                else:
                    failed += 1
                    print(f"[FAIL] {case_name}")
    finally:
        if not keep:
            if failed:
                print(f"Ardour's output: {log_path}")
            else:
                shutil.rmtree(work_dir, ignore_errors=True)
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
