"""Codex under `mossbank run`, driven by the village (support/real_agents.py)."""

import glob
import os
import re
import unittest

from support import real_agents


class Codex(real_agents.RealAgent):
    agent = "codex"
    question = r"Would you like to run the following command\?"
    busy = r"(?i)esc to interrupt"
    # In a git project Codex asks where a new conversation runs.
    new_question = r"Where should the new conversation run\?"
    git_project = True
    restartable = True

    def command_shown(self):
        # Enter takes the popup's first row.
        return r"^› /new +start a new chat"

    def session_id(self):
        # Codex names its conversation in its record's file name.
        found = glob.glob(os.path.join(self.box.home, ".codex", "sessions", "**", "rollout-*.jsonl"),
                          recursive=True)
        self.assertEqual(len(found), 1, found)
        return re.search(r"([0-9a-f]{8}-(?:[0-9a-f]{4}-){3}[0-9a-f]{12})\.jsonl$", found[0]).group(1)


if __name__ == "__main__":
    unittest.main()
