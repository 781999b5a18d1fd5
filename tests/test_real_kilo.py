"""Kilo under `mossbank run`, driven by the village (support/real_agents.py).
It draws OpenCode's screens, its side box with a status row and placeholder
of its own."""

import unittest

from support import real_agents


class Kilo(real_agents.RealAgent):
    agent = "kilo"
    question = r"Permission required"
    busy = r"esc interrupt"
    command_posts = False


if __name__ == "__main__":
    unittest.main()
