// Typing the village's text into the agent (type_into_agent, declared with
// the requests that use it): the keys it types. The screen reading it waits
// on is in screen/command_line.h and screen/slash_popups.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "run/core/run_shared.h"

namespace mossbank::run {

// Keys that clear a draft of `rows` rows in Claude Code's box: Ctrl-E,
// Ctrl-U, DEL per row, then Ctrl-E, Ctrl-U for the first row.
std::string clear_draft_keys(size_t rows);

// The keys of a text: one line as it is, several as a bracketed paste;
// after `prefix` (a blank when the text goes after the user's draft).
std::string text_keys(std::string_view prefix, std::string_view text);

// Whether the box (as read; none: not found) holds the village's sent talk,
// put back by the agent after the village interrupted its turn, and nothing
// else, with nothing typed by hand since it was sent (`input_generation` is
// the hand-input record's now).
bool holds_own_interrupted_talk(const SentTalk& sent, const std::optional<std::string>& box,
                                uint64_t input_generation,
                                std::chrono::steady_clock::rep interrupted_at);

}  // namespace mossbank::run
