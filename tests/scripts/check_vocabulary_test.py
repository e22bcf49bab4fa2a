#!/usr/bin/env python3
"""Tests of scripts/check_vocabulary.py: the real tree passes; a small clean
tree passes; each planted fault fails with the finding that names it."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPT = os.path.join(ROOT, "scripts", "check_vocabulary.py")

CONSTANTS = """\
#pragma once
inline constexpr double kPi = 3.141592653589793;
inline constexpr double kSpeedOfLightMps = 299792458.0;
"""
SIGNALS = """\
#pragma once
inline constexpr SvidRange kSvidGps{1, 32};
inline constexpr SvidRange kSvidGlonass{38, 68};
"""
CLEAN = """\
// Uses c = 299792458 m/s and pi = 3.14159265 by name; "2.99792458e8" in text.
#include "engine/runtime/gnss_constants.h"
constexpr double kHalfRangeM = kSpeedOfLightMps / 2000.0;
constexpr int kMaxUsers = 32;
static_assert(kHalfRangeM == 149896.229);
bool usable(int svid, int svidField) { return svid != 0 && svid != 255 && svidField < 37 && kSvidGps.contains(svid); }
"""


def run(root):
    r = subprocess.run([sys.executable, SCRIPT, "--root", root], capture_output=True, text=True)
    return r.returncode, r.stdout


def write(root, path, text):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w", encoding="utf-8") as f:
        f.write(text)


class SmallTree(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="vocabulary_")
        write(self.root, "engine/runtime/gnss_constants.h", CONSTANTS)
        write(self.root, "engine/runtime/signals.h", SIGNALS)
        write(self.root, "engine/filters/clean.cpp", CLEAN)
        # Literals in tests are independent references and are not checked.
        write(self.root, "tests/filters/clean_test.cpp", "const double c = 299792458.0;\nbool g(int svid) { return svid <= 32; }\n")

    def tearDown(self):
        shutil.rmtree(self.root)

    def assertFindings(self, *texts):
        code, out = run(self.root)
        self.assertEqual(code, 1, out)
        for text in texts:
            self.assertIn(text, out)

    def test_clean_tree_passes(self):
        code, out = run(self.root)
        self.assertEqual((code, out), (0, ""))

    def test_planted_literal_fails(self):
        cases = [
            ("const double c = 299792458.0;", "physical-constant: 299792458.0 re-types the speed of light"),
            ("const double c = 2.99792458e8;", "physical-constant: 2.99792458e8 re-types the speed of light"),
            ("const float c = 299792458.0f;", "physical-constant: 299792458.0f re-types the speed of light"),
            ("const double ms = 299792.458;", "physical-constant: 299792.458 re-types the speed of light"),
            ("const double p = 3.14159265358979;", "physical-constant: 3.14159265358979 re-types the pi"),
            ("const double d = 57.29577951308232;", "physical-constant: 57.29577951308232 re-types the pi"),
            ("const double t = 6.283185307179586;", "physical-constant: 6.283185307179586 re-types the pi"),
            ("const double p = M_PI;", "physical-constant: M_PI"),
            ("const double f = 1575.42e6;", "physical-constant: 1575.42e6 re-types the carrier frequency"),
            ("const double l2 = 0.03621168190709115;", "physical-constant: 0.03621168190709115 re-types the GPS L1"),
            ("const double w = 7.2921151467e-5;", "physical-constant: 7.2921151467e-5 re-types the Earth rotation rate"),
            ("const double gm = 3.986004418e14;", "physical-constant: 3.986004418e14 re-types the GM"),
            ("const double gm = 3.986005e14;", "physical-constant: 3.986005e14 re-types the GM"),
            ("bool g(int svid) { return svid <= 32; }", "satellite-number: 'svid <= 32'"),
            ("bool g(const M* m) { return 38 <= m->svid; }", "satellite-number: '38 <= m->svid'"),
            ("constexpr int kGloFirst = 38;", "satellite-number: kGloFirst = 38"),
            ("constexpr int kNrSvids = 69;", "satellite-number: kNrSvids = 69"),
            ("constexpr double kSpeedOfLightMps = 2.0;", "second-definition: kSpeedOfLightMps is defined in engine/runtime"),
        ]
        for line, finding in cases:
            with self.subTest(line=line):
                write(self.root, "outside/planted.cpp", line + "\n")
                code, out = run(self.root)
                self.assertEqual(code, 1, out)
                self.assertIn("outside/planted.cpp:1: " + finding, out)

    def test_second_definition_in_another_file_fails(self):
        write(self.root, "engine/filters/a.cpp", "constexpr int kStatusUsed = 7;\n")
        write(self.root, "engine/filters/b.cpp", "\nconstexpr std::int32_t kStatusUsed{7};\n")
        write(self.root, "engine/filters/c.cpp", "constexpr int kStatusUsed = 8;\n")  # another value: another code
        self.assertFindings("engine/filters/b.cpp:2: second-definition: kStatusUsed = 7 is also defined at engine/filters/a.cpp:1")

    def test_allow_list(self):
        write(self.root, "engine/models/table.inc", "1.5707963f, 0.0f,\n")
        write(self.root, "engine/filters/a.cpp", "constexpr int kNone = 255;\nconstexpr double kR = 57.29578;\n")
        write(self.root, "engine/filters/b.cpp", "constexpr int kNone = 255;\n")
        self.assertFindings("table.inc:1: physical-constant", "a.cpp:2: physical-constant", "second-definition: kNone")
        write(
            self.root,
            "scripts/vocabulary_allow.txt",
            "# transcribed\nfile engine/models/table.inc  coefficient table\n"
            "literal engine/filters/a.cpp 57.29578  pinned rounding\nname kNone  unrelated markers\n",
        )
        code, out = run(self.root)
        self.assertEqual((code, out), (0, ""))
        # An entry that no longer matches anything is reported.
        os.remove(os.path.join(self.root, "engine/models/table.inc"))
        self.assertFindings("scripts/vocabulary_allow.txt:2: allow-list: engine/models/table.inc is not needed")


class RealTree(unittest.TestCase):
    def test_passes(self):
        code, out = run(ROOT)
        self.assertEqual((code, out), (0, ""))


if __name__ == "__main__":
    unittest.main()
