"""The binary against a daemon that strays from the plain road: interim
(1xx) answers before every final one, which the hook, a run's registration,
its command stream and its output stream all pass over."""

import os
import tempfile
import unittest

from support import harness
from support.standin import Reply, StandInDaemon

# Echoes each line typed, one write(2) each.
ECHO_AGENT = """
    import os, sys
    os.write(1, b"ready\\n")
    for line in sys.stdin:
        os.write(1, ("line " + line.strip() + "\\n").encode())
"""

INTERIM = [100, 102, 103]


class InterimAnswers(harness.BinaryTestCase):
    def setUp(self):
        self.daemon = StandInDaemon()
        self.addCleanup(self.daemon.close)
        self.daemon.interim = list(INTERIM)

    def test_hook_wait_prints_the_final_decision(self):
        decision = b'{"decision":"approve"}'
        self.daemon.route("/api/hook", Reply(200, decision), match="prefix")
        for args in (["--wait"], ["--step"], ["--handover"]):
            with self.subTest(args=args):
                r = harness.run(["hook", "--agent", "claude"] + args,
                                env=harness.clean_env(self.daemon.home), stdin=b"{}", timeout=15)
                self.assertEqual((r.code, r.stdout, r.stderr), (0, decision, b""))

    def test_a_run_registers_and_both_streams_carry(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        agent = harness.write_python(os.path.join(tmp.name, "agent"), ECHO_AGENT)
        term = harness.Pty([self.bin, "run", agent], harness.clean_env(self.daemon.home))
        self.addCleanup(term.close)
        term.expect("ready", timeout=20)

        register = self.daemon.wait_request("/api/runs", method="POST", timeout=20)
        run_id = register.json()["runId"]
        stream = self.daemon.commands.wait_open(timeout=20)
        # Only one registration: the first answer was taken.
        self.assertEqual(len(self.daemon.requests("/api/runs", method="POST")), 1)

        stream.send("command", {"type": "input", "data": "through the stream\r"})
        term.expect("line through the stream", timeout=20)

        stream.send("command", {"type": "watch", "join": "t"})
        output = self.daemon.outputs.wait_open(timeout=20)
        term.write("typed\r")
        term.expect("line typed", timeout=20)
        output.request.wait_body(b"line typed", timeout=20)

        term.write(b"\x04")
        self.assertEqual(term.wait(20), 0)
        self.daemon.wait_request(f"/api/runs/{run_id}", method="DELETE", timeout=20)


if __name__ == "__main__":
    unittest.main()
