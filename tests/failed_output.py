"""Prints the end of the output of every test that failed in the last CTest
run of each build folder given (those its LastTestsFailed.log names), read
from CTest's log, so that the reason stands where a reader of a long run
looks: at its end.

    python3 tests/failed_output.py build build-asan
"""

import os
import re
import sys

BLOCK = re.compile(r"^\d+/\d+ Test: (.+)$", re.M)
OUTPUT = re.compile(r"^Output:\n-+\n(.*?)^<end of output>$", re.M | re.S)
RESULT = re.compile(r"^Test (Passed|Failed|Not Run)\.?", re.M)
TAIL_LINES = 60


def failed(log_text, names):
    """(test, output) for each test of `names` whose block in the log does
    not end passed."""
    found = []
    starts = list(BLOCK.finditer(log_text))
    for i, start in enumerate(starts):
        end = starts[i + 1].start() if i + 1 < len(starts) else len(log_text)
        result = RESULT.search(log_text, start.end(), end)
        if start.group(1) not in names or (result and result.group(1) == "Passed"):
            continue
        output = OUTPUT.search(log_text, start.end(), end)
        found.append((start.group(1), output.group(1) if output else "(no output)\n"))
    return found


def main(dirs):
    for build in dirs:
        temporary = os.path.join(build, "Testing", "Temporary")
        try:
            with open(os.path.join(temporary, "LastTestsFailed.log")) as f:
                names = {line.strip().partition(":")[2] for line in f if line.strip()}
            with open(os.path.join(temporary, "LastTest.log"), encoding="utf-8", errors="replace") as f:
                text = f.read()
        except FileNotFoundError:
            continue
        for test, output in failed(text, names):
            lines = output.splitlines()
            print(f"== {build}: {test}, the last {min(len(lines), TAIL_LINES)} lines of its output")
            print("\n".join(lines[-TAIL_LINES:]))


if __name__ == "__main__":
    main(sys.argv[1:])
