"""GitHub Copilot under `mossbank run`, driven by the village
(support/real_agents.py). Its box is a "❯" row between two rules; an
interrupt is two Esc, and on an idle Copilot two Esc open its rewind dialog."""

import unittest

from support import real_agents


class Copilot(real_agents.RealAgent):
    agent = "copilot"
    question = r"Do you want to run this command\?"
    busy = r"esc esc edit prompt"
    new_command = "/clear"
    prompt_comes_back = True
    typed_posts = False
    command_posts = False


if __name__ == "__main__":
    unittest.main()
