// How the allocator gives memory back, where macOS and Linux differ.
//
// return_large_blocks_at_once: every block of 128 KiB or more gets a mapping
// of its own, so that freeing it returns it to the system at once. glibc
// otherwise raises that threshold after the first such block is freed
// (up to 32 MiB) and serves the next ones from its heaps, where freed memory
// stays resident: a process whose large buffers come and go (the MCP
// server's answers) would keep the most it ever held, per thread's arena.
// macOS maps large blocks apart already: nothing to do there.
#pragma once

namespace mossbank::platform {

void return_large_blocks_at_once();

}  // namespace mossbank::platform
