"""The binary against a daemon that strays from the plain road: interim
(1xx) answers before every final one, which the hook, a run's registration,
its command stream and its output stream all pass over; and answers that
never end, which `mcp` holds only within its budget, answering those calls
as when the village is off and the next ones as usual."""

import os
import tempfile
import threading
import unittest

from support import harness
from support.standin import Reply, StandInDaemon
from test_mcp import OFF, Mcp, call, js, ping, pong, result_line, tool_result

MIB = 1 << 20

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
        output.request.wait_body(13, timeout=20)  # its head frame: the stream is attached
        term.write("typed\r")
        term.expect("line typed", timeout=20)
        output.request.wait_body(b"line typed", timeout=20)

        term.write(b"\x04")
        self.assertEqual(term.wait(20), 0)
        self.daemon.wait_request(f"/api/runs/{run_id}", method="DELETE", timeout=20)


class FloodedAnswers(harness.BinaryTestCase):
    def setUp(self):
        self.daemon = StandInDaemon()
        self.addCleanup(self.daemon.close)
        self.sent = 0
        self.sent_lock = threading.Lock()
        self.flood = self.daemon.route("/api/state", self._flood, method="GET")

    def _flood(self, ex):
        """An answer that goes on until the client leaves."""
        ex.read_body()
        ex.send_head(200, [("content-type", "application/json")])
        ex.keep_alive = False
        block = b" " * (64 << 10)
        ex.write(b'{"residents":[')
        while ex.write(block):
            with self.sent_lock:
                self.sent += len(block)

    def test_flooded_calls_are_off_and_the_next_ones_answered(self):
        m = Mcp(self.daemon.home)
        self.addCleanup(m.kill)
        calls = [call(i, "mossbank_village_status") for i in range(16)]
        m.send(b"".join(js(c) + b"\n" for c in calls[:8]) + js(calls[8:]) + b"\n")
        off = tool_result(OFF["en"], error=True)
        got = sorted(m.line(60) for _ in range(9))
        batch = b"[" + b",".join(result_line(i, off) for i in range(8, 16)) + b"]\n"
        self.assertEqual(got, sorted([result_line(i, off) + b"\n" for i in range(8)] + [batch]))
        # Each answer may have 64 MiB by itself; together they had the
        # budget, and what the sockets held on the way.
        with self.sent_lock:
            self.assertLess(self.sent, 16 * 64 * MIB // 2)

        self.daemon.unroute(self.flood)
        self.assertEqual(m.ask(ping(20)), pong(20))
        self.assertEqual(m.ask(call(21, "mossbank_village_status")), result_line(21, tool_result(
            "0 residents: 0 working, 0 asking for you, 0 blocked, 0 done, 0 resting. Inbox: 0 unread.",
            {"residents": 0, "working": 0, "asking": 0, "blocked": 0, "done": 0, "resting": 0,
             "unread": 0})))
        self.assertEqual(m.finish(), ([], 0))


if __name__ == "__main__":
    unittest.main()
