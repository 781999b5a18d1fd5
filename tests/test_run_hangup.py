"""Closing the user's terminal ends `mossbank run`, even when the agent
ignores SIGHUP: the agent is stopped as the village's `stop` stops it (one
SIGHUP, SIGKILL after the grace), and the run ends its usual way, DELETE
included, instead of living on with no terminal, registered with the
village.

A hang-up reaches the wrapper as SIGHUP (it leads the terminal's session),
as the end of its keys' read on a terminal that is gone, or both; each road
is taken alone here too. Every wait is bounded generously; nothing asserts
how long the end took.
"""

import os
import signal
import sys
import tempfile
import unittest

from support import harness
from support.standin import StandInDaemon

PATIENCE = 30

# Notes each SIGHUP in a file and otherwise ignores it; starts a helper of
# its own (in its process group) that ignores SIGHUP too; each writes its pid
# beside the log as soon as it runs; says "ready" once both are in place.
HOLDING_AGENT = """
    import os, signal, sys, time
    log = sys.argv[1]
    def note_pid(path):
        with open(path + ".tmp", "w") as f:
            f.write(str(os.getpid()))
        os.rename(path + ".tmp", path)
    note_pid(log + ".agent")
    def hup(*_):
        with open(log, "a") as f:
            f.write("SIGHUP\\n")
    signal.signal(signal.SIGHUP, hup)
    if os.fork() == 0:
        signal.signal(signal.SIGHUP, signal.SIG_IGN)
        note_pid(log + ".helper")
        while True:
            time.sleep(1)
    while not os.path.exists(log + ".helper"):
        time.sleep(0.01)
    os.write(1, b"ready\\n")
    while True:
        time.sleep(1)
"""

# Starts the program with SIGHUP blocked, as a process that never sees the
# signal: the mask survives exec.
BLOCK_SIGHUP = "import os, signal, sys; signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGHUP}); " \
               "os.execv(sys.argv[1], sys.argv[1:])"


class UserTerminal(harness.Pty):
    """A pty whose user can close the terminal: its side closes and the
    program's side hangs up."""

    def hang_up(self):
        self._stop = True
        self._reader.join(2)
        os.close(self.master)
        self.master = None

    def close(self):
        if self.master is not None:
            super().close()
            return
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
        self.proc.wait(5)


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    return True


def kill_if_alive(pid):
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def kill_noted(path):
    """Kills the process whose pid the file names, once it has written it."""
    try:
        with open(path) as f:
            pid = int(f.read())
    except FileNotFoundError:
        return
    kill_if_alive(pid)


def noted_pid(path):
    with open(path) as f:
        return int(f.read())


class HangUp(harness.BinaryTestCase):
    def setUp(self):
        self.daemon = StandInDaemon()
        self.addCleanup(self.daemon.close)
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.agent = harness.write_python(os.path.join(self.dir.name, "agent"), HOLDING_AGENT)
        self.runs = 0

    def start(self, block_sighup=False):
        """Starts a run; self.hups is its agent's log of SIGHUPs."""
        self.runs += 1
        self.hups = os.path.join(self.dir.name, f"hups-{self.runs}")
        argv = [self.bin, "run", self.agent, self.hups]
        if block_sighup:
            argv = [sys.executable, "-c", BLOCK_SIGHUP] + argv
        term = UserTerminal(argv, harness.clean_env(self.daemon.home))
        self.addCleanup(term.close)
        # They ignore SIGHUP and live outside the terminal's process group:
        # whatever fails next, each is killed once it has noted its pid.
        self.addCleanup(kill_noted, self.hups + ".agent")
        self.addCleanup(kill_noted, self.hups + ".helper")
        term.expect("ready", timeout=PATIENCE)
        self.daemon.commands.wait_open(self.runs, timeout=PATIENCE)
        registration = self.daemon.wait_request("/api/runs", method="POST", timeout=PATIENCE).json()
        return term, registration["runId"], registration["childPid"], noted_pid(self.hups + ".helper")

    def test_the_run_ends_with_its_delete_and_takes_the_agent_along(self):
        cases = [
            ("the terminal closes", False, lambda term: term.hang_up()),
            ("SIGHUP alone", False, lambda term: term.signal(signal.SIGHUP)),
            ("the terminal closes, the SIGHUP never seen", True, lambda term: term.hang_up()),
        ]
        for what, block_sighup, hang_up in cases:
            with self.subTest(what):
                self.daemon.clear_requests()
                term, run_id, agent, helper = self.start(block_sighup)
                hang_up(term)
                self.daemon.wait_request(f"/api/runs/{run_id}", method="DELETE", timeout=PATIENCE)
                term.wait(PATIENCE)
                harness.poll(lambda: not alive(agent), PATIENCE, f"{what}: the agent still runs")
                # Its whole process group goes: nothing of it lives on without a terminal.
                harness.poll(lambda: not alive(helper), PATIENCE, f"{what}: the agent's helper still runs")
                # Stopped as `stop` does: one SIGHUP, then the kill.
                with open(self.hups) as f:
                    self.assertEqual(f.read(), "SIGHUP\n", what)
                # Nothing registers the run again after its DELETE.
                self.assertEqual(len(self.daemon.requests("/api/runs", method="POST")), 1, what)


if __name__ == "__main__":
    unittest.main()
