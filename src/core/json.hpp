#pragma once

// Generic JSON values: what "any JSON value" holds (debug details, diagnostic context) and
// what the bridge hands the command layer as the parsed arguments object.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace marvento::json {

// Objects keep their members in ascending byte order of the keys (std::map ordering), which is
// the order every in-memory object of the program is written in.
using Value = nlohmann::json;

// Readers refuse nesting deeper than this many arrays and objects.
inline constexpr int kMaxDepth = 128;

// Parses JSON text into a generic value. A repeated key keeps its last value. Errors carry
// " at line L column C"; deep nesting fails instead of exhausting the stack.
Result<Value> parse(std::string_view text);

// Writers for generic values, with the same layout and escapes as the record writers.
// Object members come out in ascending byte order of their keys.
std::string write_compact(const Value& value);
std::string write_indented(const Value& value);
void append_compact(std::string& out, const Value& value);

// Appends `text` as a JSON string literal (quotation marks included).
void append_quoted(std::string& out, std::string_view text);

}  // namespace marvento::json
