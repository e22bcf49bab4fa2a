#!/usr/bin/env python3
"""Checks that the product code uses the engine's one vocabulary of constants.

The vocabulary lives in engine/runtime: gnss_constants.h (speed of light, pi,
Earth rotation rates, GM, ellipsoids), signals.h (satellite-number ranges
kSvid*, signal table), gnss_time.h and gnss_defs.h; the position filters'
SOLTYPE codes live in engine/filters/common/sol_type.h and their filter
indices in engine/filters/common/pos_filter_config.h. The check reads the
C/C++ files of the product trees (engine, outside, tavrix, tavrix_gui,
quillet, quilletsettingsmanager, tools, demo) and, for the rules
physical-constant and ellipsoid only, those of bench/ and fuzz/, with
comments and string literals blanked, and fails (exit status 1, one
"file:line: rule: text" line per finding) on:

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
  ellipsoid          a numeric literal whose significant digits start with
                     6378137, the WGS84 semi-major axis in any unit (6378137.0,
                     6.378137e6, 6378.137 km, 6378137000 mm), outside
                     engine/runtime/gnss_constants.h (use kWgs84A).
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
  Lines holding static_assert are exempt from the literal rules above: they
  are where a limit derived from the named constants is held to the number it
  must equal.
  second-definition  (a) a constant named like one of engine/runtime's headers
                     defined again outside engine/runtime by a literal;
                     (b) a constexpr constant defined by the same literal
                     under the same name in two or more files: one of them
                     should be the shared definition. Literals are the same
                     when they write one number in one notation (decimal,
                     hexadecimal or octal integer; fixed-point or exponent
                     form), whatever their type suffix and trailing zeros:
                     1000.0f and 1000.0 are one literal, 1e6 and 1000000.0
                     or 0xFF and 255 are not.
                     (A local alias of a named constant, kSecondsPerWeek =
                     GnssTime::kSecondsPerWeek, is not a second definition.)
  conflicting-value  a name defined with two or more different values, one of
                     the definitions in engine/filters: one name, two
                     meanings. Definitions are the constexpr and const
                     constants named k... at any scope and the enumerators
                     named k... of unscoped enums; one inside a named
                     namespace, class or struct goes by its qualified name
                     (QbnMeasLayout::MeasExtra::kDopplerVarFactor is not
                     kDopplerVarFactor). Values are compared as numbers, as
                     written (0xFF == 255, 1e6f != 1e10f): literals in any
                     spelling, the operators + - * / % << >> & | ^,
                     static_cast, and names whose value is known (defined in
                     the same file, or with one value in the whole tree); a
                     definition whose value cannot be worked out is not
                     compared. No allow-list entry but 'pending' silences
                     this rule.
  home-header        a SOLTYPE code defined outside
                     engine/filters/common/sol_type.h, or a filter index
                     outside engine/filters/common/pos_filter_config.h
                     (constants and enumerators as above, aliases included:
                     kNoSolType = kPosFilterNoSolType re-types the code too).
                     A SOLTYPE code is a name that sol_type.h defines, or a
                     name holding the camel-case word Sol or SolType
                     (kSolAux1, kNoSolType, kPosFilterNoSolType; not
                     kSolution...) and not ending in Count, Entries, Size or
                     Bytes (an array size), whose value is 0-16 (the codes
                     0-14 and 16, none) or cannot be worked out. A filter
                     index is a name that ends in a filter designation (Base,
                     Main, Aux1 or Aux2, alone or with Sa, Zd, Dd, DD, Ppp or
                     Lc; or Ppp or Lc alone) after Filter, Kf, FilterIdx or
                     FilterIndex, or in one of these after a designation
                     (kGenKfMainDd, kPosFilterMainDD, kQaMainDdFilter,
                     kMainDdFilterIdx, kRtk2FilterIdxAux2; not
                     kGenKfTropoStatePpp): one that pos_filter_config.h
                     defines whatever its value, another one when its value
                     is 0-10 (the filters' indices) or cannot be worked out.

tests/ is not checked: tests keep literals on purpose as references
independent of the code under test (an ICD value typed again is the point of
the test). bench/ and fuzz/ build synthetic inputs, but from the runtime's
physical constants and ellipsoid: only their satellite numbers and their own
constants are left to them.

scripts/vocabulary_allow.txt lists exceptions, one a line, '#' comments:
  file PATH REASON...   the file is exempt from every rule but
                        conflicting-value and home-header (transcribed tables)
  literal PATH VALUE REASON...
                        rules physical-constant and ellipsoid do not apply to
                        the literal VALUE (as written) in the file PATH
  name NAME REASON...   rule second-definition (b) does not apply to NAME
  pending RULE NAME REASON...
                        rule RULE (conflicting-value, home-header, or
                        ellipsoid for the literal defining the constant NAME)
                        does not apply to NAME: a temporary entry for a
                        finding whose change is under way, removed with it
An entry that no finding needs is itself a finding.

Usage: check_vocabulary.py [--root DIR]   (DIR defaults to the repository root)
"""

import argparse
import ast
import collections
import os
import re
import sys

CHECKED_TREES = ("engine", "outside", "tavrix", "tavrix_gui", "quillet", "quilletsettingsmanager", "tools", "demo")
# Read for the physical-constant and ellipsoid rules only.
LITERAL_TREES = ("bench", "fuzz")
SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp", ".inc")
RUNTIME = "engine/runtime/"
FILTERS = "engine/filters/"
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
SOL_TYPE_HOME = "engine/filters/common/sol_type.h"
FILTER_INDEX_HOME = "engine/filters/common/pos_filter_config.h"

NUMBER_RE = re.compile(r"(?<![\w.])((?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?)[fFlLuU]*(?![\w.])")
PI_NAME_RE = re.compile(r"\bM_PI\b|\bstd::numbers::pi\b|\bnumbers::pi\b")
CARRIERS_HZ = {
    1575420000.0, 1227600000.0, 1176450000.0, 1602000000.0, 1246000000.0, 1202025000.0,
    1561098000.0, 1207140000.0, 1268520000.0, 1278750000.0, 1191795000.0,
}
PI_PREFIXES = ("314159", "628318", "157079", "785398", "174532", "572957", "572958")
SEMI_MAJOR_AXIS_DIGITS = "6378137"
SVID_OPERAND = r"[A-Za-z_][\w]*(?:(?:\.|->)[A-Za-z_]\w*)*"
INT_LITERAL = r"(?:0[xX][0-9a-fA-F]+|\d+)[uUlL]*"
COMPARE_LEFT_RE = re.compile(r"(" + SVID_OPERAND + r")\s*(<=|>=|==|!=|<|>)\s*(" + INT_LITERAL + r")(?![\w.])")
COMPARE_RIGHT_RE = re.compile(r"(?<![\w.])(" + INT_LITERAL + r")\s*(<=|>=|==|!=|<|>)\s*(" + SVID_OPERAND + r")")
DEFINITION_RE = re.compile(
    r"\b(?:static\s+)?(?:inline\s+)?constexpr\s+[\w:<>,\s]+?\b(k[A-Z]\w*)\s*(?:=\s*([^;{]*?)|\{([^;}]*)\})\s*;"
)
# constexpr and const constants named k..., at any scope.
CONSTANT_RE = re.compile(
    r"(?<![\w:])(?:constexpr|const)\s+[\w:<>,\s]*?\b(k[A-Z]\w*)\s*(?:=\s*([^;{]*?)|\{([^;}]*)\})\s*;"
)
ENUM_RE = re.compile(r"\benum\s+(?!class\b|struct\b)(?:\w+\s*)?(?::\s*[\w:\s]+?)?\{([^{}]*)\}")
ENUMERATOR_RE = re.compile(r"\s*(k[A-Z]\w*)\s*(?:=\s*(.*?))?\s*$", re.DOTALL)
RUNTIME_NAME_RE = re.compile(r"\b(?:inline\s+)?(?:static\s+)?constexpr\s+[\w:<>\s]+?\b([A-Za-z_]\w*)\s*[={]")
PLAIN_LITERAL_RE = re.compile(r"^[-+]?\s*(?:0[xX][0-9a-fA-F]+|\d+\.?\d*(?:[eE][+-]?\d+)?|\.\d+(?:[eE][+-]?\d+)?)[fFlLuU]*$")
SVID_BOUND_NAME_RE = re.compile(
    r"svid|(?:gps|glo|gal|bds|beidou|sbas|qzss|navic).*(?:first|last|min|max)|(?:first|last|min|max).*"
    r"(?:gps|glo|gal|bds|beidou|sbas|qzss|navic)|(?:sats|satellites|svids)$",
    re.IGNORECASE,
)
NO_SATELLITE = (0, 255)

# SOLTYPE codes: the camel-case word Sol or SolType (kSolAux1, kNoSolType),
# not an array size; codes 0-14 and 16 (none).
SOL_TYPE_NAME_RE = re.compile(r"(?:^k|(?<=[a-z0-9]))Sol(?:Type)?(?=[A-Z0-9_]|$)")
SIZE_NAME_RE = re.compile(r"(?:Count|Entries|Size|Bytes)$")
SOL_TYPE_VALUES = range(0, 17)
# Filter indices: Filter/Kf (Idx/Index) and a filter designation, in either
# order, at the end of the name; indices 0-10.
FILTER_WORD = r"(?:(?:Base|Main|Aux[12])(?:Sa|Zd|Dd|DD|Ppp|Lc)?|Ppp|Lc)"
FILTER_PART = r"(?:Filter|Kf)(?:Idx|Index)?"
FILTER_INDEX_NAME_RE = re.compile(r"^k\w*?(?:" + FILTER_PART + FILTER_WORD + "|" + FILTER_WORD + FILTER_PART + r")$")
FILTER_INDEX_VALUES = range(0, 11)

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


# --- values of definitions, as numbers ---------------------------------------

VALUE_TOKEN_RE = re.compile(
    r"\s*(?:"
    r"(?P<number>(?:0[xX][0-9a-fA-F']*\.?[0-9a-fA-F']*[pP][+-]?\d+"  # hexadecimal floating
    r"|0[xX][0-9a-fA-F']+|0[bB][01']+"
    r"|(?:\d[\d']*\.?[\d']*|\.\d[\d']*)(?:[eE][+-]?\d+)?)[fFlLuU]*)"
    r"|(?P<cast>static_cast\s*<[^<>]*>)"
    r"|(?P<name>(?:::)?[A-Za-z_]\w*(?:\s*::\s*[A-Za-z_]\w*)*)"
    r"|(?P<op><<|>>|[-+*/%&|^()])"
    r")"
)
BOOLEANS = {"true": 1, "false": 0}


def literal_number(text):
    """The number a C++ numeric literal stands for (int or float), or None."""
    text = text.replace("'", "")
    body = re.sub(r"[uUlL]+$", "", text)
    try:
        if re.fullmatch(r"0[xX][0-9a-fA-F]*\.?[0-9a-fA-F]*[pP][+-]?\d+[fFlL]?", body):
            return float.fromhex(re.sub(r"[fFlL]$", "", body))
        if re.fullmatch(r"0[xX][0-9a-fA-F]+", body):
            return int(body, 16)
        if re.fullmatch(r"0[bB][01]+", body):
            return int(body[2:], 2)
        if re.fullmatch(r"0[0-7]+", body):
            return int(body, 8)
        if re.fullmatch(r"\d+", body):
            return int(body)
        return float(re.sub(r"[fF]$", "", body))
    except ValueError:
        return None


def _evaluate_node(node):
    if isinstance(node, ast.Expression):
        return _evaluate_node(node.body)
    if isinstance(node, ast.Constant) and isinstance(node.value, (int, float)):
        return node.value
    if isinstance(node, ast.UnaryOp):
        v = _evaluate_node(node.operand)
        if isinstance(node.op, ast.USub):
            return -v
        if isinstance(node.op, ast.UAdd):
            return v
    if isinstance(node, ast.BinOp):
        a, b = _evaluate_node(node.left), _evaluate_node(node.right)
        both_int = isinstance(a, int) and isinstance(b, int)
        op = node.op
        if isinstance(op, ast.Add):
            return a + b
        if isinstance(op, ast.Sub):
            return a - b
        if isinstance(op, ast.Mult):
            return a * b
        if isinstance(op, ast.Div) and b != 0:
            if both_int:  # C++ integer division truncates toward zero
                q = abs(a) // abs(b)
                return q if (a < 0) == (b < 0) else -q
            return a / b
        if both_int and isinstance(op, ast.Mod) and b != 0:
            return a - b * int(a / b)
        if both_int and isinstance(op, (ast.LShift, ast.RShift)) and 0 <= b < 128:
            return a << b if isinstance(op, ast.LShift) else a >> b
        if both_int and isinstance(op, ast.BitOr):
            return a | b
        if both_int and isinstance(op, ast.BitAnd):
            return a & b
        if both_int and isinstance(op, ast.BitXor):
            return a ^ b
    raise ValueError("not a constant expression")


def evaluate(expression, lookup):
    """The number a definition's value stands for, or None when it cannot be
    worked out. lookup(name) gives the number of a name (last part of a
    qualified name) or None."""
    parts, pos = [], 0
    expression = expression.strip()
    if not expression:
        return None
    while pos < len(expression):
        m = VALUE_TOKEN_RE.match(expression, pos)
        if not m or m.end() == pos:
            if expression[pos:].strip() == "":
                break
            return None
        pos = m.end()
        if m.group("number"):
            v = literal_number(m.group("number"))
            if v is None:
                return None
            parts.append(repr(v))
        elif m.group("cast"):
            continue
        elif m.group("name"):
            name = re.split(r"\s*::\s*", m.group("name"))[-1]
            v = BOOLEANS.get(name)
            if v is None:
                v = lookup(name)
            if v is None:
                return None
            parts.append(f"({v!r})")
        else:
            parts.append(m.group("op"))
    try:
        v = _evaluate_node(ast.parse(" ".join(parts), mode="eval"))
    except (SyntaxError, ValueError, TypeError, OverflowError, RecursionError):
        return None
    return v if isinstance(v, (int, float)) else None


# --- reading the tree --------------------------------------------------------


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


PENDING_RULES = ("conflicting-value", "home-header", "ellipsoid")


class AllowList:
    """The entries of scripts/vocabulary_allow.txt by kind, each with its
    line, and which of them a rule has used."""

    KINDS = ("file", "name", "literal", "pending")

    def __init__(self, root, findings):
        self.tables = {kind: {} for kind in self.KINDS}
        self.used = set()
        path = os.path.join(root, "scripts", "vocabulary_allow.txt")
        if not os.path.exists(path):
            return
        with open(path, encoding="utf-8") as f:
            for number, raw in enumerate(f, 1):
                line = raw.split("#", 1)[0].strip()
                if not line:
                    continue
                parts = line.split(None, 3)
                if parts[0] == "literal" and len(parts) == 4:
                    self.tables["literal"][(parts[1], parts[2])] = number
                elif parts[0] == "pending" and len(parts) == 4 and parts[1] in PENDING_RULES:
                    self.tables["pending"][(parts[1], parts[2])] = number
                elif parts[0] in ("file", "name") and len(parts) >= 3:
                    self.tables[parts[0]][parts[1]] = number
                else:
                    findings.append(
                        f"scripts/vocabulary_allow.txt:{number}: allow-list: want 'file PATH REASON', "
                        "'literal PATH VALUE REASON', 'name NAME REASON' or 'pending RULE NAME REASON' "
                        f"(RULE one of {', '.join(PENDING_RULES)})"
                    )

    def allows(self, kind, key):
        """True when an entry of the kind holds the key; the entry is then used."""
        if key in self.tables[kind]:
            self.used.add((kind, key))
            return True
        return False


def unneeded_allow_entries(allow):
    """Rule allow-list: an entry that no finding needed."""
    findings = []
    for kind in AllowList.KINDS:
        for key, number in allow.tables[kind].items():
            if (kind, key) not in allow.used:
                text = " ".join(key) if isinstance(key, tuple) else key
                findings.append(f"scripts/vocabulary_allow.txt:{number}: allow-list: {text} is not needed")
    return findings


def source_files(root, trees):
    for tree in trees:
        top = os.path.join(root, tree)
        for folder, dirs, names in os.walk(top):
            dirs[:] = sorted(d for d in dirs if not d.startswith("."))
            for name in sorted(names):
                if name.endswith(SOURCE_SUFFIXES):
                    path = os.path.join(folder, name)
                    yield os.path.relpath(path, root).replace(os.sep, "/"), path


def read_blanked(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return blank_comments_and_strings(f.read())


def runtime_names(root):
    names = set()
    for rel in RUNTIME_NAME_FILES:
        try:
            text = read_blanked(os.path.join(root, rel))
        except OSError:
            continue
        names.update(RUNTIME_NAME_RE.findall(text))
    return names


DEFINED_NAME_RE = re.compile(r"\b(k[A-Z]\w*)\s*(?:=|\{)")


def defined_name(line, offset):
    """Name of the constant whose definition holds the literal at offset of
    the line, or None."""
    names = DEFINED_NAME_RE.findall(line[:offset])
    return names[-1] if names else None


def line_of(text, offset):
    return text.count("\n", 0, offset) + 1


Definition = collections.namedtuple("Definition", "name scope expression file line")

SCOPE_HEAD_RE = re.compile(
    r"\bnamespace\s+([\w:]+)\s*$"
    r"|\b(?:class|struct|union)\s+(?:\[\[[^\]]*\]\]\s*)?(\w+)\s*(?:final\s*)?(?::[^;{}]*)?$"
)


def named_scopes(text):
    """(start, end, qualifier) of each brace pair of a named namespace, class,
    struct or union; function bodies, anonymous namespaces and initialisers
    name nothing."""
    spans, stack, last_stop = [], [], 0
    for m in re.finditer(r"[{};]", text):
        if m.group(0) == "{":
            head = SCOPE_HEAD_RE.search(text[last_stop : m.start()])
            stack.append((m.start(), (head.group(1) or head.group(2)) if head else None))
        elif m.group(0) == "}" and stack:
            start, qualifier = stack.pop()
            if qualifier:
                spans.append((start, m.start(), qualifier))
        last_stop = m.end()
    return sorted(spans)


def scope_at(spans, offset):
    return "::".join(q for start, end, q in spans if start < offset < end)


def named_definitions(rel, text):
    """The constants and unscoped enumerators named k... of one file, in order,
    each with the named namespaces and classes around it. An enumerator
    without a value is written as the one before it plus 1."""
    spans = named_scopes(text)
    found = []

    def add(name, start, expression):
        scope, line = scope_at(spans, start), line_of(text, start)
        found.append((start, Definition(name, scope, " ".join(expression.split()), rel, line)))

    for m in CONSTANT_RE.finditer(text):
        add(m.group(1), m.start(1), m.group(2) if m.group(2) is not None else m.group(3))
    for m in ENUM_RE.finditer(text):
        previous, offset = None, m.start(1)
        for item in m.group(1).split(","):
            e = ENUMERATOR_RE.match(item)
            if e:
                if e.group(2):
                    expression = e.group(2)
                elif previous is None:
                    expression = "0"
                else:
                    expression = f"({previous}) + 1"
                add(e.group(1), offset + e.start(1), expression)
                previous = " ".join(expression.split())
            elif item.strip():
                previous = None
            offset += len(item) + 1
    return [d for _, d in sorted(found, key=lambda x: x[0])]


def definition_values(definitions):
    """Number of each definition (None when it cannot be worked out); a name
    in a value is looked up in its own file first, then in the whole tree
    when all of its worked-out definitions agree."""
    values = {d: None for d in definitions}
    for _ in range(8):
        by_file = collections.defaultdict(lambda: collections.defaultdict(set))
        by_name = collections.defaultdict(set)
        for d, v in values.items():
            if v is not None:
                by_file[d.file][d.name].add(v)
                by_name[d.name].add(v)

        def lookup_in(rel):
            def lookup(name):
                local = by_file[rel].get(name)
                candidates = local if local else by_name.get(name, set())
                return next(iter(candidates)) if len(candidates) == 1 else None

            return lookup

        changed = False
        for d in definitions:
            if values[d] is None:
                v = evaluate(d.expression, lookup_in(d.file))
                if v is not None:
                    values[d] = v
                    changed = True
        if not changed:
            break
    return values


def conflicting_values(definitions, values):
    """(definition, [(other definition, its value)]) for each name with two or
    more different numbers, one of its definitions in engine/filters."""
    by_name = collections.defaultdict(list)
    for d in definitions:
        if values[d] is not None:
            by_name[(d.scope, d.name)].append(d)
    result = []
    for name in sorted(by_name):
        places = sorted(by_name[name], key=lambda d: (d.file, d.line))
        if len({values[d] for d in places}) < 2 or not any(d.file.startswith(FILTERS) for d in places):
            continue
        result.append((places[0], places[1:]))
    return result


def home_header_of(definition, value, home_names):
    """The home header a SOLTYPE code or filter index must be defined in, or
    None when the definition is neither."""
    name = definition.name
    if name in home_names[SOL_TYPE_HOME]:
        return SOL_TYPE_HOME, "a SOLTYPE code"
    if SOL_TYPE_NAME_RE.search(name) and not SIZE_NAME_RE.search(name):
        if value is None or value in SOL_TYPE_VALUES:
            return SOL_TYPE_HOME, "a SOLTYPE code"
    if name in home_names[FILTER_INDEX_HOME] or FILTER_INDEX_NAME_RE.match(name):
        if name in home_names[FILTER_INDEX_HOME] or value is None or value in FILTER_INDEX_VALUES:
            return FILTER_INDEX_HOME, "a filter index"
    return None


# --- the rules -----------------------------------------------------------------

# definitions: literal_definitions of the text, read once for the rules
# that look at them.
SourceFile = collections.namedtuple("SourceFile", "rel text lines product exempt definitions")


def read_tree(root, allow, findings):
    """Every C/C++ file of the checked trees (product) and of bench/ and fuzz/,
    blanked; a file of the allow-list is exempt from the per-file rules."""
    files = [(rel, path, True) for rel, path in source_files(root, CHECKED_TREES)]
    files += [(rel, path, False) for rel, path in source_files(root, LITERAL_TREES)]
    tree = []
    for rel, path, product in files:
        try:
            text = read_blanked(path)
        except OSError as e:
            findings.append(f"{rel}: cannot read ({e.strerror})")
            continue
        tree.append(
            SourceFile(rel, text, text.split("\n"), product, allow.allows("file", rel), list(literal_definitions(text)))
        )
    return tree


def literal_lines(tree):
    """(file, line number, line) of each line the literal rules read: not in
    an exempt file, not holding static_assert."""
    for f in tree:
        if f.exempt:
            continue
        for number, line in enumerate(f.lines, 1):
            if "static_assert" not in line:
                yield f, number, line


def numbered_lines(tree):
    """(file, line number, line, numbers) of each line the literal rules read,
    numbers holding (match, the physical constant it re-types or None) of
    each number on the line."""
    return [
        (f, number, line, [(m, physical_constant(m.group(1))) for m in NUMBER_RE.finditer(line)])
        for f, number, line in literal_lines(tree)
    ]


def physical_constants(lines, allow):
    """Rule physical-constant."""
    findings = []
    for f, number, line, numbers in lines:
        for m, what in numbers:
            if not what or f.rel in DEFINING_FILES.get(what, {CONSTANTS_FILE}):
                continue
            if not allow.allows("literal", (f.rel, m.group(0))):
                findings.append(f"{f.rel}:{number}: physical-constant: {m.group(0)} re-types the {what}")
        if f.rel != CONSTANTS_FILE:
            for m in PI_NAME_RE.finditer(line):
                findings.append(f"{f.rel}:{number}: physical-constant: {m.group(0)} (use kPi)")
    return findings


def ellipsoid(lines, allow):
    """Rule ellipsoid."""
    findings = []
    for f, number, line, numbers in lines:
        if f.rel == CONSTANTS_FILE:
            continue
        for m, what in numbers:
            if what or not significant_digits(m.group(1)).startswith(SEMI_MAJOR_AXIS_DIGITS):
                continue
            if allow.allows("literal", (f.rel, m.group(0))) or allow.allows(
                "pending", ("ellipsoid", defined_name(line, m.start()))
            ):
                continue
            findings.append(f"{f.rel}:{number}: ellipsoid: {m.group(0)} re-types the WGS84 semi-major axis")
    return findings


def literal_definitions(text):
    """(name, value without blanks, line, value is a plain literal) of each
    constexpr definition of a blanked text."""
    for m in DEFINITION_RE.finditer(text):
        value = re.sub(r"\s+", "", m.group(2) if m.group(2) is not None else m.group(3))
        yield m.group(1), value, line_of(text, m.start(1)), bool(PLAIN_LITERAL_RE.match(value))


def outside_runtime(f):
    return f.product and not f.rel.startswith(RUNTIME)


def satellite_numbers(tree, ranges):
    """Rule satellite-number: (a) comparisons of a satellite number with a
    literal, (b) constants defined by a satellite-number bound."""
    bounds = set()
    for first, last in ranges:
        bounds.update((first - 1, first, last, last + 1))
    bounds.discard(0)
    findings = []
    for f, number, line in literal_lines(tree):
        if not outside_runtime(f):
            continue
        for m in COMPARE_LEFT_RE.finditer(line):
            operand, literal = m.group(1), m.group(3)
            if svid_operand(operand) and int_value(literal) not in NO_SATELLITE + (None,):
                findings.append(f"{f.rel}:{number}: satellite-number: '{m.group(0)}' compares a satellite number with a literal")
        for m in COMPARE_RIGHT_RE.finditer(line):
            literal, operand = m.group(1), m.group(3)
            if svid_operand(operand) and int_value(literal) not in NO_SATELLITE + (None,):
                findings.append(f"{f.rel}:{number}: satellite-number: '{m.group(0)}' compares a satellite number with a literal")
    for f in tree:
        if f.exempt or not outside_runtime(f):
            continue
        for name, value, number, literal in f.definitions:
            v = int_value(value) if literal else None
            if v in bounds and SVID_BOUND_NAME_RE.search(name):
                findings.append(f"{f.rel}:{number}: satellite-number: {name} = {value} types a satellite-number bound")
    return findings


def literal_key(literal):
    """What makes two plain literals one: the number in its notation
    (decimal, hexadecimal or octal integer; fixed-point or exponent form),
    whatever the type suffix and trailing zeros. 1000.0f and 1000.0 are one
    literal; 1e6 and 1000000.0, 0xFF and 255 are not."""
    sign = "-" if literal.startswith("-") else ""
    body = literal.lstrip("+-")
    if re.match(r"0[xX]", body):
        notation = "hexadecimal"
    elif re.fullmatch(r"0[0-7]+[uUlL]*", body):
        notation = "octal"
    elif re.fullmatch(r"\d+[uUlL]*", body):
        notation = "integer"
    elif re.search(r"[eE]", body):
        notation = "exponent"
    else:
        notation = "fixed-point"
    number = literal_number(body)
    return (sign, notation, number) if number is not None else (literal,)


def second_definitions(tree, vocabulary, allow):
    """Rule second-definition: (a) a name of engine/runtime's headers defined
    again by a literal, (b) one name defined by one literal in two or more
    files."""
    findings = []
    definitions = collections.defaultdict(list)  # (name, literal key) -> [(file, line, value)]
    for f in tree:
        if f.exempt or not f.product:
            continue
        for name, value, number, literal in f.definitions:
            if not literal:
                continue
            if outside_runtime(f) and name in vocabulary:
                findings.append(f"{f.rel}:{number}: second-definition: {name} is defined in engine/runtime")
            definitions[(name, literal_key(value))].append((f.rel, number, value))

    for (name, _), places in sorted(definitions.items(), key=lambda item: (item[0][0], repr(item[0][1]))):
        if len({rel for rel, _, _ in places}) < 2 or allow.allows("name", name):
            continue
        first_rel, first_line, first_value = places[0]
        for rel, number, value in places[1:]:
            if rel == first_rel:
                continue
            spelled = f" (as {first_value})" if value != first_value else ""
            findings.append(
                f"{rel}:{number}: second-definition: {name} = {value} is also defined at "
                f"{first_rel}:{first_line}{spelled}"
            )
    return findings


def conflicting_value_findings(named, values, allow):
    """Rule conflicting-value."""
    findings = []
    for first, others in conflicting_values(named, values):
        if allow.allows("pending", ("conflicting-value", first.name)):
            continue
        name = "::".join(filter(None, (first.scope, first.name)))
        elsewhere = ", ".join(f"{o.expression} at {o.file}:{o.line}" for o in others)
        count = len({values[d] for d in [first] + others})
        findings.append(
            f"{first.file}:{first.line}: conflicting-value: {name} = {first.expression} here, {elsewhere}: "
            f"one name, {count} values"
        )
    return findings


def home_headers(named, values, allow):
    """Rule home-header."""
    home_names = {SOL_TYPE_HOME: set(), FILTER_INDEX_HOME: set()}
    for d in named:
        if d.file == SOL_TYPE_HOME:
            home_names[SOL_TYPE_HOME].add(d.name)
        elif d.file == FILTER_INDEX_HOME and FILTER_INDEX_NAME_RE.match(d.name):
            home_names[FILTER_INDEX_HOME].add(d.name)
    findings = []
    for d in named:
        home = home_header_of(d, values[d], home_names)
        if home is None or d.file == home[0] or allow.allows("pending", ("home-header", d.name)):
            continue
        findings.append(
            f"{d.file}:{d.line}: home-header: {d.name} = {d.expression} is {home[1]}: define it in {home[0]}"
        )
    return findings


def check(root):
    findings = []
    allow = AllowList(root, findings)
    tree = read_tree(root, allow, findings)
    lines = numbered_lines(tree)
    findings += physical_constants(lines, allow)
    findings += ellipsoid(lines, allow)
    findings += satellite_numbers(tree, read_ranges(root))
    findings += second_definitions(tree, runtime_names(root), allow)
    # Every product file, exempt ones too: their names can still conflict.
    named = [d for f in tree if f.product for d in named_definitions(f.rel, f.text)]
    values = definition_values(named)
    findings += conflicting_value_findings(named, values, allow)
    findings += home_headers(named, values, allow)
    findings += unneeded_allow_entries(allow)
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
