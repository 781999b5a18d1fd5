"""OpenCode under `mossbank run`, driven by the village (support/real_agents.py).
Its permission request is a row of answers under the request's box, chosen
with Tab; an interrupt is two Esc."""

import unittest

from support import real_agents


class OpenCode(real_agents.RealAgent):
    agent = "opencode"
    question = r"Permission required"
    busy = r"esc interrupt"

    def command_shown(self):
        # Enter takes the popup's first row.
        return r"┃ /new +New session"


if __name__ == "__main__":
    unittest.main()
