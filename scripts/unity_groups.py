#!/usr/bin/env python3
"""Packs the test sources of one program into unity groups.

A unity build compiles the sources of a group as one translation unit, so
the names each source keeps to itself (anonymous namespace, static, its own
macros and types) meet those of the other sources of its group: a name
defined twice fails the build, and an overload of one source may quietly
win a call of another. This script puts no two sources that define the same
name at file level into one group, and at most BATCH sources into a group.

A name counts when a line at column 0 (the repository's format does not
indent the contents of namespaces) defines it: a function, variable or
constant, a struct, class, enum or union, a type alias, a macro. A source's
"using namespace N;" brings in the names the repository's headers define in
N, which then meet the names of the sources after it: no source of a group
defines a name that another brings in that way, and no two bring in one name
from different namespaces. A source that defines a name its own directive
would bring in compiles alone only while it does not include the header
that defines it, which another source of its unit may: it gets a unit of
its own.

Prints one line per source: "<group> <source>", in the order given.

Usage: unity_groups.py BATCH SOURCE...
"""

import os
import re
import sys

DECL_RE = re.compile(
    r"^(?:template\s*<[^>]*>\s*)?(?:(?:static|constexpr|const|inline|extern|thread_local)\s+)*"
    r"(?:[\w:]+(?:<[^;()]*>)?[\s*&]+)+(\w+)\s*(?:\(|=|\{|\[|;)")
TYPE_RE = re.compile(r"^(?:(?:struct|class|enum(?:\s+class)?|union)\s+(\w+)|(?:using|namespace)\s+(\w+)\s*=)")
MACRO_RE = re.compile(r"^#\s*define\s+(\w+)")
SKIPPED_STARTS = (" ", "\t", "}", "/", "#include", "namespace ", "using namespace", "TEST",
                  "INSTANTIATE_", "REGISTER_", "return", "extern \"C\"")
SKIPPED_NAMES = {"main", "operator"}


NAMESPACE_RE = re.compile(r"^namespace\s+([\w:]*)\s*\{")
NAMESPACE_END_RE = re.compile(r"^\}\s*//\s*namespace")
USING_RE = re.compile(r"^using namespace\s+([\w:]+)\s*;")
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HEADER_FOLDERS = ("engine", "tavrix", "tools", "tests")  # what the engine and console tests include


def scan(path):
    """The names a file defines at file level, by namespace ("" for none)."""
    names = {}
    stack = []
    with open(path, encoding="utf-8", errors="replace") as source:
        for line in source:
            opened = NAMESPACE_RE.match(line)
            if opened:
                stack.append(opened.group(1))
                continue
            if NAMESPACE_END_RE.match(line) and stack:
                stack.pop()
                continue
            if line.startswith(SKIPPED_STARTS):
                continue
            match = MACRO_RE.match(line) or TYPE_RE.match(line) or DECL_RE.match(line)
            name = match and (match.group(1) or match.group(match.lastindex))
            if name and name not in SKIPPED_NAMES:
                names.setdefault("::".join(part for part in stack if part), set()).add(name)
    return names


def header_names():
    """Names the headers of HEADER_FOLDERS define, by namespace."""
    by_namespace = {}
    for top in HEADER_FOLDERS:
        for folder, _, files in os.walk(os.path.join(ROOT, top)):
            for file in files:
                if file.endswith((".h", ".hpp")):
                    for namespace, names in scan(os.path.join(folder, file)).items():
                        by_namespace.setdefault(namespace, set()).update(names)
    return by_namespace


def file_names(path):
    names = set()
    for found in scan(path).values():
        names |= found
    return names


def brought_in(path, headers):
    """Name -> the namespaces the source's using-directives bring it in from."""
    names = {}
    with open(path, encoding="utf-8", errors="replace") as source:
        for line in source:
            used = USING_RE.match(line)
            if used:
                wanted = used.group(1).lstrip(":")
                for namespace, found in headers.items():
                    if namespace == wanted or namespace.endswith("::" + wanted):
                        for name in found:
                            names.setdefault(name, set()).add(namespace)
    return names


def fits(group, names, used):
    defined, brought, _ = group
    if defined & names or defined & used.keys() or brought.keys() & names:
        return False
    # The same name brought in from two namespaces is ambiguous.
    return all(brought[name] == used[name] for name in brought.keys() & used.keys())


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    batch = int(argv[0])
    headers = header_names()
    groups = []  # [names defined, {name brought in: namespaces}, count]
    for path in argv[1:]:
        names = file_names(path)
        used = brought_in(path, headers)
        alone = bool(names & used.keys())
        for index, group in enumerate(groups):
            if not alone and group[2] < batch and fits(group, names, used):
                group[0] |= names
                for name, namespaces in used.items():
                    group[1].setdefault(name, set()).update(namespaces)
                group[2] += 1
                break
        else:
            index = len(groups)
            groups.append([set(names), {name: set(namespaces) for name, namespaces in used.items()},
                           batch if alone else 1])
        print(index, path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
