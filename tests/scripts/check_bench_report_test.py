#!/usr/bin/env python3
"""Tests of scripts/check_bench_report.py on reports as the benchmark library
writes them (--benchmark_format=json): a clean one passes and lists its
benchmarks; one with an engine trace line among its lines, one cut short,
one without benchmarks and one with a benchmark that reports an error fail,
naming the trace line or the benchmark; with --each every report is read
under its program's name."""

import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPT = os.path.join(ROOT, "scripts", "check_bench_report.py")

HEAD = """{
  "context": {
    "date": "2026-12-15T23:54:48+00:00",
    "host_name": "vm",
    "executable": "./bench/rtcm3_bench",
    "num_cpus": 8,
    "caches": [
    ],
    "load_avg": [0.510254,1.36279,0.853516],
    "library_build_type": "release"
  },
  "benchmarks": [
"""
ENTRY = """    {
      "name": "%s",
      "run_name": "%s",
      "run_type": "iteration",
      "iterations": 57712,
      "real_time": 2.4241390005454718e+02,
      "cpu_time": 2.4241424660382583e+02,
      "time_unit": "ns"%s
    }"""
TAIL = """
  ]
}
"""
TRACE = " Lv:   0    antenna Ln: 284  lookupAntennaByName Failed to open antinfo antenna file for reading\n"


def entry(name, error=None):
    extra = ',\n      "error_occurred": true,\n      "error_message": "%s"' % error if error else ""
    return ENTRY % (name, name, extra)


class Report(unittest.TestCase):
    def run_script(self, text):
        with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
            f.write(text)
        try:
            return subprocess.run([sys.executable, SCRIPT, f.name, "rtcm3_bench"], capture_output=True, text=True)
        finally:
            os.unlink(f.name)

    def test_clean_report_lists_every_benchmark(self):
        r = self.run_script(HEAD + entry("BM_A") + ",\n" + entry("BM_B") + TAIL)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual([line.split()[0] for line in r.stdout.splitlines()], ["BM_A", "BM_B"])
        self.assertIn("242.4", r.stdout)

    def test_trace_line_inside_the_report_fails_and_is_named(self):
        r = self.run_script(HEAD + TRACE + TRACE + entry("BM_RTCM3_parseAndStore_1021") + TAIL)
        self.assertEqual(r.returncode, 1)
        self.assertIn("rtcm3_bench: its report is not JSON", r.stderr)
        self.assertIn("line 13:  Lv:   0    antenna", r.stderr)

    def test_report_cut_short_fails(self):
        r = self.run_script(HEAD + entry("BM_A"))
        self.assertEqual(r.returncode, 1)
        self.assertIn("not JSON", r.stderr)

    def test_report_without_benchmarks_fails(self):
        r = self.run_script('{"context": {}}\n')
        self.assertEqual(r.returncode, 1)
        self.assertIn("no list of benchmarks", r.stderr)

    def test_benchmark_reporting_an_error_fails_with_its_message(self):
        r = self.run_script(HEAD + entry("BM_A") + ",\n" + entry("BM_B", "no data file") + TAIL)
        self.assertEqual(r.returncode, 1)
        self.assertIn("rtcm3_bench: error in BM_B: no data file", r.stderr)
        self.assertIn("BM_A", r.stdout)

    def test_each_report_is_read_under_its_program_though_one_fails(self):
        with tempfile.TemporaryDirectory() as folder:
            reports = {"a_bench": HEAD + TRACE + entry("BM_A") + TAIL, "b_bench": HEAD + entry("BM_B") + TAIL}
            for program, text in reports.items():
                with open(os.path.join(folder, program + ".json"), "w") as f:
                    f.write(text)
            paths = [os.path.join(folder, p + ".json") for p in sorted(reports)]
            r = subprocess.run([sys.executable, SCRIPT, "--each"] + paths, capture_output=True, text=True)
        self.assertEqual(r.returncode, 1)
        self.assertEqual([line.split()[-1] if line.startswith("==") else line.split()[0]
                          for line in r.stdout.splitlines()], ["a_bench", "b_bench", "BM_B"])
        self.assertIn("a_bench: line 13:  Lv:   0    antenna", r.stderr)


if __name__ == "__main__":
    unittest.main()
