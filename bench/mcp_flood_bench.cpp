// `mossbank mcp` against a daemon that floods it: the peak memory (the
// child's maximum resident set, from wait4) and the most threads seen, for
// each shape of calls and each way of flooding.
//
//   build/bench/mcp_flood_bench [--bin PATH] [--ceiling MiB] [--only NAME]
//                               [--env NAME=VALUE]...
//
// The daemon proves itself as the village's own, then answers every other
// request with a body that never ends: no length and never closed
// ("stream"), endless chunks ("chunked"), or a whole answer of 60 MB of
// valid JSON ("whole"). The shapes: 16 and 64 plain calls sent at once, and
// 16 lines of 16 calls each as batches. Every call should be answered, as
// the village-off text when the daemon's answer was too much to hold.
//
// A child whose resident set passes the ceiling (default 2048 MiB) is
// killed, so that a build without a bound cannot take the machine down.
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/unique_fd.h"
#include "daemon/proof.h"
#include "daemon/test_loopback_server.h"
#include "platform/process.h"
#include "platform/sockets.h"

using namespace mossbank;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kToken = "flood-bench-token-0123456789abcdef";
// The "whole" flood declares a content-length of 60,000,000 bytes and then sends exactly that many
// body bytes.
constexpr size_t kWholeBytes = 60'000'000;

enum class Flood { stream, chunked, whole };
constexpr const char* kFloodNames[] = {"stream", "chunked", "whole"};

// Indexes kFloodNames by the enum's value, so the names must stay in the enum's order.
const char* flood_name(Flood f) { return kFloodNames[static_cast<int>(f)]; }

// Loops over partial sends until every byte is out. It returns false on an error or a zero-byte
// send.
bool send_all_bytes(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, platform::kSendFlags);
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// A daemon on 127.0.0.1 that proves itself and floods every other answer.
class FloodDaemon {
 public:
  explicit FloodDaemon(Flood flood) : flood_(flood) {
    block_ = "{\"dotState\":\"working\"},";
    while (block_.size() < 60000) block_ += block_;
    accept_thread_ = std::thread([this] { accept_loop(); });
  }

  ~FloodDaemon() {
    // stop_ ends the flood loops. Cancelling the listener ends accept_loop. Shutting the open
    // sockets unblocks the recv and send calls. The threads are swapped out under the lock and
    // joined after it is released.
    stop_ = true;
    listener_.cancel();
    accept_thread_.join();
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
      threads.swap(threads_);
    }
    for (std::thread& t : threads) t.join();
  }

  uint16_t port() const { return listener_.port(); }
  uint64_t bytes_sent() const { return sent_.load(); }

 private:
  void accept_loop() {
    // The loop ends when accept returns an empty UniqueFd. The shared_ptr keeps the socket owned
    // by its serve thread for as long as that thread runs.
    while (UniqueFd c = listener_.accept()) {
      auto conn = std::make_shared<UniqueFd>(std::move(c));
      std::lock_guard lock(mutex_);
      open_.push_back(conn->get());
      threads_.emplace_back([this, conn] { serve(conn->get()); });
    }
  }

  // Reads request heads only and ignores any body. A head carrying the health nonce gets the HMAC
  // proof and then the connection closes. Any other head starts a flood, and the loop continues
  // only when flood returns true.
  void serve(int fd) {
    std::string pending;
    char buf[16384];
    for (;;) {
      size_t end = pending.find("\r\n\r\n");
      while (end == std::string::npos) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return;
        pending.append(buf, size_t(n));
        end = pending.find("\r\n\r\n");
      }
      std::string head = pending.substr(0, end);
      pending.erase(0, end + 4);
      const std::string nonce_key = "/api/health?nonce=";
      size_t at = head.find(nonce_key);
      if (at != std::string::npos) {
        size_t from = at + nonce_key.size();
        // When no space follows the nonce, find returns npos and substr takes the rest of the
        // head.
        std::string nonce = head.substr(from, head.find(' ', from) - from);
        std::string body = "{\"proof\":\"" + proof_hmac_hex(kToken, port(), nonce) + "\"}";
        send_all_bytes(fd, "HTTP/1.1 200 OK\r\ncontent-type: application/json\r\ncontent-length: " +
                               std::to_string(body.size()) + "\r\nconnection: close\r\n\r\n" +
                               body);
        return;
      }
      if (!flood(fd)) return;
    }
  }

  // Floods one answer; true when it ended whole and the connection goes on.
  bool flood(int fd) {
    std::string head = "HTTP/1.1 200 OK\r\ncontent-type: application/json\r\n";
    switch (flood_) {
      case Flood::stream:
        // "stream" sends neither a length nor chunked framing, so its body ends only when the
        // connection closes, which the daemon does only at stop or on a failed send.
        head += "\r\n{\"residents\":[";
        break;
      case Flood::chunked:
        head += "transfer-encoding: chunked\r\n\r\n";
        break;
      case Flood::whole:
        head += "content-length: " + std::to_string(kWholeBytes) + "\r\n\r\n{\"residents\":[";
        break;
    }
    if (!send_all_bytes(fd, head)) return false;
    if (flood_ == Flood::whole) {
      // The 14-byte prefix is already sent, so left starts at 59,999,986. Each block is at most
      // left − 4, so left never falls below 4, the size of "{}]}".
      size_t left = kWholeBytes - std::strlen("{\"residents\":[");
      const std::string last = "{}]}";
      while (left > last.size()) {
        size_t n = std::min(block_.size(), left - last.size());
        // Whole objects only, so that the answer stays valid JSON.
        n -= n % std::strlen("{\"dotState\":\"working\"},");
        // Stops once fewer than 23 bytes remain before the closing text. That remainder becomes
        // spaces, which are valid JSON whitespace after the last comma, so the body is exactly
        // 60,000,000 bytes.
        if (n == 0) break;
        if (!send_all_bytes(fd, block_.substr(0, n))) return false;
        sent_ += n;
        left -= n;
      }
      std::string tail(left - last.size(), ' ');
      return send_all_bytes(fd, tail + last);
    }
    std::string piece = block_;
    if (flood_ == Flood::chunked) {
      char size[32];
      // The chunk size is written in hex: 94,208 bytes become "17000". No zero-size chunk ever
      // follows, so the chunked body never ends.
      std::snprintf(size, sizeof size, "%zx\r\n", block_.size());
      piece = size + block_ + "\r\n";
    }
    while (!stop_) {
      if (!send_all_bytes(fd, piece)) return false;
      sent_ += piece.size();
    }
    // stream and chunked floods end only at stop or on a failed send, and both cases close the
    // connection.
    return false;
  }

  Flood flood_;
  daemon::testing::LoopbackListener listener_;
  std::string block_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> sent_{0};
  std::mutex mutex_;
  std::vector<int> open_;
  std::vector<std::thread> threads_;
  std::thread accept_thread_;
};

// Builds one JSON-RPC tools/call request with the given id.
std::string call(size_t id) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
         R"(,"method":"tools/call","params":{"name":"mossbank_village_status"}})";
}

struct Shape {
  const char* name;
  size_t lines;
  size_t batch;  // 0: plain calls, one a line
};

// Ids rise across the whole input. The batch shape gives 16 lines, each a JSON array of 16 calls,
// with ids 0 to 255.
std::string input_for(const Shape& shape) {
  std::string input;
  size_t id = 0;
  for (size_t line = 0; line < shape.lines; ++line) {
    if (shape.batch == 0) {
      input += call(id++) + "\n";
      continue;
    }
    input += "[";
    for (size_t i = 0; i < shape.batch; ++i) input += (i ? "," : "") + call(id++);
    input += "]\n";
  }
  return input;
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search restarts one byte past each match, so overlapping matches are counted too.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// One field of /proc/<pid>/status in its own unit (kB for memory).
long proc_status(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  const size_t len = std::strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, len, field) == 0 && line.size() > len && line[len] == ':')
      return std::atol(line.c_str() + len + 1);
  return -1;
}

struct Outcome {
  long peak_rss_kib = 0;
  long peak_threads = 0;
  size_t answered = 0;
  size_t off = 0;
  bool killed = false;
  double seconds = 0;
};

Outcome run_once(const std::string& bin, const std::string& home, const std::string& input,
                 long ceiling_kib, const std::vector<std::string>& extra_env) {
  Result<platform::PipeEnds> in = platform::make_pipe();
  Result<platform::PipeEnds> out = platform::make_pipe();
  if (!in.ok() || !out.ok()) std::abort();
  platform::SpawnRequest request;
  request.path = bin;
  request.argv = {bin, "mcp"};
  // The child sees only these variables plus any --env values. HOME and MOSSBANK_HOME both point
  // at the temporary folder where main writes config.json.
  request.envp = {"MOSSBANK_HOME=" + home, "HOME=" + home, "LANG=C.UTF-8", "PATH=/usr/bin:/bin"};
  request.envp.insert(request.envp.end(), extra_env.begin(), extra_env.end());
  request.stdin_fd = in->read.get();
  request.stdout_fd = out->write.get();
  request.stderr_fd = STDERR_FILENO;
  auto start = Clock::now();
  Result<pid_t> child = platform::spawn_with_default_signals(request);
  if (!child.ok()) {
    std::fprintf(stderr, "cannot start %s\n", bin.c_str());
    std::exit(2);
  }
  const pid_t pid = *child;
  // The parent closes the child's pipe ends. Without this, the child would never see end of input,
  // and the read loop below would never see end of output.
  in->read.reset();
  out->write.reset();

  Outcome outcome;
  std::atomic<bool> done{false};
  // Samples every 5 ms. Its RSS reading, in kB, drives only the kill at the ceiling; the peak
  // reported comes from wait4. It kills at most once and sets killed for the result.
  std::thread watch([&] {
    while (!done) {
      long rss = proc_status(pid, "VmRSS");
      long threads = proc_status(pid, "Threads");
      outcome.peak_threads = std::max(outcome.peak_threads, threads);
      if (rss > ceiling_kib && !outcome.killed) {
        outcome.killed = true;
        ::kill(pid, SIGKILL);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  // Input is written on its own thread so that a child blocked on a full output pipe cannot
  // deadlock a writer that the main thread would otherwise be.
  std::thread feed([&] {
    // A server killed at the ceiling reads no more.
    (void)write_all(in->write.get(), input);
    in->write.reset();  // the server answers what it has, then ends
  });
  std::string answers;
  char buf[65536];
  // Reads until end of file, which comes once the child has exited or closed its output.
  for (ssize_t n; (n = ::read(out->read.get(), buf, sizeof buf)) > 0;)
    answers.append(buf, size_t(n));
  feed.join();
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  done = true;
  watch.join();
  outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  outcome.peak_rss_kib = usage.ru_maxrss;
  // Counts every occurrence of "id": in the output as one answered call. off counts the answers
  // carrying the village-off text.
  outcome.answered = count(answers, "\"id\":");
  outcome.off = count(answers, "Mossbank is off");
  return outcome;
}

// "build/bench/mcp_flood_bench" gives "build/bench/../mossbank". A bare name with no slash gives
// "./../mossbank".
std::string default_binary(const char* argv0) {
  std::string self = argv0;
  size_t slash = self.rfind('/');
  std::string dir = slash == std::string::npos ? "." : self.substr(0, slash);
  return dir + "/../mossbank";
}

}  // namespace

int main(int argc, char** argv) {
  std::string bin = default_binary(argv[0]);
  long ceiling_mib = 2048;
  std::string only;
  std::vector<std::string> extra_env;
  // Options come as flag and value pairs. An unknown flag is skipped along with its value, and a
  // last flag without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--bin")
      bin = argv[i + 1];
    else if (flag == "--ceiling")
      ceiling_mib = std::atol(argv[i + 1]);
    else if (flag == "--only")
      only = argv[i + 1];
    else if (flag == "--env")
      extra_env.push_back(argv[i + 1]);
  }
  ::signal(SIGPIPE, SIG_IGN);

  const Shape shapes[] = {
      {"16 plain calls", 16, 0},
      {"64 plain calls", 64, 0},
      {"16 lines x 16-call batches", 16, 16},
  };
  const Flood floods[] = {Flood::stream, Flood::chunked, Flood::whole};

  char home_template[] = "/tmp/mossbank-flood-XXXXXX";
  if (::mkdtemp(home_template) == nullptr) std::abort();
  const std::string home = home_template;
  long worst = 0;
  bool all_answered = true;
  std::printf("%-28s %-8s %12s %8s %10s %8s %9s\n", "shape", "flood", "peak RSS", "threads",
              "answered", "off", "seconds");
  for (Flood flood : floods) {
    for (const Shape& shape : shapes) {
      std::string name = std::string(shape.name) + "/" + flood_name(flood);
      if (!only.empty() && name.find(only) == std::string::npos) continue;
      // Each case gets a fresh daemon on a new port, and config.json is rewritten with that port
      // and the token before the child starts. The daemon is destroyed at the end of the
      // iteration, which stops its flood threads.
      FloodDaemon daemon(flood);
      std::ofstream(home + "/config.json")
          << "{\"port\":" << daemon.port() << ",\"token\":\"" << kToken << "\"}\n";
      // Expected answers: 16, 64, or 16 × 16 = 256.
      const size_t calls = shape.lines * (shape.batch == 0 ? 1 : shape.batch);
      // The ceiling is converted from MiB to kB to match the VmRSS samples.
      Outcome o = run_once(bin, home, input_for(shape), ceiling_mib * 1024, extra_env);
      worst = std::max(worst, o.peak_rss_kib);
      // A case passes only when its child was not killed and the answer count equals the call
      // count; any failure makes the exit status 1.
      all_answered = all_answered && !o.killed && o.answered == calls;
      std::printf("%-28s %-8s %8.1f MiB %8ld %5zu/%-4zu %8zu %9.2f%s\n", shape.name,
                  flood_name(flood), double(o.peak_rss_kib) / 1024, o.peak_threads, o.answered,
                  calls, o.off, o.seconds, o.killed ? "  KILLED at the ceiling" : "");
      std::fflush(stdout);
    }
  }
  std::remove((home + "/config.json").c_str());
  ::rmdir(home.c_str());
  std::printf("worst peak RSS: %.1f MiB\n", double(worst) / 1024);
  return all_answered ? 0 : 1;
}
