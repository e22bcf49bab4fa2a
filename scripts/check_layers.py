#!/usr/bin/env python3
"""Checks the layering of the source tree against cmake/layers.txt.

Fails (exit status 1, one line per finding) when
  - a C/C++ file lies in no folder of the table,
  - a file includes a file of a folder its own folder may not include,
  - an include written with quotes names no file of the tree,
  - the folders include each other in a cycle,
  - a file includes a file under a path its folder's line excludes with "!",
  - two files of one folder include each other, in the folders that the
    table's "one-way:" line names and their sub-folders (a file's room is its
    name without the extension: x.h and x.cpp are one room),
  - an engine library's link list (DEPS of kel_subsystem) differs from the
    engine folders its sources include,
  - a CMake file sets LINK_INTERFACE_MULTIPLICITY,
  - the table lets a folder include one that is not listed above it.

Usage: check_layers.py [--root DIR]   (DIR defaults to the repository root)
"""

import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp", ".inc")
SKIPPED_DIRS = {".git", ".ci"}
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
SUBSYSTEM_RE = re.compile(r"kel_subsystem\(\s*(\w+)([^)]*)\)", re.DOTALL)
ANY = "*"


ONE_WAY = "one-way"
EXCLUDED = "!"


class Table:
    def __init__(self, order, allowed, one_way=(), denied=None):
        self.order = order  # folders, lowest first
        self.allowed = allowed  # folder -> set of folders it may include, or {ANY}
        self.denied = denied or {}  # folder -> paths (with their sub-folders) it may not include
        self.one_way = list(one_way)  # folders whose files may not include each other both ways

    def is_one_way(self, folder):
        return any(folder == f or folder.startswith(f + "/") for f in self.one_way)

    def folder_of(self, path):
        """The longest table folder that holds path (relative, '/'-separated)."""
        best = None
        for folder in self.order:
            if path == folder or path.startswith(folder + "/"):
                if best is None or len(folder) > len(best):
                    best = folder
        return best

    def denies(self, folder, target):
        """The excluded path of folder's line that holds target, or None."""
        for path in self.denied.get(folder, ()):
            if target.startswith(path + "/"):
                return path
        return None

    def may_include(self, folder, target_folder):
        """A folder that names another may include it and its sub-folders."""
        allowed = self.allowed.get(folder, set())
        if ANY in allowed:
            return True
        parts = target_folder.split("/")
        return any("/".join(parts[:n]) in allowed for n in range(len(parts), 0, -1))


def engine_library(folder):
    """engine/<name> of a folder under engine/, or None."""
    parts = folder.split("/")
    return "/".join(parts[:2]) if len(parts) >= 2 and parts[0] == "engine" else None


def read_table(root, findings):
    path = os.path.join(root, "cmake", "layers.txt")
    order, allowed = [], {}
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except OSError as e:
        findings.append(f"cmake/layers.txt: cannot read ({e.strerror})")
        return Table(order, allowed)
    entries = []  # [line number, folder, targets]
    one_way = []
    denied = {}
    for number, raw in enumerate(lines, 1):
        line = raw.split("#", 1)[0]
        if not line.strip():
            continue
        if line[0].isspace() and entries:  # continuation of the previous folder's list
            entries[-1][2].extend(line.split())
            continue
        if ":" not in line:
            findings.append(f"cmake/layers.txt:{number}: expected 'folder: folders it may include'")
            continue
        folder, rest = line.split(":", 1)
        if folder.strip() == ONE_WAY:
            one_way.extend(f.rstrip("/") for f in rest.split())
            continue
        entries.append([number, folder.strip().rstrip("/"), rest.split()])
    for number, folder, targets in entries:
        if folder in allowed:
            findings.append(f"cmake/layers.txt:{number}: {folder} listed twice")
            continue
        denied[folder] = [t[1:].rstrip("/") for t in targets if t.startswith(EXCLUDED)]
        targets = [t for t in targets if not t.startswith(EXCLUDED)]
        for t in targets:
            if t != ANY and t.rstrip("/") not in allowed:
                findings.append(
                    f"cmake/layers.txt:{number}: {folder} may include {t}, which is not listed above it")
        order.append(folder)
        allowed[folder] = set(t.rstrip("/") for t in targets)
    for f in one_way:
        if f not in allowed:
            findings.append(f"cmake/layers.txt: one-way folder {f} is not listed")
    return Table(order, allowed, one_way, denied)


def source_files(root):
    for dirpath, dirnames, filenames in os.walk(root):
        rel_dir = os.path.relpath(dirpath, root)
        dirnames[:] = sorted(d for d in dirnames
                             if d not in SKIPPED_DIRS and not (rel_dir == "." and d.startswith("build")))
        for name in sorted(filenames):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.normpath(os.path.join(rel_dir, name)).replace(os.sep, "/")


def resolve_include(root, including, target):
    """Repository-relative path of a quoted include, or None."""
    for base in ("", os.path.dirname(including)):
        candidate = os.path.normpath(os.path.join(base, target)).replace(os.sep, "/")
        if not candidate.startswith("..") and os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def room_of(path):
    """A file's room: its path without the extension."""
    return os.path.splitext(path)[0]


def find_cycle(graph):
    """One cycle of the folder graph as a list of folders, or None."""
    state = {}
    stack = []

    def visit(node):
        state[node] = 1
        stack.append(node)
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == 1:
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                cycle = visit(nxt)
                if cycle:
                    return cycle
        stack.pop()
        state[node] = 2
        return None

    for node in sorted(graph):
        if node not in state:
            cycle = visit(node)
            if cycle:
                return cycle
    return None


def check_link_lists(root, table, includes_by_folder, sources_by_folder, findings):
    engine = os.path.join(root, "engine")
    if not os.path.isdir(engine):
        return
    for name in sorted(os.listdir(engine)):
        folder = f"engine/{name}"
        cmake = os.path.join(engine, name, "CMakeLists.txt")
        m = None
        if os.path.isfile(cmake):
            with open(cmake, encoding="utf-8") as f:
                m = SUBSYSTEM_RE.search(f.read())
        if not m:
            if sources_by_folder.get(folder):
                findings.append(f"{folder}: sources without a kel_subsystem library in {folder}/CMakeLists.txt")
            continue
        words = m.group(2).split()
        deps, mode = set(), None
        for w in words:
            if w in ("DEPS", "LIBS"):
                mode = w
            elif mode == "DEPS" and w.startswith("kel_"):
                deps.add("engine/" + w[len("kel_"):])
        if not sources_by_folder.get(folder):
            continue  # a library without sources of its own links what it likes
        included = {engine_library(t) for t in includes_by_folder.get(folder, ()) if engine_library(t)}
        included.discard(folder)
        for missing in sorted(included - deps):
            findings.append(f"{folder}/CMakeLists.txt: includes {missing} but does not link kel_{missing[7:]}")
        for extra in sorted(deps - included):
            findings.append(f"{folder}/CMakeLists.txt: links kel_{extra[7:]} but includes nothing of {extra}")


def check_cmake_files(root, findings):
    for dirpath, dirnames, filenames in os.walk(root):
        rel_dir = os.path.relpath(dirpath, root)
        dirnames[:] = [d for d in dirnames if d not in SKIPPED_DIRS and not (rel_dir == "." and d.startswith("build"))]
        for name in filenames:
            if name == "CMakeLists.txt" or name.endswith(".cmake"):
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    if "LINK_INTERFACE_MULTIPLICITY" in f.read():
                        rel = os.path.relpath(path, root).replace(os.sep, "/")
                        findings.append(f"{rel}: sets LINK_INTERFACE_MULTIPLICITY (library cycles are not allowed)")


def check(root):
    findings = []
    table = read_table(root, findings)
    graph = {}
    rooms = {}  # room -> {room it includes: the first include}
    includes_by_folder = {}
    sources_by_folder = {}
    for path in source_files(root):
        folder = table.folder_of(path)
        if folder is None:
            findings.append(f"{path}: its folder is not in cmake/layers.txt")
            continue
        library = engine_library(folder) or folder
        if path.endswith((".c", ".cc", ".cpp")):
            sources_by_folder.setdefault(library, []).append(path)
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for m in INCLUDE_RE.finditer(text):
            line = text.count("\n", 0, m.start()) + 1
            target = resolve_include(root, path, m.group(1))
            if target is None:
                findings.append(f"{path}:{line}: include \"{m.group(1)}\" names no file of the tree")
                continue
            target_folder = table.folder_of(target)
            excluded = table.denies(folder, target)
            if excluded:
                findings.append(f"{path}:{line}: {folder} may not include {target} (under {excluded})")
            if target_folder == folder and table.is_one_way(folder):
                rooms.setdefault(room_of(path), {}).setdefault(room_of(target), f"{path}:{line}")
            if target_folder is None or target_folder == folder:
                continue
            includes_by_folder.setdefault(library, set()).add(target_folder)
            graph.setdefault(folder, set()).add(target_folder)
            if not table.may_include(folder, target_folder):
                findings.append(f"{path}:{line}: {folder} may not include {target} ({target_folder})")
    for room, targets in sorted(rooms.items()):
        for other, where in sorted(targets.items()):
            if room < other and room in rooms.get(other, {}):
                findings.append(f"two-way include pair {room} <-> {other}: {where} and {rooms[other][room]}")
    cycle = find_cycle(graph)
    if cycle:
        findings.append("include cycle between folders: " + " -> ".join(cycle))
    check_link_lists(root, table, includes_by_folder, sources_by_folder, findings)
    check_cmake_files(root, findings)
    return findings


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    args = parser.parse_args()
    findings = check(os.path.abspath(args.root))
    for line in findings:
        print(line)
    sys.stdout.flush()
    if findings:
        print(f"check_layers: {len(findings)} finding(s)", file=sys.stderr)
        return 1
    print("check_layers: the tree follows cmake/layers.txt")
    return 0


if __name__ == "__main__":
    sys.exit(main())
