#pragma once

// Output side of the JSON layer: one writer for the compact form (no whitespace) and the
// indented form (two spaces per level, "key": value, no final line break). Empty arrays and
// objects stay "[]" and "{}" in both.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json_value.hpp"

namespace marvento::json {

// Appends `text` as a JSON string literal (quotation marks included). Bytes that are not UTF-8
// are written as U+FFFD, so that whatever is written can be read back.
void append_quoted(std::string& out, std::string_view text);

class Writer {
 public:
  Writer(std::string& out, bool indented) : out_(out), indented_(indented) {}

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  // Before each member or element: the comma, and in the indented form the line break and indentation.
  void separator(bool first) {
    if (!first) out_ += ',';
    if (indented_) newline();
  }
  // A key that needs no escaping (the records' own keys).
  void plain_key(std::string_view key) {
    out_ += '"';
    out_ += key;
    out_ += indented_ ? "\": " : "\":";
  }
  void key(std::string_view key) {
    append_quoted(out_, key);
    out_ += indented_ ? ": " : ":";
  }
  void string(std::string_view text) { append_quoted(out_, text); }
  void u64(std::uint64_t v);
  void i64(std::int64_t v);
  void boolean(bool v) { out_ += v ? "true" : "false"; }
  void null() { out_ += "null"; }
  void empty_array() { out_ += "[]"; }
  void value(const Value& v);

 private:
  void open(char c) {
    out_ += c;
    ++level_;
  }
  void close(char c) {
    --level_;
    if (indented_) newline();
    out_ += c;
  }
  void newline() {
    out_ += '\n';
    out_.append(static_cast<std::size_t>(level_) * 2, ' ');
  }

  std::string& out_;
  bool indented_;
  int level_ = 0;
};

}  // namespace marvento::json
