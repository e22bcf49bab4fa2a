#!/usr/bin/env python3
"""Tests of scripts/check_address_data.sh on a small tree laid out as a
Release build (tavrix's link command and a static library of the project's
own objects), compiled and linked position-independent with the system's
compiler: a table of 2,048 pointers (16 KB) in a member of the library
that the link takes fails, const (.data.rel.ro) and writable (.data.rel) alike, and the message
names the object and the table; the same program without it passes, and so
does a table of 16 KB without addresses; a table in a system library that
the link pulls in does not count."""

import os
import shutil
import subprocess
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPT = os.path.join(ROOT, "scripts", "check_address_data.sh")

MAIN = """\
extern int engineValue();
int main() { return engineValue() == 7 ? 0 : 1; }
"""
ENGINE = """\
int engineValue() { return 7; }
"""
CONST_TABLE = """\
#include <array>
constexpr const char* kText = "planted";
extern const std::array<const char*, 2048> plantedTable;
const std::array<const char*, 2048> plantedTable = [] {
    std::array<const char*, 2048> a{};
    for (auto& p : a) p = kText;
    return a;
}();
"""
WRITABLE_TABLE = CONST_TABLE.replace("const std::array", "std::array")
NUMBERS = """\
extern const long plainNumbers[2048];
const long plainNumbers[2048] = {1, 2, 3};
"""


class AddressData(unittest.TestCase):
    def setUp(self):
        self.build = tempfile.mkdtemp(prefix="address_data_")
        os.makedirs(os.path.join(self.build, "tavrix", "CMakeFiles", "tavrix.dir"))
        os.makedirs(os.path.join(self.build, "engine"))
        self.system = tempfile.mkdtemp(prefix="address_data_system_")

    def tearDown(self):
        shutil.rmtree(self.build)
        shutil.rmtree(self.system)

    def compile(self, folder, name, source):
        path = os.path.join(folder, name + ".cpp")
        with open(path, "w", encoding="utf-8") as f:
            f.write(source)
        obj = os.path.join(folder, name + ".cpp.o")
        subprocess.run(["c++", "-std=c++20", "-O2", "-fPIE", "-c", path, "-o", obj], check=True)
        return obj

    def make_tree(self, engine_sources, system_sources=()):
        """The tree: main.o, libkel_engine.a of the engine sources, and a
        system archive outside the tree; tavrix linked from them."""
        self.compile(os.path.join(self.build, "tavrix", "CMakeFiles", "tavrix.dir"), "main", MAIN)
        engine = os.path.join(self.build, "engine")
        objects = [self.compile(engine, name, source) for name, source in engine_sources]
        subprocess.run(["ar", "qc", os.path.join(engine, "libkel_engine.a")] + objects, check=True)
        link = "c++ -O2 -pie CMakeFiles/tavrix.dir/main.cpp.o -o tavrix ../engine/libkel_engine.a"
        if system_sources:
            objects = [self.compile(self.system, name, source) for name, source in system_sources]
            subprocess.run(["ar", "qc", os.path.join(self.system, "libsystem.a")] + objects, check=True)
            link += " -Wl,--whole-archive %s -Wl,--no-whole-archive" % os.path.join(self.system, "libsystem.a")
        with open(os.path.join(self.build, "tavrix", "CMakeFiles", "tavrix.dir", "link.txt"), "w") as f:
            f.write(link + "\n")
        subprocess.run(link.split(), cwd=os.path.join(self.build, "tavrix"), check=True)

    def check(self):
        return subprocess.run(["bash", SCRIPT, self.build], capture_output=True, text=True)

    def test_tree_without_tables_passes(self):
        self.make_tree([("engine", ENGINE)])
        r = self.check()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("bytes of data with addresses", r.stdout)

    def test_const_pointer_table_fails_and_is_named(self):
        self.make_tree([("planted", ENGINE + CONST_TABLE)])
        r = self.check()
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertIn("over the budget", r.stderr)
        self.assertRegex(r.stderr, r"16384  \.\./engine/libkel_engine\.a\(planted\.cpp\.o\)")
        self.assertRegex(r.stderr, r"16384  plantedTable")

    def test_writable_pointer_table_fails(self):
        self.make_tree([("planted", ENGINE + WRITABLE_TABLE)])
        r = self.check()
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertRegex(r.stderr, r"16384  plantedTable")

    def test_table_without_addresses_passes(self):
        self.make_tree([("numbers", ENGINE + NUMBERS)])
        r = self.check()
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_table_of_a_system_library_does_not_count(self):
        self.make_tree([("engine", ENGINE)], [("system_table", CONST_TABLE)])
        r = self.check()
        self.assertEqual(r.returncode, 0, r.stderr)


if __name__ == "__main__":
    unittest.main()
