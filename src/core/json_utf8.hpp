/*
 * Converts between UTF-8 bytes and code points and checks that text is well-formed, keeping no
 * state between calls. Decoding and length measuring enforce the same rules by different means:
 * one builds the code point and tests its range, the other judges the bytes alone. Validation
 * skips ASCII runs eight bytes at a time and measures only the multi-byte sequences between them.
 */
#pragma once

// Small UTF-8 helpers shared by the JSON reader and writers.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace marvento::json {

// Decodes the well-formed sequence at `i`; its length, or 0 when the bytes there are not
// well-formed UTF-8 (overlong forms, surrogates and values above U+10FFFF included).
inline std::size_t utf8_decode(std::string_view s, std::size_t i, char32_t& cp) {
  // Requires i < s.size(), as the first byte is read unchecked. After a return of 0, cp may
  // already hold the rejected value, so test the length before using it.
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  auto cont = [&](std::size_t k) -> int {
    // -1 stands for a byte that is missing or not 10xxxxxx; 0 cannot, being a valid payload.
    if (i + k >= s.size()) return -1;
    const auto b = static_cast<unsigned char>(s[i + k]);
    return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
  };
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    const int c1 = cont(1);
    if (c1 < 0) return 0;
    cp = (static_cast<char32_t>(b0 & 0x1F) << 6) | static_cast<char32_t>(c1);
    return 2;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    const int c1 = cont(1), c2 = cont(2);
    if (c1 < 0 || c2 < 0) return 0;
    cp = (static_cast<char32_t>(b0 & 0x0F) << 12) | (static_cast<char32_t>(c1) << 6) | static_cast<char32_t>(c2);
    // E0 80 80 decodes to 0 and is refused as overlong; ED A0 80 decodes to 0xD800, a surrogate.
    if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    const int c1 = cont(1), c2 = cont(2), c3 = cont(3);
    if (c1 < 0 || c2 < 0 || c3 < 0) return 0;
    cp = (static_cast<char32_t>(b0 & 0x07) << 18) | (static_cast<char32_t>(c1) << 12) |
         (static_cast<char32_t>(c2) << 6) | static_cast<char32_t>(c3);
    if (cp < 0x10000 || cp > 0x10FFFF) return 0;
    return 4;
  }
  return 0;
}

// Length of the well-formed multi-byte sequence at `p` (whose first byte is 0x80 or above), or 0.
inline std::size_t utf8_multibyte_length(const unsigned char* p, std::size_t avail) {
  const unsigned b0 = p[0];
  if (b0 < 0xC2) return 0;
  if (b0 < 0xE0) return avail >= 2 && (p[1] & 0xC0) == 0x80 ? 2 : 0;
  if (b0 < 0xF0) {
    if (avail < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return 0;
    // The second byte settles the range without decoding: after E0, anything below A0 gives a
    // value under 0x800; after ED, A0 and above give surrogates.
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

// Length of the leading ASCII run.
inline std::size_t ascii_prefix(const char* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    // Says only that some byte in the word is not ASCII, whatever the byte order; the byte loop
    // below finds which one and also covers a tail shorter than eight.
    if (w & 0x8080808080808080ULL) break;
  }
  while (i < n && static_cast<unsigned char>(p[i]) < 0x80) ++i;
  return i;
}

inline bool utf8_valid(std::string_view s) {
  std::size_t i = ascii_prefix(s.data(), s.size());
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      i += 1 + ascii_prefix(s.data() + i + 1, s.size() - i - 1);
      continue;
    }
    const std::size_t len =
        utf8_multibyte_length(reinterpret_cast<const unsigned char*>(s.data()) + i, s.size() - i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// Does not check the range: cp must be a code point up to 0x10FFFF and no surrogate, or the output
// fails utf8_valid. Example: 0x20AC becomes E2 82 AC.
inline void utf8_append(std::string& out, char32_t cp) {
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

}  // namespace marvento::json
