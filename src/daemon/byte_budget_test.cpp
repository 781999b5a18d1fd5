#include "daemon/byte_budget.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "daemon/daemon_client.h"

// The bytes this test binary's allocations hold, counted only while a test
// asks: live bytes and the most held at once.
namespace {
std::atomic<bool> g_counting{false};
std::atomic<long long> g_live{0};
std::atomic<long long> g_peak{0};

void note(long long delta) {
  if (!g_counting.load(std::memory_order_relaxed)) return;
  long long now = g_live.fetch_add(delta) + delta;
  long long peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {}
}

void* counted_new(size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  note(static_cast<long long>(malloc_usable_size(p)));
  return p;
}

void counted_delete(void* p) noexcept {
  if (p == nullptr) return;
  note(-static_cast<long long>(malloc_usable_size(p)));
  std::free(p);
}
}  // namespace

void* operator new(size_t n) { return counted_new(n); }
void* operator new[](size_t n) { return counted_new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted_new(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted_new(n);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { counted_delete(p); }
void operator delete[](void* p) noexcept { counted_delete(p); }
void operator delete(void* p, size_t) noexcept { counted_delete(p); }
void operator delete[](void* p, size_t) noexcept { counted_delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_delete(p); }

namespace mossbank {
namespace {

TEST(ByteBudget, SharesDrawOnTheRootAllOrNothing) {
  ByteBudget root(100);
  {
    ByteBudget message(&root);
    ByteBudget exchange(&message);
    EXPECT_TRUE(exchange.charge(60));
    EXPECT_EQ(root.held(), 60u);
    EXPECT_EQ(message.held(), 60u);
    ByteBudget other(&root);
    EXPECT_FALSE(other.charge(41));  // 101 would pass the limit
    EXPECT_EQ(root.held(), 60u);
    EXPECT_EQ(other.held(), 0u);
    EXPECT_FALSE(exchange.charge(41));
    EXPECT_EQ(message.held(), 60u);
    EXPECT_TRUE(other.charge(40));
    EXPECT_EQ(root.held(), 100u);
    exchange.release(10);
    EXPECT_EQ(root.held(), 90u);
    EXPECT_EQ(message.held(), 50u);
    EXPECT_TRUE(message.charge(10));
  }  // each share gives back what it still holds
  EXPECT_EQ(root.held(), 0u);
  EXPECT_EQ(root.peak(), 100u);

  ByteBudget unbounded(nullptr);
  EXPECT_TRUE(unbounded.charge(SIZE_MAX / 2));
  EXPECT_EQ(unbounded.held(), SIZE_MAX / 2);
}

// Threads charge shares until the root refuses, then give them all back:
// whatever the interleaving, every round ends in a refusal, the root never
// holds more than its limit, and nothing is left held.
TEST(ByteBudget, ManyThreadsNeverPassTheLimit) {
  constexpr size_t kLimit = 1000;
  constexpr int kThreads = 8;
  constexpr int kRounds = 500;
  ByteBudget root(kLimit);
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        std::vector<std::unique_ptr<ByteBudget>> shares;
        for (size_t k = 0;; ++k) {
          auto share = std::make_unique<ByteBudget>(&root);
          if (!share->charge(7 + (size_t(t) * 131 + size_t(round) * 31 + k * 17) % 300)) {
            ++refused;
            break;
          }
          shares.push_back(std::move(share));
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_LE(root.peak(), kLimit);
  EXPECT_EQ(root.held(), 0u);
  EXPECT_EQ(refused.load(), kThreads * kRounds);
}

// What making an answer's value holds at its height (the values, the
// parser's buffers; or the text kept as a string when it does not parse) is
// within json_memory_bound, for the shapes that cost most per byte of text.
TEST(JsonMemoryBound, CoversWhatTheParseHolds) {
  auto repeat = [](std::string_view open, std::string_view item, std::string_view close, size_t n) {
    std::string t(open);
    for (size_t i = 0; i < n; ++i) {
      if (i) t += ',';
      t += item;
    }
    t += close;
    return t;
  };
  constexpr size_t kN = 20000;
  std::string nested;
  for (size_t i = 0; i < kJsonMaxDepth; ++i) nested += '[';
  for (size_t i = 0; i < kJsonMaxDepth; ++i) nested += ']';
  std::string many_keys = "{";
  for (size_t i = 0; i < kN; ++i) many_keys += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
  many_keys += "}";
  std::string escapes;
  for (size_t i = 0; i < kN; ++i) escapes += "\\u00e9";
  const std::string texts[] = {
      repeat("[", "0", "]", kN),
      repeat("[", "[]", "]", kN),
      repeat("[", "{}", "]", kN),
      repeat("[", "\"\"", "]", kN),
      repeat("[", "\"abcdefghijklmnop\"", "]", kN),
      repeat("[", "{\"a\":0}", "]", kN),
      repeat("[", "{\"\":[{}]}", "]", kN),
      repeat("{\"residents\":[", "{\"dotState\":\"working\",\"unseen\":true}", "]}", kN),
      repeat("[", "1.5e300", "]", kN),
      nested,
      many_keys,
      "\"" + std::string(1 << 20, 'x') + "\"",
      "\"" + escapes + "\"",
      "{\"" + std::string(1 << 20, 'k') + "\":1}",
      std::string(1 << 20, '\xff'),        // not JSON: kept as a string of U+FFFD
      repeat("[", "0", "", kN) + ",oops",  // fails late, after most of it was built
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 40) + " (" + std::to_string(text.size()) + " bytes)");
    const HttpReply reply{text, 200, {}};
    g_live = 0;
    g_peak = 0;
    g_counting = true;
    { DaemonReply answer = daemon_reply_from(reply); }
    g_counting = false;
    EXPECT_LE(static_cast<size_t>(g_peak.load()), json_memory_bound(text));
    // And not so far above it that an ordinary answer would not fit.
    EXPECT_LE(json_memory_bound(text), 16 * static_cast<size_t>(g_peak.load()) + 4096);
  }
}

}  // namespace
}  // namespace mossbank
