#!/usr/bin/env bash
# Usage: bash scripts/check_address_data.sh BUILD
#
# Checks a built Release tree (builds nothing) for data that holds addresses
# in the project's own objects linked into tavrix: every such byte sits in a
# page that a position-independent program's loader writes at each start
# (relocated .data.rel.ro) or that the program carries writable with
# addresses (.data.rel, .data), whichever it is. It links tavrix once more,
# into a temporary folder, with the command of
# BUILD/tavrix/CMakeFiles/tavrix.dir/link.txt and a linker map; takes from
# the map the data sections (.data*) of the project's own objects and
# archive members that the link kept (those of BUILD; the system's static
# archives are not counted); counts a section's bytes when its object
# carries relocations for it (readelf); and fails, naming the largest
# objects and their largest symbols, when the sum exceeds the budget below.
# Only the map's memory map is read: its "Discarded input sections" part
# lists sections the link dropped (duplicates of inline data, among them).
#
# Floor: 1,200 sections. The memory map names 1,319 non-empty input
# sections (of any kind) of the project's own objects in tavrix today; with
# fewer than the floor the check fails, saying it saw nothing it could
# count: the map was not understood, or the link used link-time
# optimisation (the map's inputs are then the compiler's temporary objects,
# and a sum of 0 bytes would pass).
#
# Budget: 11,264 bytes. Once the settings table, the Qbn block catalogue and
# the name tables were packed without addresses, the project's own objects
# in tavrix hold 9,824 bytes of such data: dispatch tables of function
# pointers (message stores, navigation decoders, the merge's category
# predicates, the RINEX decoders), the output multiplexer's consumer list,
# vtables and type information, the views of the packed tables (a few
# pointers each) and the trace modules' records. The margin is 1,440 bytes:
# a new table of pointers of a few KB (the loader writes one page more at
# every start) fails.
set -euo pipefail

readonly BUDGET_BYTES=11264
readonly SECTION_FLOOR=1200

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD" >&2
  exit 2
fi
BUILD="$(cd "$1" && pwd)"
LINK="$BUILD/tavrix/CMakeFiles/tavrix.dir/link.txt"
for f in "$LINK" "$BUILD/tavrix/tavrix"; do
  if [ ! -f "$f" ]; then
    echo "check_address_data: $f missing (build the tavrix target of a Release tree)" >&2
    exit 2
  fi
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

python3 - "$BUILD" "$LINK" "$work" "$BUDGET_BYTES" "$SECTION_FLOOR" <<'PY'
import os
import re
import shlex
import subprocess
import sys

build, link, work, budget, floor = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
link_dir = os.path.join(build, "tavrix")

# The link once more, into the work folder, with a map.
with open(link, encoding="utf-8") as f:
    args = shlex.split(f.read())
if "-o" not in args:
    sys.exit("check_address_data: no -o in %s" % link)
at = args.index("-o")
args[at + 1] = os.path.join(work, "tavrix")
args.append("-Wl,-Map=" + os.path.join(work, "tavrix.map"))
done = subprocess.run(args, cwd=link_dir, capture_output=True, text=True)
if done.returncode != 0:
    sys.stderr.write(done.stderr)
    sys.exit("check_address_data: the link of tavrix failed")


def own(path):
    """The build's own object or archive of an input file of the map."""
    file = path.split("(", 1)[0]
    full = os.path.normpath(os.path.join(link_dir, file))
    return full.startswith(build + os.sep) and os.path.exists(full)


# Input sections of the memory map: (section, size, input file); the count
# of the project's own non-empty ones, of any kind.
sections = []
own_sections = 0
inputs = set()
with open(os.path.join(work, "tavrix.map"), encoding="utf-8", errors="replace") as f:
    text = f.read()
heading = re.search(r"^Linker script and memory map$", text, re.M)
memory_map = text[heading.end():] if heading else ""
pending = None
for line in memory_map.splitlines():
    m = re.match(r"^ (\.\S+)\s*$", line)
    if m:
        pending = m.group(1)
        continue
    m = re.match(r"^ (\.\S+)\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S.*)$", line)
    if m:
        name, size, path = m.group(1), int(m.group(2), 16), m.group(3).strip()
    elif pending is not None:
        m = re.match(r"^\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S.*)$", line)
        name, size, path = (pending, int(m.group(1), 16), m.group(2).strip()) if m else (None, 0, "")
    else:
        continue
    pending = None
    if not name or size == 0:
        continue
    inputs.add(path)
    if own(path):
        own_sections += 1
        if name.startswith(".data"):
            sections.append((name, size, path))

if own_sections < floor:
    lto = any(".ltrans" in path for path in inputs) or any(a.startswith("-flto") for a in args)
    sys.exit("check_address_data: tavrix: the linker map names %d non-empty input sections of the project's "
             "own objects, fewer than the %d this check expects: %s; nothing was counted"
             % (own_sections, floor,
                "the link used link-time optimisation (the map's inputs are the compiler's temporary objects, "
                "not the project's): check a tree built without it" if lto else
                "the map was not understood (or the link used link-time optimisation)"))


def members(path):
    """readelf -S -W of an object or archive: {member: {section: (index, size)}}."""
    out = subprocess.run(["readelf", "-S", "-W", path], cwd=link_dir, capture_output=True, text=True).stdout
    result = {}
    current = path
    for line in out.splitlines():
        m = re.match(r"^File: (.*)$", line)
        if m:
            current = m.group(1)
            continue
        m = re.match(r"^\s*\[\s*(\d+)\]\s+(\S+)\s+\S+\s+[0-9a-f]+\s+[0-9a-f]+\s+([0-9a-f]+)", line)
        if m:
            result.setdefault(current, {})[m.group(2)] = (int(m.group(1)), int(m.group(3), 16))
    return result


files = {}
for _, _, path in sections:
    container = path.split("(", 1)[0]
    if container not in files:
        files[container] = members(container)

counted = {}
for name, size, path in sections:
    table = files[path.split("(", 1)[0]].get(path, {})
    if table.get(".rela" + name, (0, 0))[1] > 0:
        counted.setdefault(path, []).append((name, size))

total = sum(size for parts in counted.values() for _, size in parts)
by_object = sorted(((sum(s for _, s in parts), path) for path, parts in counted.items()), reverse=True)


def largest_symbols(path, names, count=3):
    """The largest symbols of an object (or archive member) in the named sections."""
    container = path.split("(", 1)[0]
    member = path[len(container) + 1:-1] if "(" in path else None
    table = files[container].get(path, {})
    index = {table[n][0]: n for n in names if n in table}
    target = container
    if member is not None:
        target = os.path.join(work, "member.o")
        data = subprocess.run(["ar", "p", container, member], cwd=link_dir, capture_output=True).stdout
        with open(target, "wb") as f:
            f.write(data)
    out = subprocess.run(["readelf", "-s", "-W", "-C", target], cwd=link_dir, capture_output=True, text=True).stdout
    found = []
    for line in out.splitlines():
        parts = line.split(None, 7)
        if len(parts) == 8 and parts[6].isdigit() and int(parts[6]) in index and parts[3] == "OBJECT":
            found.append((int(parts[2], 0), parts[7]))
    return sorted(found, reverse=True)[:count]


def show(limit):
    for size, path in by_object[:limit]:
        print("  %8d  %s" % (size, path), file=sys.stderr)
        for bytes_, symbol in largest_symbols(path, [n for n, _ in counted[path]]):
            print("            %8d  %s" % (bytes_, symbol), file=sys.stderr)


if total > budget:
    print("check_address_data: tavrix: the project's own objects hold %d bytes of data with addresses, "
          "over the budget of %d; the largest:" % (total, budget), file=sys.stderr)
    show(10)
    sys.exit(1)
print("check_address_data: tavrix: %d bytes of data with addresses in the project's own objects "
      "(budget %d; %d of their non-empty input sections read)" % (total, budget, own_sections))
PY
