#!/usr/bin/env python3
"""Tests of scripts/stage_times.sh, the stage runner of scripts/test.sh: a
stage stops at its first failing command; the first stage that fails, in
the foreground or beside it, or that outlives its bound, ends the run at
once with every process of every stage (those that started a session of
their own too), names the stage with the end of its log and marks its row;
INT, TERM and HUP, one or several, to the runner or to its process group,
end the run with the table printed; a runner killed by SIGKILL takes its
stages with it within 5 s; a wait says what it waits for at once and how
long it has waited; a stage beside the others gets its scheduler group's
niceness without root too; a run that passes prints each stage's row, also
to the table file.

   stage_runner_test.py StageRunner     the runner
   stage_runner_test.py GroupNiceness   the niceness of the stages' groups"""

import os
import random
import re
import select
import shutil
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
# Three sleeps beside (one in a session of its own) and one in front.
sleeps() {
  echo "the last words before the sleeps"
  sleep @LONG@ &
  setsid sleep @LONG@ &
  bash -c 'sleep @LONG@' &
  sleep @LONG@
}
sleeps_ignoring_term() {
  trap '' TERM
  sleep @LONG@
}
# The scheduler group of the stage's session, as the kernel shows it.
shows_its_group() { cat /proc/self/autogroup; }
waits_for_go() {
  echo "waiting for go"
  until [ -e go ] || [ "$SECONDS" -ge 60 ]; do sleep 0.05; done
  echo "went"
}
if [ "${1:-}" = --stage ]; then "$2"; exit 0; fi
STAGE_SCRIPT=fixture.sh
STAGE_TABLE_FILE=table.txt
source "@ROOT@/scripts/stage_times.sh"
STAGE_END_GRACE_SECONDS=2
STAGE_WAIT_REPORT_SECONDS=1
STAGE_AUTOGROUP="${AUTOGROUP:-$STAGE_AUTOGROUP}"
case "$SEQUENCE" in
  background-fails)
    stage_background "late failure" late.log 19 100 fails_late
    stage_run "long foreground" 100 sleeps
    ;;
  foreground-fails)
    stage_background "long background" long.log 19 100 sleeps
    stage_run "first command fails" 100 fails_first
    ;;
  pipeline-fails)
    stage_background "pipeline" pipeline.log 10 100 fails_in_a_pipeline
    stage_background "long background" long.log 19 100 sleeps
    stage_run "long foreground" 100 sleeps
    ;;
  passes)
    stage_background "quick beside" quick.log 10 100 quick
    stage_run "quick in front" 100 quick
    stage_wait "quick beside"
    ;;
  long)
    stage_background "long background" long.log 19 100 sleeps
    stage_run "long foreground" 100 sleeps
    ;;
  stubborn)
    stage_background "ignores TERM" stubborn.log 19 100 sleeps_ignoring_term
    stage_run "long foreground" 100 sleeps
    ;;
  hangs-in-front)
    stage_run "hangs" 1 sleeps
    ;;
  hangs-beside)
    stage_background "hangs" hangs.log 19 1 sleeps
    stage_run "long foreground" 100 sleeps
    ;;
  waits)
    stage_background "slow beside" slow.log 10 100 waits_for_go
    stage_wait "slow beside"
    ;;
  three-beside)
    stage_background "first" first.log 19 100 shows_its_group
    stage_background "second" second.log 19 100 shows_its_group
    stage_background "third" third.log 19 100 shows_its_group
    stage_wait "first"
    stage_wait "second"
    stage_wait "third"
    ;;
  one-beside)
    stage_background "beside" beside.log 19 100 quick
    stage_wait "beside"
    ;;
  child-ends-early)
    stage_background "long background" long.log 19 100 sleeps
    stage_run "quick in front" 100 quick
    # A child of the script that ends before it runs its command, as a
    # stage or a timer being started may: bash runs the EXIT trap there.
    sleep @LONG@ "$(sleep 1 2>/dev/null)" &
    child=$!
    sleep 0.3
    kill -TERM "$child"
    wait "$child" || true
    stage_run "quick in front again" 100 quick
    ;;
esac
"""

SIGNALS = {"INT": (signal.SIGINT, 130), "TERM": (signal.SIGTERM, 143), "HUP": (signal.SIGHUP, 129)}


def processes_with(text):
    """Ids of the processes (zombies left out) with an argument that holds
    the text."""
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
        if any(text.encode() in word for word in words) and state != "Z":
            found.append(int(pid))
    return found


def wait_until(condition, seconds):
    deadline = time.monotonic() + seconds
    while not condition() and time.monotonic() < deadline:
        time.sleep(0.05)
    return condition()


class Fixture(unittest.TestCase):
    """A folder with the fixture, the runner's temporary folders in it."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="stages_")
        # A length no other process on the machine sleeps.
        self.long = "%d.%03d" % (900 + random.randrange(90), random.randrange(1000))
        self.root = ROOT
        self.command = ["bash", "fixture.sh"]

    def write_fixture(self):
        with open(os.path.join(self.dir, "fixture.sh"), "w") as f:
            f.write(FIXTURE.replace("@ROOT@", self.root).replace("@LONG@", self.long))

    def tearDown(self):
        for pid in processes_with(self.long) + processes_with(self.dir):
            os.kill(pid, signal.SIGKILL)
        shutil.rmtree(self.dir)

    def start(self, sequence, **env):
        self.write_fixture()
        # SIGINT as a terminal leaves it, whoever started the tests: a shell
        # that starts a command in the background without job control makes
        # it ignore SIGINT, and bash cannot trap a signal ignored when it
        # starts.
        return subprocess.Popen(self.command, cwd=self.dir,
                                env=dict(os.environ, SEQUENCE=sequence, TMPDIR=self.dir, **env),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True,
                                preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))

    def finish(self, run):
        # Every sleep of the fixture outlasts this limit by far: a run that
        # waits for one fails here.
        out, err = run.communicate(timeout=60)
        return run.returncode, out.decode(), err.decode()

    def run_sequence(self, sequence, **env):
        return self.finish(self.start(sequence, **env))

    def wait_for_sleeps(self, count):
        self.assertTrue(wait_until(lambda: len(processes_with(self.long)) >= count, 30),
                        "the stages' sleeps did not start")

    def row(self, out, name):
        rows = [line for line in out.splitlines() if re.match(r"\s+" + re.escape(name) + r"\s{2,}", line)]
        self.assertEqual(len(rows), 1, out)
        return rows[0]

    def run_folders(self):
        return [name for name in os.listdir(self.dir) if name.startswith("kel-test-run.")]

    def assertNothingLeft(self):
        self.assertEqual(processes_with(self.long), [], "processes of an ended stage still run")
        self.assertEqual(processes_with(self.dir), [], "a process of the run (its watchdog) still runs")
        self.assertEqual(self.run_folders(), [], "the run's temporary folder is left")

    def assertTable(self, out, status):
        """The table ends the output, also written to the table file that
        the last line names."""
        self.assertIn("exit %d)" % status, self.row(out, "total"))
        self.assertEqual(out.splitlines()[-1], "test.sh: this table is also in table.txt", out)
        with open(os.path.join(self.dir, "table.txt")) as f:
            table = f.read()
        self.assertIn(table.strip(), out)
        self.row(table, "total")


class StageRunner(Fixture):
    def test_a_failing_background_stage_ends_the_foreground_stage(self):
        status, out, err = self.run_sequence("background-fails")
        self.assertEqual(status, 1)
        self.assertIn('FAILED: stage "late failure" (exit 1,', err)
        self.assertIn("the last words of the failing stage", err)
        self.assertIn("failed (exit 1)", self.row(out, "late failure"))
        self.assertIn("stopped", self.row(out, "long foreground"))
        self.assertFalse(os.path.exists(os.path.join(self.dir, "after-the-failure")))
        self.assertTable(out, 1)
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
        self.assertEqual(out.count("quick output"), 2, out)
        self.assertTable(out, 0)
        self.assertNothingLeft()

    def test_signals_end_the_run_with_every_stage(self):
        # (signals 50 ms apart, to the process group as a terminal sends
        # them, exit status)
        cases = [
            (["TERM"], False, 143),
            (["INT", "INT"], False, 130),
            (["TERM", "TERM"], False, 143),
            (["HUP", "HUP"], False, 129),
            (["INT", "TERM", "HUP", "INT"], False, 130),
            (["INT"], True, 130),
            (["INT", "INT"], True, 130),
        ]
        for names, to_group, expected in cases:
            with self.subTest(signals=names, to_group=to_group):
                run = self.start("long")
                self.wait_for_sleeps(8)
                for i, name in enumerate(names):
                    if i:
                        time.sleep(0.05)
                    if to_group:
                        os.killpg(run.pid, SIGNALS[name][0])
                    else:
                        run.send_signal(SIGNALS[name][0])
                status, out, err = self.finish(run)
                self.assertEqual(status, expected, err)
                self.assertIn("interrupted by SIG%s" % names[0], err)
                self.assertIn("stopped", self.row(out, "long foreground"))
                self.assertIn("stopped", self.row(out, "long background"))
                self.assertTable(out, expected)
                self.assertNothingLeft()

    def test_signals_during_the_clean_up_change_nothing(self):
        # A stage that ignores TERM keeps the clean-up busy until its KILL
        # (2 s in the fixture); every signal meanwhile is ignored.
        run = self.start("stubborn")
        self.wait_for_sleeps(5)
        run.send_signal(signal.SIGINT)
        self.assertTrue(wait_until(lambda: len(processes_with(self.long)) == 1, 10), "the TERM did not go out")
        for sig in [signal.SIGINT, signal.SIGTERM, signal.SIGHUP]:
            run.send_signal(sig)
            os.killpg(run.pid, signal.SIGINT)
            time.sleep(0.05)
        status, out, err = self.finish(run)
        self.assertEqual(status, 130, err)
        self.assertIn("stopped", self.row(out, "ignores TERM"))
        self.assertTable(out, 130)
        self.assertNothingLeft()

    def test_a_child_of_the_script_ended_before_its_command_leaves_the_run_alone(self):
        status, out, err = self.run_sequence("child-ends-early")
        self.assertEqual(status, 0, err)
        self.row(out, "quick in front again")
        self.assertIn("stopped", self.row(out, "long background"))
        self.assertTable(out, 0)
        self.assertNothingLeft()

    def test_a_runner_killed_by_sigkill_takes_its_stages_with_it(self):
        # Each stage runs a sleep in the foreground and three beside it.
        run = self.start("long")
        self.wait_for_sleeps(8)
        run.kill()
        # The runner stays a zombie, unwaited, meanwhile.
        gone = wait_until(lambda: not processes_with(self.long) and not self.run_folders(), 5)
        run.wait()
        run.stdout.close()
        run.stderr.close()
        self.assertTrue(gone, "stage processes or the run's folder left 5 s after the runner's SIGKILL")
        self.assertTrue(wait_until(lambda: not processes_with(self.dir), 5), "the watchdog still runs")
        self.assertNothingLeft()

    def test_a_stage_past_its_bound_fails_the_run(self):
        for sequence, log_words in [("hangs-in-front", "its output is above"),
                                    ("hangs-beside", "the last words before the sleeps")]:
            with self.subTest(sequence):
                started = time.monotonic()
                status, out, err = self.run_sequence(sequence)
                self.assertGreaterEqual(time.monotonic() - started, 1)
                self.assertEqual(status, 1)
                self.assertIn('test.sh: FAILED: stage "hangs" (no end after 1 s)', err)
                self.assertIn(log_words, err)
                self.assertIn("timed out", self.row(out, "hangs"))
                self.assertTable(out, 1)
                self.assertNothingLeft()

    def test_the_bounds_scale_with_one_setting(self):
        started = time.monotonic()
        status, out, err = self.run_sequence("hangs-in-front", KEL_STAGE_BOUND_SCALE="2.4")
        self.assertGreaterEqual(time.monotonic() - started, 2)
        self.assertIn('FAILED: stage "hangs" (no end after 2 s)', err)
        status, out, err = self.run_sequence("hangs-in-front", KEL_STAGE_BOUND_SCALE="fast")
        self.assertEqual(status, 2)
        self.assertIn("KEL_STAGE_BOUND_SCALE 'fast' is not a number", err)
        self.assertNothingLeft()

    def test_a_wait_says_at_once_what_it_waits_for_and_reports_on_it(self):
        run = self.start("waits")
        lines = LineReader(run.stdout)
        # The stage waits for "go": the lines come while it still runs.
        self.assertEqual(lines.until(r"test\.sh: waiting for: "), "test.sh: waiting for: slow beside (log: slow.log)")
        # One report a second in the fixture (5 min in scripts/test.sh).
        self.assertRegex(lines.until(r"test\.sh: waiting for: slow beside, "),
                         r"^test\.sh: waiting for: slow beside, 0 min [1-9] s so far; "
                         r"the last line of its log: waiting for go$")
        self.assertFalse(os.path.exists(os.path.join(self.dir, "go")))
        open(os.path.join(self.dir, "go"), "w").close()
        status, out, err = self.finish(run)
        self.assertEqual(status, 0, err)
        out = lines.text + out
        self.assertIn("went", out)
        self.row(out, "waiting for: slow beside")
        self.assertNothingLeft()


class LineReader:
    """The lines of a pipe as they come, without waiting past a timeout."""

    def __init__(self, pipe):
        self.pipe = pipe
        self.text = ""

    def until(self, pattern, seconds=30):
        deadline = time.monotonic() + seconds
        done = 0
        while True:
            lines = self.text.split("\n")
            for line in lines[done:-1]:
                if re.match(pattern, line):
                    return line
            done = len(lines) - 1
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.pipe], [], [], left)[0]:
                raise AssertionError("no line /%s/ within %d s in:\n%s" % (pattern, seconds, self.text))
            data = os.read(self.pipe.fileno(), 65536)
            if not data:
                raise AssertionError("no line /%s/ before the end of:\n%s" % (pattern, self.text))
            self.text += data.decode()


class GroupNiceness(Fixture):
    """The scheduler group of a stage beside the others at its niceness,
    run as a user without root (nobody when the tests run as root): the
    kernel then takes one write of a group's niceness in 100 ms."""

    def setUp(self):
        super().setUp()
        if os.geteuid() == 0:
            # nobody reads its own copy of the runner: the checkout may be
            # closed to it.
            shutil.copytree(os.path.join(ROOT, "scripts"), os.path.join(self.dir, "scripts"))
            self.root = self.dir
            os.chmod(self.dir, 0o755)
            os.chown(self.dir, 65534, 65534)
            self.command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + self.command

    def test_three_stages_started_back_to_back_each_get_niceness_19(self):
        # Each stage prints its group (/proc/self/autogroup, "/autogroup-N
        # nice M") and nothing else.
        if not os.path.exists("/proc/self/autogroup"):
            self.skipTest("a kernel without autogroup")
        for attempt in range(20):
            status, out, err = self.run_sequence("three-beside")
            self.assertEqual(status, 0, err)
            groups = {}
            for log in ["first.log", "second.log", "third.log"]:
                with open(os.path.join(self.dir, log)) as f:
                    groups[log] = f.read()
            self.assertTrue(all(re.fullmatch(r"/autogroup-\d+ nice 19\n", group) for group in groups.values()),
                            "run %d: %s" % (attempt + 1, groups))
            self.assertEqual(len(set(groups.values())), 3, "the stages share a group: %s" % groups)
            self.assertNothingLeft()

    def test_a_group_that_refuses_its_niceness_is_one_line_of_the_log(self):
        # (the file of the group's niceness, the lines of the stage's log)
        os.makedirs(os.path.join(self.dir, "a folder"))
        cases = [
            ("/proc/self/autogroup", ["quick output"]),
            # A kernel without autogroup: nothing more.
            (os.path.join(self.dir, "no such file"), ["quick output"]),
            # A refusal for another reason than the rate.
            (os.path.join(self.dir, "a folder"),
             [r"test\.sh: this stage's scheduler group \(.*a folder\) did not take niceness 19: .*Is a directory",
              "quick output"]),
        ]
        for file, expected in cases:
            with self.subTest(file):
                started = time.monotonic()
                status, out, err = self.run_sequence("one-beside", AUTOGROUP=file)
                self.assertEqual(status, 0, err)
                # Not retried as a refusal for the rate is (for 10 s).
                self.assertLess(time.monotonic() - started, 9)
                with open(os.path.join(self.dir, "beside.log")) as f:
                    lines = f.read().splitlines()
                self.assertEqual(len(lines), len(expected), lines)
                for line, pattern in zip(lines, expected):
                    self.assertRegex(line, "^" + pattern + "$")
                self.assertNothingLeft()


if __name__ == "__main__":
    unittest.main()
