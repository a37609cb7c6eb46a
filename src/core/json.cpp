#include "core/json.hpp"

// Interim bodies so that callers link while the codec is being finished.
namespace marvento::json {

Result<Value> parse(std::string_view) { return fail("JSON reader not available yet"); }
std::string write_compact(const Value& value) { return value.dump(); }
std::string write_indented(const Value& value) { return value.dump(2); }
void append_compact(std::string& out, const Value& value) { out += value.dump(); }
void append_quoted(std::string& out, std::string_view text) { out += Value(std::string(text)).dump(); }

}  // namespace marvento::json
