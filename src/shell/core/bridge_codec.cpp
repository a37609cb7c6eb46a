/*
 * Turns a page's text into a command with parsed arguments, and turns answers and events into text
 * for a page. A reply carries its outcome in its first character. An event is quoted once as a
 * head and a tail, and each page's listener ids are later written between them, so the payload
 * isn't encoded again per page.
 */
#include "shell/core/bridge_codec.hpp"

#include <fmt/format.h>

#include "core/json.hpp"

namespace marvento {

Result<BridgeCall> decode_bridge_call(std::string_view message) {
  auto parsed = json::parse(message);
  if (!parsed || !parsed->is_array() || parsed->size() != 2 || !(*parsed)[0].is_string())
    return fail(std::string(kMalformedCallText));
  BridgeCall call;
  call.command = std::move((*parsed)[0].get_ref<std::string&>());
  call.args = std::move((*parsed)[1]);
  // Only null becomes an empty object; an array or a number passes through, so handlers still have
  // to check the type.
  if (call.args.is_null()) call.args = json::Value::object();
  return call;
}

Result<json::Value> parse_call_args(std::string_view command, std::string_view args_json) {
  if (args_json.empty()) return json::Value::object();
  auto parsed = json::parse(args_json);
  if (!parsed) return fail(fmt::format("invalid args for command `{}`: {}", command, parsed.error()));
  return std::move(*parsed);
}

std::string encode_reply(const Result<std::string>& answer) {
  const std::string& body = answer ? *answer : answer.error();
  std::string encoded;
  encoded.reserve(body.size() + 1);
  encoded += answer ? '1' : '0';
  encoded += body;
  return encoded;
}

namespace {

// `text` as the inside of a JavaScript string literal (JSON quoting without the quotes).
void append_literal_body(std::string& out, std::string_view text) {
  std::size_t start = out.size();
  json::append_quoted(out, text);
  // The opening quote sits at the old end of `out`, which may already hold text, so it can't be
  // removed from the front. For a"b, append_quoted adds "a\"b" and a\"b stays.
  out.erase(start, 1);
  out.pop_back();
}

}  // namespace

Result<EncodedEvent> EncodedEvent::make(std::string_view event, std::string_view payload_json) {
  // The payload is pasted into the message verbatim, so invalid JSON here would break the whole
  // message.
  if (!nlohmann::json::accept(payload_json)) return fail("The event payload is not JSON.");
  EncodedEvent encoded;
  std::string head = "{\"event\":";
  json::append_quoted(head, event);
  head += ",\"ids\":";
  encoded.head_ = "window.__marventoDeliver(\"";
  append_literal_body(encoded.head_, head);
  std::string tail = ",\"payload\":";
  tail += payload_json;
  tail += '}';
  append_literal_body(encoded.tail_, tail);
  encoded.tail_ += "\")";
  return encoded;
}

std::string EncodedEvent::delivery_script(const std::vector<std::int64_t>& ids) const {
  std::string script;
  script.reserve(head_.size() + tail_.size() + ids.size() * 4 + 2);
  script += head_;
  // Digits, commas and brackets need no escaping inside the string literal: ids 3 and 7 give
  // [3,7].
  script += '[';
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) script += ',';
    script += std::to_string(ids[i]);
  }
  script += ']';
  script += tail_;
  return script;
}

}  // namespace marvento
