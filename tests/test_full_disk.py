"""The hook relay's spool on a home directory whose file system fills up: a
refused event is kept as a whole line or not at all, and the events kept
once there is room again are whole lines too."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

from support import harness
from support.standin import closed_port, config_text, write_private

PAGE = 4096


class FullDisk(harness.BinaryTestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="mossbank-full-")
        self.addCleanup(shutil.rmtree, self.home, True)
        # A file system of 16 pages of its own; mounting needs root.
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={16 * PAGE},mode=0700",
                                  "tmpfs", self.home], capture_output=True)
        if mounted.returncode != 0:
            self.skipTest("cannot mount a small file system here: "
                          + mounted.stderr.decode(errors="replace").strip())
        self.addCleanup(subprocess.run, ["umount", self.home], capture_output=True)
        # Nothing listens on the port: every plain event is refused and spooled.
        write_private(os.path.join(self.home, "config.json"),
                      config_text(closed_port(), "t" * 32, "h" * 32))
        self.spool = os.path.join(self.home, "spool", "hooks.jsonl")

    def hook(self, n):
        payload = json.dumps({"n": n, "pad": "p" * 1500})
        r = harness.run(["hook", "--agent", "codex", "--event", "Stop", payload],
                        env=harness.clean_env(self.home), stdin=None)
        self.assertEqual((r.code, r.stdout, r.stderr), (0, b"", b""))

    def kept(self):
        """The events in the spool by number; fails on any line that is not
        whole JSON, the last one included."""
        with open(self.spool, "rb") as f:
            raw = f.read()
        self.assertTrue(raw == b"" or raw.endswith(b"\n"), f"a cut line at the end: {raw[-80:]!r}")
        return [json.loads(json.loads(line)["body"])["n"] for line in raw.splitlines()]

    def test_events_are_whole_lines_before_and_after_the_disk_is_full(self):
        filler = os.path.join(self.home, "filler")
        with open(filler, "wb") as f:
            f.write(b"f" * (4 * PAGE))
        sent = 0
        # Far more events than fit: each line is about 1.6 KiB.
        while sent < 60:
            self.hook(sent)
            sent += 1
        kept = self.kept()
        self.assertLess(len(kept), sent, "the disk never filled up")
        self.assertEqual(kept, list(range(len(kept))))

        os.remove(filler)  # room again
        self.hook(sent)
        self.assertEqual(self.kept(), list(range(len(kept))) + [sent])


if __name__ == "__main__":
    unittest.main()
