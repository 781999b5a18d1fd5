"""The real coding agents under `mossbank run`, driven by the village: the
shared part of the test_real_<agent>.py files (one CTest entry per agent, so
that the agents run side by side).

Each agent runs under the wrapper in a tmux pane, linked to the stand-in
daemon and talking to the model stand-in. What the village does, through the
command stream, and what each test checks:
- talks of one and of two lines reach the model as the user's message; the
  activity after a talk reads working and asked;
- a draft typed by hand is the user's ("draft"); once Ctrl-U has emptied the
  box, the village may type again ("sent");
- an interrupt while the agent is idle types nothing ("empty"), so nothing
  opens; while it works, the turn stops; the next talk is "sent" and reaches
  the model alone, never joined to the prompt the agent may put back into its
  box (the village's own text, which the talk clears first); words typed by
  hand after an interrupt are a draft;
- a prompt typed by hand gives one "/typed" post with its line, the
  new-conversation command typed by hand one "/command" post; the village's
  own new-conversation command starts a new conversation (Codex's question
  where it runs answered by the village's `keys`): the model's next turn
  holds no earlier prompt;
- while the agent asks for approval the wrapper sees the question (an
  interrupt is refused with "permission"), and a `keys` with the signature of
  the menu read from the screen snapshot the daemon received answers it: the
  command runs;
- a `restart` brings the same conversation back (the agents with an exit
  command).

The village reads a menu's signature from the screen snapshots; here the
build's screen probe reads it from the same snapshot text. Skipped when the
agents (tests/agents/node_modules), tmux or the probe are missing. Every wait
is bounded and generous: a loaded machine makes the agents slow.
"""

import json
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

from support import harness
from support.standin import StandInDaemon

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(HERE, "agents"))

import tmux_agent  # noqa: E402
from support.model_standin import ModelStandIn  # noqa: E402

DEADLINE = 90.0
COLS, ROWS = 120, 40
# How long a person takes to try again when the village's request was
# refused for a reason that passes (the box not back yet, keys just typed).
RETRY_FOR = 20.0


def probe_path():
    build = os.environ.get("MOSSBANK_BUILD_DIR") or os.path.join(harness.REPO, "build")
    path = os.path.join(build, "tools", "screen_probe")
    return path if os.access(path, os.X_OK) else None


class RealAgent(harness.BinaryTestCase):
    """One agent under the wrapper; subclasses name it and how it looks."""

    agent = None
    question = None  # its approval question, a regex on the screen
    busy = None      # its sign of a turn in progress, a regex on the screen
    restartable = False
    new_command = "/new"     # the command that starts a new conversation
    typed_posts = True       # a line typed by hand reaches "/typed"
    command_posts = True     # the new-conversation command typed by hand reaches "/command"
    new_question = None      # a question a new conversation asks first, a regex on the screen
    git_project = False      # the project is a git repository
    prompt_comes_back = False  # an interrupt puts the prompt back into the box

    @classmethod
    def setUpClass(cls):
        if cls.agent is None:
            raise unittest.SkipTest("the shared part of the agent tests")
        super().setUpClass()
        reason = tmux_agent.missing_reason((cls.agent,))
        if reason:
            raise unittest.SkipTest(reason)
        cls.probe = probe_path()
        if cls.probe is None:
            raise unittest.SkipTest("no screen probe: build tools/screen_probe (MOSSBANK_BUILD_DIR)")
        cls.prompt = tmux_agent.INPUT_BOX[cls.agent]

    def setUp(self):
        self.daemon = StandInDaemon()
        self.addCleanup(self.daemon.close)
        self.box = tmux_agent.AgentSandbox(git=self.git_project)
        self.addCleanup(self.box.close)
        self.model = ModelStandIn()
        self.addCleanup(self.model.stop)
        setup = tmux_agent.setup_agent(self.agent, self.box, self.model)
        env = dict(setup.env, MOSSBANK_HOME=self.daemon.home)
        self.pane = tmux_agent.TmuxAgent([self.bin, "run", *setup.argv], env=env, cwd=self.box.project,
                                         cols=COLS, rows=ROWS)
        self.pane.start()
        self.addCleanup(self.pane.close)
        self.stream = self.daemon.commands.wait_open(1, timeout=DEADLINE)
        self.registration = self.daemon.wait_request("/api/runs", method="POST", timeout=DEADLINE).json()
        self.run_id = self.registration["runId"]
        self.request_ids = 0
        self.pane.wait_for(self.prompt, DEADLINE)
        self.quiet()

    # -- what the daemon received ------------------------------------------

    def posts(self, suffix):
        path = f"/api/runs/{self.run_id}{suffix}"
        return [r for r in self.daemon.requests(path, method="POST") if r.complete]

    def quiet(self):
        """Until the wrapper reports the agent at rest and its screen shows no
        work: an agent may still show its work for a while after its output
        has gone quiet (OpenCode's status row after a reply)."""
        self.wait_activity(False, "the agent at rest")
        self.pane.wait_for(self.busy, DEADLINE, absent=True)

    def wait_activity(self, working, what):
        """Until the wrapper's last activity post says `working`."""
        self.daemon.wait_until(lambda: (lambda p: p and p[-1].json()["working"] is working)(
            self.posts("/activity")), DEADLINE, what)

    def ask(self, command):
        """Sends a request; its outcome word, and the result post."""
        self.request_ids += 1
        request_id = f"r{self.request_ids}"
        self.stream.send("command", {**command, "requestId": request_id})
        result = self.daemon.wait_until(
            lambda: [r for r in self.posts("/talk-result") if r.json()["requestId"] == request_id],
            DEADLINE, f"the result of {command}")[0]
        return result.json()["outcome"], result

    def ask_until(self, command, passing, tries_for=RETRY_FOR):
        """Asks again while the outcome is one of `passing` (refusals press
        nothing), as a person would; the last outcome and result."""
        deadline = time.monotonic() + tries_for
        while True:
            outcome, result = self.ask(command)
            if outcome not in passing or time.monotonic() > deadline:
                return outcome, result
            time.sleep(0.3)

    def talk(self, text, **flags):
        outcome, result = self.ask({"type": "talk", "text": text, **flags})
        self.assertEqual(outcome, "sent", f"{text!r}; the screen:\n{self.pane.screen()}")
        self.receipt(result)
        return result

    def receipt(self, result):
        if self.registration.get("receipts"):
            # Claude Code's receipt follows; the gate is free after it.
            request_id = result.json()["requestId"]
            self.daemon.wait_until(
                lambda: [r for r in self.posts("/talk-receipt") if r.json()["requestId"] == request_id],
                DEADLINE, "the receipt")

    def read_snapshot(self, snapshot):
        """The screen probe on a snapshot's styled text."""
        data = snapshot["coloured"].replace("\n", "\r\n").encode()
        with tempfile.NamedTemporaryFile(suffix=".raw") as f:
            f.write(data)
            f.flush()
            out = subprocess.run([self.probe, "--agent", self.agent, "--cols", str(snapshot["cols"]),
                                  "--rows", str(snapshot["rows"]), f.name],
                                 capture_output=True, check=True, timeout=DEADLINE)
        return json.loads(out.stdout)

    def snapshot_asking(self):
        """The first screen snapshot on which the wrapper's readers see the
        approval question, and what they read on it."""
        def asking():
            for post in reversed(self.posts("/screen")):
                read = self.read_snapshot(post.json())
                if read["awaiting_approval"] and read["read_menu"]:
                    return read
            return None
        return self.daemon.wait_until(asking, DEADLINE, "a snapshot with the question")

    def press_until_answered(self, keys, tries=5):
        """Sends the keys until the question goes: Claude Code drops the keys
        that reach its permission dialog in the first moments after it shows
        (the request is "sent" all the same), so a person's second press is
        what answers it then."""
        for _ in range(tries):
            self.assertEqual(self.ask(keys)[0], "sent")
            try:
                self.pane.wait_for(self.question, 5.0, absent=True)
                return
            except tmux_agent.TmuxError:
                continue
        self.fail(f"the question stayed after {tries} presses")

    def answer_by_keys(self, question, keys="\r"):
        """Answers a menu the agent shows with the village's `keys`, by the
        signature read from the screen snapshot that shows `question`."""
        def showing():
            for post in reversed(self.posts("/screen")):
                snapshot = post.json()
                if re.search(question, snapshot.get("text", "") or "", re.M) or \
                        re.search(question, snapshot.get("coloured", ""), re.M):
                    read = self.read_snapshot(snapshot)
                    if read["read_menu"]:
                        return read
            return None
        menu = self.daemon.wait_until(showing, DEADLINE, f"a snapshot with {question!r}")["read_menu"]
        request = {"type": "keys", "keys": keys, "expect": {"signature": menu["text"]}}
        for _ in range(5):
            self.assertEqual(self.ask(request)[0], "sent")
            try:
                self.pane.wait_for(question, 5.0, absent=True)
                return
            except tmux_agent.TmuxError:
                continue
        self.fail(f"{question!r} stayed after the keys")

    def box_read(self):
        """What the wrapper's reader makes of the box on the last screen
        snapshot (none: no box found)."""
        posts = self.posts("/screen")
        return self.read_snapshot(posts[-1].json())["read_input_box"] if posts else None

    def assert_screen_is_pane(self):
        """The village's screen is the pane's: the last snapshot the daemon
        received reads, row for row, as tmux's capture of the pane once both
        are at rest (polled, as either may still be drawing)."""
        def rows(text):
            out = [row.rstrip(" ") for row in text.split("\n")]
            while out and out[-1] == "":
                out.pop()
            return out
        deadline = time.monotonic() + DEADLINE
        while True:
            posts = self.posts("/screen")
            village = rows(posts[-1].json()["text"]) if posts else None
            pane = rows(self.pane.screen())
            if village == pane:
                return
            if time.monotonic() > deadline:
                self.assertEqual(village, pane, "the village's screen is not the pane's")
            time.sleep(0.2)

    def snapshot_awaiting(self, after=0):
        """What the wrapper's readers make of the latest screen snapshot since
        request `after` (a seq) on which they see a question awaiting the
        user."""
        def awaiting():
            for post in reversed(self.posts("/screen")):
                if post.seq <= after:
                    break
                read = self.read_snapshot(post.json())
                if read["awaiting_approval"]:
                    return read
            return None
        return self.daemon.wait_until(awaiting, DEADLINE, "a snapshot awaiting the user")

    def wait_snapshot(self, pattern):
        """Until the last screen snapshot the daemon received shows `pattern`
        (a regex): the wrapper's own screen has shown it then."""
        regex = re.compile(pattern, re.M)
        self.daemon.wait_until(lambda: (lambda p: p and regex.search(p[-1].json()["text"]))(
            self.posts("/screen")), DEADLINE, f"a snapshot showing {pattern!r}")

    def lines_posted(self, suffix):
        return [p.json() for p in self.posts(suffix)]

    def last_user_text(self, turn):
        """The text of the turn's last user message: what was sent this time."""
        return turn.user_text()

    def turn_count(self):
        return len(self.model.turns())

    # -- the tests ------------------------------------------------------------

    def test_talk_drafts_and_interrupts(self):
        # Talks of one line and of two lines reach the model.
        self.model.reply_text("Noted one.")
        self.talk("remember the word heron")
        turn = self.model.wait_turn(1, DEADLINE)
        self.assertIn("remember the word heron", self.last_user_text(turn))
        self.pane.wait_for(r"Noted one\.", DEADLINE)
        self.quiet()
        self.model.reply_text("Noted two.")
        self.talk("first line of two\nsecond line of two")
        turn = self.model.wait_turn(2, DEADLINE)
        self.assertIn("first line of two\nsecond line of two", self.last_user_text(turn))
        self.pane.wait_for(r"Noted two\.", DEADLINE)
        self.quiet()

        # A draft typed by hand is the user's; once Ctrl-U has emptied the
        # box, the village types again (a key just typed may still be on its
        # way to the box: the village asks again).
        self.pane.type("my own words")
        self.pane.wait_for("my own words", DEADLINE)
        self.assertEqual(self.ask({"type": "talk", "text": "not over the draft"})[0], "draft")
        self.pane.keys("C-u")
        self.pane.wait_for("my own words", DEADLINE, absent=True)
        self.model.reply_text("Noted three.")
        outcome, result = self.ask_until({"type": "talk", "text": "after the draft"}, ("draft",))
        self.assertEqual(outcome, "sent")
        self.receipt(result)
        turn = self.model.wait_turn(3, DEADLINE)
        self.assertIn("after the draft", self.last_user_text(turn))
        self.assertNotIn("my own words", self.last_user_text(turn))
        self.pane.wait_for(r"Noted three\.", DEADLINE)
        self.quiet()

        # Idle: the interrupt types nothing, so no dialog opens.
        turns = self.turn_count()
        self.assertEqual(self.ask({"type": "interrupt"})[0], "empty")
        self.model.reply_text("Still here.")
        self.talk("are you there?")
        turn = self.model.wait_turn(turns + 1, DEADLINE)
        self.assertIn("are you there?", self.last_user_text(turn))
        self.pane.wait_for(r"Still here\.", DEADLINE)
        self.quiet()

        # At work: the interrupt stops the turn.
        hold = self.model.reply_hold()
        self.talk("count slowly to a million")
        hold.wait_started(DEADLINE)
        self.pane.wait_for(self.busy, DEADLINE)
        self.assertEqual(self.ask({"type": "interrupt"})[0], "sent")
        hold.wait_cancelled(DEADLINE)

        # The agent may put the interrupted prompt back into its box: the
        # village's own text, which the next talk takes away first. It is
        # sent, never joined to the old prompt (the box may not be back yet:
        # the village asks again).
        turns = self.turn_count()
        self.model.reply_text("Next noted.")
        text = "next words after the interrupt"
        outcome, result = self.ask_until({"type": "talk", "text": text}, ("permission",))
        self.assertEqual(outcome, "sent")
        self.receipt(result)
        turn = self.model.wait_turn(turns + 1, DEADLINE)
        self.assertIn(text, self.last_user_text(turn))
        self.assertNotIn("million", self.last_user_text(turn))
        self.pane.wait_for(r"Next noted\.", DEADLINE)
        self.quiet()

        # Words typed by hand after an interrupt are the user's draft, whatever
        # the box held before them.
        hold = self.model.reply_hold()
        self.talk("count slowly to a billion")
        hold.wait_started(DEADLINE)
        self.pane.wait_for(self.busy, DEADLINE)
        self.assertEqual(self.ask({"type": "interrupt"})[0], "sent")
        hold.wait_cancelled(DEADLINE)
        self.pane.wait_for(self.busy, DEADLINE, absent=True)
        back = "count slowly to a billion" if self.prompt_comes_back else ""
        self.daemon.wait_until(lambda: self.box_read() == back, DEADLINE, f"the box holding {back!r}")
        self.pane.type(" my own words")
        self.pane.wait_for("my own words", DEADLINE)
        self.assertEqual(self.ask({"type": "talk", "text": "not over my words"})[0], "draft")

    def test_talk_approval_and_keys(self):
        self.model.reply_tool("touch notes.txt")
        self.model.reply_text("Created notes.txt.")
        result = self.talk("please create notes.txt")
        self.assertIn("please create notes.txt", self.model.wait_turn(1, DEADLINE).user_text())
        # The first activity after the talk: the agent works, asked by the village.
        self.daemon.wait_until(lambda: [a for a in self.posts("/activity") if a.seq > result.seq],
                               DEADLINE, "the activity after the talk")
        after = [a.json() for a in self.posts("/activity") if a.seq > result.seq]
        self.assertEqual(after[0], {"working": True, "asked": True})

        self.pane.wait_for(self.question, DEADLINE)
        read = self.snapshot_asking()
        self.assertEqual(self.ask({"type": "interrupt"})[0], "permission")
        menu = read["read_menu"]
        self.assertEqual(menu["selected"], 0)
        # A signature the screen does not show is refused; the one it shows is pressed.
        keys = {"type": "keys", "keys": "\r", "expect": {"signature": menu["text"] + "!", "selected": 0}}
        self.assertEqual(self.ask(keys)[0], "failed")
        keys["expect"]["signature"] = menu["text"]
        self.press_until_answered(keys)

        # The tool call goes on: the command ran and its result went back.
        second = self.model.wait_turn(2, DEADLINE)
        self.assertTrue(os.path.exists(os.path.join(self.box.project, "notes.txt")))
        self.assertIn("touch notes.txt", json.dumps(second.json))
        self.pane.wait_for(r"Created notes\.txt\.", DEADLINE)

    def test_hand_typed_lines_and_new_conversations(self):
        # A prompt typed by hand: one "/typed" post with its line.
        self.model.reply_text("Noted: heron.")
        self.pane.type("remember the word heron")
        self.pane.wait_for("remember the word heron", DEADLINE)
        self.pane.keys("Enter")
        self.model.wait_turn(1, DEADLINE)
        typed = [{"line": "remember the word heron"}] if self.typed_posts else []
        if self.typed_posts:
            self.daemon.wait_until(lambda: self.posts("/typed"), DEADLINE, "the typed line")
        self.pane.wait_for(r"Noted: heron\.", DEADLINE)
        self.quiet()

        # The new-conversation command typed by hand: one "/command" post, and
        # it is no typed prompt.
        commands = []
        if self.command_posts:
            self.pane.type(self.new_command)
            self.pane.wait_for(self.command_shown(), DEADLINE)
            self.pane.keys("Enter")
            if self.new_question_shows():
                self.pane.keys("Enter")
                self.pane.wait_for(self.new_question, DEADLINE, absent=True)
            commands = [{"line": self.new_command}]
            self.daemon.wait_until(lambda: self.posts("/command"), DEADLINE, "the command line")
            self.pane.wait_for(self.prompt, DEADLINE)
            self.quiet()

        # The village's own command starts a new conversation: the model's
        # next turn holds no earlier prompt. (Keys typed by hand a moment
        # ago still count as the user's: the village asks again.)
        self.model.reply_text("Noted: otter.")
        outcome, result = self.ask_until({"type": "talk", "text": "remember the word otter"}, ("draft",))
        self.assertEqual(outcome, "sent")
        self.receipt(result)
        self.pane.wait_for(r"Noted: otter\.", DEADLINE)
        self.quiet()
        self.talk(self.new_command)
        if self.new_question_shows():
            self.answer_by_keys(self.new_question)
        self.pane.wait_for(r"Noted: otter\.", DEADLINE, absent=True)
        self.pane.wait_for(self.prompt, DEADLINE)
        self.quiet()
        turns = self.turn_count()
        self.model.reply_text("No word yet.")
        outcome, result = self.ask_until({"type": "talk", "text": "which word did I ask for?"},
                                         ("permission",))
        self.assertEqual(outcome, "sent")
        self.receipt(result)
        texts = "\n".join(self.model.wait_turn(turns + 1, DEADLINE).user_texts())
        self.assertIn("which word did I ask for?", texts)
        self.assertNotIn("otter", texts)
        self.assertNotIn("heron", texts)
        self.pane.wait_for(r"No word yet\.", DEADLINE)
        self.quiet()

        # Nothing more was posted for any of it: the village's talks are not
        # typed by hand.
        self.assertEqual(self.lines_posted("/typed"), typed)
        self.assertEqual(self.lines_posted("/command"), commands)

    def new_question_shows(self):
        """After the new-conversation command: whether the agent asks its
        question first (then once it shows)."""
        if not self.new_question:
            return False
        self.pane.wait_for(self.new_question, DEADLINE)
        return True

    def command_shown(self):
        """The screen once the typed command shows, ready for Enter."""
        return re.escape(self.new_command)

    def test_restart_brings_the_conversation_back(self):
        if not self.restartable:
            # No exit command to type: the village is told so, nothing typed.
            self.assertFalse(self.registration.get("restart", False))
            self.assertEqual(self.ask({"type": "restart", "sessionId": "0f8fad5b-d9cb-469f-a165-"
                                       "70867728950e"})[0], "unavailable")
            return
        self.model.reply_text("Noted: heron.")
        self.talk("remember the word heron")
        self.model.wait_turn(1, DEADLINE)
        self.pane.wait_for(r"Noted: heron\.", DEADLINE)
        self.quiet()
        session = self.session_id()
        # Codex may still count as at work for a moment after its screen
        # went quiet: a refused restart types nothing, and is asked again.
        outcome, _ = self.ask_until({"type": "restart", "sessionId": session}, ("busy",))
        self.assertEqual(outcome, "sent")

        # The same run registers again under its id; the agent comes back.
        again = self.daemon.wait_request("/api/runs", 2, method="POST", timeout=DEADLINE).json()
        self.assertEqual(again["runId"], self.run_id)
        self.stream = self.daemon.commands.wait_open(2, timeout=DEADLINE)
        # Said just before the agent starts again, which may take the screen over at once.
        self.pane.wait_for_output(rb"starting the agent again in the same conversation", DEADLINE)
        self.pane.wait_for(self.prompt, DEADLINE)
        self.pane.wait_for(r"remember the word heron", DEADLINE)
        self.quiet()
        self.model.reply_text("The word was heron.")
        self.talk("which word did I ask you to remember?")
        turn = self.model.wait_turn(2, DEADLINE)
        texts = "\n".join(turn.user_texts())
        self.assertIn("remember the word heron", texts)
        self.assertIn("which word did I ask you to remember?", texts)


class UnreadAgent(RealAgent):
    """An agent the wrapper has no screen reader of its own for (cn, Cline):
    the generic reader reads its box and its questions. Its approval shows
    no menu the village could answer by `keys`, so the test answers it with
    the agent's own keys in the pane. A talk's text reaches the model
    exactly: these agents add nothing to the user's message. The wrapper
    reads no line typed by hand from their boxes (no "/typed" or "/command"
    posts)."""

    two_lines = "sent"       # the outcome of a talk of two lines
    empty_box = None         # its box with nothing typed, a regex on the pane
    approve_keys = ("Enter",)
    new_command = "/clear"
    typed_posts = False
    command_posts = False

    def shown(self):
        return f"the screen:\n{self.pane.screen()}"

    def reply_shell(self, command):
        """Scripts the model's call of the agent's shell tool."""
        self.model.reply_tool(command)

    def talk_exactly(self, text, reply, *, passing=()):
        """A talk that is "sent" and reaches the model as the user's whole
        message; waits for the reply and for the agent at rest."""
        turns = self.turn_count()
        self.model.reply_text(reply)
        outcome, result = self.ask_until({"type": "talk", "text": text}, passing)
        self.assertEqual(outcome, "sent", f"{text!r}; {self.shown()}")
        self.receipt(result)
        self.assertEqual(self.model.wait_turn(turns + 1, DEADLINE).user_text(), text)
        self.pane.wait_for(re.escape(reply), DEADLINE)
        self.quiet()

    def test_first_screen_talks(self):
        # The first screen, as the village sees it; a talk typed there.
        self.assert_screen_is_pane()
        self.talk_exactly("remember the word heron", "Noted one.")
        self.assert_screen_is_pane()

        # Two lines: typed as one message where the agent takes a paste.
        turns = self.turn_count()
        text = "first line of two\nsecond line of two"
        outcome, result = self.ask({"type": "talk", "text": text})
        self.assertEqual(outcome, self.two_lines, self.shown())
        if outcome == "sent":
            self.receipt(result)
            self.model.reply_text("Noted two.")
            self.assertEqual(self.model.wait_turn(turns + 1, DEADLINE).user_text(), text)
            self.pane.wait_for(r"Noted two\.", DEADLINE)
            self.quiet()
        # Nothing of a refused talk is left in the box: the next one goes alone.
        self.talk_exactly("remember the word otter", "Noted three.")
        self.assertEqual(self.turn_count(), turns + (2 if outcome == "sent" else 1))

    def test_talk_over_a_draft(self):
        # A draft typed by hand is the user's. No reader tells these boxes
        # empty, so a box emptied with Ctrl-U still holds the user's draft
        # until Enter is pressed in it; then the village types again.
        self.pane.type("my own words")
        self.pane.wait_for("my own words", DEADLINE)
        self.assertEqual(self.ask({"type": "talk", "text": "not over the draft"})[0], "draft", self.shown())
        self.pane.keys("C-u")
        self.pane.wait_for("my own words", DEADLINE, absent=True)
        self.pane.wait_for(self.empty_box, DEADLINE)
        self.assertEqual(self.ask({"type": "talk", "text": "not yet"})[0], "draft", self.shown())
        self.pane.keys("Enter")
        self.talk_exactly("after the draft", "Noted one.", passing=("draft",))
        self.assertEqual(self.turn_count(), 1)

    def test_interrupts(self):
        # Idle: the interrupt types nothing.
        self.assertEqual(self.ask({"type": "interrupt"})[0], "empty", self.shown())
        self.talk_exactly("are you there?", "Still here.")

        # At work: the interrupt stops the turn. The agent does not put the
        # prompt back into its box.
        hold = self.model.reply_hold()
        self.talk("count slowly to a million")
        hold.wait_started(DEADLINE)
        self.wait_snapshot(self.busy)
        # The village sees the resident at work (Cline's spinner may stand
        # too far above its box for the screen to tell).
        self.wait_activity(True, "the agent at work")
        self.assertEqual(self.ask({"type": "interrupt"})[0], "sent", self.shown())
        hold.wait_cancelled(DEADLINE)
        self.pane.wait_for(self.busy, DEADLINE, absent=True)
        self.pane.wait_for(self.empty_box, DEADLINE)
        # The next talks each go alone, never joined to the stopped prompt
        # (the box may not be back at once: the village asks again).
        self.talk_exactly("next words after the interrupt", "Next noted.", passing=("permission",))
        self.talk_exactly("and the words after those", "Last noted.")

    # For these agents drafts and interrupts are the two tests above, and the
    # approval, which shows no menu to answer by `keys`, the test below.
    test_talk_drafts_and_interrupts = None
    test_talk_approval_and_keys = None

    def test_approval_answered_in_the_pane(self):
        self.reply_shell("touch notes.txt")
        self.model.reply_text("Created notes.txt.")
        result = self.talk("please create notes.txt")
        self.assertEqual(self.model.wait_turn(1, DEADLINE).user_text(), "please create notes.txt")
        self.pane.wait_for(self.question, DEADLINE)
        self.snapshot_awaiting(after=result.seq)
        # While it asks, the village neither types nor interrupts.
        self.assertEqual(self.ask({"type": "talk", "text": "not into the question"})[0], "permission",
                         self.shown())
        self.assertEqual(self.ask({"type": "interrupt"})[0], "permission", self.shown())
        self.pane.keys(*self.approve_keys)
        self.pane.wait_for(self.question, DEADLINE, absent=True)

        # The command ran and its result went back.
        second = self.model.wait_turn(2, DEADLINE)
        self.assertTrue(os.path.exists(os.path.join(self.box.project, "notes.txt")))
        self.assertIn("touch notes.txt", json.dumps(second.json))
        self.pane.wait_for(r"Created notes\.txt\.", DEADLINE)
        self.assertNotIn("not into the question", json.dumps([r.json for r in self.model.turns()]))
