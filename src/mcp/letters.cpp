/*
 * Forwards a letters tool call to the daemon and turns the daemon's reply into an MCP tool result.
 * talk_tool_request builds the POST body from the tool name, the arguments as given, and the
 * caller's identity. talk_tool_result checks the reply's shape and keeps only the text items, an
 * object structuredContent and a true isError. letters_tool and introduction both post through the
 * context's daemon client; introduction posts with a deadline and then reads
 * structuredContent.introduction from the checked result.
 */
#include "mcp/letters.h"

#include "daemon/daemon_api.h"
#include "mcp/mcp.h"
#include "mcp/texts.h"

namespace mossbank::mcp {

namespace {

// An item passes only when "type" is the string "text" and "text" is a string; any other members
// are dropped by the copy below.
bool is_text_item(const JsonValue& item) {
  const JsonValue* type = json_member(item, "type");
  const JsonValue* text = json_member(item, "text");
  return type != nullptr && type->is_string() && type->get_ref<const std::string&>() == "text" &&
         text != nullptr && text->is_string();
}

}  // namespace

JsonValue talk_tool_request(const std::string& tool, const JsonValue& arguments,
                            const CallIdentity& identity) {
  JsonValue call = JsonValue::object();
  // pid and run are sent only when set, so an empty identity sends {"language":"en"} and nothing
  // else.
  if (identity.parent_pid) call["pid"] = *identity.parent_pid;
  if (identity.run_id) call["run"] = *identity.run_id;
  // Any language other than Korean is sent as "en".
  call["language"] = identity.language == UiLanguage::Korean ? "ko" : "en";
  JsonValue body = JsonValue::object();
  body["tool"] = tool;
  body["args"] = arguments;
  body["call"] = std::move(call);
  return body;
}

ToolResult talk_tool_result(const DaemonReply& answer) {
  const JsonValue* result = json_member(answer.body, "result");
  const JsonValue* content = result != nullptr ? json_member(*result, "content") : nullptr;
  // The status must be exactly 200, so a 201 with a good body still fails; an empty content array
  // fails too.
  bool well_formed = answer.status == 200 && answer.body.is_object() && result != nullptr &&
                     result->is_object() && content != nullptr && content->is_array() &&
                     !content->empty();
  if (well_formed) {
    // One bad item, such as a "text" of 5, rejects the whole reply rather than only that item.
    for (const JsonValue& item : *content) well_formed = well_formed && is_text_item(item);
  }
  if (!well_formed) return error_result(std::string(kLettersUnavailable));

  ToolResult out = JsonValue::object();
  JsonValue items = JsonValue::array();
  for (const JsonValue& item : *content) {
    JsonValue copy = JsonValue::object();
    copy["type"] = "text";
    // The dereference holds because is_text_item has already checked "text" for every item.
    copy["text"] = *json_member(item, "text");
    items.push_back(std::move(copy));
  }
  out["content"] = std::move(items);
  const JsonValue* structured = json_member(*result, "structuredContent");
  if (structured != nullptr && structured->is_object()) out["structuredContent"] = *structured;
  // As the tests show, "true" as a string or 1 gives no isError; only a JSON true is relayed.
  if (json_true(*result, "isError")) out["isError"] = true;
  return out;
}

ToolOutcome letters_tool(const McpServerContext& context, const std::string& tool,
                         const JsonValue& arguments) {
  DaemonAnswer answer = context.daemon->post(std::string(kTalkToolPath),
                                             talk_tool_request(tool, arguments, context.identity));
  // No answer at all is left to the caller as nullopt instead of becoming the unavailable error.
  if (!answer) return std::nullopt;
  return talk_tool_result(*answer);
}

std::optional<std::string> introduction(const McpServerContext& context,
                                        std::chrono::nanoseconds timeout) {
  DaemonAnswer answer = context.daemon->post_within(
      std::string(kTalkToolPath),
      talk_tool_request("mossbank_whoami", JsonValue::object(), context.identity), timeout);
  if (!answer) return std::nullopt;
  ToolResult result = talk_tool_result(*answer);
  const JsonValue* structured = json_member(result, "structuredContent");
  const JsonValue* intro =
      structured != nullptr ? json_member(*structured, "introduction") : nullptr;
  // The unavailable error has no structuredContent, so a malformed reply also gives none, as does
  // an empty introduction.
  if (intro == nullptr || !intro->is_string() || intro->get_ref<const std::string&>().empty())
    return std::nullopt;
  return intro->get<std::string>();
}

}  // namespace mossbank::mcp
