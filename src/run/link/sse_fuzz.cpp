// Feeds an arbitrary command stream body, cut into pieces the first byte
// chooses, through the chunked decoder and the event parser, with the run's
// bounds and with small ones that the input runs past: the events, the
// parser's failure and the decoder's end must not depend on where the reads
// were cut, and no event may hold more than its bound.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "daemon/chunked.h"
#include "run/link/sse.h"

namespace {

struct Outcome {
  std::string data;
  std::vector<mossbank::run::SseEvent> events;
  mossbank::ChunkedDecoder::Status status;
  bool fed = true;
};

Outcome decode(std::string_view bytes, size_t piece, mossbank::run::SseLimits limits) {
  // As the link reads the command stream: chunks of any size.
  mossbank::ChunkedDecoder body(mossbank::ChunkedRules::stream(UINT64_MAX));
  mossbank::run::SseParser parser(limits);
  Outcome out{{}, {}, mossbank::ChunkedDecoder::Status::more};
  for (size_t i = 0; i < bytes.size() && out.status == mossbank::ChunkedDecoder::Status::more;
       i += piece) {
    std::string data;
    out.status = body.feed(bytes.substr(i, piece), data);
    if (!parser.feed(data, out.events)) out.fed = false;
    out.data += data;
  }
  return out;
}

void check(std::string_view bytes, size_t piece, mossbank::run::SseLimits limits) {
  Outcome cut = decode(bytes, piece, limits);
  Outcome whole = decode(bytes, bytes.size() + 1, limits);
  if (cut.data != whole.data || cut.events != whole.events || cut.status != whole.status ||
      cut.fed != whole.fed)
    std::abort();
  for (const mossbank::run::SseEvent& e : whole.events)
    if (e.data.size() > (e.cut ? limits.head : limits.max_event)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 64;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  check(bytes, piece, {});
  // Bounds of 16 to 64 bytes, heads of a quarter of them, events read on
  // for at most four times the bound.
  const size_t small = 16 * (1 + data[0] / 64);
  check(bytes, piece, {small, small / 4, small * 4});
  return 0;
}
