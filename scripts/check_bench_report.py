#!/usr/bin/env python3
"""Reads the report a benchmark program wrote to its stdout with
--benchmark_format=json and prints one line per benchmark (name, real and
CPU time, iterations).

    python3 scripts/check_bench_report.py REPORT.json [PROGRAM]
    python3 scripts/check_bench_report.py --each REPORT.json...

Fails (exit 1) when the file is not one JSON document with a list of
benchmarks (a trace or log line in the report stops a tool that compares
runs), or when a benchmark reports an error; the message names the first
line that is not JSON, or the benchmarks and their errors. PROGRAM only
names the program in the messages. With --each, every report is read, each
under a line "== PROGRAM" (its file name without ".json"), and the run fails
when one of them does."""

import json
import os
import sys


def first_foreign_line(text):
    """The first line of text that no JSON document of a report holds:
    a line that is neither a brace, a bracket nor a "key": value line."""
    for number, line in enumerate(text.splitlines(), 1):
        stripped = line.strip()
        if not stripped or stripped[0] in '{}[]"' or stripped[0].isdigit() or stripped[0] == '-':
            continue
        return number, line
    return None


def check(path, program=None):
    name = program or path
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    try:
        report = json.loads(text)
    except json.JSONDecodeError as e:
        print("%s: its report is not JSON (%s)" % (name, e), file=sys.stderr)
        foreign = first_foreign_line(text)
        if foreign is not None:
            print("%s: line %d: %s" % (name, foreign[0], foreign[1]), file=sys.stderr)
        return 1
    benchmarks = report.get("benchmarks") if isinstance(report, dict) else None
    if not isinstance(benchmarks, list):
        print("%s: its report holds no list of benchmarks" % name, file=sys.stderr)
        return 1
    failed = []
    for b in benchmarks:
        if b.get("error_occurred"):
            failed.append("%s: %s" % (b.get("name"), b.get("error_message", "")))
            continue
        print(
            "%-60s %14.4g %14.4g %-3s %12s"
            % (b.get("name"), b.get("real_time", 0.0), b.get("cpu_time", 0.0), b.get("time_unit", ""),
               b.get("iterations", ""))
        )
    for line in failed:
        print("%s: error in %s" % (name, line), file=sys.stderr)
    return 1 if failed else 0


def check_each(paths):
    status = 0
    for path in paths:
        program = os.path.basename(path)
        if program.endswith(".json"):
            program = program[: -len(".json")]
        print("== %s" % program, flush=True)
        status |= check(path, program)
        sys.stderr.flush()
    return status


def main(argv):
    if len(argv) >= 2 and argv[0] == "--each":
        return check_each(argv[1:])
    if len(argv) not in (1, 2) or argv[0].startswith("--"):
        print(__doc__, file=sys.stderr)
        return 2
    return check(argv[0], argv[1] if len(argv) == 2 else None)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
