#!/usr/bin/env python3
"""Tests of scripts/unity_groups.py: sources that define the same file-level
name, or where one brings in with a using-directive a name the other
defines, go to different units; no unit holds more than the batch."""

import importlib.util
import os
import shutil
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SPEC = importlib.util.spec_from_file_location("unity_groups", os.path.join(ROOT, "scripts", "unity_groups.py"))
unity_groups = importlib.util.module_from_spec(SPEC)
SPEC.loader.exec_module(unity_groups)

HEADER = """\
#pragma once
namespace kel::navtest {
constexpr int kWeek = 2000;
struct Frame {
    int words[10];
};
}  // namespace kel::navtest
"""


class Groups(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="unity_")
        self.saved_root = unity_groups.ROOT
        unity_groups.ROOT = self.root
        self.write("tests/nav/nav_test_data.h", HEADER)

    def tearDown(self):
        unity_groups.ROOT = self.saved_root
        shutil.rmtree(self.root)

    def write(self, path, text):
        full = os.path.join(self.root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)
        return full

    def groups(self, batch, sources):
        paths = [self.write("tests/nav/%s_test.cpp" % name, text) for name, text in sources]
        lines = []
        for group, path in self.run_script(batch, paths):
            lines.append((group, os.path.basename(path)))
        return lines

    def run_script(self, batch, paths):
        import contextlib
        import io

        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            self.assertEqual(unity_groups.main([str(batch)] + paths), 0)
        return [(int(g), p) for g, p in (line.split(" ", 1) for line in out.getvalue().splitlines())]

    def test_names_defined_twice_go_to_different_units(self):
        cases = [
            ("static helper", "static int helper(int x) { return x; }\n"),
            ("anonymous namespace", "namespace {\nint helper(long x) { return int(x); }\n}  // namespace\n"),
            ("constant", "namespace {\nconstexpr double helper = 1.0;\n}  // namespace\n"),
            ("fixture", "class helper : public ::testing::Test {};\n"),
            ("alias", "using helper = int;\n"),
            ("macro", "#define helper 3\n"),
        ]
        first = "namespace {\nint helper(int x) { return x + 1; }\n}  // namespace\n"
        for label, second in cases:
            with self.subTest(label):
                got = self.groups(8, [("a", first), ("b", second), ("c", "int other(int x) { return x; }\n")])
                self.assertEqual(got, [(0, "a_test.cpp"), (1, "b_test.cpp"), (0, "c_test.cpp")])

    def test_names_of_members_and_tests_do_not_count(self):
        source = ("namespace {\nstruct Fixture%s {\n    int helper(int x) { return x; }\n};\n}  // namespace\n"
                  "TEST(Suite, Name) {\n    int local = 1;\n    EXPECT_EQ(local, 1);\n}\n")
        got = self.groups(8, [("a", source % "A"), ("b", source % "B")])
        self.assertEqual(got, [(0, "a_test.cpp"), (0, "b_test.cpp")])

    def test_using_directive_keeps_apart_what_it_brings_in(self):
        using = "#include \"tests/nav/nav_test_data.h\"\nusing namespace kel::navtest;\nint a() { return kWeek; }\n"
        using_short = "using namespace navtest;\nint c() { return kWeek; }\n"
        own = "namespace {\nconstexpr int kWeek = 1999;\n}  // namespace\n"
        got = self.groups(8, [("a", using), ("b", own), ("c", using_short)])
        self.assertEqual(got, [(0, "a_test.cpp"), (1, "b_test.cpp"), (0, "c_test.cpp")])
        got = self.groups(8, [("b", own), ("a", using)])
        self.assertEqual(got, [(0, "b_test.cpp"), (1, "a_test.cpp")])

    def test_one_name_brought_in_from_two_namespaces_parts_the_sources(self):
        self.write("tests/nav/other_test_data.h",
                   "#pragma once\nnamespace othertest {\nconstexpr int kWeek = 1;\n}  // namespace othertest\n")
        nav = "using namespace kel::navtest;\nint a() { return kWeek; }\n"
        other = "using namespace othertest;\nint b() { return kWeek; }\n"
        got = self.groups(8, [("a", nav), ("b", other), ("c", nav.replace("a()", "c()"))])
        self.assertEqual(got, [(0, "a_test.cpp"), (1, "b_test.cpp"), (0, "c_test.cpp")])

    def test_source_that_defines_what_its_own_directive_brings_in_is_alone(self):
        includer = "#include \"tests/nav/nav_test_data.h\"\nint a() { return 1; }\n"
        own = "using namespace kel::navtest;\nnamespace {\nconstexpr int kWeek = 1999;\n}  // namespace\n"
        got = self.groups(8, [("a", includer), ("b", own), ("c", includer.replace("a()", "c()"))])
        self.assertEqual(got, [(0, "a_test.cpp"), (1, "b_test.cpp"), (0, "c_test.cpp")])

    def test_no_unit_holds_more_than_the_batch(self):
        sources = [("s%d" % i, "int f%d() { return %d; }\n" % (i, i)) for i in range(5)]
        got = self.groups(2, sources)
        self.assertEqual([g for g, _ in got], [0, 0, 1, 1, 2])


if __name__ == "__main__":
    unittest.main()
