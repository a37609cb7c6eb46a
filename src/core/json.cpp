#include "core/json.hpp"

#include <charconv>
#include <cmath>

#include "core/json_text_reader.hpp"
#include "core/json_utf8.hpp"
#include "core/json_writer.hpp"

namespace marvento::json {

namespace {

// 0: copied as is; 1: escaped; 2: first byte of a multi-byte sequence (checked, then copied).
struct EscapeTable {
  unsigned char kind[256] = {};
  constexpr EscapeTable() {
    for (int c = 0; c < 0x20; ++c) kind[c] = 1;
    kind[static_cast<unsigned char>('"')] = 1;
    kind[static_cast<unsigned char>('\\')] = 1;
    for (int c = 0x80; c < 0x100; ++c) kind[c] = 2;
  }
};
constexpr EscapeTable kEscape;

void append_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\f': out += "\\f"; return;
    case '\r': out += "\\r"; return;
    default: {
      static constexpr char hex[] = "0123456789abcdef";
      const char esc[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
      out.append(esc, 6);
    }
  }
}

}  // namespace

void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  const char* p = text.data();
  const std::size_t n = text.size();
  std::size_t run = 0, i = 0;
  while (i < n) {
    const auto c = static_cast<unsigned char>(p[i]);
    const unsigned char kind = kEscape.kind[c];
    if (kind == 0) {
      ++i;
      continue;
    }
    if (kind == 2) {
      char32_t cp;
      const std::size_t len = utf8_decode(text, i, cp);
      if (len != 0) {
        i += len;
        continue;
      }
      // Text that is not UTF-8 would make the whole file unreadable later: write U+FFFD.
      out.append(p + run, i - run);
      out += "\xEF\xBF\xBD";
      run = ++i;
      continue;
    }
    out.append(p + run, i - run);
    append_escape(out, c);
    run = ++i;
  }
  out.append(p + run, n - run);
  out += '"';
}

void Writer::u64(std::uint64_t v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, static_cast<std::size_t>(res.ptr - buf));
}

void Writer::i64(std::int64_t v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, static_cast<std::size_t>(res.ptr - buf));
}

void Writer::value(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded: null(); return;
    case Value::value_t::boolean: boolean(v.get<bool>()); return;
    case Value::value_t::number_unsigned: u64(v.get<std::uint64_t>()); return;
    case Value::value_t::number_integer: i64(v.get<std::int64_t>()); return;
    case Value::value_t::number_float: {
      const double d = v.get<double>();
      // JSON has no spelling for NaN or the infinities.
      if (std::isfinite(d))
        out_ += format_double(d);
      else
        null();
      return;
    }
    case Value::value_t::string: string(v.get_ref<const std::string&>()); return;
    case Value::value_t::binary: {
      const auto& bytes = v.get_binary();
      if (bytes.empty()) {
        empty_array();
        return;
      }
      begin_array();
      bool first = true;
      for (auto b : bytes) {
        separator(first);
        first = false;
        u64(b);
      }
      end_array();
      return;
    }
    case Value::value_t::array: {
      if (v.empty()) {
        empty_array();
        return;
      }
      begin_array();
      bool first = true;
      for (const auto& element : v) {
        separator(first);
        first = false;
        value(element);
      }
      end_array();
      return;
    }
    case Value::value_t::object: {
      if (v.empty()) {
        out_ += "{}";
        return;
      }
      begin_object();
      bool first = true;
      // The object's map keeps its keys in ascending byte order.
      for (auto it = v.begin(); it != v.end(); ++it) {
        separator(first);
        first = false;
        key(it.key());
        value(it.value());
      }
      end_object();
      return;
    }
  }
}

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

std::string write_indented(const Value& value) {
  std::string out;
  Writer(out, true).value(value);
  return out;
}

void append_compact(std::string& out, const Value& value) { Writer(out, false).value(value); }

}  // namespace marvento::json
