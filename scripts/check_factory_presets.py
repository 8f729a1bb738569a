#!/usr/bin/env python3
"""Checks the factory presets of Halvorn, Vantrel, Quarnel and Brennick against the
parameter layouts in their sources.

For each application it reads <app>/source/<App>Parameters.h and .cpp, finds every
parameter the layout creates (its id, kind, range, step, skew, default and choice
list) and checks <app>/presets/factory.xml:

- 8 to 12 presets; names unique, at most 20 characters, only letters, digits,
  spaces and hyphens (they become file names), with no space at either end;
- every <param> id is a parameter of the application, named once per preset;
- every value is a number inside the parameter's range and on its step (as the
  framework snaps it); a choice is an existing index, a switch 0 or 1, an integer
  parameter a whole number;
- no value equals the parameter's default (a preset lists only what differs);
- every preset has an "about" line, and <app>/presets/README.md has a table row
  for each preset, in the same order, with the same text.

The C++ is read heuristically: string constants, enum-indexed id arrays,
NormalisableRange and StringArray variables, the layout's helper lambdas and the
make_unique<juce::AudioParameter...> calls. Anything it cannot read stops the
check with a message rather than passing unchecked.

Usage: python3 scripts/check_factory_presets.py [repository-root]
Exit status 0 when every check passes, 1 otherwise. Python standard library only.
"""

import math
import os
import re
import sys
import xml.etree.ElementTree as ElementTree

APPLICATIONS = ("halvorn", "vantrel", "quarnel", "brennick")
MIN_PRESETS, MAX_PRESETS = 8, 12
MAX_NAME_LENGTH = 20
NAME_PATTERN = re.compile(r"^[A-Za-z0-9][A-Za-z0-9 -]*[A-Za-z0-9]$")


class LayoutError(Exception):
    pass


# --- reading C++ --------------------------------------------------------------------


def strip_comments(text):
    """Removes // and /* */ comments, leaving string literals alone."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if c == '"':
            j = i + 1
            while j < n and text[j] != '"':
                j += 2 if text[j] == "\\" else 1
            out.append(text[i : j + 1])
            i = j + 1
        elif text.startswith("//", i):
            while i < n and text[i] != "\n":
                i += 1
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            i = n if end < 0 else end + 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def matching(text, start):
    """Index of the bracket closing the one at text[start]."""
    pairs = {"(": ")", "{": "}", "[": "]"}
    stack, i = [], start
    while i < len(text):
        c = text[i]
        if c == '"':
            i += 1
            while text[i] != '"':
                i += 2 if text[i] == "\\" else 1
        elif c in pairs:
            stack.append(pairs[c])
        elif c in ")}]":
            if not stack or stack.pop() != c:
                raise LayoutError("unbalanced brackets near: " + text[start : start + 60])
            if not stack:
                return i
        i += 1
    raise LayoutError("unclosed bracket near: " + text[start : start + 60])


def split_arguments(text):
    """Splits a bracketed list's inside at its top-level commas."""
    parts, depth, current, i = [], 0, [], 0
    while i < len(text):
        c = text[i]
        if c == '"':
            j = i + 1
            while text[j] != '"':
                j += 2 if text[j] == "\\" else 1
            current.append(text[i : j + 1])
            i = j + 1
            continue
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif c == "<" and re.match(r"<\s*[\w:]", text[i:]) and re.search(r"[\w:]$", "".join(current)):
            # a template argument list, as in NormalisableRange<float>
            end = text.index(">", i)
            current.append(text[i : end + 1])
            i = end + 1
            continue
        if c == "," and depth == 0:
            parts.append("".join(current).strip())
            current = []
        else:
            current.append(c)
        i += 1
    if "".join(current).strip():
        parts.append("".join(current).strip())
    return parts


def call_arguments(text, open_index):
    """The arguments of the call whose opening bracket is at text[open_index]."""
    close = matching(text, open_index)
    return split_arguments(text[open_index + 1 : close]), close


class Source:
    """What the parameter files of one application define."""

    def __init__(self, text):
        self.text = text
        self.strings = {}  # identifier -> string literal
        self.numbers = {}  # identifier -> number
        self.string_arrays = {}  # identifier -> list of strings
        self.enums = {}  # enumerator -> index
        self.ranges = {}  # identifier -> (start, end, interval, skew)
        self.lambdas = {}  # identifier -> (parameter names, body)
        self.attribute_texts = {}  # identifier -> text of an attributes expression
        self._read()

    def _read(self):
        t = self.text
        for m in re.finditer(r'\b(\w+)\s*=\s*"([^"]*)"\s*;', t):
            self.strings[m.group(1)] = m.group(2)
        for m in re.finditer(r"\bconstexpr\s+(?:float|double|int)\s+(\w+)\s*=\s*([^;]+);", t):
            try:
                self.numbers[m.group(1)] = self.number(m.group(2))
            except LayoutError:
                pass
        for m in re.finditer(r"\benum\s+\w+\s*\{", t):
            body = t[m.end() : matching(t, m.end() - 1)]
            index = 0
            for item in split_arguments(body):
                name, _, value = item.partition("=")
                if value.strip():
                    index = int(self.number(value))
                self.enums[name.strip()] = index
                index += 1
        # string lists: StringArray name { ... } and std::array<const char*, N> name { ... }
        for m in re.finditer(r"(?:StringArray|std::array\s*<\s*const\s+char\s*\*\s*,[^>]*>)\s+(\w+)\s*\{", t):
            body = t[m.end() : matching(t, m.end() - 1)]
            self.string_arrays[m.group(1)] = self.string_list(body)
        # arrays of structures whose first member is a string: the texts in order
        for m in re.finditer(r"std::array\s*<\s*\w+\s*,[^>]*>\s+(\w+)\s*\{\s*\{", t):
            body = t[m.end() : matching(t, m.end() - 1)]
            self.string_arrays.setdefault(m.group(1), re.findall(r'\{\s*"([^"]*)"', body))
        for m in re.finditer(r"\bconst\s+Range\s+(\w+)\s*\(", t):
            args, _ = call_arguments(t, m.end() - 1)
            self.ranges[m.group(1)] = self.range_of_arguments(args)
        for m in re.finditer(r"\bauto\s+(\w+)\s*=\s*\[[^\]]*\]\s*\(", t):
            params, close = call_arguments(t, m.end() - 1)
            brace = t.index("{", close)
            body = t[brace + 1 : matching(t, brace)]
            names = [re.findall(r"(\w+)\s*$", p)[0] for p in params if p]
            self.lambdas[m.group(1)] = (names, body)

        # Attribute variables (the "Line/Mic" switch is a float parameter with
        # boolean attributes): name -> their text, up to the statement's end.
        for m in re.finditer(
            r"\bconst\s+auto\s+(\w+)\s*=\s*(?:juce::)?(?:Attributes|AudioProcessorValueTreeStateParameterAttributes)\s*\(\s*\)",
            t,
        ):
            i, depth = m.end(), 0
            while i < len(t) and not (t[i] == ";" and depth == 0):
                depth += 1 if t[i] in "([{" else -1 if t[i] in ")]}" else 0
                i += 1
            self.attribute_texts[m.group(1)] = t[m.end() : i]

    def string_list(self, text):
        items = split_arguments(text.strip())
        result = []
        for item in items:
            item = item.strip()
            if re.fullmatch(r'"[^"]*"', item):
                result.append(item[1:-1])
            elif item in self.strings:
                result.append(self.strings[item])
            else:
                raise LayoutError("cannot read list item " + item)
        return result

    def number(self, expression):
        e = expression.strip()
        e = re.sub(r"^\(?\s*(?:float|double|int|size_t)\s*\)\s*", "", e)
        e = e.replace("true", "1").replace("false", "0")
        e = re.sub(r"(\d+\.?\d*(?:[eE][-+]?\d+)?|\.\d+)[fF]\b", r"\1", e)

        def constant(m):
            name = m.group(0)
            if name in self.numbers:
                return repr(self.numbers[name])
            raise LayoutError("unknown constant " + name + " in " + expression)

        e = re.sub(r"\b(?!\d)[A-Za-z_]\w*(?:::\w+)*\b", constant, e)
        if not re.fullmatch(r"[-+*/(). \deE]+", e):
            raise LayoutError("cannot evaluate " + expression)
        return float(eval(e, {"__builtins__": {}}, {}))

    def range_of_arguments(self, args):
        values = [self.number(a) for a in args]
        if len(values) < 2:
            raise LayoutError("a range needs a start and an end")
        start, end = values[0], values[1]
        interval = values[2] if len(values) > 2 else 0.0
        skew = values[3] if len(values) > 3 else 1.0
        return (start, end, interval, skew)

    def range(self, expression):
        e = expression.strip()
        if e in self.ranges:
            return self.ranges[e]
        m = re.match(r"(?:juce::)?(?:Range|NormalisableRange\s*<\s*float\s*>)\s*\(", e)
        if m:
            args, _ = call_arguments(e, m.end() - 1)
            return self.range_of_arguments(args)
        raise LayoutError("cannot read range " + expression)

    def choices(self, expression):
        e = expression.strip()
        e = re.sub(r"^(?:juce::)?StringArray\s*", "", e)
        if e.startswith("{"):
            return self.string_list(e[1 : matching(e, 0)])
        if e in self.string_arrays:
            return self.string_arrays[e]
        # a StringArray filled in a loop over a table of texts
        m = re.search(r"for\s*\([^:]*:\s*(\w+)\s*\)\s*" + re.escape(e) + r"\s*\.\s*add", self.text)
        if m and m.group(1) in self.string_arrays:
            return self.string_arrays[m.group(1)]
        raise LayoutError("cannot read choice list " + expression)

    def identifier(self, expression):
        e = expression.strip()
        if re.fullmatch(r'"[^"]*"', e):
            return e[1:-1]
        if e in self.strings:
            return self.strings[e]
        m = re.fullmatch(r"(\w+)\s*\[\s*(?:\(\s*\w+\s*\)\s*)?(\w+)\s*\]", e)
        if m and m.group(1) in self.string_arrays:
            index = self.enums.get(m.group(2))
            if index is None:
                index = int(self.number(m.group(2)))
            return self.string_arrays[m.group(1)][index]
        raise LayoutError("cannot read parameter id " + expression)


KINDS = {
    "AudioParameterFloat": "float",
    "AudioParameterBool": "bool",
    "AudioParameterChoice": "choice",
    "AudioParameterInt": "int",
    "Parameter": "float",  # AudioProcessorValueTreeState::Parameter: range, default, attributes
}


def substitute(expression, bindings):
    """Replaces a lambda's parameter names in an expression by the call's arguments."""
    if not bindings:
        return expression
    pattern = r"\b(" + "|".join(re.escape(k) for k in bindings) + r")\b"
    # leave string literals alone
    pieces = re.split(r'("[^"]*")', expression)
    return "".join(p if p.startswith('"') else re.sub(pattern, lambda m: bindings[m.group(1)], p) for p in pieces)


def parameter_from(source, kind, args):
    m = re.match(r"(?:juce::)?ParameterID\s*\{", args[0].strip())
    if m:
        inner = args[0].strip()[m.end() - 1 :]
        id_expression = split_arguments(inner[1 : matching(inner, 0)])[0]
    else:
        id_expression = args[0]
    p = {"id": source.identifier(id_expression), "name": source.identifier(args[1]) if args[1] else "", "kind": kind}

    if kind == "float":
        p["start"], p["end"], p["interval"], p["skew"] = source.range(args[2])
        p["default"] = source.number(args[3])
        attributes = args[4] if len(args) > 4 else ""
        attributes = source.attribute_texts.get(attributes.split(".")[0].strip(), "") + attributes
        if "withBoolean (true)" in re.sub(r"\s+", " ", attributes) or "withBoolean(true)" in attributes:
            p["kind"] = "bool"
    elif kind == "bool":
        p["start"], p["end"], p["interval"], p["skew"] = 0.0, 1.0, 1.0, 1.0
        p["default"] = source.number(args[2])
    elif kind == "choice":
        p["choices"] = source.choices(args[2])
        p["start"], p["end"], p["interval"], p["skew"] = 0.0, float(len(p["choices"]) - 1), 1.0, 1.0
        p["default"] = source.number(args[3])
    elif kind == "int":
        p["start"], p["end"] = source.number(args[2]), source.number(args[3])
        p["interval"], p["skew"] = 1.0, 1.0
        p["default"] = source.number(args[4])
    return p


def read_layout(directory, application):
    base = os.path.join(directory, application, "source", application.capitalize() + "Parameters")
    texts = []
    for suffix in (".h", ".cpp"):
        path = base + suffix
        if not os.path.exists(path):
            raise LayoutError("missing " + os.path.relpath(path, directory))
        with open(path, encoding="utf-8") as f:
            texts.append(strip_comments(f.read()))
    source = Source("\n".join(texts))

    function = re.search(r"ParameterLayout\s+createParameterLayout\s*\(\s*\)\s*\{", source.text)
    if not function:
        raise LayoutError("no createParameterLayout in " + application)
    body = source.text[function.end() : matching(source.text, function.end() - 1)]

    # Templates for the helper lambdas: their parameter names, the kind they make and
    # the constructor's argument expressions.
    helpers = {}
    for name, (names, lambda_body) in source.lambdas.items():
        m = re.search(r"make_unique\s*<\s*([\w:]+)\s*>\s*\(", lambda_body)
        if not m:
            continue
        kind = KINDS.get(m.group(1).split("::")[-1])
        if kind is None:
            raise LayoutError("unknown parameter class " + m.group(1))
        args, _ = call_arguments(lambda_body, m.end() - 1)
        helpers[name] = (names, kind, args)

    parameters = []
    # direct constructions in the layout's body (outside the lambdas)
    lambda_spans = []
    for m in re.finditer(r"\bauto\s+(\w+)\s*=\s*\[[^\]]*\]\s*\(", body):
        params_close = matching(body, m.end() - 1)
        brace = body.index("{", params_close)
        lambda_spans.append((m.start(), matching(body, brace)))

    def inside_lambda(position):
        return any(a <= position <= b for a, b in lambda_spans)

    events = []
    for m in re.finditer(r"make_unique\s*<\s*([\w:]+)\s*>\s*\(", body):
        if inside_lambda(m.start()):
            continue
        kind = KINDS.get(m.group(1).split("::")[-1])
        if kind is None:
            raise LayoutError("unknown parameter class " + m.group(1))
        args, _ = call_arguments(body, m.end() - 1)
        events.append((m.start(), parameter_from(source, kind, args)))
    for name, (names, kind, template) in helpers.items():
        for m in re.finditer(r"(?<![\w.])" + re.escape(name) + r"\s*\(", body):
            if inside_lambda(m.start()):
                continue
            args, _ = call_arguments(body, m.end() - 1)
            if len(args) != len(names):
                raise LayoutError("%s called with %d arguments, takes %d" % (name, len(args), len(names)))
            bindings = dict(zip(names, args))
            events.append((m.start(), parameter_from(source, kind, [substitute(a, bindings) for a in template])))

    for _, p in sorted(events, key=lambda e: e[0]):
        parameters.append(p)
    if not parameters:
        raise LayoutError("no parameters found for " + application)

    layout = {}
    for p in parameters:
        if p["id"] in layout:
            raise LayoutError("parameter id %s created twice" % p["id"])
        if not p["start"] < p["end"]:
            raise LayoutError("parameter %s has range %g to %g" % (p["id"], p["start"], p["end"]))
        if not p["start"] <= p["default"] <= p["end"]:
            raise LayoutError("parameter %s's default %g lies outside its range" % (p["id"], p["default"]))
        layout[p["id"]] = p

    # Where the headers list every id, the layout must have made each of them.
    for list_name in ("allIds", "ids"):
        listed = source.string_arrays.get(list_name)
        if listed and set(listed) != set(layout):
            raise LayoutError("%s lists %s, the layout makes %s" % (list_name, sorted(listed), sorted(layout)))
    return layout


# --- checking presets ---------------------------------------------------------------


def snapped(value, p):
    """The value as the framework's range would hold it: limited, then on the step."""
    start, end, interval = p["start"], p["end"], p["interval"]
    if interval > 0:
        value = start + interval * math.floor((value - start) / interval + 0.5)
    return min(max(value, start), end)


def check_value(p, text):
    try:
        value = float(text)
    except ValueError:
        return "value %r is not a number" % text
    if not math.isfinite(value):
        return "value %r is not finite" % text
    kind = p["kind"]
    if kind in ("bool", "choice", "int") and value != int(value):
        return "value %s must be a whole number" % text
    if kind == "bool" and value not in (0.0, 1.0):
        return "switch value %s must be 0 or 1" % text
    if kind == "choice" and not 0 <= value < len(p["choices"]):
        return "choice index %s does not exist (0 to %d)" % (text, len(p["choices"]) - 1)
    if not p["start"] <= value <= p["end"]:
        return "value %s lies outside %g to %g" % (text, p["start"], p["end"])
    if p["interval"] > 0 and abs(snapped(value, p) - value) > 1e-6 * max(1.0, abs(value)):
        return "value %s is not on the step of %g (it would become %g)" % (text, p["interval"], snapped(value, p))
    if abs(value - p["default"]) <= 1e-9 * max(1.0, abs(value)):
        return "value %s is the default; leave it out" % text
    return None


def describe(value, p):
    if p["kind"] == "choice":
        return "%s (%s)" % (value, p["choices"][int(float(value))])
    return value


def readme_rows(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if not line.startswith("|") or len(cells) != 2:
                continue
            if cells[0] in ("Preset", "---") or set(cells[0]) <= set("-: "):
                continue
            rows.append(tuple(cells))
    return rows


def check_application(root, application, verbose):
    problems = []
    layout = read_layout(root, application)
    path = os.path.join(root, application, "presets", "factory.xml")
    try:
        tree = ElementTree.parse(path)
    except (OSError, ElementTree.ParseError) as e:
        return layout, 0, ["%s: %s" % (os.path.relpath(path, root), e)]

    top = tree.getroot()
    if top.tag != "presets":
        problems.append("root element is <%s>, not <presets>" % top.tag)
    for child in top:
        if child.tag != "preset":
            problems.append("unexpected element <%s>" % child.tag)

    presets = top.findall("preset")
    if not MIN_PRESETS <= len(presets) <= MAX_PRESETS:
        problems.append("%d presets; %d to %d wanted" % (len(presets), MIN_PRESETS, MAX_PRESETS))

    seen_names = {}
    for number, preset in enumerate(presets, 1):
        name = preset.get("name") or ""
        where = "preset %d %r" % (number, name)
        if not NAME_PATTERN.match(name):
            problems.append(where + ": name must be letters, digits, spaces and hyphens, not starting or ending with a space or hyphen")
        if len(name) > MAX_NAME_LENGTH:
            problems.append(where + ": name longer than %d characters" % MAX_NAME_LENGTH)
        key = name.casefold()  # file names must differ on case-insensitive disks too
        if key in seen_names:
            problems.append(where + ": same name as preset %d" % seen_names[key])
        seen_names[key] = number
        if not (preset.get("about") or "").strip():
            problems.append(where + ": no about line")
        params = preset.findall("param")
        if not params:
            problems.append(where + ": sets no parameter")
        ids_here = set()
        for param in params:
            pid, value = param.get("id"), param.get("value")
            if pid not in layout:
                problems.append(where + ": no parameter %r (ids: %s)" % (pid, ", ".join(sorted(layout))))
                continue
            if pid in ids_here:
                problems.append(where + ": %s named twice" % pid)
            ids_here.add(pid)
            problem = check_value(layout[pid], value or "")
            if problem:
                problems.append(where + ": %s: %s" % (pid, problem))
        if verbose:
            print("    %-20s %s" % (name, ", ".join("%s=%s" % (q.get("id"), describe(q.get("value"), layout[q.get("id")]) if q.get("id") in layout else q.get("value")) for q in params)))

    readme = os.path.join(root, application, "presets", "README.md")
    if not os.path.exists(readme):
        problems.append("no presets/README.md")
    else:
        rows = readme_rows(readme)
        wanted = [(p.get("name"), (p.get("about") or "").strip()) for p in presets]
        if rows != wanted:
            problems.append("README.md's table does not list the presets in the XML's order with their about lines")
    return layout, len(presets), problems


def main(argv):
    verbose = "-v" in argv or "--verbose" in argv
    args = [a for a in argv[1:] if not a.startswith("-")]
    root = os.path.abspath(args[0] if args else os.path.join(os.path.dirname(__file__), ".."))
    failed = False
    for application in APPLICATIONS:
        try:
            layout, count, problems = check_application(root, application, verbose)
        except LayoutError as e:
            print("%s: cannot read the parameter layout: %s" % (application, e))
            failed = True
            continue
        summary = ", ".join(
            "%s %s %g..%g%s" % (p["id"], p["kind"], p["start"], p["end"], " step %g" % p["interval"] if p["interval"] else "")
            for p in layout.values()
        )
        if problems:
            failed = True
            print("%s: %d presets, %d problem(s)" % (application, count, len(problems)))
            for problem in problems:
                print("  - " + problem)
        else:
            print("%s: %d presets OK against %d parameters (%s)" % (application, count, len(layout), summary))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
