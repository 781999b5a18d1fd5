#include "mcp/serve.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <memory>
#include <optional>

#include "base/files.h"
#include "base/text.h"
#include "base/threads.h"
#include "base/utf8.h"
#include "daemon/daemon_client.h"
#include "mcp/handler.h"
#include "mcp/mcp.h"

namespace mossbank::mcp {

std::vector<std::string> LineCutter::feed(std::string_view bytes, bool end) {
  pending_.append(bytes);
  std::vector<std::string> lines;
  size_t start = 0;
  size_t pos = scanned_;
  while (pos < pending_.size()) {
    size_t at = pending_.find_first_of("\r\n", pos);
    if (at == std::string::npos) {
      pos = pending_.size();
      break;
    }
    size_t next;
    if (pending_[at] == '\n') {
      next = at + 1;
    } else if (at + 1 < pending_.size()) {
      next = pending_[at + 1] == '\n' ? at + 2 : at + 1;
    } else if (end) {
      next = at + 1;
    } else {
      pos = at;  // a "\r" last: wait for what follows it
      break;
    }
    lines.emplace_back(pending_, start, at - start);
    start = pos = next;
  }
  if (end) {
    if (start < pending_.size()) lines.emplace_back(pending_, start);
    pending_.clear();
    scanned_ = 0;
    return lines;
  }
  pending_.erase(0, start);
  scanned_ = pos - start;
  return lines;
}

std::shared_ptr<const McpServerContext> make_server_context(std::string server_version,
                                                            CallIdentity identity,
                                                            std::shared_ptr<DaemonClient> daemon) {
  auto context = std::make_shared<McpServerContext>();
  context->server_version = std::move(server_version);
  context->message_language = identity.language;
  context->identity = std::move(identity);
  context->daemon = std::move(daemon);
  return context;
}

namespace {

[[noreturn]] void exit_broken_pipe() {
  (void)write_all(STDERR_FILENO, kEpipeText);  // the exit status says it anyway
  // Other workers may still be running: leave at once, without running
  // static destructors under them.
  ::_exit(1);
}

// An answer for each element, in element order; none when no element has
// one. The elements go 16 at a time, each chunk taken in order by this thread
// and by the helper threads the budget can spare.
std::optional<JsonValue> handle_batch(const McpServerContext& context, const JsonValue& batch,
                                      ServeBudget& budget) {
  JsonValue answers = JsonValue::array();
  for (size_t first = 0; first < batch.size(); first += kBatchChunk) {
    size_t count = std::min(kBatchChunk, batch.size() - first);
    std::vector<std::optional<JsonValue>> chunk(count);
    std::atomic<size_t> next{0};
    auto work = [&context, &batch, &chunk, &next, first, count] {
      for (size_t i; (i = next.fetch_add(1)) < count;) {
        try {
          chunk[i] = handle_request(context, batch[first + i]);
        } catch (const std::exception&) {
          // A failed element has no answer.
        }
      }
    };
    JobThreads helper_threads;  // ends before what `work` uses
    size_t helpers = 0;
    while (helpers + 1 < count && budget.take_helper()) {
      if (!helper_threads.start("mcp batch helper", work)) {
        budget.give_back_helper();  // no thread to spare: go on with those there are
        break;
      }
      ++helpers;
    }
    work();
    helper_threads.join_all();
    for (size_t i = 0; i < helpers; ++i) budget.give_back_helper();
    for (std::optional<JsonValue>& answer : chunk)
      if (answer) answers.push_back(std::move(*answer));
  }
  if (answers.empty()) return std::nullopt;
  return answers;
}

void serve_message(const JsonValue& message, const McpServerContext& context, MessageWriter& writer,
                   ServeBudget& budget) {
  // What the message's daemon calls hold stays charged until its answer is
  // written (a batch's answers wait for one another).
  ByteBudget held(&budget.bytes());
  McpServerContext charged;
  const McpServerContext* own = &context;
  if (context.daemon) {
    if (std::unique_ptr<DaemonClient> client = context.daemon->charging(held)) {
      charged = context;
      charged.daemon = std::move(client);
      own = &charged;
    }
  }
  std::optional<JsonValue> answer =
      message.is_array() ? handle_batch(*own, message, budget) : handle_request(*own, message);
  if (answer) writer.write_line(*answer);
}

// Serves a message on the thread it is called on. A message whose handling
// throws has no answer; the server goes on.
void serve_caught(const JsonValue& message, const McpServerContext& context,
                  MessageWriter& writer, ServeBudget& budget) {
  try {
    serve_message(message, context, writer, budget);
  } catch (const std::exception&) {
    // No answer for it.
  }
}

// Serves `message` as a job of `workers`, or on this thread when no thread
// can be started. The job shares the message, the context and the writer;
// `budget` is the serve loop's, which joins its workers first.
void start_worker(JobThreads& workers, JsonValue message,
                  std::shared_ptr<const McpServerContext> context,
                  std::shared_ptr<MessageWriter> writer, ServeBudget& budget) {
  auto serve = [message = std::make_shared<const JsonValue>(std::move(message)),
                context = std::move(context), writer = std::move(writer), &budget] {
    serve_caught(*message, *context, *writer, budget);
  };
  if (!workers.start("mcp message", serve)) serve();
}

}  // namespace

MessageWriter::MessageWriter(int fd, BrokenPipe on_broken_pipe)
    : fd_(fd), on_broken_pipe_(std::move(on_broken_pipe)) {}

void MessageWriter::write_line(const JsonValue& answer) {
  std::string line = to_js_json(answer);
  line += '\n';
  MutexLock lock(mutex_);
  // Any other failure loses only this line; the server goes on.
  if (write_all(fd_, line).code == EPIPE) {
    if (on_broken_pipe_) {
      on_broken_pipe_();
      return;
    }
    exit_broken_pipe();
  }
}

ServeBudget::ServeBudget(size_t answer_bytes, size_t batch_helpers)
    : bytes_(answer_bytes), helpers_(batch_helpers) {}

bool ServeBudget::take_helper() {
  if (!helpers_.charge(1)) return false;
  if (bytes_.charge(kHelperBytes)) return true;
  helpers_.release(1);
  return false;
}

void ServeBudget::give_back_helper() {
  bytes_.release(kHelperBytes);
  helpers_.release(1);
}

void serve_mcp(std::shared_ptr<const McpServerContext> context,
               std::shared_ptr<MessageWriter> writer, int input_fd, ServeBudget* budget) {
  ServeBudget own_budget;
  ServeBudget& shared = budget != nullptr ? *budget : own_budget;
  LineCutter cutter;
  JobThreads workers;  // one per message; joined before the budget goes
  std::string buffer(kReadSize, '\0');
  bool end = false;
  while (!end) {
    ssize_t n = ::read(input_fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      end = true;
      n = 0;
    }
    for (const std::string& raw : cutter.feed(std::string_view(buffer.data(), size_t(n)), end)) {
      // At most kMaxWorkers at once, the new one included; the oldest is
      // waited for first.
      workers.wait_for_room(kMaxWorkers);
      std::string text = utf8_lossy(raw);
      std::string_view trimmed = js_trim(text);
      if (trimmed.empty()) continue;
      std::optional<JsonValue> message = parse_json(trimmed);
      if (!message) {
        writer->write_line(parse_error_answer());
        continue;
      }
      start_worker(workers, std::move(*message), context, writer, shared);
    }
  }
  workers.join_all();
}

}  // namespace mossbank::mcp
