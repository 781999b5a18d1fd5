// REP (CSI Ps b): the character just printed, printed again.
//
// A REP asks for up to kMaxRepeat copies, but it does only the work whose
// effect can still be seen: the terminal ends exactly as if every copy had
// been printed (screen, scroll-back, cursor, pending wrap, print state),
// while the copies written are at most the screen's cells plus the rows the
// REP can push into the scroll-back, and fewer where those rows would only
// replace copies of themselves.
#pragma once

#include <cstdint>
#include <vector>

#include "terminal/terminal.h"

namespace mossbank::term {

inline constexpr uint32_t kMaxRepeat = 65536;

// n at least 1; nothing happens unless a character was printed just before.
void repeat_last(Terminal& t, uint32_t n);

// What REP prints each time: the text of the character just printed (its
// cell's combining text, else its code point); empty when there is none.
std::vector<uint32_t> repeated_text(const Terminal& t);

}  // namespace mossbank::term
