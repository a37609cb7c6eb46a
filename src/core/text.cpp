/*
 * Trims, escapes, replaces and searches UTF-8 text without keeping state. trim_view returns a
 * slice of its input, which must outlive the result; the other text results are new strings.
 * Trimming decodes forward from the front and tries short lengths from the back, while log text is
 * first cut to size and then escaped byte by byte.
 */
#include "core/text.hpp"


#include "core/utf8.hpp"

namespace marvento {

bool is_unicode_white_space(char32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

namespace {

// Length of the white-space sequence that ends exactly at `end`, or 0.
size_t white_space_ending_at(std::string_view s, size_t end) {
  // White_Space code points are at most three bytes long.
  for (size_t len = 1; len <= 3 && len <= end; ++len) {
    // A length counts only if decoding consumes exactly that many bytes. For C2 A0 (U+00A0),
    // length 1 offers just the stray A0 and length 2 matches.
    char32_t cp;
    if (utf8::next_lenient(s, end - len, cp) == len && is_unicode_white_space(cp)) return len;
  }
  return 0;
}

}  // namespace

std::string_view trim_view(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    char32_t cp;
    const size_t len = utf8::next_lenient(text, begin, cp);
    if (!is_unicode_white_space(cp)) break;
    begin += len;
  }
  size_t end = text.size();
  while (end > begin) {
    const size_t len = white_space_ending_at(text, end);
    // Keeps the back scan from crossing begin, so the length passed to substr cannot wrap around.
    if (len == 0 || end - len < begin) break;
    end -= len;
  }
  return text.substr(begin, end - begin);
}

std::string trim(std::string_view text) { return std::string(trim_view(text)); }

namespace {

void append_hex_escape(std::string& out, unsigned value) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u00";
  out += kHex[(value >> 4) & 0xf];
  out += kHex[value & 0xf];
}

}  // namespace

std::string log_line_text(std::string_view text, std::size_t max_bytes) {
  std::string_view kept = text;
  if (kept.size() > max_bytes) {
    // kept[cut] exists because the text is longer than max_bytes. With bytes 61 C3 A9 and a limit
    // of 2, kept[2] is a continuation byte, so cut drops to 1 and only "a" stays.
    std::size_t cut = max_bytes;
    // Step back over continuation bytes so no character is split.
    while (cut > 0 && (static_cast<unsigned char>(kept[cut]) & 0xC0) == 0x80) --cut;
    kept = kept.substr(0, cut);
  }
  std::string out;
  // The limit applies to the input; escapes and the cut note can make the result longer.
  out.reserve(kept.size() + 16);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const auto c = static_cast<unsigned char>(kept[i]);
    switch (c) {
      // Each continue moves on to the next byte of the for loop, past the checks below the switch.
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\v': out += "\\v"; continue;
      case '\f': out += "\\f"; continue;
      case '\t': out += '\t'; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7f) {
      append_hex_escape(out, c);
      continue;
    }
    const std::string_view rest = kept.substr(i);
    // C1 controls (U+0080..U+009F, NEL among them) are two bytes: C2 80..C2 9F.
    if (c == 0xC2 && rest.size() >= 2 && static_cast<unsigned char>(rest[1]) >= 0x80 &&
        static_cast<unsigned char>(rest[1]) <= 0x9F) {
      append_hex_escape(out, static_cast<unsigned char>(rest[1]));
      // Skips the second byte of the pair; the loop's own ++i accounts for the first. The
      // three-byte cases add 2 for the same reason.
      ++i;
    } else if (rest.starts_with("\xe2\x80\xa8")) {
      out += "\\u2028";
      i += 2;
    } else if (rest.starts_with("\xe2\x80\xa9")) {
      out += "\\u2029";
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  if (kept.size() < text.size()) out += "…[cut, " + std::to_string(text.size()) + " bytes]";
  return out;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  // Nothing to look for: every position would match and the loop would never end.
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (true) {
    const size_t hit = text.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    // Resumes after the match in the source, never in the output: "aaa" with "aa" replaced by "a"
    // gives "aa".
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

bool contains_any(std::string_view text, std::span<const std::string_view> markers) {
  // No markers means false; an empty marker is found in any text.
  for (std::string_view marker : markers)
    if (text.find(marker) != std::string_view::npos) return true;
  return false;
}

}  // namespace marvento
