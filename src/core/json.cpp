#include "core/json.hpp"

#include "core/json_text_reader.hpp"
#include "core/json_writer.hpp"

namespace marvento::json {

Result<Value> parse(std::string_view text) {
  TextReader reader(text);
  Value out;
  if (!reader.parse_any(out) || !reader.end()) return fail(reader.message());
  return out;
}

std::string write_compact(const Value& value) {
  std::string out;
  append_compact(out, value);
  return out;
}

void append_compact(std::string& out, const Value& value) { Writer(out, false).value(value); }

}  // namespace marvento::json
