"""config.json and the village-off marker as something else than the small
file they should be: a FIFO, a link to /dev/zero, a file of 200 MB (one that
would even read as valid once read whole). hook, mcp and run never wait on
them nor read them whole: config.json is as invalid as a malformed one is,
with the same outcome and texts; a marker that cannot be read is no stop
from the tray, and the wrapper goes on and ends with its agent.

Each binary runs with its memory bounded (its address space, or each
allocation under AddressSanitizer), so that a reader that never stops fails
the test at once instead of taking the machine's memory."""

import ctypes
import json
import os
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

from support import harness, no_network
from support.standin import StandInDaemon

KINDS = ("fifo", "zero", "huge")
HUGE = 200 << 20
MEMORY_BOUND = 1536 << 20
PATIENCE = 20

# Sets the address-space bound, then becomes the program.
BOUNDED_EXEC = ("import os, resource, sys\n"
                "bound = int(sys.argv[1])\n"
                "resource.setrlimit(resource.RLIMIT_AS, (bound, bound))\n"
                "os.execv(sys.argv[2], sys.argv[2:])\n")

OFF = "Mossbank is off \u2014 open the app."


def sanitized(binary):
    """Whether the binary was built with AddressSanitizer, from the CMake
    cache of the build it sits in."""
    try:
        with open(os.path.join(os.path.dirname(binary), "CMakeCache.txt")) as f:
            return "MOSSBANK_SANITIZE:BOOL=ON" in f.read()
    except OSError:
        return False


def make_special(path, kind, text=""):
    """`kind` at `path`: a FIFO, a link to /dev/zero, or `text` followed by
    blanks up to 200 MB."""
    if kind == "fifo":
        os.mkfifo(path, 0o600)
    elif kind == "zero":
        os.symlink("/dev/zero", path)
    else:
        blanks = b" " * (1 << 20)
        with open(path, "wb") as f:
            f.write(text.encode())
            left = HUGE - len(text)
            while left > 0:
                left -= f.write(blanks[:left])


class Opens:
    """inotify on one path (links followed): tells when a process has
    opened it and closed it again without writing."""

    IN_CLOSE_NOWRITE = 0x10

    def __init__(self, path):
        self._libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self._libc.inotify_init1(os.O_CLOEXEC | os.O_NONBLOCK)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        if self._libc.inotify_add_watch(self.fd, os.fsencode(path), self.IN_CLOSE_NOWRITE) < 0:
            os.close(self.fd)
            raise OSError(ctypes.get_errno(), "inotify_add_watch")

    def wait_closed(self, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.fd], [], [], deadline - time.monotonic())
            if not ready:
                continue
            data = os.read(self.fd, 4096)
            for offset in range(0, len(data), 16):
                _, mask, _, _ = struct.unpack_from("iIII", data, offset)
                if mask & self.IN_CLOSE_NOWRITE:
                    return True
        return False

    def close(self):
        os.close(self.fd)


class SpecialFiles(harness.BinaryTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.sanitized = sanitized(cls.bin)

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="mossbank-special-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.bindir = os.path.join(self.root, "bin")

    def argv(self, args):
        """The binary with `args`, its memory bounded."""
        if self.sanitized:  # its shadow memory needs terabytes of address space
            return [self.bin] + args
        return [sys.executable, "-c", BOUNDED_EXEC, str(MEMORY_BOUND), self.bin] + args

    def env(self, home, **more):
        return harness.clean_env(home, {"PATH": self.bindir + ":/usr/bin:/bin",
                                        "ASAN_OPTIONS": "max_allocation_size_mb=512"}, **more)

    def daemon(self, kind):
        daemon = StandInDaemon(home=os.path.join(self.root, "home-" + kind))
        self.addCleanup(daemon.close)
        return daemon

    def special_config(self, daemon, kind):
        """config.json as `kind`; the huge one names the stand-in."""
        with open(daemon.config_path) as f:
            valid = f.read()
        os.remove(daemon.config_path)
        make_special(daemon.config_path, kind, valid)

    def finish(self, proc, stdin=None):
        try:
            out, err = proc.communicate(stdin, timeout=PATIENCE)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, 9)
            out, err = proc.communicate()
            self.fail(f"still running after {PATIENCE}s; stdout={out[-400:]!r} stderr={err[-400:]!r}")
        return harness.Completed(proc.returncode, out, err)

    def start(self, args, env, stdin=subprocess.PIPE, refused=False):
        """refused: every connection the program tries is refused (no_network.py)."""
        argv = no_network.argv(self.argv(args)) if refused else self.argv(args)
        proc = subprocess.Popen(argv, env=env, start_new_session=True, stdin=stdin,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(lambda: proc.poll() is not None or os.killpg(proc.pid, 9))
        return proc

    def test_hook_sends_nothing_and_says_nothing(self):
        for kind in KINDS:
            with self.subTest(kind):
                daemon = self.daemon(kind)
                self.special_config(daemon, kind)
                proc = self.start(["hook", "--agent", "codex", "--event", "Stop", '{"a":1}'],
                                  self.env(daemon.home), stdin=subprocess.DEVNULL)
                r = self.finish(proc)
                self.assertEqual((r.code, r.stdout, r.stderr), (0, b"", b""))
                self.assertEqual(daemon.requests(), [])
                self.assertFalse(os.path.exists(os.path.join(daemon.home, "spool")))

    def test_mcp_answers_that_the_village_is_off(self):
        call = {"jsonrpc": "2.0", "id": 1, "method": "tools/call",
                "params": {"name": "mossbank_village_status", "arguments": {}}}
        off = {"jsonrpc": "2.0", "id": 1,
               "result": {"content": [{"type": "text", "text": OFF}], "isError": True}}
        for kind in KINDS:
            with self.subTest(kind):
                daemon = self.daemon(kind)
                self.special_config(daemon, kind)
                proc = self.start(["mcp"], self.env(daemon.home))
                r = self.finish(proc, json.dumps(call).encode() + b"\n")
                self.assertEqual((r.code, r.stderr), (0, b""))
                self.assertEqual(r.stdout, json.dumps(off, ensure_ascii=False,
                                                      separators=(",", ":")).encode() + b"\n")
                self.assertEqual(daemon.requests(), [])

    def test_run_replaces_the_config_as_an_invalid_one(self):
        harness.write_script(os.path.join(self.bindir, "agent"), "#!/bin/sh\nexit 0\n")
        for kind in KINDS:
            with self.subTest(kind):
                daemon = self.daemon(kind)
                self.special_config(daemon, kind)
                # The new file names the application's own port: the ask is
                # refused before it reaches whatever listens there.
                r = self.finish(self.start(["run", "agent"], self.env(daemon.home), refused=True), b"")
                log = os.path.join(daemon.home, "daemon.log")
                self.assertEqual((r.code, r.stderr.decode()),
                                 (0, f"Mossbank's village didn't start; see {log}\n"))
                self.assertTrue(os.path.isfile(daemon.config_path))
                self.assertFalse(os.path.islink(daemon.config_path))
                with open(daemon.config_path) as f:
                    self.assertEqual(json.load(f)["port"], 4827)
                self.assertEqual(daemon.requests(), [])

    def test_a_marker_that_cannot_be_read_is_no_stop_from_the_tray(self):
        # The run ends with its agent, which ends when a line is typed.
        agent = harness.write_script(os.path.join(self.bindir, "agent"),
                                     "#!/bin/sh\nread line\nexit 7\n")
        for kind in KINDS:
            with self.subTest(kind):
                daemon = self.daemon(kind)
                env = self.env(daemon.home, MOSSBANK_VILLAGE_TERMINAL="1")
                with harness.Pty(self.argv(["run", agent]), env) as term:
                    stream = daemon.commands.wait_open(1, timeout=PATIENCE)
                    marker = os.path.join(daemon.home, "village-off")
                    make_special(marker, kind, '{"by":"tray"}')
                    opens = Opens(marker)
                    self.addCleanup(opens.close)
                    # The link's next attempt looks at the marker first.
                    stream.end()
                    self.assertTrue(opens.wait_closed(PATIENCE), "the marker was never looked at")
                    # The link goes on: once the village is back, it registers again.
                    os.remove(marker)
                    daemon.wait_request("/api/runs", 2, method="POST", timeout=PATIENCE)
                    term.write(b"go\r")
                    self.assertEqual(term.wait(PATIENCE), 7)
                    self.assertEqual(termios.tcgetattr(term.master), term.initial_termios)


if __name__ == "__main__":
    unittest.main()
