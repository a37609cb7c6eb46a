#pragma once

// A cursor over JSON text for the record readers and the generic value parser. It reads one
// token at a time and keeps the first error with the byte where the reader stopped, so that a
// message comes out as "<what> at line L column C".

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json_value.hpp"

namespace marvento::json {

// A number as the text spelled it: non-negative integers fit u64, negative ones i64, the rest
// (fractions, exponents, integers beyond those ranges, "-0") are floating point.
struct Number {
  enum class Kind { Unsigned, Signed, Float } kind = Kind::Unsigned;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
};

// "boolean `true`", "integer `5`", "floating point `1.5`", "string \"a\"", "null", …
std::string describe_unexpected(const Number& number);
std::string describe_unexpected_string(std::string_view text);
std::string describe_unexpected(const Value& value);
std::string invalid_type(std::string_view found, std::string_view expected);
// Shortest text that reads back as the same double ("1000.0", "1e21", "1.5e-7").
std::string format_double(double value);

class TextReader {
 public:
  explicit TextReader(std::string_view text) : p_(text.data()), n_(text.size()) {}

  // --- low-level cursor
  // Skips whitespace; the next byte, or -1 at the end.
  int peek_ws() {
    while (i_ < n_) {
      const unsigned char c = static_cast<unsigned char>(p_[i_]);
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c;
      ++i_;
    }
    return -1;
  }
  int peek() const { return i_ < n_ ? static_cast<unsigned char>(p_[i_]) : -1; }
  void eat() { ++i_; }

  // --- errors. Every failing call returns false; the first error wins.
  bool error_here(std::string_view message);  // at the current byte
  bool error_peek(std::string_view message);  // one byte further (the byte just looked at)
  // An error that gets its place later, from fix_position().
  bool error_unplaced(std::string message);
  void fix_position();
  bool failed() const { return failed_; }
  // The message with " at line L column C".
  std::string message() const;

  struct SavedError {
    bool failed, placed;
    std::size_t at;
    std::string message;
  };
  SavedError save_error() const { return {failed_, placed_, err_at_, err_}; }
  void restore_error(SavedError e) {
    failed_ = e.failed;
    placed_ = e.placed;
    err_at_ = e.at;
    err_ = std::move(e.message);
  }

  // --- nesting
  bool enter() {
    if (++depth_ > kMaxDepth) return error_peek("recursion limit exceeded");
    return true;
  }
  void leave() { --depth_; }

  // --- values. Each expects the cursor on the value's first byte (peek_ws() done).
  bool parse_string_after_quote(std::string& out);  // the opening quote already eaten
  bool ignore_string_after_quote();
  bool parse_ident(std::string_view rest);         // e.g. "ull" after 'n'
  bool parse_number(Number& out);                  // cursor on '-' or a digit
  bool ignore_value();
  bool parse_any(Value& out);

  // Reports the value at the cursor as the wrong kind ("invalid type: …, expected …"),
  // consuming scalars the way a reader of that kind would.
  bool invalid_type_here(std::string_view expected);

  // --- arrays and objects (after the '[' or '{' is eaten)
  // Sets `has` when another element follows; handles the separating comma.
  bool next_element(bool& first, bool& has);
  bool end_seq();
  // Sets `has` and reads the key when another member follows.
  bool next_key(bool& first, bool& has, std::string& key);
  bool object_colon();
  bool end_map();
  // Only whitespace may follow the value.
  bool end();

  std::size_t index() const { return i_; }

 private:
  bool parse_escape(std::string& out);
  bool parse_unicode_escape(std::string& out);
  bool decode_hex_escape(std::uint16_t& out);
  bool ignore_integer();
  bool parse_number_tail(bool positive, std::size_t start, Number& out);

  const char* p_;
  std::size_t n_;
  std::size_t i_ = 0;
  int depth_ = 0;
  bool failed_ = false;
  bool placed_ = false;
  std::size_t err_at_ = 0;
  std::string err_;
};

}  // namespace marvento::json
