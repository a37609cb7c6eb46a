#pragma once

// Generic JSON values: parsing text into a value and writing values in the compact and the
// indented form.

#include <string>
#include <string_view>

#include "core/json_value.hpp"
#include "core/json_writer.hpp"
#include "core/result.hpp"

namespace marvento::json {

// Parses JSON text into a generic value. A repeated key keeps its last value. Errors carry
// " at line L column C"; deep nesting fails instead of exhausting the stack.
Result<Value> parse(std::string_view text);

// Writers for generic values, with the same layout and escapes as the record writers.
// Object members come out in ascending byte order of their keys.
std::string write_compact(const Value& value);
void append_compact(std::string& out, const Value& value);

}  // namespace marvento::json
