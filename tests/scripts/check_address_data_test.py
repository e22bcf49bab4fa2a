#!/usr/bin/env python3
"""Tests of scripts/check_address_data.sh on a small tree laid out as a
Release build (tavrix's link command and a static library of the project's
own objects), compiled and linked position-independent with the system's
compiler: a table of 2,048 pointers (16 KB) in a member of the library
that the link takes fails, const (.data.rel.ro) and writable (.data.rel) alike, and the message
names the object and the table; the same program without it passes, and so
does a table of 16 KB without addresses; a table in a system library that
the link pulls in does not count; a table of pointers that two objects
define inline counts once (the map's "Discarded input sections" part lists
the other copy). Every tree holds as many sections of its own objects as
the check's floor asks (one function each); a tree with fewer, or linked
with link-time optimisation, fails saying so."""

import os
import re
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
# A table of 1,024 pointers (8 KB) that two objects define inline: the link
# keeps one copy and discards the other.
INLINE_TABLE = """\
#include <array>
inline constexpr std::array<const char*, 1024> inlineTable = [] {
    std::array<const char*, 1024> a{};
    for (auto& p : a) p = "inline";
    return a;
}();
const char* %s(int i) { return inlineTable[i]; }
"""

with open(SCRIPT, encoding="utf-8") as f:
    FLOOR = int(re.search(r"^readonly SECTION_FLOOR=(\d+)$", f.read(), re.M).group(1))


def functions(count):
    """A source of COUNT functions, each in a section of its own when
    compiled with -ffunction-sections."""
    return "".join("int function%d(int x) { return x * %d + 1; }\n" % (i, i) for i in range(count))


class AddressData(unittest.TestCase):
    # The object of the functions, compiled once for each set of options.
    functions_objects = {}

    @classmethod
    def tearDownClass(cls):
        for folder in cls.functions_objects.values():
            shutil.rmtree(os.path.dirname(folder))

    def functions_object(self, sections, options):
        key = (sections, tuple(options))
        if key not in self.functions_objects:
            folder = tempfile.mkdtemp(prefix="address_data_functions_")
            self.functions_objects[key] = self.compile(folder, "functions", functions(sections),
                                                       ["-ffunction-sections", *options])
        return self.functions_objects[key]

    def setUp(self):
        self.build = tempfile.mkdtemp(prefix="address_data_")
        os.makedirs(os.path.join(self.build, "tavrix", "CMakeFiles", "tavrix.dir"))
        os.makedirs(os.path.join(self.build, "engine"))
        self.system = tempfile.mkdtemp(prefix="address_data_system_")

    def tearDown(self):
        shutil.rmtree(self.build)
        shutil.rmtree(self.system)

    def compile(self, folder, name, source, options=()):
        path = os.path.join(folder, name + ".cpp")
        with open(path, "w", encoding="utf-8") as f:
            f.write(source)
        obj = os.path.join(folder, name + ".cpp.o")
        subprocess.run(["c++", "-std=c++20", "-O2", "-fPIE", *options, "-c", path, "-o", obj], check=True)
        return obj

    def make_tree(self, engine_sources, system_sources=(), sections=FLOOR, options=(), main=MAIN):
        """The tree: main.o, an object of SECTIONS functions,
        libkel_engine.a of the engine sources, and a system archive outside
        the tree; tavrix linked from them."""
        program = os.path.join(self.build, "tavrix", "CMakeFiles", "tavrix.dir")
        self.compile(program, "main", main, options)
        shutil.copy(self.functions_object(sections, options), os.path.join(program, "functions.cpp.o"))
        engine = os.path.join(self.build, "engine")
        for folder in [engine, self.system]:
            for name in os.listdir(folder):
                os.remove(os.path.join(folder, name))
        objects = [self.compile(engine, name, source, options) for name, source in engine_sources]
        subprocess.run(["ar", "rc", os.path.join(engine, "libkel_engine.a")] + objects, check=True)
        link = ("c++ -O2 -pie %s CMakeFiles/tavrix.dir/main.cpp.o CMakeFiles/tavrix.dir/functions.cpp.o -o tavrix "
                "../engine/libkel_engine.a" % " ".join(options))
        if system_sources:
            objects = [self.compile(self.system, name, source) for name, source in system_sources]
            subprocess.run(["ar", "rc", os.path.join(self.system, "libsystem.a")] + objects, check=True)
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

    def test_an_inline_table_of_two_objects_counts_once(self):
        # 8 KB kept, within the budget; the discarded copy would make it
        # 16 KB, over it.
        uses = "const char* first(int);\nconst char* second(int);\nint used() { return *first(1) + *second(2); }\n"
        self.make_tree([("engine", ENGINE + INLINE_TABLE % "first"), ("second", INLINE_TABLE % "second")],
                       main=MAIN + uses)
        r = self.check()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("tavrix: 8192 bytes of data with addresses", r.stdout)

    def test_a_map_with_fewer_sections_than_the_floor_fails(self):
        # (sections of the functions' object, compile and link options,
        # the reason given)
        cases = [
            (FLOOR // 2, [], "the map was not understood"),
            (FLOOR, ["-flto"], "the link used link-time optimisation"),
        ]
        for sections, options, reason in cases:
            with self.subTest(options=options):
                self.make_tree([("planted", ENGINE + CONST_TABLE)], sections=sections, options=options)
                r = self.check()
                self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                self.assertRegex(r.stderr, r"names \d+ non-empty input sections of the project's own objects, "
                                           r"fewer than the %d this check expects: %s" % (FLOOR, reason))
                self.assertNotIn("over the budget", r.stderr)


if __name__ == "__main__":
    unittest.main()
