#!/usr/bin/env python3
"""Tests of scripts/check_layers.py: the real tree passes; small trees built
here, and a copy of the real tree with one include added against the table,
fail with the finding that names the fault."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPT = os.path.join(ROOT, "scripts", "check_layers.py")

TABLE = """\
engine/runtime:
engine/qbn: engine/runtime
app: engine/runtime engine/qbn
tests: *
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
        self.root = tempfile.mkdtemp(prefix="layers_")
        write(self.root, "cmake/layers.txt", TABLE)
        write(self.root, "engine/runtime/CMakeLists.txt", "kel_subsystem(kel_runtime LIBS Threads::Threads)\n")
        write(self.root, "engine/runtime/clock.h", "#pragma once\n")
        write(self.root, "engine/runtime/clock.cpp", '#include "engine/runtime/clock.h"\n')
        write(self.root, "engine/qbn/CMakeLists.txt", "kel_subsystem(kel_qbn DEPS kel_runtime)\n")
        write(self.root, "engine/qbn/reader.h", '#pragma once\n#include "engine/runtime/clock.h"\n')
        write(self.root, "engine/qbn/reader.cpp", '#include "engine/qbn/reader.h"\n')
        write(self.root, "app/main.cpp", '#include "engine/qbn/reader.h"\n#include <cstdio>\n')
        write(self.root, "tests/qbn/reader_test.cpp",
              '#include "engine/qbn/reader.h"\n#include "helper.h"\n#include "app/main.cpp"\n')
        write(self.root, "tests/qbn/helper.h", "#pragma once\n")

    def tearDown(self):
        shutil.rmtree(self.root)

    def assertFindings(self, *texts):
        code, out = run(self.root)
        self.assertEqual(code, 1, out)
        for text in texts:
            self.assertIn(text, out)

    def test_clean_tree_passes(self):
        code, out = run(self.root)
        self.assertEqual(code, 0, out)

    def test_include_of_a_higher_layer_fails(self):
        write(self.root, "engine/runtime/clock.cpp",
              '#include "engine/runtime/clock.h"\n#include "engine/qbn/reader.h"\n')
        self.assertFindings("engine/runtime/clock.cpp:2: engine/runtime may not include engine/qbn/reader.h")

    def test_mutual_includes_are_reported_as_a_cycle(self):
        write(self.root, "engine/runtime/clock.h", '#pragma once\n#include "engine/qbn/reader.h"\n')
        self.assertFindings("may not include engine/qbn/reader.h",
                            "include cycle between folders: engine/qbn -> engine/runtime -> engine/qbn")

    def test_table_that_allows_a_cycle_fails(self):
        write(self.root, "cmake/layers.txt", TABLE.replace("engine/runtime:\n", "engine/runtime: engine/qbn\n"))
        self.assertFindings("engine/runtime may include engine/qbn, which is not listed above it")

    def test_excluded_path_fails_even_under_a_star(self):
        write(self.root, "cmake/layers.txt", TABLE.replace("tests: *\n", "tests: * !app\n"))
        self.assertFindings("tests/qbn/reader_test.cpp:3: tests may not include app/main.cpp (under app)")

    def test_file_outside_the_table_fails(self):
        write(self.root, "gadgets/x.cpp", "int x;\n")
        self.assertFindings("gadgets/x.cpp: its folder is not in cmake/layers.txt")

    def test_include_of_a_missing_file_fails(self):
        write(self.root, "app/main.cpp", '#include "engine/qbn/writer.h"\n')
        self.assertFindings('app/main.cpp:1: include "engine/qbn/writer.h" names no file of the tree')

    def test_link_list_must_match_the_includes(self):
        write(self.root, "engine/qbn/CMakeLists.txt", "kel_subsystem(kel_qbn)\n")
        self.assertFindings("engine/qbn/CMakeLists.txt: includes engine/runtime but does not link kel_runtime")
        write(self.root, "engine/qbn/CMakeLists.txt", "kel_subsystem(kel_qbn DEPS kel_runtime)\n")
        write(self.root, "engine/qbn/reader.h", "#pragma once\n")
        self.assertFindings("engine/qbn/CMakeLists.txt: links kel_runtime but includes nothing of engine/runtime")

    def test_link_interface_multiplicity_fails(self):
        write(self.root, "engine/CMakeLists.txt",
              "set_target_properties(kel_qbn PROPERTIES LINK_INTERFACE_MULTIPLICITY 3)\n")
        self.assertFindings("engine/CMakeLists.txt: sets LINK_INTERFACE_MULTIPLICITY")


class SubFolders(unittest.TestCase):
    """A folder split into floors: its sub-folders are layers of their own, a
    folder that names the parent reaches them all, one engine library links
    them, and inside a one-way folder no two files include each other."""

    TABLE = """\
engine/runtime:
engine/filters/common: engine/runtime
engine/filters/zd:     engine/runtime engine/filters/common
engine/filters:        engine/runtime engine/filters/common engine/filters/zd
one-way:               engine/filters
app: engine/runtime engine/filters
tests: *
"""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="layers_sub_")
        write(self.root, "cmake/layers.txt", self.TABLE)
        write(self.root, "engine/runtime/CMakeLists.txt", "kel_subsystem(kel_runtime)\n")
        write(self.root, "engine/runtime/clock.h", "#pragma once\n")
        write(self.root, "engine/filters/CMakeLists.txt", "kel_subsystem(kel_filters DEPS kel_runtime)\n")
        write(self.root, "engine/filters/common/state.h", '#pragma once\n#include "engine/runtime/clock.h"\n')
        write(self.root, "engine/filters/common/config.h", '#pragma once\n#include "engine/filters/common/state.h"\n')
        write(self.root, "engine/filters/common/config.cpp", '#include "engine/filters/common/config.h"\n')
        write(self.root, "engine/filters/zd/driver.h", '#pragma once\n#include "engine/filters/common/config.h"\n')
        write(self.root, "engine/filters/zd/driver.cpp", '#include "engine/filters/zd/driver.h"\n')
        write(self.root, "app/main.cpp", '#include "engine/filters/zd/driver.h"\n')

    def tearDown(self):
        shutil.rmtree(self.root)

    def test_clean_floors_pass(self):
        code, out = run(self.root)
        self.assertEqual(code, 0, out)

    def test_include_of_a_higher_floor_fails(self):
        write(self.root, "engine/filters/common/config.cpp",
              '#include "engine/filters/common/config.h"\n#include "engine/filters/zd/driver.h"\n')
        code, out = run(self.root)
        self.assertEqual(code, 1, out)
        self.assertIn("engine/filters/common/config.cpp:2: engine/filters/common may not include "
                      "engine/filters/zd/driver.h", out)

    def test_two_way_pair_in_a_one_way_folder_fails(self):
        write(self.root, "engine/filters/common/state.cpp",
              '#include "engine/filters/common/state.h"\n#include "engine/filters/common/config.h"\n')
        code, out = run(self.root)
        self.assertEqual(code, 1, out)
        self.assertIn("two-way include pair engine/filters/common/config <-> engine/filters/common/state: "
                      "engine/filters/common/config.h:2 and engine/filters/common/state.cpp:2", out)

    def test_two_way_pair_elsewhere_is_not_checked(self):
        write(self.root, "engine/runtime/clock.cpp", '#include "engine/runtime/tick.h"\n')
        write(self.root, "engine/runtime/tick.h", '#pragma once\n#include "engine/runtime/clock.h"\n')
        code, out = run(self.root)
        self.assertEqual(code, 0, out)


def copy_of_tree(tmp):
    """A copy of the real tree without its build output, in tmp."""
    copy = os.path.join(tmp, "tree")
    shutil.copytree(ROOT, copy, ignore=lambda folder, names: [
        n for n in names if os.path.abspath(folder) == ROOT and (n == ".git" or n.startswith("build"))])
    return copy


def append(root, path, text):
    with open(os.path.join(root, path), "a", encoding="utf-8") as f:
        f.write(text)


class RealTree(unittest.TestCase):
    def test_real_tree_passes(self):
        code, out = run(ROOT)
        self.assertEqual(code, 0, out)

    def test_real_tree_with_an_include_against_the_table_fails(self):
        cases = [
            ("engine/runtime/signals.h", "engine/driver/ppecompute.h",
             ["engine/runtime may not include engine/driver/ppecompute.h", "include cycle between folders"]),
            ("engine/filters/common/workspace_ud_frames.cpp", "engine/filters/common/rtk_state.h",
             ["two-way include pair engine/filters/common/rtk_state <-> engine/filters/common/workspace_ud_frames"]),
            ("tavrix/tavrix_job.cpp", "engine/filters/select/zd_selection.h",
             ["tavrix may not include engine/filters/select/zd_selection.h (under engine/filters/select)"]),
            ("bench/zd_driver_bench.cpp", "tests/filters/host/zd_scenario_support.h",
             ["bench may not include tests/filters/host/zd_scenario_support.h (under tests/filters/host)"]),
        ]
        with tempfile.TemporaryDirectory(prefix="layers_tree_") as tmp:
            copy = copy_of_tree(tmp)
            self.assertEqual(run(copy)[0], 0)
            for path, target, findings in cases:
                with self.subTest(path=path):
                    with open(os.path.join(copy, path), encoding="utf-8") as f:
                        original = f.read()
                    append(copy, path, f'#include "{target}"\n')
                    code, out = run(copy)
                    self.assertEqual(code, 1, out)
                    for finding in findings:
                        self.assertIn(finding, out)
                    with open(os.path.join(copy, path), "w", encoding="utf-8") as f:
                        f.write(original)


if __name__ == "__main__":
    unittest.main()
