"""Runs one test_*.py file as its CTest entry: unittest's verbose run, then a
line "skipped: <test>: <reason>" for every test that skipped. A file whose
tests all skipped exits with SKIP_EXIT, which CTest reports as skipped
rather than passed.

    python3 run_file.py test_run_entry
"""

import os
import sys
import unittest

SKIP_EXIT = 77


def main(name):
    suite = unittest.defaultTestLoader.loadTestsFromName(name)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.stderr.flush()
    for test, reason in result.skipped:
        # A class or module that skips in its set-up is one entry here.
        print(f"skipped: {test.id()}: {reason}", flush=True)
    if not result.wasSuccessful():
        return 1
    # Tests counted as run include the ones that skipped one by one.
    skipped_one_by_one = sum(isinstance(test, unittest.TestCase) for test, _ in result.skipped)
    if result.skipped and result.testsRun == skipped_one_by_one:
        return SKIP_EXIT
    return 0


if __name__ == "__main__":
    sys.path.insert(0, os.getcwd())  # as `python3 -m unittest` does
    sys.exit(main(sys.argv[1]))
