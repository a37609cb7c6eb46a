/*
 * Turns strings, integers and whole value trees into JSON text appended to the caller's string.
 * Quoting looks for bytes that need changing and copies the stretches between them in one piece.
 * Trees are written by recursion through the same open, separator and close steps for both
 * layouts, so compact and indented output share one path. Each begin needs its matching end,
 * because the nesting level sets the indentation.
 */
#include "core/json_writer.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/json_text_reader.hpp"
#include "core/utf8.hpp"

namespace marvento::json {

namespace {

// True when any of the eight bytes needs a look: a control character, the quotation mark, the
// backslash or a byte of a multi-byte sequence.
inline bool any_special(std::uint64_t w) {
  // Subtracting 0x20 from a smaller byte borrows and sets its high bit (0x0A becomes 0xEA), while
  // & ~w drops bytes that had it before. XOR turns a sought character into zero, which subtracting
  // 1 exposes the same way. A borrow can spill into the next byte, but it starts only at a real
  // match, so the yes or no for the whole word is right even though the flagged positions may not
  // be.
  constexpr std::uint64_t ones = 0x0101010101010101ULL, high = 0x8080808080808080ULL;
  const std::uint64_t below_space = (w - ones * 0x20) & ~w;
  const std::uint64_t q = w ^ (ones * '"'), quote = (q - ones) & ~q;
  const std::uint64_t b = w ^ (ones * '\\'), backslash = (b - ones) & ~b;
  return ((below_space | quote | backslash) & high) != 0 || (w & high) != 0;
}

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
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  // Bytes from run up to i are accepted but not yet copied. A branch that writes something else
  // must first flush them and then move run past the byte it replaced, or text is lost or doubled.
  std::size_t run = 0, i = 0;
  while (i < n) {
    while (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      if (any_special(w)) break;
      i += 8;
    }
    if (i >= n) break;
    const unsigned char c = p[i];
    if (c >= 0x80) {
      const std::size_t len = utf8::multibyte_length(p + i, n - i);
      if (len != 0) {
        i += len;
        continue;
      }
      // Text that is not UTF-8 would make the whole file unreadable later: write U+FFFD.
      out.append(text.data() + run, i - run);
      out += utf8::kReplacement;
      // Steps over one byte only, so two bad bytes in a row give two replacement characters.
      run = ++i;
      continue;
    }
    if (c >= 0x20 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    out.append(text.data() + run, i - run);
    append_escape(out, c);
    run = ++i;
  }
  out.append(text.data() + run, n - run);
  out += '"';
}

void Writer::u64(std::uint64_t v) {
  // The longest 64-bit decimals take 20 characters, sign included, so to_chars cannot run out of
  // room and its error code needs no test.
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
    // A discarded value has no JSON form; null keeps the output readable.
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
      // Empty containers bypass begin and end, since end would put a line break before the bracket
      // in the indented form.
      if (bytes.empty()) {
        empty_array();
        return;
      }
      begin_array();
      bool first = true;
      for (auto b : bytes) {
        separator(first);
        first = false;
        // Bytes become plain numbers: {1, 255} is written as [1,255] in the compact form.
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
        // Keys here can hold any text, so they go through the escaping key() and not plain_key().
        key(it.key());
        value(it.value());
      }
      end_object();
      return;
    }
  }
}

}  // namespace marvento::json
