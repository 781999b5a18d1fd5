"""Claude Code under `mossbank run`, driven by the village (support/real_agents.py)."""

import unittest

from support import real_agents


class ClaudeCode(real_agents.RealAgent):
    agent = "claude"
    question = r"Do you want to proceed\?"
    busy = r"(?i)esc to interrupt"
    new_command = "/clear"
    prompt_comes_back = True
    restartable = True

    def session_id(self):
        return self.registration["sessionId"]


if __name__ == "__main__":
    unittest.main()
