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
SOL_TYPE = """\
#pragma once
inline constexpr std::int32_t kSolTypeStandalone = 3;
inline constexpr std::int32_t kSolTypePpp = 6;
inline constexpr std::int32_t kSolTypeRtkMain = 9;
"""
POS_FILTER_CONFIG = """\
#pragma once
inline constexpr int kPosFilterSolTypeCount = 15;
inline constexpr int kGenKfMainSa = 1;
inline constexpr int kGenKfMainDd = 3;
inline constexpr int kGenKfPpp = 4;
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
        write(self.root, "engine/filters/common/sol_type.h", SOL_TYPE)
        write(self.root, "engine/filters/common/pos_filter_config.h", POS_FILTER_CONFIG)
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
        write(self.root, "engine/corrections/a.cpp", "constexpr int kStatusUsed = 7;\n")
        write(self.root, "engine/corrections/b.cpp", "\nconstexpr std::int32_t kStatusUsed{7};\n")
        write(self.root, "engine/navdecode/c.cpp", "constexpr int kStatusUsed = 8;\n")  # another value: another code
        code, out = run(self.root)
        self.assertEqual(
            (code, out),
            (
                1,
                "engine/corrections/b.cpp:2: second-definition: kStatusUsed = 7 is also defined at "
                "engine/corrections/a.cpp:1\n",
            ),
        )

    def test_second_definition_in_another_spelling_fails(self):
        # One number in one notation is one literal, whatever its type suffix
        # and trailing zeros.
        cases = [
            ("constexpr double kVerticalLimitM = 1000.0;", "constexpr float kVerticalLimitM = 1000.0f;  // m",
             "kVerticalLimitM = 1000.0f is also defined at engine/filters/zd/driver.cpp:1 (as 1000.0)"),
            ("constexpr float kLimit = 2.50f;", "constexpr double kLimit{2.5};",
             "kLimit = 2.5 is also defined at engine/filters/zd/driver.cpp:1 (as 2.50f)"),
            ("constexpr unsigned kMarker = 0xFFu;", "constexpr std::uint8_t kMarker = 0xff;",
             "kMarker = 0xff is also defined at engine/filters/zd/driver.cpp:1 (as 0xFFu)"),
            ("constexpr long kLast = -1L;", "constexpr int kLast = -1;",
             "kLast = -1 is also defined at engine/filters/zd/driver.cpp:1 (as -1L)"),
        ]
        for first, second, finding in cases:
            with self.subTest(second=second):
                write(self.root, "engine/filters/zd/driver.cpp", first + "\n")
                write(self.root, "engine/filters/zd/update.cpp", second + "\n")
                code, out = run(self.root)
                self.assertEqual(
                    (code, out), (1, "engine/filters/zd/update.cpp:1: second-definition: " + finding + "\n")
                )
        # Another number is no second definition: -1 is not 1.
        write(self.root, "engine/corrections/a.cpp", "constexpr int kOffset = 1;\n")
        write(self.root, "engine/corrections/b.cpp", "constexpr int kOffset = -1;\n")
        os.remove(os.path.join(self.root, "engine/filters/zd/driver.cpp"))
        os.remove(os.path.join(self.root, "engine/filters/zd/update.cpp"))
        self.assertEqual(run(self.root), (0, ""))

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


    def assertEachPlantedLineFails(self, cases):
        """Each (path, line, finding): the line, alone in the file at path, gives the finding."""
        for path, line, finding in cases:
            with self.subTest(line=line):
                write(self.root, path, line + "\n")
                code, out = run(self.root)
                self.assertEqual(code, 1, out)
                self.assertIn(f"{path}:1: {finding}", out)
                os.remove(os.path.join(self.root, path))

    def plant(self, files):
        for path, text in files.items():
            write(self.root, path, text)
        return run(self.root)

    def test_conflicting_values(self):
        # (files, finding, or None when the tree passes)
        cases = [
            (
                {
                    "engine/filters/rtk/app.cpp": "constexpr std::uint8_t kNoSvid = 0xFF;\n",
                    "engine/filters/rtk/meas.cpp": "\nconstexpr int kNoSvid = -1;\n",
                },
                "engine/filters/rtk/app.cpp:1: conflicting-value: kNoSvid = 0xFF here, -1 at engine/filters/rtk/meas.cpp:2",
            ),
            (
                {
                    "engine/filters/zd/driver.cpp": "constexpr float kMaxHorizontalCorrSq = 1e6f;  // m^2\n",
                    "engine/filters/zd/update.cpp": "constexpr float kMaxHorizontalCorrSq = 1e10f;\n",
                },
                "engine/filters/zd/driver.cpp:1: conflicting-value: kMaxHorizontalCorrSq = 1e6f here, 1e10f at",
            ),
            # One definition in engine/filters is enough.
            (
                {
                    "engine/filters/sat.cpp": "constexpr std::int32_t kNoHealth = 0;\n",
                    "engine/navdecode/bds.cpp": "constexpr std::uint16_t kNoHealth = 0xFFFF;\n",
                },
                "engine/filters/sat.cpp:1: conflicting-value: kNoHealth = 0 here, 0xFFFF at engine/navdecode/bds.cpp:1",
            ),
            # An enumerator of an unscoped enum, its value counted on from the one before.
            (
                {
                    "engine/filters/a.cpp": "enum Kind { kKindA = 4, kKindB, kKindC };\n",
                    "engine/filters/b.cpp": "static const int kKindC = 7;\n",
                },
                "engine/filters/a.cpp:1: conflicting-value: kKindC = ((4) + 1) + 1 here, 7 at engine/filters/b.cpp:1",
            ),
            # Values worked out from expressions and from names.
            (
                {
                    "engine/filters/a.cpp": "constexpr int kBase = 8;\n"
                    "constexpr int kMask = static_cast<int>(kBase << 1) | 1;\n",
                    "engine/filters/b.cpp": "constexpr unsigned kMask = 0x10u;\n",
                },
                "engine/filters/a.cpp:2: conflicting-value: kMask = static_cast<int>(kBase << 1) | 1 here, 0x10u at",
            ),
            # The same number in other spellings: one meaning.
            (
                {
                    "engine/filters/a.cpp": "constexpr std::uint8_t kNone = 0xFF;\nconstexpr double kLimit = 1e6;\n",
                    "engine/filters/b.cpp": "constexpr int kNone = 255;\nconstexpr float kLimit = 1000000.0f;\n",
                    "engine/filters/c.cpp": "enum { kNone = (1 << 8) - 1 };\nconstexpr int kLimit2 = 2 * kLimit;\n",
                },
                None,
            ),
            # Neither definition in engine/filters.
            (
                {"engine/navdecode/a.cpp": "constexpr int kNoHealth = 0;\n", "tavrix/b.cpp": "constexpr int kNoHealth = 1;\n"},
                None,
            ),
            # Members of named classes and namespaces are other names; tests are not read.
            (
                {
                    "engine/filters/a.cpp": "constexpr int kField = 163;\n"
                    "struct PppKind {\n    static constexpr bool kClearsRows = false;\n};\n",
                    "engine/filters/b.cpp": "template <bool k>\n"
                    "struct ZdKind : Base {\n    static constexpr bool kClearsRows = true;\n};\n",
                    "engine/qbn/layout.h": "namespace Layout {\nnamespace Extra {\n"
                    "inline constexpr int kField = 16;\n}\n}  // namespace Layout\n",
                    "tests/filters/a_test.cpp": "constexpr int kField = 1;\n",
                },
                None,
            ),
        ]
        for files, finding in cases:
            with self.subTest(files=sorted(files)):
                self.tearDown()
                self.setUp()
                code, out = self.plant(files)
                if finding is None:
                    self.assertEqual((code, out), (0, ""))
                else:
                    self.assertEqual(code, 1, out)
                    self.assertIn(finding, out)
                    self.assertEqual(out.count("conflicting-value"), 1, out)

    def test_conflicting_value_is_not_allow_listed(self):
        files = {
            "engine/filters/a.cpp": "constexpr std::uint8_t kNoSvid = 0xFF;\n",
            "engine/filters/b.cpp": "constexpr int kNoSvid = -1;\n",
            "engine/filters/c.cpp": "constexpr int kNoSvid = -1;\n",
        }
        self.plant(files)
        write(self.root, "scripts/vocabulary_allow.txt", "name kNoSvid  same marker in each file\n")
        code, out = run(self.root)
        self.assertEqual(code, 1, out)
        self.assertIn("engine/filters/a.cpp:1: conflicting-value: kNoSvid", out)
        # A pending entry holds it, and is reported once nothing needs it.
        write(
            self.root,
            "scripts/vocabulary_allow.txt",
            "name kNoSvid  same marker\npending conflicting-value kNoSvid  two meanings, renamed next\n",
        )
        self.assertEqual(run(self.root), (0, ""))
        write(self.root, "engine/filters/a.cpp", "constexpr int kNoSvid = -1;\n")
        self.assertFindings("scripts/vocabulary_allow.txt:2: allow-list: conflicting-value kNoSvid is not needed")

    def test_home_header(self):
        sol, index = "SOLTYPE code: define it in engine/filters/common/sol_type.h", (
            "filter index: define it in engine/filters/common/pos_filter_config.h"
        )
        cases = [
            ("engine/filters/common/zd_selection.cpp", "constexpr int kSolAux1 = 7;", "kSolAux1 = 7 is a " + sol),
            ("engine/filters/common/zd_selection.cpp", "constexpr int kSolPpp = 6;", "kSolPpp = 6 is a " + sol),
            ("engine/filters/rtk/rtk2_app.cpp", "constexpr std::int32_t kNoSolType = 16;", "kNoSolType = 16 is a " + sol),
            ("engine/filters/common/pos_filter_init.h", "inline constexpr int kPosFilterNoSolType = 16;",
             "kPosFilterNoSolType = 16 is a " + sol),
            ("engine/filters/common/dd_selection.cpp", "constexpr std::int32_t kNoSolType = kPosFilterNoSolType;",
             "kNoSolType = kPosFilterNoSolType is a " + sol),
            ("tavrix/report.cpp", "constexpr int kSolTypePpp = 6;", "kSolTypePpp = 6 is a " + sol),
            ("engine/filters/zd/driver.cpp", "enum SolKind { kSolStandalone = 3, kSolSbas };",
             "kSolSbas = (3) + 1 is a " + sol),
            ("engine/filters/rtk/geometry.cpp", "constexpr int kGenKfMainDd = 3;", "kGenKfMainDd = 3 is a " + index),
            ("engine/filters/common/pos_filter_init.h", "inline constexpr int kPosFilterMainDD = 3;",
             "kPosFilterMainDD = 3 is a " + index),
            ("engine/filters/common/qa_filter_state.h", "inline constexpr int kQaMainDdFilter = 3;  // MAIN DD",
             "kQaMainDdFilter = 3 is a " + index),
            ("engine/filters/common/feb_storage.cpp", "constexpr int kMainDdFilterIdx = 3;",
             "kMainDdFilterIdx = 3 is a " + index),
            ("engine/filters/common/dd_selection.cpp", "constexpr int kFilterAux2Dd = 10;",
             "kFilterAux2Dd = 10 is a " + index),
            ("engine/filters/rtk/output.h", "inline constexpr int kRtk2FilterIdxAux2 = 10;",
             "kRtk2FilterIdxAux2 = 10 is a " + index),
            ("engine/filters/common/zd_selection.cpp", "constexpr int kFilterMainPpp = kGenKfPpp;",
             "kFilterMainPpp = kGenKfPpp is a " + index),
        ]
        self.assertEachPlantedLineFails([(path, line, "home-header: " + finding) for path, line, finding in cases])

    def test_home_header_leaves_other_names(self):
        write(
            self.root,
            "engine/filters/common/other.h",
            "inline constexpr int kSolTypeComputeEntries = 12;  // array size\n"
            "inline constexpr std::int32_t kStatusSolType13 = 24;  // a status code\n"
            "inline constexpr std::int32_t kGenKfTropoStatePpp = 9;  // a state index\n"
            "inline constexpr int kSatFilterSlot = 1;\n"
            "inline constexpr int kSolutionLines = 3;\n"
            "inline constexpr std::uint8_t kRtk2StatusBadFilter = 255;\n"
            "inline constexpr int kPosFilterFilterCount = 7;\n",
        )
        self.assertEqual(run(self.root), (0, ""))
        write(self.root, "scripts/vocabulary_allow.txt", "pending home-header kSolAux1  moves to sol_type.h next\n")
        write(self.root, "engine/filters/common/zd_selection.cpp", "constexpr int kSolAux1 = 7;\n")
        self.assertEqual(run(self.root), (0, ""))

    def test_semi_major_axis(self):
        cases = ["constexpr double kEarthRadius = 6378137.0;", "const double a = 6.378137e6;",
                 "std::int64_t ueA = INT64_C(6378137000);", "const double aKm = 6378.137;"]
        for line in cases:
            with self.subTest(line=line):
                write(self.root, "engine/filters/zd/driver.cpp", line + "\n")
                code, out = run(self.root)
                self.assertEqual(code, 1, out)
                self.assertIn("engine/filters/zd/driver.cpp:1: ellipsoid: ", out)
                self.assertIn(" re-types the WGS84 semi-major axis", out)
        # A transcribed table keeps its line; a pending entry names the constant.
        write(self.root, "engine/settings/table.cpp", "std::int64_t ueA[2] = {INT64_C(6378137000), INT64_C(6378137000)};\n")
        write(self.root, "engine/filters/zd/driver.cpp", "constexpr double kEarthRadius = 6378137.0;  // m\n")
        write(
            self.root,
            "scripts/vocabulary_allow.txt",
            "literal engine/settings/table.cpp 6378137000  settings default in mm\n"
            "pending ellipsoid kEarthRadius  takes kWgs84A next\n",
        )
        self.assertEqual(run(self.root), (0, ""))
        write(self.root, "engine/filters/zd/driver.cpp", "constexpr double kEarthRadius = kWgs84A;\n")
        self.assertFindings("scripts/vocabulary_allow.txt:2: allow-list: ellipsoid kEarthRadius is not needed")

    def test_bench_and_fuzz(self):
        cases = [
            ("bench/qa_filter_bench.cpp", "constexpr double kC = 299792458.0;",
             "physical-constant: 299792458.0 re-types the speed of light"),
            ("bench/meas_epoch_bench.cpp", "s = makeSignal(0, 1575.42e6, pr, dop);",
             "physical-constant: 1575.42e6 re-types the carrier frequency"),
            ("bench/zd_models_bench.cpp", "constexpr double kDeg = 3.14159265358979323846 / 180.0;",
             "physical-constant: 3.14159265358979323846 re-types the pi"),
            ("fuzz/nav_fuzz.cpp", "const double el = x * M_PI;", "physical-constant: M_PI (use kPi)"),
            ("bench/support.h", "const double dLon = d / (6378137.0 * std::cos(lat));",
             "ellipsoid: 6378137.0 re-types the WGS84 semi-major axis"),
        ]
        self.assertEachPlantedLineFails(cases)
        # Their satellites and their own constants are theirs.
        write(
            self.root,
            "bench/sats_bench.cpp",
            "constexpr int kGloFirst = 38;\nconstexpr int kNoSvid = -1;\nbool g(int svid) { return svid <= 32; }\n",
        )
        write(self.root, "engine/filters/a.cpp", "constexpr std::uint8_t kNoSvid = 0xFF;\n")
        self.assertEqual(run(self.root), (0, ""))


class RealTree(unittest.TestCase):
    def test_passes(self):
        code, out = run(ROOT)
        self.assertEqual((code, out), (0, ""))


if __name__ == "__main__":
    unittest.main()
