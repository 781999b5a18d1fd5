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
# its own (in its process group) that ignores SIGHUP too and writes its pid
# beside the log; says "ready" once both are in place.
HOLDING_AGENT = """
    import os, signal, sys, time
    log = sys.argv[1]
    def hup(*_):
        with open(log, "a") as f:
            f.write("SIGHUP\\n")
    signal.signal(signal.SIGHUP, hup)
    helper = os.fork()
    if helper == 0:
        signal.signal(signal.SIGHUP, signal.SIG_IGN)
        while True:
            time.sleep(1)
    with open(log + ".helper", "w") as f:
        f.write(str(helper))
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


class HangUp(harness.BinaryTestCase):
    def setUp(self):
        self.daemon = StandInDaemon()
        self.addCleanup(self.daemon.close)
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.hups = os.path.join(self.dir.name, "hups")
        self.agent = harness.write_python(os.path.join(self.dir.name, "agent"), HOLDING_AGENT)
        self.runs = 0

    def start(self, block_sighup=False):
        argv = [self.bin, "run", self.agent, self.hups]
        if block_sighup:
            argv = [sys.executable, "-c", BLOCK_SIGHUP] + argv
        term = UserTerminal(argv, harness.clean_env(self.daemon.home))
        self.addCleanup(term.close)
        term.expect("ready", timeout=PATIENCE)
        self.runs += 1
        self.daemon.commands.wait_open(self.runs, timeout=PATIENCE)
        registration = self.daemon.wait_request("/api/runs", method="POST", timeout=PATIENCE).json()
        self.addCleanup(kill_if_alive, registration["childPid"])
        with open(self.hups + ".helper") as f:
            helper = int(f.read())
        self.addCleanup(kill_if_alive, helper)
        return term, registration["runId"], registration["childPid"], helper

    def test_the_run_ends_with_its_delete_and_takes_the_agent_along(self):
        cases = [
            ("the terminal closes", False, lambda term: term.hang_up()),
            ("SIGHUP alone", False, lambda term: term.signal(signal.SIGHUP)),
            ("the terminal closes, the SIGHUP never seen", True, lambda term: term.hang_up()),
        ]
        for what, block_sighup, hang_up in cases:
            with self.subTest(what):
                self.daemon.clear_requests()
                if os.path.exists(self.hups):
                    os.remove(self.hups)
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
