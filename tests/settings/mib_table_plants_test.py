#!/usr/bin/env python3
"""Plants in the real settings table: a copy of engine/settings/mib_table.cpp
with one wrong row, compiled (syntax only) with the build's own command for
that file (its compile_commands.json), must fail with the check that names
the fault; for a check of one row, the chain of "in 'constexpr' expansion
of" lines above the check's error names the row. The copy as it stands
compiles with the same command. Every plant is an edit of today's table
that must find its text exactly once, so a plant that no longer applies
fails instead of passing unplanted.

    mib_table_plants_test.py BUILD_DIR [unittest arguments]
"""

import concurrent.futures
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

TABLE = "engine/settings/mib_table.cpp"
BUILD_DIR = None  # from the command line

# The edits a plant makes. Each finds its text exactly once (a statement by
# the start of its first line, an object row by its quoted name).


def once(text, old, new, where="the table"):
    count = text.count(old)
    if count != 1:
        raise AssertionError("%r found %d times in %s (the plant no longer applies)" % (old, count, where))
    return text.replace(old, new)


def in_statement(start, old, new):
    """Replaces old by new in the statement (up to its "};") that begins with start."""

    def edit(text):
        begin = text.find(start)
        if begin < 0 or text.count(start) != 1:
            raise AssertionError("statement %r not found once" % start)
        end = text.index("};", begin) + 2
        return text[:begin] + once(text[begin:end], old, new, start) + text[end:]

    return edit


def object_line(text, name):
    row = re.compile(r'\s*\{\d+, \d+, \d+, \w+, "%s", ' % re.escape(name))
    lines = [line for line in text.splitlines(keepends=True) if row.match(line)]
    if len(lines) != 1:
        raise AssertionError("object row %r found %d times" % (name, len(lines)))
    return lines[0]


def in_object(name, old, new):
    """Replaces old by new in the object row of that name."""

    def edit(text):
        line = object_line(text, name)
        return once(text, line, once(line, old, new, name))

    return edit


def move_objects(names, after):
    """Moves the object rows of those names (in their order) below the row of `after`."""

    def edit(text):
        block = "".join(object_line(text, n) for n in names)
        for n in names:
            text = once(text, object_line(text, n), "")
        anchor = object_line(text, after)
        return once(text, anchor, anchor + block)

    return edit


UNKNOWN_CALLBACK = "static_cast<MibCallback>(200)"

# name: (check, row the message must name or None, edit). Rows: dcuMode an
# enum, dcuMaxAge an int, mpMarkerName a string (a read-create one with a
# callback).
PLANTS = {
    "EnumKindFieldOfAnotherType": ("descriptorKindDisagreesWithItsType", "dcuMode",
                                   in_statement("const EnumDescriptor desc_dcuMode = {",
                                                "{MIB_TYPE_ENUM,", "{MIB_TYPE_INT,")),
    "IntKindFieldOfAnotherType": ("descriptorKindDisagreesWithItsType", "dcuMaxAge",
                                  in_statement("const IntDescriptor desc_dcuMaxAge = {",
                                               "{MIB_TYPE_INT,", "{MIB_TYPE_INT64,")),
    "StringKindFieldOfAnotherType": ("descriptorKindDisagreesWithItsType", "mpMarkerName",
                                     in_statement("const StringDescriptor desc_mpMarkerName = {",
                                                  "{MIB_TYPE_RC_STRING,", "{MIB_TYPE_RC_INT,")),
    "EnumCallbackOutsideTheSet": ("unknownCallbackNumber", "dcuMode",
                                  in_statement("const EnumDescriptor desc_dcuMode = {",
                                               " kNone,", " %s," % UNKNOWN_CALLBACK)),
    "IntCallbackOutsideTheSet": ("unknownCallbackNumber", "dcuMaxAge",
                                 in_statement("const IntDescriptor desc_dcuMaxAge = {",
                                              " kNone,", " %s," % UNKNOWN_CALLBACK)),
    "StringCallbackOutsideTheSet": ("unknownCallbackNumber", "mpMarkerName",
                                    in_statement("const StringDescriptor desc_mpMarkerName = {",
                                                 " kMarkerName,", " %s," % UNKNOWN_CALLBACK)),
    "EnumRowsPastItsValues": ("valuesDoNotFitTheDescriptor", "dcuMode",
                              in_statement("const EnumDescriptor desc_dcuMode = {",
                                           "MIB_STATUS_DEPRECATED, 1}", "MIB_STATUS_DEPRECATED, 2}")),
    "IntRowsPastItsValues": ("valuesDoNotFitTheDescriptor", "dcuMaxAge",
                             in_statement("const IntDescriptor desc_dcuMaxAge = {",
                                          "MIB_STATUS_DEPRECATED, 1}", "MIB_STATUS_DEPRECATED, 3}")),
    "StringLongerThanItsValues": ("valuesDoNotFitTheDescriptor", "mpMarkerName",
                                  in_statement("const StringDescriptor desc_mpMarkerName = {",
                                               "    60, \"VNTR\",", "    64, \"VNTR\",")),
    "EnumDefaultOutsideItsList": ("defaultOutsideItsValueList", "dcuMode",
                                  in_statement("const EnumDescriptor desc_dcuMode = {",
                                               "values_dcuMode, 1,", "values_dcuMode, 2,")),
    "EnumListUsingZero": ("valueListUsesZero", "dcuMode",
                          in_statement("const EnumEntry values_dcuMode[] = {",
                                       '{1, "LatestCorrections", 0, 0},\n',
                                       '{1, "LatestCorrections", 0, 0},\n    {0, "Off", 0, 0},\n')),
    "EnumRowWithItsCommandsDescriptor": ("descriptorOfAnotherRole", "dcuMode",
                                         in_object("dcuMode", "&desc_dcuMode", "&desc_dcuDiffCorrUsage")),
    "IntRowWithItsCommandsDescriptor": ("descriptorOfAnotherRole", "dcuMaxAge",
                                        in_object("dcuMaxAge", "&desc_dcuMaxAge", "&desc_dcuDiffCorrUsage")),
    "StringRowWithItsCommandsDescriptor": ("descriptorOfAnotherRole", "mpMarkerName",
                                           in_object("mpMarkerName", "&desc_mpMarkerName",
                                                     "&desc_mpMarkerParameters")),
    "EnumRowWithoutItsDescriptor": ("handlersOnAnObjectWithoutValue", "dcuMode",
                                    in_object("dcuMode", "&desc_dcuMode", "nullptr")),
    "IntRowWithoutItsDescriptor": ("handlersOnAnObjectWithoutValue", "dcuMaxAge",
                                   in_object("dcuMaxAge", "&desc_dcuMaxAge", "nullptr")),
    "StringRowWithoutItsDescriptor": ("handlersOnAnObjectWithoutValue", "mpMarkerName",
                                      in_object("mpMarkerName", "&desc_mpMarkerName", "nullptr")),
    # Out of place: the serializer's walk takes a value row's command from
    # the last node before it (a changed dcuMaxAge would be left out).
    "ValueRowBelowAnotherCommand": ("valueRowAwayFromItsCommand", None,
                                    move_objects(["dcuMaxAge"], "rnfLevel")),
    "CommandNodeInTheNextSection": ("commandOrTabOutsideItsSection", None,
                                    move_objects(["toAttitudeOffset", "toHeading", "toPitch"], "navRecOp")),
    "TabEntryInTheNextSection": ("commandOrTabOutsideItsSection", None,
                                 move_objects(["tabAttitude"], "tabDatum-RO-POS")),
}

# A callback appended at the end of MibCallback with its case (a copy of
# mib.h found before the tree's) and named by a row: the table takes it with
# no other edit.
APPENDED_CALLBACK_HEADER = [
    ("    kIoSelection,\n", "    kIoSelection,\n    kAppended,\n"),
    ("            return {true, MibCb_ioSelection};\n",
     "            return {true, MibCb_ioSelection};\n        case MibCallback::kAppended:\n"
     "            return {true, MibCb_comment};\n"),
]
APPENDED_CALLBACK_TABLE = in_statement("const IntDescriptor desc_dcuMaxAge = {", " kNone,", " kAppended,")

CHECK_ERROR = re.compile(r"error: call to non-'constexpr' function 'void mibpack::(\w+)\(\)'")
EXPANSION = "in 'constexpr' expansion of "


def table_command():
    """The build's command for the table (its directory, its arguments, its source)."""
    with open(os.path.join(BUILD_DIR, "compile_commands.json"), encoding="utf-8") as f:
        entries = [e for e in json.load(f) if e["file"].replace(os.sep, "/").endswith("/" + TABLE)]
    if len(entries) != 1:
        raise AssertionError("%d entries for %s in compile_commands.json" % (len(entries), TABLE))
    entry = entries[0]
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    source = os.path.join(entry["directory"], entry["file"])
    kept = []
    skip = False
    for a in args:
        if skip:
            skip = False
        elif a in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
        elif a in ("-c", "-MD", "-MMD") or os.path.join(entry["directory"], a) == source:
            pass
        else:
            kept.append(a)
    return entry["directory"], kept + ["-fsyntax-only"], source


def compile_copy(directory, command, path, include):
    if include is not None:
        command = command[:1] + ["-I" + include] + command[1:]
    # The C locale: the compiler's quotes are plain ASCII.
    env = dict(os.environ, LC_ALL="C")
    r = subprocess.run(command + [path], cwd=directory, capture_output=True, text=True, env=env)
    return r.returncode, r.stdout + r.stderr


def checks_and_chains(output):
    """The checks whose error the output holds, each with the expansion
    lines printed above its error."""
    found = {}
    chain = []
    for line in output.splitlines():
        if EXPANSION in line:
            chain.append(line)
            continue
        m = CHECK_ERROR.search(line)
        if m:
            found.setdefault(m.group(1), []).extend(chain)
        if ": error: " in line or ": note: " in line or "In file included" in line or "In instantiation" in line:
            chain = []
    return found


RESULTS = {}  # plant name (None: the copy as it stands) -> (exit status, output)


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def setUpModule():
    directory, command, source = table_command()
    with open(source, encoding="utf-8") as f:
        text = f.read()
    with open(os.path.join(os.path.dirname(source), "mib.h"), encoding="utf-8") as f:
        header = f.read()
    work = tempfile.mkdtemp(prefix="mib_plants_")
    try:
        # name -> (planted copy of the table, folder of a planted mib.h or None)
        jobs = {None: (os.path.join(work, "unplanted", "mib_table.cpp"), None)}
        write(jobs[None][0], text)
        for name, (_, _, edit) in list(PLANTS.items()) + [("AppendedCallback", (None, None, APPENDED_CALLBACK_TABLE))]:
            try:
                table = edit(text)
                include = None
                if name == "AppendedCallback":
                    include = os.path.join(work, name, "include")
                    planted = header
                    for old, new in APPENDED_CALLBACK_HEADER:
                        planted = once(planted, old, new, "mib.h")
                    write(os.path.join(include, "engine", "settings", "mib.h"), planted)
            except AssertionError as e:  # a plant that no longer applies: its test fails with it
                RESULTS[name] = (None, str(e))
                continue
            jobs[name] = (os.path.join(work, name, "mib_table.cpp"), include)
            write(jobs[name][0], table)
        workers = min(len(jobs), len(os.sched_getaffinity(0)))
        with concurrent.futures.ThreadPoolExecutor(workers) as pool:
            futures = {name: pool.submit(compile_copy, directory, command, path, include)
                       for name, (path, include) in jobs.items()}
            for name, future in futures.items():
                RESULTS[name] = future.result()
    finally:
        shutil.rmtree(work)


class Plants(unittest.TestCase):
    def test_copy_as_it_stands_compiles(self):
        status, output = RESULTS[None]
        self.assertEqual(status, 0, output)

    def test_callback_appended_with_its_case_needs_no_other_edit(self):
        status, output = RESULTS["AppendedCallback"]
        self.assertEqual(status, 0, output)


def make_test(name, check, row):
    def test(self):
        status, output = RESULTS[name]
        self.assertEqual(status, 1, "the compile must fail (exit status 1):\n" + output)
        found = checks_and_chains(output)
        self.assertEqual(sorted(found), [check], "the plant must stop the compile with %s alone:\n%s" % (check, output))
        if row is not None:
            naming = [line for line in found[check] if '"%s"' % row in line]
            self.assertTrue(naming, "no '%s' line above %s's error names %s:\n%s" % (EXPANSION, check, row, output))

    return test


for _name, (_check, _row, _edit) in PLANTS.items():
    setattr(Plants, "test_" + _name, make_test(_name, _check, _row))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    BUILD_DIR = sys.argv.pop(1)
    unittest.main()
