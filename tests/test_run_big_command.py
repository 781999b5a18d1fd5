"""A command larger than the run keeps of one event (a talk of 8 MB, twice
the bound) is read to its end and skipped: the command stream stays open,
a request whose head names its requestId is answered "failed", and the
commands behind it are carried out.

The daemon writes the large event in chunks of a mebibyte, as a server
that writes a large body piece by piece does, or in one chunk, as one that
writes it at once does.
"""

import json
import unittest

from test_run_link import SIZE_AGENT, LinkedRun

PATIENCE = 30
MEBIBYTE = 1 << 20


class BigCommand(LinkedRun):
    def send_large(self, stream, command, chunk=MEBIBYTE):
        event = "event: command\ndata: " + json.dumps(command, separators=(",", ":")) + "\n\n"
        for i in range(0, len(event), chunk):
            self.assertTrue(stream.write(event[i:i + chunk]), "the stream closed under the event")

    def results(self, run_id):
        return [r.json() for r in self.daemon.requests(f"/api/runs/{run_id}/talk-result", method="POST")
                if r.complete]

    def test_an_eight_megabyte_talk_is_answered_failed_and_the_stream_goes_on(self):
        term = self.start(SIZE_AGENT)
        term.expect("size 80x24", timeout=PATIENCE)
        stream = self.stream()
        run_id = self.daemon.wait_request("/api/runs", method="POST", timeout=PATIENCE).json()["runId"]
        text = "x" * (8 << 20)

        self.send_large(stream, {"type": "talk", "requestId": "big-1", "text": text})
        stream.send("command", {"type": "input", "data": "after one\r"})
        term.expect("line after one", timeout=PATIENCE)
        self.daemon.wait_until(lambda: self.results(run_id), PATIENCE, "the talk's result")
        self.assertEqual(self.results(run_id), [{"requestId": "big-1", "outcome": "failed"}])

        # Again, in one chunk, and once with its requestId behind the text,
        # where the run cannot see it: no answer, and the stream still goes on.
        self.send_large(stream, {"type": "talk", "requestId": "big-2", "text": text}, chunk=16 << 20)
        self.send_large(stream, {"type": "talk", "text": text, "requestId": "big-3"})
        stream.send("command", {"type": "input", "data": "after three\r"})
        term.expect("line after three", timeout=PATIENCE)
        self.daemon.wait_until(lambda: len(self.results(run_id)) >= 2, PATIENCE, "the second result")
        self.assertEqual(self.results(run_id), [{"requestId": "big-1", "outcome": "failed"},
                                                {"requestId": "big-2", "outcome": "failed"}])
        raw = [r.body for r in self.daemon.requests(f"/api/runs/{run_id}/talk-result", method="POST")]
        self.assertEqual(raw[0], b'{"requestId":"big-1","outcome":"failed"}')

        # One stream and one registration all along.
        self.assertFalse(stream.closed)
        self.assertEqual(self.daemon.commands.open_streams(), [stream])
        self.assertEqual(len(self.daemon.requests("/api/runs", method="POST")), 1)
        term.write(b"\x04")
        self.assertEqual(term.wait(PATIENCE), 0)


if __name__ == "__main__":
    unittest.main()
