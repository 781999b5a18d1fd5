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

    def test_slash_commands_and_dialogs(self):
        # A command waits for its own row atop the popup, then Enter opens
        # its dialog.
        self.talk("/models")
        self.pane.wait_for(r"^\s*Select model\s+esc\s*$", real_agents.DEADLINE)
        # With the dialog open a talk is refused, and nothing is typed: its
        # search field stays empty.
        for text in ("/new", "hello there"):
            self.assertEqual(self.ask({"type": "talk", "text": text})[0], "permission", text)
        self.pane.wait_for(r"^\s*Search\s*$", real_agents.DEADLINE)
        self.pane.keys("Escape")
        self.pane.wait_for(r"Select model", real_agents.DEADLINE, absent=True)


if __name__ == "__main__":
    unittest.main()
