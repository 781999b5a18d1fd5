"""Cline under `mossbank run`, driven by the village
(support/real_agents.py). Its box is a "❯" row between two rules: centred
under its logo, a placeholder in it, until the first turn, then at column
0. It turns bracketed paste on, so a talk of two lines is one message. Its
approval ("Approve tool call?", "[y] Approve [n] Deny") takes the box's
place; the generic reader sees a question there but no menu, so the village
cannot answer it by `keys` (y in the pane does). The model's questions
(ask_question) take the same place, choices under a ">". At work,
"Thinking... (esc to cancel)" follows the transcript, which starts at the
top, while the box stays at the bottom. An interrupt (Esc) leaves the box
empty: the prompt is not put back."""

import unittest

from support import real_agents


class Cline(real_agents.UnreadAgent):
    agent = "cline"
    question = r"Approve tool call\?"
    busy = r"esc to cancel"
    empty_box = r"^ *❯ (Ask anything\.\.\.|What can I do for you\?)$"
    approve_keys = ("y",)

    def reply_shell(self, command):
        self.model.reply_tool_call("run_commands", {"commands": [command]})


if __name__ == "__main__":
    unittest.main()
