#!/usr/bin/env bash
# Checks that the programs of an already built Release tree keep their
# hardening (cmake/KelHardening.cmake); builds nothing.
#
#   scripts/check_hardening.sh BUILD
#
# BUILD holds tavrix/tavrix, tools/tavrix_dbtool, bin/tavrix_gui,
# bin/quillet and bin/quilletsettingsmanager, and the compile_commands.json
# and link commands of their build (Unix Makefiles). Fails at once when the
# tree's last configure has not all five programs as targets (a configure
# with KEL_BUILD_GUI=OFF drops the GUI programs' objects from
# compile_commands.json and leaves their programs and link commands behind),
# else (exit 1, one line per fault on stderr) when
#   - Debian's hardening-check --nocfprotection fails on a program or does
#     not say "yes" for PIE, stack protector, fortified functions,
#     read-only relocations and immediate binding;
#   - a program has text relocations;
#   - a program's stack is executable: its PT_GNU_STACK program header is
#     missing or has other flags than RW (ELF gABI; hardening-check does
#     not look at it);
#   - an object of the project's own code linked into a program was
#     compiled without -fstack-protector-strong, -fstack-clash-protection,
#     -D_FORTIFY_SOURCE=2 with optimisation, -Wformat or
#     -Werror=format-security (by its compile command, the last of
#     contradicting options counting), or the project's objects of a
#     program reference no __stack_chk_fail or no checked (*_chk) function:
#     the static archives of the C++ and crypto libraries give a program
#     those symbols even when the project's own code has none;
#   - tavrix exports a symbol other than the C library's own variables that
#     the link copies into the program (copy relocations such as stdout and
#     stderr, each with its GLIBC_ version): any
#     other would let a library loaded later (libcurl, its TLS library)
#     bind to the program's own code or data, as -rdynamic, -Wl,-E or
#     ENABLE_EXPORTS do;
#   - scripts/check_address_data.sh fails: the project's own objects linked
#     into tavrix hold more data with addresses than its budget, or their
#     map names fewer of their sections than its floor.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD" >&2
  exit 2
fi
BUILD="$(cd "$1" && pwd)"

# Program, and the folder of its link command (CMakeFiles/<name>.dir/link.txt).
PROGRAMS=(tavrix/tavrix tools/tavrix_dbtool bin/tavrix_gui bin/quillet bin/quilletsettingsmanager)
LINK_DIRS=(tavrix tools tavrix_gui quillet quilletsettingsmanager)
EXPORTS_CHECKED=tavrix/tavrix

failures=0
fail() {
  echo "check_hardening: $*" >&2
  failures=$((failures + 1))
}

for tool in hardening-check readelf nm ar python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "check_hardening: $tool not found (scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
done

# Each program is a target of the tree's last configure.
cache="$BUILD/CMakeCache.txt"
targets="$BUILD/CMakeFiles/TargetDirectories.txt"
if [ ! -f "$cache" ] || [ ! -f "$targets" ]; then
  echo "check_hardening: $BUILD is not a build tree configured with Unix Makefiles" \
       "(no CMakeCache.txt or CMakeFiles/TargetDirectories.txt)" >&2
  exit 1
fi
top="$(sed -n 's/^CMAKE_CACHEFILE_DIR:INTERNAL=//p' "$cache")"
unconfigured=()
for i in "${!PROGRAMS[@]}"; do
  if ! grep -qxF "$top/${LINK_DIRS[$i]}/CMakeFiles/${PROGRAMS[$i]##*/}.dir" "$targets"; then
    unconfigured+=("${PROGRAMS[$i]##*/}")
  fi
done
if [ ${#unconfigured[@]} -gt 0 ]; then
  echo "check_hardening: $BUILD was last configured without ${unconfigured[*]}" \
       "($(grep -E '^KEL_BUILD_GUI:' "$cache" || echo "KEL_BUILD_GUI unset")); what it holds of them is" \
       "left from an earlier configure: configure and build it with all five programs" \
       "(bash scripts/release_build.sh $1)" >&2
  exit 1
fi

# hardening-check disassembles each program: the five run side by side,
# while the other checks run.
reports="$(mktemp -d)"
trap 'rm -rf "$reports"' EXIT
for i in "${!PROGRAMS[@]}"; do
  program="$BUILD/${PROGRAMS[$i]}"
  if [ -x "$program" ]; then
    (
      status=0
      hardening-check --nocfprotection "$program" >"$reports/$i" 2>&1 || status=$?
      echo "$status" >"$reports/$i.status"
    ) &
  fi
done
# Symbols the checked program defines in its dynamic symbol table: only
# variables of the C library (data, with a GLIBC_ version) may be there.
if [ -x "$BUILD/$EXPORTS_CHECKED" ]; then
  exported=()
  while read -r _ type symbol; do
    if [[ "$type" != [BDV] || "$symbol" != *@GLIBC_* ]]; then
      exported+=("$symbol")
    fi
  done < <(nm -D --defined-only "$BUILD/$EXPORTS_CHECKED")
  if [ ${#exported[@]} -gt 0 ]; then
    shown="${exported[*]:0:5}"
    if [ ${#exported[@]} -gt 5 ]; then shown+=" ..."; fi
    fail "${EXPORTS_CHECKED##*/}: exports ${#exported[@]} symbols of its own ($shown); only the C" \
         "library's variables copied into it may be exported (-rdynamic, -Wl,-E or ENABLE_EXPORTS?)"
  fi
fi

# The project's own objects of each program, by its link command and the
# build's compile commands.
link_dirs=()
for i in "${!PROGRAMS[@]}"; do link_dirs+=("${PROGRAMS[$i]##*/}=${LINK_DIRS[$i]}"); done
python3 - "$BUILD" "${link_dirs[@]}" <<'PYTHON' || failures=$((failures + 1))
import json
import os
import re
import shlex
import subprocess
import sys

build = sys.argv[1]
failed = False


def fail(text):
    global failed
    failed = True
    print(f"check_hardening: {text}", file=sys.stderr)


def arguments(entry):
    if "arguments" in entry:
        return entry["arguments"]
    return shlex.split(entry["command"])


def missing_protections(args):
    """The protections a compile command leaves out, the last of
    contradicting options counting."""
    protector = None
    clash = False
    fortify = 0
    optimised = False
    wformat = False
    format_security_error = False
    i = 0
    while i < len(args):
        a = args[i]
        if a in ("-D", "-U") and i + 1 < len(args):
            a = a + args[i + 1]
            i += 1
        i += 1
        if a.startswith("-fstack-protector") or a == "-fno-stack-protector":
            protector = a
        elif a == "-fstack-clash-protection":
            clash = True
        elif a == "-fno-stack-clash-protection":
            clash = False
        elif a.startswith("-D_FORTIFY_SOURCE"):
            value = a.partition("=")[2]
            fortify = int(value) if value.isdigit() else 1
        elif a == "-U_FORTIFY_SOURCE":
            fortify = 0
        elif re.fullmatch(r"-O.*", a):
            optimised = a != "-O0"
        elif a in ("-Wformat", "-Wformat=1", "-Wformat=2", "-Wall"):
            wformat = True
        elif a in ("-Wno-format", "-Wformat=0"):
            wformat = False
        elif a == "-Werror=format-security":
            format_security_error = True
        elif a in ("-Wno-error=format-security", "-Wno-format-security"):
            format_security_error = False
    missing = []
    if protector not in ("-fstack-protector-strong", "-fstack-protector-all"):
        missing.append("-fstack-protector-strong")
    if not clash:
        missing.append("-fstack-clash-protection")
    if fortify < 2:
        missing.append("-D_FORTIFY_SOURCE=2")
    elif not optimised:
        missing.append("optimisation (-D_FORTIFY_SOURCE=2 needs it)")
    if not wformat:
        missing.append("-Wformat")
    if not format_security_error:
        missing.append("-Werror=format-security")
    return missing


def undefined_symbols(paths, known={}):
    """The undefined symbols of each object (read once per object)."""
    wanted = sorted(p for p in paths if p not in known)
    for p in wanted:
        known[p] = set()
    if wanted:
        out = subprocess.run(["nm", "-u", "-A", "--no-demangle"] + wanted, capture_output=True, text=True)
        if out.returncode != 0:
            fail(f"nm cannot read the objects: {out.stderr.strip()}")
        for line in out.stdout.splitlines():
            path, _, rest = line.rpartition(": ")
            if rest.split():
                known.setdefault(path, set()).add(rest.split()[-1].partition("@")[0])
    return set().union(*(known[p] for p in paths)) if paths else set()


database = os.path.join(build, "compile_commands.json")
if not os.path.exists(database):
    fail(f"{database} is missing (configure with CMAKE_EXPORT_COMPILE_COMMANDS)")
    sys.exit(1)
commands = {}
for entry in json.load(open(database)):
    args = arguments(entry)
    output = entry.get("output")
    if output is None and "-o" in args[:-1]:
        output = args[args.index("-o") + 1]
    if output is None:
        fail(f"the compile command of {entry['file']} names no object file")
        continue
    output = os.path.normpath(os.path.join(entry["directory"], output))
    commands[output] = entry



def archive_objects(program, archive, known={}):
    """The objects of one of the project's archives, by the command that
    made it (its members may come from object libraries elsewhere)."""
    if archive in known:
        return known[archive]
    target = os.path.basename(archive)[len("lib"):-len(".a")]
    folder = os.path.dirname(archive)
    link_txt = os.path.join(folder, "CMakeFiles", f"{target}.dir", "link.txt")
    if not os.path.exists(link_txt):
        fail(f"{program}: the command that made {os.path.relpath(archive, build)} ({link_txt}) is missing")
        return []
    objects = []
    for line in open(link_txt):
        words = shlex.split(line)
        if any(os.path.basename(w) == os.path.basename(archive) for w in words):
            objects += [os.path.normpath(os.path.join(folder, w)) for w in words if w.endswith(".o")]
    members = subprocess.run(["ar", "t", archive], capture_output=True, text=True, check=True).stdout.split()
    if sorted(members) != sorted(os.path.basename(o) for o in objects):
        fail(f"{program}: {os.path.relpath(archive, build)} holds other objects than its command put in "
             "(a stale archive?)")
    known[archive] = objects
    return objects


reported = set()
for pair in sys.argv[2:]:
    name, _, link_dir = pair.partition("=")
    folder = os.path.join(build, link_dir)
    link_txt = os.path.join(folder, "CMakeFiles", f"{name}.dir", "link.txt")
    if not os.path.exists(link_txt):
        fail(f"{name}: its link command {link_txt} is missing")
        continue
    objects = []
    for token in shlex.split(open(link_txt).read()):
        path = os.path.normpath(os.path.join(folder, token))
        if not path.startswith(build + os.sep):
            continue  # a system library or a flag
        if token.endswith(".o"):
            objects.append(path)
        elif token.endswith(".a"):
            objects.extend(archive_objects(name, path))
    if not objects:
        fail(f"{name}: no objects of the project's own code found in {link_txt}")
        continue
    present = []
    for o in objects:
        if o not in commands:
            fail(f"{name}: {os.path.relpath(o, build)} has no compile command")
            continue
        missing = missing_protections(arguments(commands[o]))
        if missing and o not in reported:
            reported.add(o)
            fail(f"{os.path.relpath(o, build)} (in {name}) compiled without {', '.join(missing)}")
        if os.path.exists(o):
            present.append(o)
        else:
            fail(f"{name}: {os.path.relpath(o, build)} is missing")
    references = undefined_symbols(present)
    if "__stack_chk_fail" not in references:
        fail(f"{name}: no object of the project's own code references __stack_chk_fail")
    if not any(re.fullmatch(r"__\w+_chk", s) for s in references):
        fail(f"{name}: no object of the project's own code calls a checked (*_chk) function")

sys.exit(1 if failed else 0)
PYTHON

# The project's own data with addresses in tavrix, within its budget.
bash "$(dirname "$0")/check_address_data.sh" "$BUILD" || failures=$((failures + 1))

# The reports of hardening-check, once all have ended.
wait
for i in "${!PROGRAMS[@]}"; do
  program="$BUILD/${PROGRAMS[$i]}"
  name="${PROGRAMS[$i]##*/}"
  if [ ! -x "$program" ]; then
    fail "$name: $program is missing (build it first)"
    continue
  fi

  report="$(cat "$reports/$i")"
  for line in "Position Independent Executable" "Stack protected" "Fortify Source functions" \
              "Read-only relocations" "Immediate binding"; do
    if ! grep -q "^ *$line: yes" <<<"$report"; then
      fail "$name: hardening-check: $(grep "^ *$line:" <<<"$report" | sed 's/^ *//' || echo "$line: no answer")"
    fi
  done
  report_status="$(cat "$reports/$i.status")"
  if [ "$report_status" -ne 0 ]; then
    fail "$name: hardening-check --nocfprotection exited $report_status"
  fi

  if readelf -dW "$program" | grep -Eq '\(TEXTREL\)|\(FLAGS\).*\bTEXTREL\b'; then
    fail "$name: has text relocations (DT_TEXTREL)"
  fi

  # The flags of PT_GNU_STACK, between its memory size and its alignment
  # ("RW ", "RWE" or "R E" as readelf prints them).
  stack="$(readelf -lW "$program" | awk '$1 == "GNU_STACK" { f = ""; for (i = 7; i < NF; i++) f = f $i; print f }')" \
    || stack="(readelf failed)"
  case "$stack" in
    RW) ;;
    "") fail "$name: has no PT_GNU_STACK program header (its stack may be mapped executable)" ;;
    *E*) fail "$name: has an executable stack (PT_GNU_STACK flags ${stack//$'\n'/, }, not RW;" \
              "-z execstack, or an object without .note.GNU-stack?)" ;;
    *) fail "$name: PT_GNU_STACK flags ${stack//$'\n'/, }, not RW" ;;
  esac
done

if [ "$failures" -ne 0 ]; then
  echo "check_hardening: FAILED: a program of $BUILD lost its hardening (cmake/KelHardening.cmake)" >&2
  exit 1
fi
echo "check_hardening: ${#PROGRAMS[@]} programs of $BUILD hardened"
