#!/usr/bin/env python3
"""Tests of scripts/check_hardening.sh on a small tree laid out as the
Release build's: five hardened programs from one C source, their link
commands and compile_commands.json, with as many functions of their own,
each in a section of its own, as the address-data check that it runs asks
of tavrix. The tree passes; an executable stack (-z execstack), a program
without PT_GNU_STACK and a tree last configured without the GUI programs
each fail the check, naming the program."""

import json
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
CHECK = os.path.join(ROOT, "scripts", "check_hardening.sh")
with open(os.path.join(ROOT, "scripts", "check_address_data.sh"), encoding="utf-8") as f:
    SECTION_FLOOR = int(re.search(r"^readonly SECTION_FLOOR=(\d+)$", f.read(), re.M).group(1))

# Program, and the folder of its link command, as check_hardening.sh reads them.
PROGRAMS = [("tavrix/tavrix", "tavrix"), ("tools/tavrix_dbtool", "tools"), ("bin/tavrix_gui", "tavrix_gui"),
            ("bin/quillet", "quillet"), ("bin/quilletsettingsmanager", "quilletsettingsmanager")]

# A local array (stack protector) and a copy of unknown length into it
# (fortified: __strcpy_chk).
SOURCE = """\
#include <stdio.h>
#include <string.h>
int main(int argc, char **argv) {
    char name[64];
    strcpy(name, argc > 0 ? argv[0] : "");
    puts(name);
    return 0;
}
"""

COMPILE = ["gcc", "-O2", "-D_FORTIFY_SOURCE=2", "-fstack-protector-strong", "-fstack-clash-protection", "-Wformat",
           "-Werror=format-security", "-fPIE"]
# Each function in a section of its own.
FUNCTIONS_OPTIONS = ["-ffunction-sections"]
LINK = ["gcc", "-pie", "-Wl,-z,relro", "-Wl,-z,now", "-Wl,-z,text"]

PT_NULL = 0
PT_GNU_STACK = 0x6474E551


def drop_gnu_stack(path):
    """Turns the PT_GNU_STACK program header of an ELF64 little-endian file
    into PT_NULL (ELF gABI: e_phoff at 32, e_phentsize and e_phnum at 54)."""
    with open(path, "r+b") as f:
        data = f.read(64)
        phoff = struct.unpack_from("<Q", data, 32)[0]
        phentsize, phnum = struct.unpack_from("<HH", data, 54)
        for i in range(phnum):
            f.seek(phoff + i * phentsize)
            if struct.unpack("<I", f.read(4))[0] == PT_GNU_STACK:
                f.seek(phoff + i * phentsize)
                f.write(struct.pack("<I", PT_NULL))
                return
    raise AssertionError(f"{path} has no PT_GNU_STACK")


class CheckHardening(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.source_dir = tempfile.mkdtemp(prefix="hardening_src_")
        with open(os.path.join(cls.source_dir, "main.c"), "w") as f:
            f.write(SOURCE)
        with open(os.path.join(cls.source_dir, "functions.c"), "w") as f:
            f.writelines("int function%d(int x) { return x * %d + 1; }\n" % (i, i) for i in range(SECTION_FLOOR))
        # Compiled once; each tree copies it, with the command that makes it.
        subprocess.run(COMPILE + FUNCTIONS_OPTIONS + ["-c", "functions.c", "-o", "functions.c.o"], cwd=cls.source_dir,
                       check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.source_dir)

    def setUp(self):
        self.build = tempfile.mkdtemp(prefix="hardening_build_")
        self.addCleanup(shutil.rmtree, self.build)
        os.makedirs(os.path.join(self.build, "obj"))
        commands = []
        for name, options in [("main", []), ("functions", FUNCTIONS_OPTIONS)]:
            command = COMPILE + options + ["-c", os.path.join(self.source_dir, name + ".c"), "-o", f"obj/{name}.c.o"]
            if name == "functions":
                shutil.copy(os.path.join(self.source_dir, "functions.c.o"), os.path.join(self.build, "obj"))
            else:
                subprocess.run(command, cwd=self.build, check=True)
            commands.append({"directory": self.build, "command": " ".join(command),
                             "file": os.path.join(self.source_dir, name + ".c"), "output": f"obj/{name}.c.o"})
        with open(os.path.join(self.build, "compile_commands.json"), "w") as f:
            json.dump(commands, f)
        with open(os.path.join(self.build, "CMakeCache.txt"), "w") as f:
            f.write(f"CMAKE_CACHEFILE_DIR:INTERNAL={self.build}\nKEL_BUILD_GUI:BOOL=ON\n")
        os.makedirs(os.path.join(self.build, "CMakeFiles"))
        self.set_targets([name for name, _ in PROGRAMS])
        for program, _ in PROGRAMS:
            self.link(program)

    def set_targets(self, programs):
        with open(os.path.join(self.build, "CMakeFiles", "TargetDirectories.txt"), "w") as f:
            for program, folder in PROGRAMS:
                if program in programs:
                    f.write(f"{self.build}/{folder}/CMakeFiles/{os.path.basename(program)}.dir\n")

    def link(self, program, extra=()):
        folder = dict(PROGRAMS)[program]
        name = os.path.basename(program)
        link_dir = os.path.join(self.build, folder, "CMakeFiles", f"{name}.dir")
        os.makedirs(link_dir, exist_ok=True)
        os.makedirs(os.path.join(self.build, os.path.dirname(program)), exist_ok=True)
        output = os.path.relpath(os.path.join(self.build, program), os.path.join(self.build, folder))
        command = LINK + list(extra) + ["../obj/main.c.o", "../obj/functions.c.o", "-o", output]
        with open(os.path.join(link_dir, "link.txt"), "w") as f:
            f.write(" ".join(command) + "\n")
        subprocess.run(command, cwd=os.path.join(self.build, folder), check=True)

    def check(self):
        run = subprocess.run(["bash", CHECK, self.build], capture_output=True, text=True)
        return run.returncode, run.stderr

    def test_the_hardened_tree_passes(self):
        status, err = self.check()
        self.assertEqual(status, 0, err)

    def test_an_executable_stack_fails_naming_the_program(self):
        self.link("tavrix/tavrix", ["-Wl,-z,execstack"])
        status, err = self.check()
        self.assertEqual(status, 1)
        self.assertIn("tavrix: has an executable stack (PT_GNU_STACK flags RWE", err)
        self.assertNotIn("quillet", err)

    def test_a_program_without_gnu_stack_fails_naming_it(self):
        drop_gnu_stack(os.path.join(self.build, "bin", "quillet"))
        status, err = self.check()
        self.assertEqual(status, 1)
        self.assertIn("quillet: has no PT_GNU_STACK program header", err)
        self.assertNotIn("tavrix", err)

    def test_a_tree_configured_without_the_gui_programs_fails(self):
        # What a configure with KEL_BUILD_GUI=OFF leaves: the GUI programs
        # and their link commands from before, no targets for them.
        self.set_targets(["tavrix/tavrix", "tools/tavrix_dbtool"])
        status, err = self.check()
        self.assertEqual(status, 1)
        self.assertIn("was last configured without tavrix_gui quillet quilletsettingsmanager", err)


if __name__ == "__main__":
    unittest.main()
