#include "platform/memory.h"

#include <cstdlib>  // defines __GLIBC__ where it is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace mossbank::platform {

void return_large_blocks_at_once() {
#if defined(__GLIBC__)
  // Setting it also stops glibc from moving it.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

}  // namespace mossbank::platform
