"""Writes Siltane's factory presets, one for each factory sound, and installs them.

A preset file is what Siltane's "Save" writes: the processor's saved state as the
framework stores it (copyXmlToBinary): the magic number 0x21324356, the length of
the XML text, both 32-bit little-endian, the text on one line after its XML
declaration, and a closing zero byte. The text is

    <parent><SiltaneParameters><PARAM id=".." value=".."/>..</SiltaneParameters>
    <file path=".."/><lastSampleDir path=".."/><lastPresetDir path=".."/>
    <keySync value="0|1"/></parent>

with the parameters in the order a new instance writes them (sorted by id) and each
value written as the parameter holds it: snapped to its step, as a float, in the
framework's shortest form. The sample's path is absolute, so the presets here name
their folder by the placeholder @SOUNDS_DIR@; installing them puts the installed
sounds' folder in its place and writes the text's new length.

    python3 scripts/art/siltane_presets.py                 # write siltane/assets/presets
    python3 scripts/art/siltane_presets.py --install SOUNDS_DIR DESTINATION [SOURCE]
    python3 scripts/art/siltane_presets.py --check         # check the written presets

Python standard library only.
"""

import math
import os
import struct
import sys
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
PRESETS_DIR = os.path.join(ROOT, "siltane", "assets", "presets")
SOUNDS_DIR = os.path.join(ROOT, "siltane", "assets", "sounds")

PLACEHOLDER = "@SOUNDS_DIR@"
MAGIC = 0x21324356
ROOT_TAG = "parent"
STATE_TAG = "SiltaneParameters"

# Sine, Triangle, Saw up, Saw down, Square, Sample and hold
SINE, TRIANGLE, SAW_UP, SAW_DOWN, SQUARE, SAMPLE_AND_HOLD = range(6)


# --- the parameters, as SiltaneParameters.cpp lays them out ---------------------------

class Range:
    """A parameter's range: its ends, its step and its skew; `whole` for the integer
    and choice parameters, which round to whole numbers."""

    def __init__(self, start, end, interval, skew=1.0, symmetric=False, whole=False):
        self.start, self.end, self.interval = f32(start), f32(end), f32(interval)
        self.skew, self.symmetric, self.whole = f32(skew), symmetric, whole

    def snap(self, v):
        """The legal value nearest v, worked in float as the framework does."""
        if self.whole:
            v = min(max(v, self.start), self.end)
            return float(math.floor(v + 0.5))
        steps = math.floor(f32(f32(f32(v - self.start) / self.interval) + 0.5))
        v = f32(self.start + f32(self.interval * steps))
        return self.start if v <= self.start else (self.end if v >= self.end else v)

    def to_proportion(self, v):
        if self.whole:
            return min(1.0, max(0.0, f32((v - self.start) / (self.end - self.start))))
        p = min(1.0, max(0.0, f32(f32(v - self.start) / f32(self.end - self.start))))
        if self.skew == 1.0:
            return p
        if not self.symmetric:
            return f32(p ** self.skew)
        d = f32(2.0 * p - 1.0)
        return f32(f32(1.0 + f32(abs(d) ** self.skew) * (-1.0 if d < 0.0 else 1.0)) / 2.0)

    def from_proportion(self, p):
        p = min(1.0, max(0.0, p))
        if self.whole:
            return min(self.end, max(self.start, f32(p * (self.end - self.start) + self.start)))
        if not self.symmetric:
            if self.skew != 1.0 and p > 0.0:
                p = f32(math.exp(f32(math.log(p) / self.skew)))
            return f32(self.start + f32(f32(self.end - self.start) * p))
        d = f32(2.0 * p - 1.0)
        if self.skew != 1.0 and d != 0.0:
            d = f32(math.exp(f32(math.log(abs(d)) / self.skew)) * (-1.0 if d < 0.0 else 1.0))
        return f32(self.start + f32(f32(f32(self.end - self.start) / 2.0) * f32(1.0 + d)))

    def held(self, v):
        """What the parameter holds once set to v, and reports back: snapped, taken
        to its 0..1 form and back, snapped again."""
        value = self.snap(self.from_proportion(self.to_proportion(self.snap(f32(v)))))
        return self.snap(self.from_proportion(self.to_proportion(self.snap(value))))


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


ENVELOPE_TIME = Range(0.0, 5.0, 0.01, 0.5)
MOVEMENT_FREQUENCY = Range(0.00001, 20.0, 0.00001, 0.3)
FRACTION = Range(0.0, 1.0, 0.00001)
MOVEMENT_AMOUNT = Range(0.0, 1.0, 0.001, 0.5)
WAVEFORM = Range(0.0, 5.0, 1.0, whole=True)

# id: (range, default)
PARAMETERS = {
    "position": (FRACTION, 0.0),
    "position speed": (Range(-2.0, 2.0, 0.01, 0.8, symmetric=True), 1.0),
    "attack": (ENVELOPE_TIME, 0.01),
    "decay": (ENVELOPE_TIME, 0.01),
    "sustain": (Range(0.0, 1.0, 0.01), 1.0),
    "release": (ENVELOPE_TIME, 0.01),
    "transpose": (Range(-72.0, 24.0, 1.0, whole=True), 0.0),
    "gain": (Range(-48.0, 12.0, 0.01), 0.0),
    "grain number": (Range(1.0, 7.0, 1.0, whole=True), 1.0),
    "grain dispersion mov amt": (MOVEMENT_AMOUNT, 0.0),
    "grain dispersion mov fr": (MOVEMENT_FREQUENCY, 0.1),
    "grain dispersion mov wf": (WAVEFORM, SINE),
    "read position mov amt": (MOVEMENT_AMOUNT, 0.0),
    "read position mov fr": (MOVEMENT_FREQUENCY, 0.1),
    "read position mov wf": (WAVEFORM, SINE),
    "grain dispersion": (Range(0.0, 1.0, 0.01), 0.5),
    "read position spread": (FRACTION, 0.0),
    "start cut": (FRACTION, 0.0),
    "end cut": (FRACTION, 1.0),
}


# --- the presets --------------------------------------------------------------------
# name: (sound file, key sync, settings that differ from a new instance's)
PRESETS = {
    # Four grains read a little apart in the steady middle of the choir, so their
    # vibratos never line up; a slow drift of the read point keeps the voices moving
    # and a slight sway of the grains' phases adds shimmer. A sung swell and a
    # long release.
    "Choir Aah": ("choir-aah.flac", False, {
        "grain number": 4, "grain dispersion": 0.5, "read position spread": 0.3,
        "position": 0.2, "start cut": 0.08, "end cut": 0.92,
        "read position mov wf": SINE, "read position mov fr": 0.07, "read position mov amt": 0.25,
        "grain dispersion mov wf": SINE, "grain dispersion mov fr": 0.3, "grain dispersion mov amt": 0.1,
        "attack": 0.35, "decay": 0.5, "sustain": 0.9, "release": 1.2, "gain": -6.0,
    }),
    # Three grains in the sustained bowing, after the scoop and before the fade; the
    # read point travels slowly back and forth so bow noise and vibrato keep
    # changing. A bowed attack and a short release.
    "Bowed String": ("bowed-string.flac", False, {
        "grain number": 3, "grain dispersion": 0.5, "read position spread": 0.15,
        "position": 0.3, "start cut": 0.12, "end cut": 0.9,
        "read position mov wf": TRIANGLE, "read position mov fr": 0.05, "read position mov amt": 0.3,
        "grain dispersion mov wf": SINE, "grain dispersion mov fr": 0.2, "grain dispersion mov amt": 0.05,
        "attack": 0.15, "decay": 0.3, "sustain": 0.85, "release": 0.4, "gain": -6.0,
    }),
    # Every key strikes the bell again (key sync): the read point starts at the
    # strike and a rising saw carries it down the ringing at half speed, so the
    # clank and the high partials fade first, as in the bell; the grains' phases
    # sway a few times a second for the beating. It dies away by itself, with a
    # long ring after the key is let go.
    "Struck Bell": ("bell.flac", True, {
        "grain number": 3, "grain dispersion": 0.3, "read position spread": 0.08,
        "position": 0.0, "start cut": 0.0, "end cut": 0.7,
        "read position mov wf": SAW_UP, "read position mov fr": 0.12, "read position mov amt": 1.0,
        "grain dispersion mov wf": SINE, "grain dispersion mov fr": 3.5, "grain dispersion mov amt": 0.12,
        "attack": 0.0, "decay": 4.0, "sustain": 0.0, "release": 2.5, "gain": -5.0,
    }),
    # All seven grains spread over most of the pad, drifting through it over half a
    # minute, their phases swaying slowly: a wide, slowly breathing bed with a slow
    # swell and a long tail.
    "Breath Pad": ("breath-pad.flac", False, {
        "grain number": 7, "grain dispersion": 0.5, "read position spread": 0.6,
        "position": 0.1, "start cut": 0.17, "end cut": 0.83,
        "read position mov wf": SINE, "read position mov fr": 0.03, "read position mov amt": 0.5,
        "grain dispersion mov wf": TRIANGLE, "grain dispersion mov fr": 0.11, "grain dispersion mov amt": 0.25,
        "attack": 1.5, "decay": 1.0, "sustain": 1.0, "release": 2.5, "gain": -3.0,
    }),
    # Each key says "a-e-i-o-u": key sync starts a rising saw at the first vowel and
    # it reads through the five at about the speed they were spoken, then starts
    # again. The vowels keep their formants at any pitch.
    "Talking Vowels": ("vowel-glide.flac", True, {
        "grain number": 2, "grain dispersion": 0.5, "read position spread": 0.0,
        "position": 0.0, "start cut": 0.03, "end cut": 0.94,
        "read position mov wf": SAW_UP, "read position mov fr": 0.2, "read position mov amt": 1.0,
        "attack": 0.05, "decay": 0.2, "sustain": 0.9, "release": 0.3, "gain": -8.0,
    }),
    # Seven grains over the whole texture, swept quickly so no stretch of noise
    # repeats long enough to ring, and thrown about by a sample-and-hold on their
    # phases: a gusty, pitched wind with the drops flickering through it.
    "Rain and Wind": ("rain-wind.flac", False, {
        "grain number": 7, "grain dispersion": 0.5, "read position spread": 1.0,
        "position": 0.0, "start cut": 0.06, "end cut": 0.92,
        "read position mov wf": SINE, "read position mov fr": 0.35, "read position mov amt": 1.0,
        "grain dispersion mov wf": SAMPLE_AND_HOLD, "grain dispersion mov fr": 9.0,
        "grain dispersion mov amt": 0.6,
        "attack": 0.8, "decay": 0.5, "sustain": 1.0, "release": 2.0, "gain": -6.0,
    }),
    # Each key starts at the hammer (key sync) and a rising saw reads on through the
    # decay at about half speed, so the bark mellows as it does on the instrument,
    # under an envelope that dies away like a held key.
    "Warm Keys": ("warm-keys.flac", True, {
        "grain number": 2, "grain dispersion": 0.5, "read position spread": 0.02,
        "position": 0.0, "start cut": 0.0, "end cut": 0.9,
        "read position mov wf": SAW_UP, "read position mov fr": 0.15, "read position mov amt": 1.0,
        "attack": 0.0, "decay": 3.5, "sustain": 0.0, "release": 0.6, "gain": -9.0,
    }),
}


# --- the framework's text forms -------------------------------------------------------

def _reduced(text):
    """The framework's reduceLengthOfFloatString: trailing zeros of the fraction and
    of the exponent go, as does a '+' in the exponent."""
    end = len(text)
    trim_start = trim_end = end
    exp_start = exp_end = end
    current = ""
    c = end - 1
    while c > 0:
        current = text[c]
        if current == "0" and c + 1 == trim_start:
            trim_start -= 1
        elif current == ".":
            if trim_start == c + 1 and trim_start != end and text[trim_start] == "0":
                trim_start += 1
            break
        elif current in "eE":
            after = c + 1
            if after != end:
                if text[after] == "-":
                    after += 1
                exp_start = after
                if after != end and text[after] == "+":
                    after += 1
                exp_end = after
            while after != end:
                digit = text[after]
                after += 1
                if digit != "0":
                    break
                exp_end = after
            if exp_end == end:
                exp_start = c
            trim_start = trim_end = c
        c -= 1
    if (trim_start != trim_end and current == ".") or exp_start != exp_end:
        if trim_start == trim_end:
            return text[:exp_start] + text[exp_end:]
        if exp_start == exp_end:
            return text[:trim_start] + text[trim_end:]
        if trim_end == exp_start:
            return text[:trim_start] + text[exp_end:]
        return text[:trim_start] + text[trim_end:exp_start] + text[exp_end:]
    return text


def number_text(value):
    """A double as the framework writes a number attribute (serialiseDouble)."""
    magnitude = abs(value)
    if magnitude >= 1.0e6 or magnitude <= 1.0e-5:
        return _reduced("%.15e" % value)
    if float(int(value)) == value:
        return "%.1f" % value
    if magnitude < 1.0:
        places = 16 if magnitude >= 1e-1 else 17 if magnitude >= 1e-2 else 18 if magnitude >= 1e-3 else (
            19 if magnitude >= 1e-4 else 20)
    else:
        places = 15 if magnitude < 1e1 else 14 if magnitude < 1e2 else 13 if magnitude < 1e3 else (
            12 if magnitude < 1e4 else 11 if magnitude < 1e5 else 10)
    return _reduced("%.*f" % (places, value))


_LEGAL = set("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,;:-()_+=?!$#@[]/|*%~{}'\\")
_NAMED = {"&": "&amp;", '"': "&quot;", ">": "&gt;", "<": "&lt;"}


def attribute_text(value):
    """An attribute's value escaped as the framework's XML writer escapes it: every
    character outside its plain set as a character reference."""
    return "".join(ch if ch in _LEGAL else _NAMED.get(ch, "&#%d;" % ord(ch)) for ch in value)


def state_text(sound_path, key_sync, settings, last_sample_dir="", last_preset_dir=""):
    """The saved state's XML text for the given sample path and parameter values."""
    unknown = set(settings) - set(PARAMETERS)
    if unknown:
        raise ValueError("unknown parameters: %s" % ", ".join(sorted(unknown)))
    parts = ['<?xml version="1.0" encoding="UTF-8"?> <%s><%s>' % (ROOT_TAG, STATE_TAG)]
    for identifier in sorted(PARAMETERS):
        value_range, default = PARAMETERS[identifier]
        value = value_range.held(settings.get(identifier, default))
        parts.append('<PARAM id="%s" value="%s"/>' % (attribute_text(identifier), number_text(value)))
    parts.append("</%s>" % STATE_TAG)
    for tag, path in (("file", sound_path), ("lastSampleDir", last_sample_dir), ("lastPresetDir", last_preset_dir)):
        parts.append('<%s path="%s"/>' % (tag, attribute_text(path)))
    parts.append('<keySync value="%s"/></%s>' % ("1" if key_sync else "0", ROOT_TAG))
    return "".join(parts)


def blob(text):
    data = text.encode("utf-8")
    return struct.pack("<II", MAGIC, len(data)) + data + b"\0"


def text_of(data):
    """The XML text of a saved state, or ValueError."""
    if len(data) < 9 or struct.unpack("<I", data[:4])[0] != MAGIC:
        raise ValueError("not a saved state")
    length = struct.unpack("<I", data[4:8])[0]
    if length != len(data) - 9 or data[-1:] != b"\0":
        raise ValueError("text length %d in a state of %d bytes" % (length, len(data)))
    return data[8:8 + length].decode("utf-8")


def preset_blob(name):
    sound, key_sync, settings = PRESETS[name]
    return blob(state_text(PLACEHOLDER + "/" + sound, key_sync, settings, last_sample_dir=PLACEHOLDER))


def installed(data, sounds_dir):
    """A preset with the installed sounds' folder in place of the placeholder."""
    if not os.path.isabs(sounds_dir):
        raise ValueError("the sounds' folder must be an absolute path: %s" % sounds_dir)
    folder = sounds_dir.rstrip("/") or "/"
    text = text_of(data)
    # Only whole attribute values that start with the placeholder are replaced.
    for quote in ('path="%s"' % PLACEHOLDER, 'path="%s/' % PLACEHOLDER):
        text = text.replace(quote, quote.replace(PLACEHOLDER, attribute_text(folder)))
    return blob(text)


# --- writing, installing, checking ----------------------------------------------------

def write(folder=PRESETS_DIR):
    os.makedirs(folder, exist_ok=True)
    for name in PRESETS:
        path = os.path.join(folder, name + ".xml")
        with open(path, "wb") as f:
            f.write(preset_blob(name))
        print(path)


def install(sounds_dir, destination, source=PRESETS_DIR):
    os.makedirs(destination, exist_ok=True)
    for entry in sorted(os.listdir(source)):
        if entry.endswith(".xml"):
            with open(os.path.join(source, entry), "rb") as f:
                data = installed(f.read(), sounds_dir)
            with open(os.path.join(destination, entry), "wb") as f:
                f.write(data)


def check(folder=PRESETS_DIR, sounds_dir=SOUNDS_DIR):
    """Reads every preset back as the processor would; returns the faults found."""
    faults = []
    names = sorted(entry[:-4] for entry in os.listdir(folder) if entry.endswith(".xml"))
    if names != sorted(PRESETS):
        faults.append("presets on disk %s, expected %s" % (names, sorted(PRESETS)))
    for name in names:
        with open(os.path.join(folder, name + ".xml"), "rb") as f:
            data = f.read()
        try:
            root = ElementTree.fromstring(text_of(data))
        except (ValueError, ElementTree.ParseError) as error:
            faults.append("%s: %s" % (name, error))
            continue
        tags = [child.tag for child in root]
        if root.tag != ROOT_TAG or tags != [STATE_TAG, "file", "lastSampleDir", "lastPresetDir", "keySync"]:
            faults.append("%s: root %s with %s" % (name, root.tag, tags))
            continue
        params = root.find(STATE_TAG)
        ids = [p.get("id") for p in params]
        if ids != sorted(PARAMETERS) or any(p.tag != "PARAM" for p in params):
            faults.append("%s: parameters %s" % (name, ids))
        for p in params:
            value_range, _ = PARAMETERS.get(p.get("id"), (None, None))
            if value_range is None:
                continue
            # The processor reads the text as a double and keeps it as a float.
            value = f32(float(p.get("value")))
            if not value_range.start <= value <= value_range.end or value_range.held(value) != value:
                faults.append("%s: %s = %s is not a value the parameter holds" % (name, p.get("id"), value))
        path = root.find("file").get("path")
        if not path.startswith(PLACEHOLDER + "/") or not os.path.isfile(
                os.path.join(sounds_dir, path[len(PLACEHOLDER) + 1:])):
            faults.append("%s: sample path %s names no sound in %s" % (name, path, sounds_dir))
        if root.find("keySync").get("value") not in ("0", "1"):
            faults.append("%s: key sync %s" % (name, root.find("keySync").get("value")))
        if data != preset_blob(name):
            faults.append("%s: differs from what this script writes" % name)
        resolved = ElementTree.fromstring(text_of(installed(data, "/opt/some & folder")))
        if resolved.find("file").get("path") != "/opt/some & folder/" + path[len(PLACEHOLDER) + 1:]:
            faults.append("%s: the installed path reads back as %s" % (name, resolved.find("file").get("path")))
    return faults


def main(arguments):
    if arguments[:1] == ["--install"] and len(arguments) in (3, 4):
        install(*arguments[1:])
        return 0
    if arguments[:1] == ["--check"]:
        faults = check()
        for fault in faults:
            print("FAULT:", fault)
        return 1 if faults else 0
    if arguments:
        print(__doc__)
        return 2
    write()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
