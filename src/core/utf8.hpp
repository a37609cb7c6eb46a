#pragma once

// UTF-8 decoding, validation and the two ways of making arbitrary bytes into UTF-8.
// Well-formed means what the Unicode standard says: no overlong forms, no surrogates,
// nothing above U+10FFFF.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace marvento::utf8 {

inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Length of the well-formed multi-byte sequence at `p` (whose first byte is 0x80 or above), or 0.
inline std::size_t multibyte_length(const unsigned char* p, std::size_t avail) {
  const unsigned b0 = p[0];
  if (b0 < 0xC2) return 0;
  if (b0 < 0xE0) return avail >= 2 && (p[1] & 0xC0) == 0x80 ? 2 : 0;
  if (b0 < 0xF0) {
    if (avail < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return 0;
    if ((b0 == 0xE0 && p[1] < 0xA0) || (b0 == 0xED && p[1] >= 0xA0)) return 0;
    return 3;
  }
  if (b0 < 0xF5) {
    if (avail < 4 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80) return 0;
    if ((b0 == 0xF0 && p[1] < 0x90) || (b0 == 0xF4 && p[1] >= 0x90)) return 0;
    return 4;
  }
  return 0;
}

// Length of the well-formed sequence at `i` (1 for ASCII), or 0.
inline std::size_t sequence_length(std::string_view s, std::size_t i) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
  return *p < 0x80 ? 1 : multibyte_length(p, s.size() - i);
}

// Decodes the well-formed sequence at `i`; its length, or 0 when the bytes there are not one.
inline std::size_t decode(std::string_view s, std::size_t i, char32_t& cp) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
  const std::size_t len = sequence_length(s, i);
  switch (len) {
    case 1: cp = p[0]; break;
    case 2: cp = (char32_t(p[0] & 0x1F) << 6) | char32_t(p[1] & 0x3F); break;
    case 3: cp = (char32_t(p[0] & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | char32_t(p[2] & 0x3F); break;
    case 4:
      cp = (char32_t(p[0] & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) | (char32_t(p[2] & 0x3F) << 6) |
           char32_t(p[3] & 0x3F);
      break;
    default: break;
  }
  return len;
}

// Steps through text that may hold bytes that are not UTF-8, by the shape of the bytes
// alone: a lead byte and its continuation bytes make one character even when overlong or a
// surrogate; a byte that starts no such run is one character U+FFFD. Never 0 inside `s`.
// Kept for the callers that always counted and trimmed this way.
inline std::size_t next_lenient(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len;
  if (b0 < 0x80) { cp = b0; return 1; }
  if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; }
  else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; }
  else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; }
  else { cp = 0xFFFD; return 1; }
  if (i + len > s.size()) { cp = 0xFFFD; return 1; }
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) { cp = 0xFFFD; return 1; }
    cp = (cp << 6) | (b & 0x3F);
  }
  return len;
}

// Length of the leading ASCII run.
inline std::size_t ascii_prefix(const char* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (w & 0x8080808080808080ULL) break;
  }
  while (i < n && static_cast<unsigned char>(p[i]) < 0x80) ++i;
  return i;
}

inline bool is_valid(std::string_view s) {
  std::size_t i = ascii_prefix(s.data(), s.size());
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      i += 1 + ascii_prefix(s.data() + i + 1, s.size() - i - 1);
      continue;
    }
    const std::size_t len = multibyte_length(reinterpret_cast<const unsigned char*>(s.data()) + i, s.size() - i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// Appends `cp` (at most U+10FFFF) as UTF-8.
inline void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The two lossy policies. Valid text comes back unchanged from both.
// Each byte that starts no well-formed sequence becomes one U+FFFD ("\xE6\x96x" -> 2 × U+FFFD, x).
std::string lossy_per_byte(std::string_view s);
// Each maximal invalid subpart becomes one U+FFFD, as WHATWG decoders do ("\xE6\x96x" -> U+FFFD, x).
std::string lossy_maximal_subpart(std::string_view s);

}  // namespace marvento::utf8
