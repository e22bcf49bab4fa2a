#!/usr/bin/env python3
"""Tests of scripts/stage_times.sh, the stage runner of scripts/test.sh: a
stage stops at its first failing command; the first stage that fails, in
the foreground or beside it, ends the run at once with every process of
every stage (those that started a session of their own too), names the
stage with the end of its log and marks its row failed; a run that passes
prints each stage's row."""

import os
import random
import re
import signal
import subprocess
import tempfile
import time
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))

# The sourcing script, as scripts/test.sh is: its stages are functions run
# by --stage, its sequence picked by SEQUENCE. LONG is a sleep no test waits
# for; its length marks the processes the run must end.
FIXTURE = """\
#!/usr/bin/env bash
set -euo pipefail
cd "$(dirname "$0")"
quick() { echo "quick output"; }
fails_late() {
  echo "an early line"
  sleep 1
  echo "the last words of the failing stage"
  false
  touch after-the-failure
}
fails_first() {
  false
  touch after-the-failure
}
fails_in_a_pipeline() {
  sleep 1
  false | cat
  touch after-the-failure
}
sleeps() {
  sleep @LONG@ &
  setsid sleep @LONG@ &
  bash -c 'sleep @LONG@' &
  wait
}
if [ "${1:-}" = --stage ]; then "$2"; exit 0; fi
STAGE_SCRIPT=fixture.sh
source "@ROOT@/scripts/stage_times.sh"
case "$SEQUENCE" in
  background-fails)
    stage_background "late failure" late.log 19 fails_late
    stage_run "long foreground" sleeps
    ;;
  foreground-fails)
    stage_background "long background" long.log 19 sleeps
    stage_run "first command fails" fails_first
    ;;
  pipeline-fails)
    stage_background "pipeline" pipeline.log 10 fails_in_a_pipeline
    stage_background "long background" long.log 19 sleeps
    stage_run "long foreground" sleeps
    ;;
  passes)
    stage_background "quick beside" quick.log 10 quick
    stage_run "quick in front" quick
    stage_wait "quick beside"
    ;;
  long)
    stage_background "long background" long.log 19 sleeps
    stage_run "long foreground" sleeps
    ;;
esac
"""


def processes_with(argument):
    """Process ids whose command line has the argument."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                words = f.read().split(b"\0")
            with open(f"/proc/{pid}/stat") as f:
                state = f.read().rpartition(")")[2].split()[0]
        except OSError:
            continue
        if argument.encode() in words and state != "Z":
            found.append(int(pid))
    return found


class StageRunner(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="stages_")
        # A length no other process on the machine sleeps.
        self.long = "%d.%03d" % (900 + random.randrange(90), random.randrange(1000))
        with open(os.path.join(self.dir, "fixture.sh"), "w") as f:
            f.write(FIXTURE.replace("@ROOT@", ROOT).replace("@LONG@", self.long))

    def tearDown(self):
        for pid in processes_with(self.long):
            os.kill(pid, signal.SIGKILL)
        subprocess.run(["rm", "-rf", self.dir], check=True)

    def start(self, sequence):
        return subprocess.Popen(["bash", "fixture.sh"], cwd=self.dir, env=dict(os.environ, SEQUENCE=sequence),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def run_sequence(self, sequence):
        # Every sleep of the fixture outlasts this limit by far: a run that
        # waits for one fails here.
        run = self.start(sequence)
        out, err = run.communicate(timeout=120)
        return run.returncode, out, err

    def row(self, out, name):
        rows = [line for line in out.splitlines() if re.match(r"\s+" + re.escape(name) + r"\s{2,}", line)]
        self.assertEqual(len(rows), 1, out)
        return rows[0]

    def assertNothingLeft(self):
        self.assertEqual(processes_with(self.long), [], "processes of an ended stage still run")

    def test_a_failing_background_stage_ends_the_foreground_stage(self):
        status, out, err = self.run_sequence("background-fails")
        self.assertEqual(status, 1)
        self.assertIn('FAILED: stage "late failure"', err)
        self.assertIn("the last words of the failing stage", err)
        self.assertIn("failed (exit 1)", self.row(out, "late failure"))
        self.assertIn("stopped", self.row(out, "long foreground"))
        self.assertFalse(os.path.exists(os.path.join(self.dir, "after-the-failure")))
        self.assertNothingLeft()

    def test_a_failing_foreground_stage_ends_the_background_stages(self):
        status, out, err = self.run_sequence("foreground-fails")
        self.assertEqual(status, 1)
        self.assertIn('FAILED: stage "first command fails"', err)
        self.assertIn("failed (exit 1)", self.row(out, "first command fails"))
        self.assertIn("stopped", self.row(out, "long background"))
        self.assertFalse(os.path.exists(os.path.join(self.dir, "after-the-failure")))
        self.assertNothingLeft()

    def test_a_failing_pipeline_stops_its_stage_and_the_run(self):
        status, out, err = self.run_sequence("pipeline-fails")
        self.assertEqual(status, 1)
        self.assertIn('FAILED: stage "pipeline"', err)
        self.assertIn("failed (exit 1)", self.row(out, "pipeline"))
        self.assertFalse(os.path.exists(os.path.join(self.dir, "after-the-failure")))
        self.assertNothingLeft()

    def test_a_run_that_passes_shows_every_stage(self):
        status, out, err = self.run_sequence("passes")
        self.assertEqual(status, 0, err)
        self.assertIn("beside other stages", self.row(out, "quick beside"))
        self.row(out, "quick in front")
        self.row(out, "waiting for: quick beside")
        self.assertIn("exit 0", self.row(out, "total"))
        self.assertEqual(out.count("quick output"), 2, out)

    def test_an_interrupted_run_ends_every_stage(self):
        run = self.start("long")
        # Both stages' sleeps (three each) run before the signal.
        deadline = time.monotonic() + 60
        while len(processes_with(self.long)) < 6 and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(len(processes_with(self.long)), 6)
        run.send_signal(signal.SIGTERM)
        out, err = run.communicate(timeout=120)
        self.assertEqual(run.returncode, 143)
        self.assertIn("stopped", self.row(out, "long foreground"))
        self.assertNothingLeft()


if __name__ == "__main__":
    unittest.main()
