#!/usr/bin/env python3
"""Checks that the product code uses the engine's one vocabulary of constants.

The vocabulary lives in engine/runtime: gnss_constants.h (speed of light, pi,
Earth rotation rates, GM, ellipsoids), signals.h (satellite-number ranges
kSvid*, signal table), gnss_time.h and gnss_defs.h. The check reads the C/C++
files of the product trees (engine, outside, tavrix, tavrix_gui, quillet,
quilletsettingsmanager, tools, demo), with comments and string literals
blanked, and fails (exit status 1, one "file:line: rule: text" line per
finding) on:

  physical-constant  a numeric literal that re-types a physical constant
                     outside engine/runtime/gnss_constants.h (carriers: also
                     signals.h and signal_table.cpp there): a literal whose
                     significant digits start with 299792458 (speed of light,
                     any spelling: 299792458.0, 2.99792458e8, 299792458.0f; its
                     inverse 3.33564095...e-9, and 599584.916, 2 ms of range),
                     with six or more significant digits starting 314159 (pi),
                     628318 (2 pi), 157079 (pi/2), 785398 (pi/4), 174532
                     (pi/180) or 572957/572958 (180/pi), an Earth rotation rate
                     (value 7.29e-5..7.30e-5 with digits 7292115...), a GM
                     (digits 3986004 or 3986005), a carrier frequency of the
                     signal table written in Hz (1575.42e6, 1227600000.0, ...)
                     or the GPS L1 wavelength squared (digits 3621168190709);
                     and the names M_PI and std::numbers::pi.
  satellite-number   a literal satellite-number bound outside engine/runtime:
                     (a) a comparison (<, <=, >, >=, ==, !=) between an operand
                     whose last name ends in "svid" (svid, m->svid, block.SVID,
                     refSvid; not svidField, a message field) and an integer
                     literal other than 0 and 255/0xFF (the no-satellite marker);
                     (b) an integer constant defined by a literal equal to a
                     range bound of signals.h or one beside it (first - 1,
                     last + 1) whose name contains Svid, or a constellation
                     word (Gps, Glo, Gal, Bds, BeiDou, Sbas, Qzss, Navic) with
                     First, Last, Min or Max, or ends in Sats, Satellites or
                     Svids.
  Lines holding static_assert are exempt from both literal rules: they are
  where a limit derived from the named constants is held to the number it
  must equal.
  second-definition  (a) a constant named like one of engine/runtime's headers
                     defined again outside engine/runtime by a literal;
                     (b) a constexpr constant defined by the same literal
                     under the same name in two or more files: one of them
                     should be the shared definition. (A local alias of a
                     named constant, kSecondsPerWeek = GnssTime::kSecondsPerWeek,
                     is not a second definition.)

tests/, bench/ and fuzz/ are not checked: tests keep literals on purpose as
references independent of the code under test (an ICD value typed again is
the point of the test), and bench/fuzz programs build synthetic inputs the
same way.

scripts/vocabulary_allow.txt lists exceptions, one a line, '#' comments:
  file PATH REASON...   no rule applies to the file (transcribed tables)
  literal PATH VALUE REASON...
                        rule physical-constant does not apply to the literal
                        VALUE (as written) in the file PATH
  name NAME REASON...   rule second-definition (b) does not apply to NAME

Usage: check_vocabulary.py [--root DIR]   (DIR defaults to the repository root)
"""

import argparse
import collections
import os
import re
import sys

CHECKED_TREES = ("engine", "outside", "tavrix", "tavrix_gui", "quillet", "quilletsettingsmanager", "tools", "demo")
SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp", ".inc")
RUNTIME = "engine/runtime/"
CONSTANTS_FILE = "engine/runtime/gnss_constants.h"
# Where each constant may be typed: the physical constants in gnss_constants.h,
# the carriers also in the signal table.
SIGNAL_FILES = {CONSTANTS_FILE, "engine/runtime/signals.h", "engine/runtime/signal_table.cpp"}
DEFINING_FILES = {"carrier frequency": SIGNAL_FILES, "GPS L1 wavelength squared": SIGNAL_FILES}
RUNTIME_NAME_FILES = (
    "engine/runtime/gnss_constants.h",
    "engine/runtime/signals.h",
    "engine/runtime/gnss_time.h",
    "engine/runtime/gnss_defs.h",
)

NUMBER_RE = re.compile(r"(?<![\w.])((?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?)[fFlLuU]*(?![\w.])")
PI_NAME_RE = re.compile(r"\bM_PI\b|\bstd::numbers::pi\b|\bnumbers::pi\b")
CARRIERS_HZ = {
    1575420000.0, 1227600000.0, 1176450000.0, 1602000000.0, 1246000000.0, 1202025000.0,
    1561098000.0, 1207140000.0, 1268520000.0, 1278750000.0, 1191795000.0,
}
PI_PREFIXES = ("314159", "628318", "157079", "785398", "174532", "572957", "572958")
SVID_OPERAND = r"[A-Za-z_][\w]*(?:(?:\.|->)[A-Za-z_]\w*)*"
INT_LITERAL = r"(?:0[xX][0-9a-fA-F]+|\d+)[uUlL]*"
COMPARE_LEFT_RE = re.compile(r"(" + SVID_OPERAND + r")\s*(<=|>=|==|!=|<|>)\s*(" + INT_LITERAL + r")(?![\w.])")
COMPARE_RIGHT_RE = re.compile(r"(?<![\w.])(" + INT_LITERAL + r")\s*(<=|>=|==|!=|<|>)\s*(" + SVID_OPERAND + r")")
DEFINITION_RE = re.compile(
    r"\b(?:static\s+)?(?:inline\s+)?constexpr\s+[\w:<>,\s]+?\b(k[A-Z]\w*)\s*(?:=\s*([^;{]*?)|\{([^;}]*)\})\s*;"
)
RUNTIME_NAME_RE = re.compile(r"\b(?:inline\s+)?(?:static\s+)?constexpr\s+[\w:<>\s]+?\b([A-Za-z_]\w*)\s*[={]")
PLAIN_LITERAL_RE = re.compile(r"^[-+]?\s*(?:0[xX][0-9a-fA-F]+|\d+\.?\d*(?:[eE][+-]?\d+)?|\.\d+(?:[eE][+-]?\d+)?)[fFlLuU]*$")
SVID_BOUND_NAME_RE = re.compile(
    r"svid|(?:gps|glo|gal|bds|beidou|sbas|qzss|navic).*(?:first|last|min|max)|(?:first|last|min|max).*"
    r"(?:gps|glo|gal|bds|beidou|sbas|qzss|navic)|(?:sats|satellites|svids)$",
    re.IGNORECASE,
)
NO_SATELLITE = (0, 255)

# Range bounds of signals.h (kSvid*); read from the file, with these as the
# values when it cannot be read.
DEFAULT_RANGES = [(1, 32), (38, 68), (71, 106), (107, 119), (120, 158), (161, 197), (201, 207), (211, 224)]


TOKEN_RE = re.compile(
    r"//[^\n]*"  # line comment
    r"|/\*.*?(?:\*/|\Z)"  # block comment
    r'|(?<![\w])R"([^(\s]*)\(.*?\)\1"'  # raw string
    r'|"(?:\\.|[^"\\\n])*"?'  # string
    r"|(?<![\w'])'(?:\\.|[^'\\\n])*'?",  # character literal (not a digit separator)
    re.DOTALL,
)


def blank_comments_and_strings(text):
    """The text with comments and string/char literals replaced by spaces (newlines kept)."""
    return TOKEN_RE.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def significant_digits(literal):
    mantissa = re.split(r"[eE]", literal)[0].replace(".", "").lstrip("0")
    return mantissa.rstrip("0") or "0"


def physical_constant(literal):
    """Name of the physical constant the literal re-types, or None."""
    digits = significant_digits(literal)
    try:
        value = abs(float(literal))
    except ValueError:
        return None
    if digits.startswith("299792458"):
        return "speed of light"
    if digits.startswith("599584916"):
        return "speed of light (two milliseconds of range)"
    if digits.startswith("333564095"):
        return "inverse speed of light"
    if len(digits) >= 6 and digits.startswith(PI_PREFIXES):
        return "pi"
    if 7.29e-5 <= value <= 7.30e-5 and digits.startswith("7292115"):
        return "Earth rotation rate"
    if digits.startswith(("3986004", "3986005")):
        return "GM"
    if value in CARRIERS_HZ:
        return "carrier frequency"
    if digits.startswith("3621168190709"):
        return "GPS L1 wavelength squared"
    return None


def read_ranges(root):
    path = os.path.join(root, "engine", "runtime", "signals.h")
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except OSError:
        return DEFAULT_RANGES
    ranges = [(int(a), int(b)) for a, b in re.findall(r"SvidRange\s+kSvid\w*\{(\d+),\s*(\d+)\}", text)]
    return ranges or DEFAULT_RANGES


def svid_operand(operand):
    return re.split(r"\.|->", operand)[-1].lower().endswith("svid")


def int_value(literal):
    try:
        return int(re.sub(r"[uUlL]+$", "", literal), 0)
    except ValueError:
        return None


def read_allow(root, findings):
    files, names, literals = {}, {}, {}
    path = os.path.join(root, "scripts", "vocabulary_allow.txt")
    if not os.path.exists(path):
        return files, names, literals
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            parts = line.split(None, 3)
            if parts[0] == "literal" and len(parts) == 4:
                literals[(parts[1], parts[2])] = number
            elif parts[0] in ("file", "name") and len(parts) >= 3:
                (files if parts[0] == "file" else names)[parts[1]] = number
            else:
                findings.append(
                    f"scripts/vocabulary_allow.txt:{number}: allow-list: want 'file PATH REASON', "
                    "'literal PATH VALUE REASON' or 'name NAME REASON'"
                )
    return files, names, literals


def source_files(root):
    for tree in CHECKED_TREES:
        top = os.path.join(root, tree)
        for folder, dirs, names in os.walk(top):
            dirs[:] = sorted(d for d in dirs if not d.startswith("."))
            for name in sorted(names):
                if name.endswith(SOURCE_SUFFIXES):
                    path = os.path.join(folder, name)
                    yield os.path.relpath(path, root).replace(os.sep, "/"), path


def runtime_names(root):
    names = set()
    for rel in RUNTIME_NAME_FILES:
        try:
            with open(os.path.join(root, rel), encoding="utf-8") as f:
                text = blank_comments_and_strings(f.read())
        except OSError:
            continue
        names.update(RUNTIME_NAME_RE.findall(text))
    return names


def line_of(text, offset):
    return text.count("\n", 0, offset) + 1


def check(root):
    findings = []
    allowed_files, allowed_names, allowed_literals = read_allow(root, findings)
    ranges = read_ranges(root)
    bounds = set()
    for first, last in ranges:
        bounds.update((first - 1, first, last, last + 1))
    bounds.discard(0)
    vocabulary = runtime_names(root)
    definitions = collections.defaultdict(list)  # (name, value) -> [(file, line)]
    used_allow = set()

    for rel, path in source_files(root):
        if rel in allowed_files:
            used_allow.add(rel)
            continue
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                text = blank_comments_and_strings(f.read())
        except OSError as e:
            findings.append(f"{rel}: cannot read ({e.strerror})")
            continue
        in_runtime = rel.startswith(RUNTIME)
        lines = text.split("\n")

        for number, line in enumerate(lines, 1):
            if "static_assert" in line:
                continue
            for m in NUMBER_RE.finditer(line):
                what = physical_constant(m.group(1))
                if not what or rel in DEFINING_FILES.get(what, {CONSTANTS_FILE}):
                    continue
                if (rel, m.group(0)) in allowed_literals:
                    used_allow.add((rel, m.group(0)))
                else:
                    findings.append(f"{rel}:{number}: physical-constant: {m.group(0)} re-types the {what}")
            if rel != CONSTANTS_FILE:
                for m in PI_NAME_RE.finditer(line):
                    findings.append(f"{rel}:{number}: physical-constant: {m.group(0)} (use kPi)")
            if in_runtime:
                continue
            for m in COMPARE_LEFT_RE.finditer(line):
                operand, literal = m.group(1), m.group(3)
                if svid_operand(operand) and int_value(literal) not in NO_SATELLITE + (None,):
                    findings.append(f"{rel}:{number}: satellite-number: '{m.group(0)}' compares a satellite number with a literal")
            for m in COMPARE_RIGHT_RE.finditer(line):
                literal, operand = m.group(1), m.group(3)
                if svid_operand(operand) and int_value(literal) not in NO_SATELLITE + (None,):
                    findings.append(f"{rel}:{number}: satellite-number: '{m.group(0)}' compares a satellite number with a literal")

        for m in DEFINITION_RE.finditer(text):
            name = m.group(1)
            value = re.sub(r"\s+", "", m.group(2) if m.group(2) is not None else m.group(3))
            number = line_of(text, m.start(1))
            literal = bool(PLAIN_LITERAL_RE.match(value))
            if not in_runtime:
                v = int_value(value) if literal else None
                if v in bounds and SVID_BOUND_NAME_RE.search(name):
                    findings.append(f"{rel}:{number}: satellite-number: {name} = {value} types a satellite-number bound")
                if literal and name in vocabulary:
                    findings.append(f"{rel}:{number}: second-definition: {name} is defined in engine/runtime")
            if literal:
                definitions[(name, value)].append((rel, number))

    for (name, value), places in sorted(definitions.items()):
        files = sorted({p[0] for p in places})
        if len(files) < 2:
            continue
        if name in allowed_names:
            used_allow.add(name)
            continue
        first = places[0]
        for rel, number in places[1:]:
            if rel != first[0]:
                findings.append(
                    f"{rel}:{number}: second-definition: {name} = {value} is also defined at {first[0]}:{first[1]}"
                )

    for entry, number in list(allowed_files.items()) + list(allowed_names.items()) + list(allowed_literals.items()):
        if entry not in used_allow:
            shown = " ".join(entry) if isinstance(entry, tuple) else entry
            findings.append(f"scripts/vocabulary_allow.txt:{number}: allow-list: {shown} is not needed")
    return findings


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n", 1)[0])
    default_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("--root", default=default_root)
    args = parser.parse_args()
    findings = check(os.path.abspath(args.root))
    for finding in findings:
        print(finding)
    if findings:
        print(f"check_vocabulary: {len(findings)} finding(s)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
