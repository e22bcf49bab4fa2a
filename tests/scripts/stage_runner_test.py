#!/usr/bin/env python3
"""Tests of scripts/stage_times.sh, the stage runner of scripts/test.sh: a
stage stops at its first failing command; the first stage that fails, in
the foreground or beside it, or that hangs or spins, ends the run at once
with every process of every stage (those that started a session of their
own, and those without the run's id in a session a stage's process leads,
too), names the stage with the end of its log and marks its row; a stage
that waits for a CPU, or writes to its own files, has not hung; INT, TERM
and HUP, one or several, to the runner or to its process group, also
through a `tee` that the signal ends, end the run with the table printed
and their exit status; a runner killed by SIGKILL takes its stages with
it; a wait says what it waits for at once and how long it has waited; a
stage beside the others gets its scheduler group's niceness without root
too; a run that passes prints each stage's row, also to the table file.

The fixture reads none of the user's settings (KEL_STAGE_*): it sets the
time without progress after which a stage has hung itself, a few seconds
where a test is about it.

   stage_runner_test.py StageRunner     the runner
   stage_runner_test.py Progress        hung, spinning, starved and writing stages
   stage_runner_test.py PipedSignals    signals to a run piped into tee
   stage_runner_test.py GroupNiceness   the niceness of the stages' groups"""

import concurrent.futures
import os
import random
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))

# The longest any wait of these tests may take: a guard against a hang, far
# beyond a slow machine's time for any of them.
CEILING = 600
# The time without progress after which a stage has hung, in the tests
# about it; elsewhere one no stage of the fixture comes near.
HANG = 3
NO_HANG = 3600

# The sourcing script, as scripts/test.sh is: its stages are functions run
# by --stage, its sequence picked by SEQUENCE. LONG is a sleep no test waits
# for; its length marks the processes the run must end. A stage writes
# "started" when it has started, where the test waits for that.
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
# Sleeps without the run's id: one in the stage's session, one in a session
# that a process of the stage leads, and one in front. The one in the other
# session ignores TERM, which ends its session's leader: from then on no
# scan names it, and only the KILL of the one that took the TERM ends it.
sleeps_unmarked() {
  env -u KEL_TEST_STAGE sleep @LONG@ &
  setsid bash -c '(trap "" TERM; exec env -u KEL_TEST_STAGE sleep @LONG@) & wait' &
  sleep @LONG@
}
sleeps_alone() {
  : >started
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
  until [ -e go ] || [ "$SECONDS" -ge @CEILING@ ]; do sleep 0.05; done
  echo "went"
}
# Busy without a line of output and without starting a process.
spins() {
  : >started
  until [ -e go ] || [ "$SECONDS" -ge @CEILING@ ]; do :; done
}
# A line to own/output.txt every 0.2 s and nothing else.
writes_its_own_file() {
  local pause
  mkdir -p own
  exec {pause}<> <(:)
  : >started
  until [ -e go ] || [ "$SECONDS" -ge @CEILING@ ]; do
    echo "a line" >>own/output.txt
    read -r -t 0.2 -u "$pause" _ || true
  done
}
# The test of hanging/CTestTestfile.cmake sleeps past ctest's limit.
runs_a_hanging_test() {
  ctest --test-dir hanging --timeout 1 --output-on-failure
}
if [ "${1:-}" = --stage ]; then "$2"; exit 0; fi
STAGE_SCRIPT=fixture.sh
STAGE_TABLE_FILE=table.txt
source "@ROOT@/scripts/stage_times.sh"
STAGE_END_GRACE_SECONDS="${FIXTURE_GRACE:-2}"
STAGE_WAIT_REPORT_SECONDS=1
STAGE_GROUP_NICE_TRIES="${FIXTURE_NICE_TRIES:-$STAGE_GROUP_NICE_TRIES}"
STAGE_SPIN_SECONDS="${FIXTURE_SPIN:-$STAGE_SPIN_SECONDS}"
STAGE_AUTOGROUP="${FIXTURE_AUTOGROUP:-$STAGE_AUTOGROUP}"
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
  unmarked)
    stage_background "unmarked" unmarked.log 19 sleeps_unmarked
    stage_run "long foreground" sleeps
    ;;
  alone)
    stage_run "long foreground" sleeps_alone
    ;;
  stubborn)
    stage_background "ignores TERM" stubborn.log 19 sleeps_ignoring_term
    stage_run "long foreground" sleeps
    ;;
  hangs-in-front)
    stage_run "hangs" sleeps
    ;;
  hangs-beside)
    stage_background "hangs" hangs.log 19 sleeps
    stage_wait "hangs"
    ;;
  starved)
    stage_background "starved" starved.log 19 spins
    stage_wait "starved"
    ;;
  spins)
    stage_background "spins" spins.log 0 spins
    stage_wait "spins"
    ;;
  writes-beside)
    stage_background "writes" writes.log 19 writes_its_own_file ${FIXTURE_OUTPUT:+"$FIXTURE_OUTPUT"}
    stage_wait "writes"
    ;;
  writes-in-front)
    stage_run "writes" writes_its_own_file ${FIXTURE_OUTPUT:+"$FIXTURE_OUTPUT"}
    ;;
  hangs-in-ctest)
    stage_background "ctest" ctest.log 0 runs_a_hanging_test
    stage_wait "ctest"
    ;;
  waits)
    stage_background "slow beside" slow.log 10 waits_for_go
    stage_wait "slow beside"
    ;;
  three-beside)
    stage_background "first" first.log 19 shows_its_group
    stage_background "second" second.log 19 shows_its_group
    stage_background "third" third.log 19 shows_its_group
    stage_wait "first"
    stage_wait "second"
    stage_wait "third"
    ;;
  one-beside)
    stage_background "beside" beside.log 19 quick
    stage_wait "beside"
    ;;
  child-ends-early)
    stage_background "long background" long.log 19 sleeps
    stage_run "quick in front" quick
    # A child of the script that ends before it runs its command, as a
    # stage being started may: bash runs the EXIT trap there.
    sleep @LONG@ "$(sleep 1 2>/dev/null)" &
    child=$!
    sleep 0.3
    kill -TERM "$child"
    wait "$child" || true
    stage_run "quick in front again" quick
    ;;
esac
"""

SIGNALS = {"INT": (signal.SIGINT, 130), "TERM": (signal.SIGTERM, 143), "HUP": (signal.SIGHUP, 129)}
# The name of the signal that ended a run, by its exit status.
SIGNAL_OF_STATUS = {status: name for name, (_, status) in SIGNALS.items()}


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


def sleeping(text):
    """Ids of the processes that run sleep with an argument that holds the
    text."""
    found = []
    for pid in processes_with(text):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if f.read().split(b"\0")[0] == b"sleep":
                    found.append(pid)
        except OSError:
            continue
    return found


def children(parent, name):
    """Ids of the processes whose parent is PARENT and whose command is NAME."""
    found = []
    for pid in os.listdir("/proc"):
        try:
            with open(f"/proc/{pid}/stat") as f:
                head, _, rest = f.read().rpartition(")")
        except (OSError, ValueError):
            continue
        if head.partition("(")[2] == name and int(rest.split()[1]) == parent:
            found.append(int(pid))
    return found


def wait_until(condition, seconds=CEILING):
    deadline = time.monotonic() + seconds
    while not condition() and time.monotonic() < deadline:
        time.sleep(0.05)
    return condition()


class FixtureRun:
    """A folder with the fixture, the runner's temporary folders in it, and
    a sleep length of its own."""

    def __init__(self, folder, root):
        self.dir = folder
        self.root = root
        # A length no other process on the machine sleeps.
        self.long = "%d.%06d" % (900 + random.randrange(90), random.randrange(1000000))
        self.command = ["bash", "fixture.sh"]
        self.process = None

    def path(self, name):
        return os.path.join(self.dir, name)

    def write_fixture(self):
        text = FIXTURE.replace("@ROOT@", self.root).replace("@LONG@", self.long).replace("@CEILING@", str(CEILING))
        with open(self.path("fixture.sh"), "w") as f:
            f.write(text)

    def environment(self, sequence, hang, env):
        # The user's settings for the runner and the fixture's own stay out.
        clean = {k: v for k, v in os.environ.items() if not k.startswith(("KEL_STAGE_", "FIXTURE_"))}
        return dict(clean, SEQUENCE=sequence, TMPDIR=self.dir, KEL_STAGE_HANG_SECONDS=str(hang), **env)

    def start(self, sequence, hang=NO_HANG, affinity=None, **env):
        self.write_fixture()

        self.process = subprocess.Popen(self.command, cwd=self.dir, env=self.environment(sequence, hang, env),
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True,
                                        preexec_fn=None if affinity is None else lambda: os.sched_setaffinity(0, affinity))
        return self.process

    def finish(self):
        out, err = self.process.communicate(timeout=CEILING)
        return self.process.returncode, out.decode(), err.decode()

    def run(self, sequence, **kwargs):
        self.start(sequence, **kwargs)
        return self.finish()

    def wait_for_file(self, name):
        """Waits until the fixture made the file, or the run ended."""
        return wait_until(lambda: os.path.exists(self.path(name)) or self.process.poll() is not None)

    def table_file(self):
        with open(self.path("table.txt")) as f:
            return f.read()

    def run_folders(self):
        return [name for name in os.listdir(self.dir) if name.startswith("kel-test-run.")]

    def left(self):
        """What the run left: processes of its stages or of itself (its
        watchdog), its temporary folder."""
        return processes_with(self.long), processes_with(self.dir), self.run_folders()


class Fixture(unittest.TestCase):
    """A folder with the fixture (self.fixture), and folders for more runs of
    it."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="stages_")
        self.root = ROOT
        self.fixture = FixtureRun(self.dir, self.root)
        self.runs = [self.fixture]

    def tearDown(self):
        for run in self.runs:
            for pid in processes_with(run.long):
                os.kill(pid, signal.SIGKILL)
        for pid in processes_with(self.dir):
            os.kill(pid, signal.SIGKILL)
        shutil.rmtree(self.dir)

    def new_run(self):
        run = FixtureRun(tempfile.mkdtemp(dir=self.dir), self.root)
        run.command = self.fixture.command
        self.runs.append(run)
        return run

    # The single run's steps.
    def start(self, sequence, **kwargs):
        return self.fixture.start(sequence, **kwargs)

    def finish(self, run):
        assert run is self.fixture.process
        return self.fixture.finish()

    def run_sequence(self, sequence, **kwargs):
        return self.fixture.run(sequence, **kwargs)

    def wait_for_sleeps(self, count, run=None):
        # Sleeps that run sleep already: `setsid sleep` is one of them
        # only once it has made its session and run sleep, and while it
        # runs the new program its command line reads empty.
        run = run or self.fixture
        wait_until(lambda: len(sleeping(run.long)) >= count or run.process.poll() is not None)
        started = len(sleeping(run.long))
        if run.process.poll() is not None:
            self.fail("%d of the stages' %d sleeps started before the run ended: exit %d\n%s%s"
                      % ((started, count) + run.finish()))
        self.assertGreaterEqual(started, count, "the stages' sleeps did not start")

    def row(self, out, name):
        rows = [line for line in out.splitlines() if re.match(r"\s+" + re.escape(name) + r"\s{2,}", line)]
        self.assertEqual(len(rows), 1, out)
        return rows[0]

    def assertNothingLeft(self, run=None):
        sleeps, processes, folders = (run or self.fixture).left()
        self.assertEqual(sleeps, [], "processes of an ended stage still run")
        self.assertEqual(processes, [], "a process of the run (its watchdog) still runs")
        self.assertEqual(folders, [], "the run's temporary folder is left")

    def assertTable(self, out, status, run=None):
        """The table ends the output, also written to the table file that
        the last line names."""
        self.assertIn("exit %d)" % status, self.row(out, "total"))
        self.assertEqual(out.splitlines()[-1], "test.sh: this table is also in table.txt", out)
        table = (run or self.fixture).table_file()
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
        # Each stage's line once (a report of the wait, due after 1 s on a
        # slow machine, quotes it inside a line of its own).
        self.assertEqual(out.splitlines().count("quick output"), 2, out)
        self.assertTable(out, 0)
        self.assertNothingLeft()

    def test_signals_end_the_run_with_every_stage(self):
        # (signals 50 ms apart, to the process group as a terminal sends
        # them, the signals that may end the run: of different ones, any,
        # since bash runs their traps in the order of their numbers when
        # they came before it ran again, and only some of them when they
        # came while it waited for a command)
        cases = [
            (["TERM"], False, ["TERM"]),
            (["INT", "INT"], False, ["INT"]),
            (["TERM", "TERM"], False, ["TERM"]),
            (["HUP", "HUP"], False, ["HUP"]),
            (["INT", "TERM", "HUP", "INT"], False, ["INT", "TERM", "HUP"]),
            (["INT"], True, ["INT"]),
            (["INT", "INT"], True, ["INT"]),
        ]
        for names, to_group, enders in cases:
            with self.subTest(signals=names, to_group=to_group):
                # A run of its own: what a failed case left does not count
                # as the next one's sleeps.
                run = self.new_run()
                run.start("long")
                self.wait_for_sleeps(8, run)
                self.send(run, names, to_group)
                status, out, err = run.finish()
                statuses = {SIGNALS[name][1]: name for name in enders}
                self.assertIn(status, statuses, err)
                self.assertIn("interrupted by SIG%s" % statuses[status], err)
                self.assertIn("stopped", self.row(out, "long foreground"))
                self.assertIn("stopped", self.row(out, "long background"))
                self.assertTable(out, status, run)
                self.assertNothingLeft(run)

    def test_signals_as_the_run_starts_end_it(self):
        # From the moment the runner made its folder (its traps set), while
        # it starts its watchdog and its first stages: a signal that came
        # while bash waited for a command, taken again once the trap had
        # changed the signal's action, made bash abort.
        for i in range(10):
            with self.subTest(run=i):
                run = self.new_run()
                run.start("long")
                self.assertTrue(wait_until(lambda: run.run_folders() or run.process.poll() is not None))
                self.send(run, ["INT", "TERM", "HUP", "INT"], True)
                status, out, err = run.finish()
                # bash takes a SIGINT that came while it waited for a
                # command of its own that then ended by itself as that
                # command's (it runs no trap): the TERM ends the run then.
                # Signals that all came before bash ran again (a runner
                # short of CPU) have their traps run in the order of their
                # numbers: the HUP's first.
                self.assertIn(status, SIGNAL_OF_STATUS, err)
                self.assertIn("interrupted by SIG%s" % SIGNAL_OF_STATUS[status], err)
                self.assertTable(out, status, run)
                self.assertNothingLeft(run)

    @staticmethod
    def send(run, names, to_group):
        """Sends the signals NAMES 50 ms apart to the runner, or to its
        process group as a terminal does."""
        for i, name in enumerate(names):
            if i:
                time.sleep(0.05)
            if to_group:
                os.killpg(run.process.pid, SIGNALS[name][0])
            else:
                run.process.send_signal(SIGNALS[name][0])

    def test_signals_while_the_runs_folder_is_made_leave_no_folder(self):
        # The signals reach the run's mktemp after it made the folder and
        # before it wrote the folder's name, as they may on a slow machine.
        made = self.fixture.path("made")
        path = self.first_on_path("mktemp", 'folder="$(/usr/bin/mktemp "$@")" || exit 1\n'
                                  'case "$folder" in *kel-test-run.*) touch "%s"; sleep 3 ;; esac\n'
                                  'echo "$folder"\n' % made)
        run = self.start("long", PATH=path)
        self.fixture.wait_for_file("made")
        self.send(self.fixture, ["INT", "TERM", "HUP"], True)
        status, out, err = self.finish(run)
        self.assertIn(status, SIGNAL_OF_STATUS, err)
        self.assertIn("interrupted by SIG%s" % SIGNAL_OF_STATUS[status], err)
        self.assertTable(out, status)
        self.assertNothingLeft()

    def test_processes_without_the_runs_id_in_a_session_a_stage_leads_end_with_the_run(self):
        run = self.start("unmarked")
        # The background stage's three sleeps, the foreground stage's four.
        self.wait_for_sleeps(7)
        run.send_signal(signal.SIGTERM)
        status, out, err = self.finish(run)
        self.assertEqual(status, 143, err)
        self.assertIn("stopped", self.row(out, "unmarked"))
        self.assertNothingLeft()

    def test_signals_during_the_clean_up_change_nothing(self):
        # A stage that ignores TERM keeps the clean-up busy until its KILL,
        # far off here: every signal meanwhile is ignored. The test ends the
        # stage itself once they are sent.
        run = self.start("stubborn", FIXTURE_GRACE=str(CEILING))
        self.wait_for_sleeps(5)
        run.send_signal(signal.SIGINT)
        self.assertTrue(wait_until(lambda: len(processes_with(self.fixture.long)) == 1), "the TERM did not go out")
        for sig in [signal.SIGINT, signal.SIGTERM, signal.SIGHUP]:
            run.send_signal(sig)
            os.killpg(run.pid, signal.SIGINT)
            time.sleep(0.05)
        stubborn = processes_with(self.fixture.long)
        self.assertEqual(len(stubborn), 1, "the clean-up ended before the signals")
        os.kill(stubborn[0], signal.SIGKILL)
        status, out, err = self.finish(run)
        self.assertEqual(status, 130, err)
        self.assertIn("stopped", self.row(out, "ignores TERM"))
        self.assertTable(out, 130)
        self.assertNothingLeft()

    def test_a_stage_that_ignores_term_gets_kill_after_the_grace(self):
        run = self.start("stubborn", FIXTURE_GRACE="1")
        self.wait_for_sleeps(5)
        run.send_signal(signal.SIGINT)
        status, out, err = self.finish(run)
        self.assertEqual(status, 130, err)
        self.assertIn("stopped", self.row(out, "ignores TERM"))
        self.assertNothingLeft()

    def first_on_path(self, tool, lines):
        """PATH with a TOOL in front that runs the shell LINES (the real
        one is /usr/bin/TOOL)."""
        tools = self.fixture.path("tools")
        os.mkdir(tools)
        with open(os.path.join(tools, tool), "w") as f:
            f.write('#!/bin/sh\n' + lines)
        os.chmod(os.path.join(tools, tool), 0o755)
        return tools + os.pathsep + os.environ["PATH"]

    def awk_first_on_path(self, before):
        """PATH with an awk in front that runs the shell lines BEFORE, then
        the real awk (the runner looks at its processes with awk)."""
        return self.first_on_path("awk", before + 'exec /usr/bin/awk "$@"\n')

    def test_an_end_whose_every_look_takes_seconds_still_signals_every_process(self):
        # Once the signal has come, each look at the run's processes (awk
        # reads them) takes longer than the grace before the KILL and the
        # 5 s after it, as on a machine busy enough: each process still gets
        # its TERM (the foreground stage's) and its KILL (the one that
        # ignores TERM), and the run ends.
        slow = self.fixture.path("slow")
        path = self.awk_first_on_path('if [ -e "%s" ]; then sleep 7; fi\n' % slow)
        run = self.start("stubborn", FIXTURE_GRACE="1", PATH=path)
        self.wait_for_sleeps(5)
        open(slow, "w").close()
        run.send_signal(signal.SIGTERM)
        status, out, err = self.finish(run)
        self.assertEqual(status, 143, err)
        self.assertNotIn("outlived", err)
        self.assertIn("stopped", self.row(out, "ignores TERM"))
        self.assertIn("stopped", self.row(out, "long foreground"))
        self.assertTable(out, 143)
        self.assertNothingLeft()

    def test_an_end_whose_first_looks_fail_still_ends_every_process(self):
        # Once the signal has come, the first 12 looks at the run's
        # processes fail (awk exits 2, as mawk does when a process of the
        # machine ends while it reads its files): a failed look shows no
        # process left; the stages' sleeps are ended once a look succeeds.
        failing = self.fixture.path("failing")
        path = self.awk_first_on_path('if [ -e "{0}" ]; then\n  n=$(cat "{0}")\n'
                                      '  if [ "${{n:-0}}" -lt 12 ]; then echo $((${{n:-0}} + 1)) >"{0}"; exit 2; fi\n'
                                      'fi\n'.format(failing))
        run = self.start("long", PATH=path)
        self.wait_for_sleeps(8)
        open(failing, "w").close()
        run.send_signal(signal.SIGTERM)
        status, out, err = self.finish(run)
        self.assertEqual(status, 143, err)
        with open(failing) as f:
            self.assertEqual(f.read().strip(), "12", "the looks did not fail as planned")
        self.assertIn("stopped", self.row(out, "long foreground"))
        self.assertTable(out, 143)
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
        gone = wait_until(lambda: not processes_with(self.fixture.long) and not self.fixture.run_folders())
        run.wait()
        run.stdout.close()
        run.stderr.close()
        self.assertTrue(gone, "stage processes or the run's folder left after the runner's SIGKILL")
        self.assertTrue(wait_until(lambda: not processes_with(self.dir)), "the watchdog still runs")
        self.assertNothingLeft()

    def test_a_wait_says_at_once_what_it_waits_for_and_reports_on_it(self):
        run = self.start("waits")
        lines = LineReader(run.stdout)
        # The stage waits for "go": the lines come while it still runs.
        self.assertEqual(lines.until(r"test\.sh: waiting for: "), "test.sh: waiting for: slow beside (log: slow.log)")
        # One report a second in the fixture (5 min in scripts/test.sh), the
        # stage's line in one of them.
        lines.until(r"test\.sh: waiting for: slow beside, \d+ min \d+ s so far; "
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

    def until(self, pattern, seconds=CEILING):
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


class Progress(Fixture):
    """A stage is stopped only when it makes no progress for HANG s here;
    the runs of a test go side by side."""

    def assertHung(self, status, out, err, name, run):
        self.assertEqual(status, 1, err)
        self.assertIn('test.sh: FAILED: stage "%s" (hung: no progress for %d s (KEL_STAGE_HANG_SECONDS)' % (name, HANG),
                      err)
        # The sleeping process, with how long it has run.
        self.assertRegex(err, r"\n +\d+ +\d+ min +\d+ s  sleep %s\n" % re.escape(run.long))
        self.assertIn("hung", self.row(out, name))
        self.assertTable(out, 1, run)
        self.assertNothingLeft(run)

    def wait_past_the_limit(self, run):
        """Lets the run go on for three times HANG from the stage's start (the
        file "started"), then lets the stage end (the file "go"); fails when
        the run ends before."""
        self.assertTrue(run.wait_for_file("started"))
        started = time.monotonic()
        while time.monotonic() - started < 3 * HANG and run.process.poll() is None:
            time.sleep(0.1)
        if run.process.poll() is not None:
            self.fail("the run ended before the stage did:\n%s%s" % run.finish()[1:])
        open(run.path("go"), "w").close()
        return run.finish()

    def test_a_sleeping_stage_has_hung(self):
        # (sequence, what the message shows of its output)
        cases = [("hangs-in-front", "test.sh: its output is above"),
                 ("hangs-beside", "  | the last words before the sleeps")]
        runs = [(self.new_run(), sequence, words) for sequence, words in cases]
        for run, sequence, _ in runs:
            run.start(sequence, hang=HANG)
        for run, sequence, words in runs:
            with self.subTest(sequence):
                status, out, err = run.finish()
                self.assertHung(status, out, err, "hangs", run)
                self.assertIn(words, err)

    def test_a_stage_writing_only_to_its_own_file_has_not_hung(self):
        # (sequence, the stage's OUTPUT, whether it hangs)
        cases = [("writes-beside", "own/*.txt", False), ("writes-in-front", "own", False),
                 ("writes-beside", "", True)]
        runs = [(self.new_run(), case) for case in cases]
        for run, (sequence, output, _) in runs:
            run.start(sequence, hang=HANG, FIXTURE_OUTPUT=output)
        with concurrent.futures.ThreadPoolExecutor(len(runs)) as pool:
            results = [pool.submit(run.finish if hangs else self.wait_past_the_limit, *([] if hangs else [run]))
                       for run, (_, _, hangs) in runs]
        for (run, (sequence, output, hangs)), result in zip(runs, results):
            with self.subTest(sequence=sequence, output=output):
                status, out, err = result.result()
                if hangs:
                    self.assertEqual(status, 1, err)
                    self.assertIn('FAILED: stage "writes" (hung: ', err)
                    self.assertIn("hung", self.row(out, "writes"))
                else:
                    self.assertEqual(status, 0, err)
                    self.row(out, "writes")
                self.assertNothingLeft(run)

    def test_a_starved_stage_beside_the_others_is_not_ended(self):
        # A stage at niceness 19 that is busy without a line of output, on
        # one CPU beside a busy loop at niceness 0: it waits for the CPU
        # almost all the time, far past the limit of time without progress
        # and with the CPU time that makes a stage spin set below its time.
        cpu = max(os.sched_getaffinity(0))
        busy = subprocess.Popen([sys.executable, "-c", "while True: pass"],
                                preexec_fn=lambda: os.sched_setaffinity(0, {cpu}))
        try:
            self.start("starved", hang=HANG, affinity={cpu}, FIXTURE_SPIN="1")
            status, out, err = self.wait_past_the_limit(self.fixture)
        finally:
            busy.kill()
            busy.wait()
        self.assertEqual(status, 0, err)
        self.assertIn("beside other stages", self.row(out, "starved"))
        self.assertNothingLeft()

    def test_a_busy_stage_without_output_spins(self):
        status, out, err = self.run_sequence("spins", hang=HANG, FIXTURE_SPIN="1")
        self.assertEqual(status, 1, err)
        self.assertIn('test.sh: FAILED: stage "spins" (spinning: 1 s of CPU time without a line of output '
                      '(3 times KEL_STAGE_HANG_SECONDS))', err)
        self.assertRegex(err, r"\n +\d+ +\d+ min +\d+ s  bash fixture\.sh --stage spins\n")
        self.assertIn("spinning", self.row(out, "spins"))
        self.assertTable(out, 1)
        self.assertNothingLeft()

    def test_a_test_that_hangs_in_ctest_is_ended_by_ctests_limit_and_named(self):
        os.makedirs(os.path.join(self.dir, "hanging"))
        with open(os.path.join(self.dir, "hanging", "CTestTestfile.cmake"), "w") as f:
            f.write('add_test(sleeper "sleep" "%s")\n' % self.fixture.long)
        status, out, err = self.run_sequence("hangs-in-ctest", hang=HANG)
        self.assertEqual(status, 1, err)
        self.assertIn('FAILED: stage "ctest" (exit 8,', err)
        self.assertRegex(err, r"  \| .*sleeper .*\*\*\*Timeout")
        self.assertRegex(err, r"  \| .*1 - sleeper \(Timeout\)")
        self.assertIn("failed (exit 8)", self.row(out, "ctest"))
        self.assertNothingLeft()


class PipedSignals(Fixture):
    """`bash fixture.sh 2>&1 | tee [-i] out.log` in a process group of its
    own, as a terminal runs it, then a signal to that group: INT, TERM and
    HUP give 130, 143 and 129, in the exit status and in the table file,
    also when the signal ended tee before the runner writes."""

    RUNS = 20

    # The shell that stands for the terminal's: it catches the signals (so
    # its children start with their default action) and writes the runner's
    # exit status once the pipeline has ended.
    PIPELINE = 'trap : INT TERM HUP; bash fixture.sh 2>&1 | %s out.log >/dev/null; echo "${PIPESTATUS[0]}" >status'

    def piped_run(self, name, tee, tee_first):
        run = self.new_run()
        run.write_fixture()
        shell = run.process = subprocess.Popen(["bash", "-c", self.PIPELINE % tee], cwd=run.dir,
                                               env=run.environment("alone", NO_HANG, {}), start_new_session=True)
        try:
            if not run.wait_for_file("started") or shell.poll() is not None:
                return run, "the stage did not start", None
            sig = SIGNALS[name][0]
            if tee_first:
                # The signal ends tee before the runner sees it.
                tees = children(shell.pid, "tee")
                for pid in tees:
                    os.kill(pid, sig)
                wait_until(lambda: not any(os.path.exists("/proc/%d" % pid) for pid in tees))
            os.killpg(shell.pid, sig)
            shell.wait(timeout=CEILING)
            with open(run.path("status")) as f:
                status = int(f.read())
            return run, status, run.table_file()
        except (OSError, ValueError, subprocess.TimeoutExpired) as e:
            try:
                with open(run.path("out.log")) as f:
                    log = f.read()
            except OSError:
                log = "(no out.log)"
            return run, "%r, its output: %s" % (e, log), None
        finally:
            if shell.poll() is None:
                os.killpg(shell.pid, signal.SIGKILL)
                shell.wait()

    def test_signals_through_tee_keep_their_exit_status(self):
        # (signal, tee's command); tee -i ignores INT, so INT goes through
        # tee alone. The signal reaches tee first in every other run.
        cases = [("INT", "tee")] * self.RUNS + [("TERM", "tee"), ("TERM", "tee -i")] * (self.RUNS // 2) + \
                [("HUP", "tee"), ("HUP", "tee -i")] * (self.RUNS // 2)
        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            results = list(pool.map(lambda i: self.piped_run(cases[i][0], cases[i][1], i % 2 == 1),
                                    range(len(cases))))
        failures = []
        for i, ((name, tee), (run, status, table)) in enumerate(zip(cases, results)):
            expected = SIGNALS[name][1]
            total = re.search(r"\n  total .*\n", table or "")
            if status != expected or not total or "exit %d)" % expected not in total.group():
                failures.append("SIG%s through %s%s: exit %s, the table's %s" % (
                    name, tee, " (tee first)" if i % 2 else "", status, total.group().strip() if total else "(none)"))
            elif any(run.left()):
                failures.append("SIG%s through %s: left %s" % (name, tee, run.left()))
        self.assertFalse(failures, "%d of %d runs:\n%s" % (len(failures), len(cases), "\n".join(failures)))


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
            self.root = self.fixture.root = self.dir
            os.chmod(self.dir, 0o755)
            os.chown(self.dir, 65534, 65534)
            self.fixture.command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + self.fixture.command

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
                # A refusal for the rate is tried again more often than
                # fits in the tests' wait (20 ms apart): another refusal
                # tried again would fail the run.
                status, out, err = self.run_sequence("one-beside", FIXTURE_AUTOGROUP=file,
                                                     FIXTURE_NICE_TRIES=str(100 * CEILING))
                self.assertEqual(status, 0, err)
                with open(os.path.join(self.dir, "beside.log")) as f:
                    lines = f.read().splitlines()
                self.assertEqual(len(lines), len(expected), lines)
                for line, pattern in zip(lines, expected):
                    self.assertRegex(line, "^" + pattern + "$")
                self.assertNothingLeft()


if __name__ == "__main__":
    # The runs start with INT, TERM and HUP as a terminal leaves them,
    # whoever started the tests: a shell that starts a command in the
    # background without job control makes it ignore INT, nohup makes it
    # ignore HUP (the runs would inherit that), and bash cannot trap a
    # signal ignored when it starts. Caught here, each is the default again
    # in every process the tests start; the tests themselves go on ignoring
    # it.
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        if signal.getsignal(number) == signal.SIG_IGN:
            signal.signal(number, lambda *_: None)
    unittest.main()
