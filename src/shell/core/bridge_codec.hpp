#pragma once

// The bridge's wire forms, shared by every shell: what a page's call looks like when it
// arrives, how its answer goes back, and how an event reaches a page's listeners.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_value.hpp"
#include "core/result.hpp"

namespace marvento {

// One call as the page sent it: `[command, args]` (args an object, or null for none).
struct BridgeCall {
  std::string command;
  json::Value args;
};

// Parses the message once; the answer to a message that is not a call is the error.
Result<BridgeCall> decode_bridge_call(std::string_view message);

inline constexpr std::string_view kMalformedCallText = "The bridge received a malformed call.";

// Parses a call's argument text (empty: an empty object) with the command layer's error text.
Result<json::Value> parse_call_args(std::string_view command, std::string_view args_json);

// "1" and the JSON answer, or "0" and the error text: what the page's promise settles with.
std::string encode_reply(const Result<std::string>& answer);

// An event encoded once for every page it goes to; only the listener ids differ per page.
class EncodedEvent {
 public:
  // Fails when the payload is not JSON.
  static Result<EncodedEvent> make(std::string_view event, std::string_view payload_json);
  // The script the shell's isolated world runs to hand the event to the page's listeners.
  std::string delivery_script(const std::vector<std::int64_t>& ids) const;

 private:
  std::string head_;  // the quoted message up to the ids, without its closing quote
  std::string tail_;  // the quoted rest after the ids, without its opening quote
};

}  // namespace marvento
