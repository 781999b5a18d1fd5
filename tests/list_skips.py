"""Prints every test that skipped in the last CTest run of each build folder
given, with its reason, read from CTest's log of the tests' output:

    <build>: <test>: <reason>

A whole-program test file names its skips itself (run_file.py); a GoogleTest
case gives its reason under its "Skipped" line.

    python3 tests/list_skips.py build build-asan
"""

import os
import re
import sys

BLOCK = re.compile(r"^\d+/\d+ Test: (.+)$", re.M)
OUTPUT = re.compile(r"^Output:\n-+\n(.*?)^<end of output>$", re.M | re.S)
GTEST_SKIP = re.compile(r"^[^\n]*: Skipped\n(.*?)\n\n?\[  SKIPPED \] (\S+)", re.M | re.S)


def skips(log_text):
    """(test, reason) for each skip in the log, in order, each once."""
    seen = []
    starts = [m for m in BLOCK.finditer(log_text)]
    for i, start in enumerate(starts):
        end = starts[i + 1].start() if i + 1 < len(starts) else len(log_text)
        output = OUTPUT.search(log_text, start.end(), end)
        if not output:
            continue
        text = output.group(1)
        for line in text.splitlines():
            if line.startswith("skipped: "):
                test, _, reason = line[len("skipped: "):].partition(": ")
                seen.append((f"{start.group(1)} {test}", reason))
        for m in GTEST_SKIP.finditer(text):
            seen.append((m.group(2), " ".join(m.group(1).split()) or "(no reason given)"))
    return list(dict.fromkeys(seen))


def main(dirs):
    for build in dirs:
        log = os.path.join(build, "Testing", "Temporary", "LastTest.log")
        if not os.path.exists(log):
            continue
        with open(log, encoding="utf-8", errors="replace") as f:
            text = f.read()
        for test, reason in skips(text):
            print(f"{build}: {test}: {reason}")


if __name__ == "__main__":
    main(sys.argv[1:])
