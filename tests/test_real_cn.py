"""Continue's CLI (cn) under `mossbank run`, driven by the village
(support/real_agents.py). Its box is a "●" row in a rounded frame, and it
never turns bracketed paste on, so a talk of two lines is refused. Its
approval ("Would you like to continue?", "> Continue") takes the box's
frame; the generic reader sees a question there but no menu, so the
village cannot answer it by `keys` (Enter in the pane does). The model's
questions (AskQuestion) take the frame too, choices under a "❯". An
interrupt leaves "Interrupted by user - Press enter to continue" over an
empty box: the prompt is not put back."""

import unittest

from support import real_agents


class Continue(real_agents.UnreadAgent):
    agent = "cn"
    question = r"Would you like to continue\?"
    busy = r"esc to interrupt"
    two_lines = "unsupported"
    empty_box = r"^│ ● ▋?Ask anything"


if __name__ == "__main__":
    unittest.main()
