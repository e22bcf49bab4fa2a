#!/usr/bin/env python3
"""Tests of scripts/run_tests_whole.sh: a test program whose leak check at
the exit crashed (LeakSanitizer's tracer died of a signal, no test failed)
is run once more and the second run's result stands; a failed test, or any
other failure, fails the run at once, with the program named."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))

PROGRAMS = ["tavrix_tests", "rinex_tests", "filters_tests", "models_tests", "corrections_tests",
            "navdecode_tests", "settings_tests", "sdk_tests", "driver_tests", "qbn_tests", "runtime_tests"]

PASSED = "[==========] 3 tests from 1 test suite ran. (12 ms total)\n[  PASSED  ] 3 tests.\n"
# The end of a real run of the console tests whose leak check crashed.
TRACER_CRASH = ("[==========] 259 tests from 55 test suites ran. (211865 ms total)\n"
                "[  PASSED  ] 258 tests.\n"
                "[  SKIPPED ] 1 test.\n"
                "Tracer caught signal 11: addr=0x12a0 pc=0x7f0376ee80f0 sp=0x7f036e2fad10\n"
                "==28056==LeakSanitizer has encountered a fatal error.\n"
                "==28056==HINT: For debugging, try setting environment variable LSAN_OPTIONS=verbosity=1:log_threads=1\n"
                "==28056==HINT: LeakSanitizer does not work under ptrace (strace, gdb, etc)\n")
FAILED_TEST = ("[==========] 3 tests from 1 test suite ran. (12 ms total)\n"
               "[  PASSED  ] 2 tests.\n"
               "[  FAILED  ] 1 test, listed below:\n"
               "[  FAILED  ] Suite.Case\n")

# A test program that prints the output of its run N (its runs counted in
# a file beside it) and exits with its status; the last one for any later run.
PROGRAM = """#!/bin/bash
runs="$0.runs"
n=$(( $(cat "$runs" 2>/dev/null || echo 0) + 1 ))
echo "$n" >"$runs"
case "$n" in
%s
esac
"""


class RunTestsWhole(unittest.TestCase):
    def setUp(self):
        self.build = tempfile.mkdtemp(prefix="whole_")
        os.mkdir(os.path.join(self.build, "tests"))
        for name in PROGRAMS[1:]:
            self.program(name, [(PASSED, 0)])

    def tearDown(self):
        shutil.rmtree(self.build)

    def program(self, name, runs):
        """A program whose runs print these outputs with these statuses."""
        arms = []
        for i, (output, status) in enumerate(runs):
            pattern = str(i + 1) if i + 1 < len(runs) else "*"
            arms.append("  %s) cat <<'END'\n%sEND\n     exit %d ;;" % (pattern, output, status))
        path = os.path.join(self.build, "tests", name)
        with open(path, "w") as f:
            f.write(PROGRAM % "\n".join(arms))
        os.chmod(path, 0o755)

    def runs_of(self, name):
        with open(os.path.join(self.build, "tests", name + ".runs")) as f:
            return int(f.read())

    def test_a_crashed_leak_check_is_run_once_more(self):
        # (the program's runs, the run's exit status, the program's runs made)
        cases = [
            ("crashed, then passed", [(TRACER_CRASH, 1), (PASSED, 0)], 0, 2),
            ("crashed twice", [(TRACER_CRASH, 1)], 1, 2),
            ("crashed, then a test failed", [(TRACER_CRASH, 1), (FAILED_TEST, 1)], 1, 2),
            ("a test failed, the leak check crashed", [(FAILED_TEST + TRACER_CRASH, 1)], 1, 1),
            ("a test failed", [(FAILED_TEST, 1)], 1, 1),
            ("died of a signal", [(PASSED + "Segmentation fault\n", 139)], 1, 1),
        ]
        for what, runs, expected, made in cases:
            with self.subTest(what):
                for name in PROGRAMS:
                    try:
                        os.remove(os.path.join(self.build, "tests", name + ".runs"))
                    except FileNotFoundError:
                        pass
                self.program("tavrix_tests", runs)
                result = subprocess.run(["bash", os.path.join(ROOT, "scripts", "run_tests_whole.sh"), self.build, "7"],
                                        capture_output=True, text=True, env=dict(os.environ, KEL_WHOLE_JOBS="2"))
                self.assertEqual(result.returncode, expected, result.stdout + result.stderr)
                self.assertEqual(self.runs_of("tavrix_tests"), made)
                self.assertEqual(self.runs_of("rinex_tests"), 1)
                again = "tavrix_tests: LeakSanitizer's tracer crashed at the exit, no leak check made; once more"
                self.assertEqual(again in result.stdout, made == 2, result.stdout)
                if expected:
                    self.assertIn("failed with seed 7: tavrix_tests", result.stderr)
                else:
                    self.assertIn("every program passed whole with seed 7", result.stdout)
                    self.assertRegex(result.stdout, re.escape(again) + r"\n\[=+\] 3 tests")


if __name__ == "__main__":
    unittest.main()
