#include "core/json_text_reader.hpp"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>

#include <fmt/format.h>

#include "core/ascii.hpp"
#include "core/utf8.hpp"

namespace marvento::json {

namespace {

// Bytes that end a run of plain string content: the quotation mark, the backslash and the
// control characters, which JSON forbids raw inside a string.
struct StopTable {
  bool stop[256] = {};
  constexpr StopTable() {
    for (int c = 0; c < 0x20; ++c) stop[c] = true;
    stop[static_cast<unsigned char>('"')] = true;
    stop[static_cast<unsigned char>('\\')] = true;
  }
};
constexpr StopTable kStop;

// peek() gives -1 at the end, which is no digit.
bool is_digit(int c) { return c >= 0 && ascii::is_digit(static_cast<char>(c)); }

// Parses the decimal text of a finite number exactly, independent of the process locale
// (GTK sets LC_NUMERIC from the environment). Returns false when the value overflows.
bool text_to_double(const char* begin, const char* end, double& out) {
  auto [ptr, ec] = std::from_chars(begin, end, out, std::chars_format::general);
  if (ec == std::errc() && ptr == end) return true;
  // Out of range: tell an overflow from an underflow (which reads as zero).
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  std::string copy(begin, end);
  const double v = strtod_l(copy.c_str(), nullptr, c_locale);
  if (v == std::numeric_limits<double>::infinity() || v == -std::numeric_limits<double>::infinity())
    return false;
  out = v;
  return true;
}

// Text of a string as a developer's debug view shows it: quoted, with quotation marks,
// backslashes, line controls and invisible characters escaped.
bool is_invisible(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f) || cp == 0xad || cp == 0x34f || cp == 0x61c ||
         cp == 0x180e || (cp >= 0x200b && cp <= 0x200f) || (cp >= 0x2028 && cp <= 0x202e) ||
         (cp >= 0x2060 && cp <= 0x206f) || cp == 0xfeff || (cp >= 0xfff0 && cp <= 0xfffb) ||
         (cp >= 0xe000 && cp <= 0xf8ff) || (cp >= 0xf0000) || (cp >= 0xd800 && cp <= 0xdfff);
}
bool is_combining(char32_t cp) {
  return (cp >= 0x300 && cp <= 0x36f) || (cp >= 0x1ab0 && cp <= 0x1aff) ||
         (cp >= 0x1dc0 && cp <= 0x1dff) || (cp >= 0x20d0 && cp <= 0x20ff) || cp == 0x200c ||
         (cp >= 0xfe00 && cp <= 0xfe0f) || (cp >= 0xfe20 && cp <= 0xfe2f) ||
         (cp >= 0xe0100 && cp <= 0xe01ef);
}

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp;
    const std::size_t len = utf8::decode(text, i, cp);
    if (len == 0) {  // cannot happen for parsed text; keep the byte visible anyway
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    switch (cp) {
      case '\0': out += "\\0"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (is_invisible(cp) || is_combining(cp))
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
        else
          out.append(text.substr(i, len));
    }
    i += len;
  }
  out += '"';
  return out;
}

}  // namespace

std::string format_double(double value) {
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  int exp10 = 0;
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp10);
  const int length = static_cast<int>(digits.size());
  const int k = exp10 - (length - 1);  // value = digits * 10^k
  const int kk = length + k;           // position of the decimal point
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else if (length == 1) {
    out += digits;
    out += 'e';
    out += std::to_string(kk - 1);
  } else {
    out += digits[0];
    out += '.';
    out += digits.substr(1);
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

std::string describe_unexpected(const Number& number) {
  switch (number.kind) {
    case Number::Kind::Unsigned: return fmt::format("integer `{}`", number.u);
    case Number::Kind::Signed: return fmt::format("integer `{}`", number.i);
    case Number::Kind::Float: return fmt::format("floating point `{}`", format_double(number.f));
  }
  return {};
}

std::string describe_unexpected_string(std::string_view text) { return "string " + debug_quoted(text); }

std::string describe_unexpected(const Value& value) {
  switch (value.type()) {
    case Value::value_t::null: return "null";
    case Value::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Value::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Value::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Value::value_t::number_float:
      return fmt::format("floating point `{}`", format_double(value.get<double>()));
    case Value::value_t::string: return describe_unexpected_string(value.get_ref<const std::string&>());
    case Value::value_t::array:
    case Value::value_t::binary: return "sequence";
    case Value::value_t::object: return "map";
    case Value::value_t::discarded: return "null";
  }
  return "null";
}

std::string invalid_type(std::string_view found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found, expected);
}

bool TextReader::error_here(std::string_view message) {
  if (!failed_) {
    failed_ = true;
    placed_ = true;
    err_at_ = i_;
    err_ = std::string(message);
  }
  return false;
}

bool TextReader::error_peek(std::string_view message) {
  if (!failed_) {
    failed_ = true;
    placed_ = true;
    err_at_ = i_ + 1 < n_ ? i_ + 1 : n_;
    err_ = std::string(message);
  }
  return false;
}

bool TextReader::error_unplaced(std::string message) {
  if (!failed_) {
    failed_ = true;
    placed_ = false;
    err_ = std::move(message);
  }
  return false;
}

void TextReader::fix_position() {
  if (failed_ && !placed_) {
    placed_ = true;
    err_at_ = i_;
  }
}

std::string TextReader::message() const {
  std::size_t line = 1, start = 0;
  for (std::size_t k = 0; k < err_at_; ++k) {
    if (p_[k] == '\n') {
      ++line;
      start = k + 1;
    }
  }
  return fmt::format("{} at line {} column {}", err_, line, err_at_ - start);
}

bool TextReader::parse_string_after_quote(std::string& out) {
  out.clear();
  std::size_t start = i_;
  for (;;) {
    while (i_ < n_ && !kStop.stop[static_cast<unsigned char>(p_[i_])]) ++i_;
    if (i_ == n_) return error_here("EOF while parsing a string");
    const char c = p_[i_];
    if (c == '"') {
      out.append(p_ + start, i_ - start);
      ++i_;
      if (!utf8::is_valid(out)) return error_here("invalid unicode code point");
      return true;
    }
    if (c == '\\') {
      out.append(p_ + start, i_ - start);
      ++i_;
      if (!parse_escape(out)) return false;
      start = i_;
      continue;
    }
    ++i_;
    return error_here("control character (\\u0000-\\u001F) found while parsing a string");
  }
}

bool TextReader::ignore_string_after_quote() {
  for (;;) {
    while (i_ < n_ && !kStop.stop[static_cast<unsigned char>(p_[i_])]) ++i_;
    if (i_ == n_) return error_here("EOF while parsing a string");
    const char c = p_[i_];
    if (c == '"') {
      ++i_;
      return true;
    }
    if (c == '\\') {
      ++i_;
      if (i_ == n_) return error_here("EOF while parsing a string");
      switch (p_[i_++]) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
        case 'u': {
          std::uint16_t ignored;
          if (!decode_hex_escape(ignored)) return false;
          break;
        }
        default: return error_here("invalid escape");
      }
      continue;
    }
    return error_here("control character (\\u0000-\\u001F) found while parsing a string");
  }
}

bool TextReader::parse_escape(std::string& out) {
  if (i_ == n_) return error_here("EOF while parsing a string");
  switch (p_[i_++]) {
    case '"': out += '"'; return true;
    case '\\': out += '\\'; return true;
    case '/': out += '/'; return true;
    case 'b': out += '\b'; return true;
    case 'f': out += '\f'; return true;
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case 'u': return parse_unicode_escape(out);
    default: return error_here("invalid escape");
  }
}

bool TextReader::decode_hex_escape(std::uint16_t& out) {
  if (n_ - i_ < 4) {
    i_ = n_;
    return error_here("EOF while parsing a string");
  }
  int v = 0;
  bool ok = true;
  for (int k = 0; k < 4; ++k) {
    const int h = ascii::hex_value(p_[i_ + static_cast<std::size_t>(k)]);
    if (h < 0) ok = false;
    v = v * 16 + (h < 0 ? 0 : h);
  }
  i_ += 4;
  if (!ok) return error_here("invalid escape");
  out = static_cast<std::uint16_t>(v);
  return true;
}

bool TextReader::parse_unicode_escape(std::string& out) {
  std::uint16_t n1;
  if (!decode_hex_escape(n1)) return false;
  if (n1 >= 0xDC00 && n1 <= 0xDFFF) return error_here("lone leading surrogate in hex escape");
  if (n1 < 0xD800 || n1 > 0xDBFF) {
    utf8::append(out, n1);
    return true;
  }
  // A leading surrogate must be followed by an escaped trailing one.
  if (i_ == n_) return error_here("EOF while parsing a string");
  if (p_[i_] != '\\') {
    ++i_;
    return error_here("unexpected end of hex escape");
  }
  ++i_;
  if (i_ == n_) return error_here("EOF while parsing a string");
  if (p_[i_] != 'u') {
    ++i_;
    return error_here("unexpected end of hex escape");
  }
  ++i_;
  std::uint16_t n2;
  if (!decode_hex_escape(n2)) return false;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return error_here("lone leading surrogate in hex escape");
  utf8::append(out, ((static_cast<char32_t>(n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
  return true;
}

bool TextReader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (i_ == n_) return error_here("EOF while parsing a value");
    if (p_[i_++] != expected) return error_here("expected ident");
  }
  return true;
}

bool TextReader::parse_number(Number& out) {
  const std::size_t start = i_;
  bool positive = true;
  if (p_[i_] == '-') {
    positive = false;
    ++i_;
  }
  if (i_ == n_) return error_here("EOF while parsing a value");
  const char first = p_[i_++];
  std::uint64_t significand = 0;
  bool overflow = false;
  if (first == '0') {
    if (is_digit(peek())) return error_peek("invalid number");
  } else if (first >= '1' && first <= '9') {
    significand = static_cast<std::uint64_t>(first - '0');
    while (is_digit(peek())) {
      const auto digit = static_cast<std::uint64_t>(p_[i_] - '0');
      if (!overflow && significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
      if (!overflow) significand = significand * 10 + digit;
      ++i_;
    }
  } else {
    return error_here("invalid number");
  }
  const int next = peek();
  if (!overflow && next != '.' && next != 'e' && next != 'E') {
    if (positive) {
      out.kind = Number::Kind::Unsigned;
      out.u = significand;
    } else {
      const auto neg = static_cast<std::int64_t>(0ULL - significand);
      // "-0" and magnitudes beyond the signed range read as floating point.
      if (neg >= 0) {
        out.kind = Number::Kind::Float;
        out.f = -static_cast<double>(significand);
      } else {
        out.kind = Number::Kind::Signed;
        out.i = neg;
      }
    }
    return true;
  }
  return parse_number_tail(positive, start, out);
}

bool TextReader::parse_number_tail(bool /*positive*/, std::size_t start, Number& out) {
  bool nonzero = false;
  for (std::size_t k = start; k < i_; ++k)
    if (p_[k] >= '1' && p_[k] <= '9') nonzero = true;
  if (peek() == '.') {
    ++i_;
    bool any = false;
    while (is_digit(peek())) {
      if (p_[i_] != '0') nonzero = true;
      ++i_;
      any = true;
    }
    if (!any) return peek() < 0 ? error_peek("EOF while parsing a value") : error_peek("invalid number");
  }
  if (peek() == 'e' || peek() == 'E') {
    ++i_;
    bool positive_exp = true;
    if (peek() == '+') {
      ++i_;
    } else if (peek() == '-') {
      positive_exp = false;
      ++i_;
    }
    if (i_ == n_) return error_here("EOF while parsing a value");
    const char c = p_[i_++];
    if (!is_digit(c)) return error_here("invalid number");
    std::int64_t exp = c - '0';
    while (is_digit(peek())) {
      ++i_;
      exp = exp * 10 + (p_[i_ - 1] - '0');
      if (exp > std::numeric_limits<std::int32_t>::max()) {
        if (nonzero && positive_exp) return error_here("number out of range");
        while (is_digit(peek())) ++i_;
        out.kind = Number::Kind::Float;
        out.f = p_[start] == '-' ? -0.0 : 0.0;
        return true;
      }
    }
  }
  double v = 0;
  if (!text_to_double(p_ + start, p_ + i_, v)) return error_here("number out of range");
  out.kind = Number::Kind::Float;
  out.f = v;
  return true;
}

bool TextReader::ignore_integer() {
  const int c = i_ < n_ ? static_cast<unsigned char>(p_[i_]) : 0;
  if (c != 0) ++i_;
  if (c == '0') {
    if (is_digit(peek())) return error_peek("invalid number");
  } else if (c >= '1' && c <= '9') {
    while (is_digit(peek())) ++i_;
  } else {
    return error_here("invalid number");
  }
  if (peek() == '.') {
    ++i_;
    bool any = false;
    while (is_digit(peek())) {
      ++i_;
      any = true;
    }
    if (!any) return error_peek("invalid number");
  }
  if (peek() == 'e' || peek() == 'E') {
    ++i_;
    if (peek() == '+' || peek() == '-') ++i_;
    const int d = i_ < n_ ? static_cast<unsigned char>(p_[i_]) : 0;
    if (d != 0) ++i_;
    if (!is_digit(d)) return error_here("invalid number");
    while (is_digit(peek())) ++i_;
  }
  return true;
}

bool TextReader::ignore_value() {
  // Iterative, so an ignored member costs no stack however deep it nests.
  std::string frames;
  const int base_depth = depth_;
  auto unwind = [&] { depth_ = base_depth; return false; };
  for (;;) {
    int c = peek_ws();
    bool opened = false;
    switch (c) {
      case -1: error_peek("EOF while parsing a value"); return unwind();
      case 'n': eat(); if (!parse_ident("ull")) return unwind(); break;
      case 't': eat(); if (!parse_ident("rue")) return unwind(); break;
      case 'f': eat(); if (!parse_ident("alse")) return unwind(); break;
      case '-': eat(); if (!ignore_integer()) return unwind(); break;
      case '"': eat(); if (!ignore_string_after_quote()) return unwind(); break;
      case '[':
      case '{':
        if (!enter()) return unwind();
        eat();
        frames += static_cast<char>(c);
        opened = true;
        break;
      default:
        if (is_digit(c)) {
          if (!ignore_integer()) return unwind();
          break;
        }
        error_peek("expected value");
        return unwind();
    }
    if (!opened && frames.empty()) return true;
    bool accept_comma = !opened;
    // Close every container that ends here, then position on the next element or member.
    for (;;) {
      const char frame = frames.back();
      c = peek_ws();
      if (c == ',' && accept_comma) {
        eat();
        break;
      }
      if ((c == ']' && frame == '[') || (c == '}' && frame == '{')) {
        eat();
        frames.pop_back();
        leave();
        if (frames.empty()) return true;
        accept_comma = true;
        continue;
      }
      if (c == -1) {
        error_peek(frame == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
        return unwind();
      }
      if (accept_comma) {
        error_peek(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
        return unwind();
      }
      break;
    }
    if (frames.back() == '{') {
      c = peek_ws();
      if (c == '"') {
        eat();
      } else {
        error_peek(c == -1 ? "EOF while parsing an object" : "key must be a string");
        return unwind();
      }
      if (!ignore_string_after_quote()) return unwind();
      c = peek_ws();
      if (c == ':') {
        eat();
      } else {
        error_peek(c == -1 ? "EOF while parsing an object" : "expected `:`");
        return unwind();
      }
    }
  }
}

bool TextReader::invalid_type_here(std::string_view expected) {
  std::string found;
  const int c = peek();
  switch (c) {
    case 'n': eat(); if (!parse_ident("ull")) return false; found = "null"; break;
    case 't': eat(); if (!parse_ident("rue")) return false; found = "boolean `true`"; break;
    case 'f': eat(); if (!parse_ident("alse")) return false; found = "boolean `false`"; break;
    case '"': {
      eat();
      std::string s;
      if (!parse_string_after_quote(s)) return false;
      found = describe_unexpected_string(s);
      break;
    }
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default:
      if (c == '-' || is_digit(c)) {
        Number num;
        if (!parse_number(num)) return false;
        found = describe_unexpected(num);
        break;
      }
      return error_peek("expected value");
  }
  error_unplaced(invalid_type(found, expected));
  fix_position();
  return false;
}

bool TextReader::next_element(bool& first, bool& has) {
  const int c = peek_ws();
  if (c == -1) return error_peek("EOF while parsing a list");
  if (c == ']') {
    has = false;
    return true;
  }
  if (first) {
    first = false;
    has = true;
    return true;
  }
  if (c != ',') return error_peek("expected `,` or `]`");
  eat();
  const int d = peek_ws();
  if (d == ']') return error_peek("trailing comma");
  if (d == -1) return error_peek("EOF while parsing a value");
  has = true;
  return true;
}

bool TextReader::end_seq() {
  const int c = peek_ws();
  if (c == ']') {
    eat();
    return true;
  }
  if (c == ',') {
    eat();
    return peek_ws() == ']' ? error_peek("trailing comma") : error_peek("trailing characters");
  }
  if (c == -1) return error_peek("EOF while parsing a list");
  return error_peek("trailing characters");
}

bool TextReader::next_key(bool& first, bool& has, std::string& key) {
  int c = peek_ws();
  if (c == '}') {
    has = false;
    return true;
  }
  if (c == ',' && !first) {
    eat();
    c = peek_ws();
  } else if (c == -1) {
    return error_peek("EOF while parsing an object");
  } else if (first) {
    first = false;
  } else {
    return error_peek("expected `,` or `}`");
  }
  if (c == '"') {
    eat();
    has = true;
    return parse_string_after_quote(key);
  }
  if (c == '}') return error_peek("trailing comma");
  if (c == -1) return error_peek("EOF while parsing a value");
  return error_peek("key must be a string");
}

bool TextReader::object_colon() {
  const int c = peek_ws();
  if (c == ':') {
    eat();
    return true;
  }
  return error_peek(c == -1 ? "EOF while parsing an object" : "expected `:`");
}

bool TextReader::end_map() {
  const int c = peek_ws();
  if (c == '}') {
    eat();
    return true;
  }
  if (c == ',') return error_peek("trailing comma");
  if (c == -1) return error_peek("EOF while parsing an object");
  return error_peek("trailing characters");
}

bool TextReader::end() {
  if (peek_ws() != -1) return error_peek("trailing characters");
  return true;
}

bool TextReader::parse_any(Value& out) {
  const int c = peek_ws();
  switch (c) {
    case -1: return error_peek("EOF while parsing a value");
    case 'n': eat(); if (!parse_ident("ull")) return false; out = nullptr; return true;
    case 't': eat(); if (!parse_ident("rue")) return false; out = true; return true;
    case 'f': eat(); if (!parse_ident("alse")) return false; out = false; return true;
    case '"': {
      eat();
      std::string s;
      if (!parse_string_after_quote(s)) return false;
      out = std::move(s);
      return true;
    }
    case '[': {
      if (!enter()) return false;
      eat();
      out = Value::array();
      bool first = true, has = false, ok = true;
      for (;;) {
        if (!next_element(first, has)) { ok = false; break; }
        if (!has) break;
        Value element;
        if (!parse_any(element)) { ok = false; break; }
        out.push_back(std::move(element));
      }
      leave();
      const bool closed = end_seq();
      if (!ok) {
        fix_position();
        return false;
      }
      return closed;
    }
    case '{': {
      if (!enter()) return false;
      eat();
      out = Value::object();
      bool first = true, has = false, ok = true;
      std::string key;
      for (;;) {
        if (!next_key(first, has, key)) { ok = false; break; }
        if (!has) break;
        if (!object_colon()) { ok = false; break; }
        Value member;
        if (!parse_any(member)) { ok = false; break; }
        out[key] = std::move(member);  // a repeated key keeps its last value
      }
      leave();
      const bool closed = end_map();
      if (!ok) {
        fix_position();
        return false;
      }
      return closed;
    }
    default:
      if (c == '-' || is_digit(c)) {
        Number num;
        if (!parse_number(num)) return false;
        switch (num.kind) {
          case Number::Kind::Unsigned: out = num.u; break;
          case Number::Kind::Signed: out = num.i; break;
          case Number::Kind::Float: out = num.f; break;
        }
        return true;
      }
      return error_peek("expected value");
  }
}

}  // namespace marvento::json
