#include "core/utf8.hpp"

namespace marvento::utf8 {

namespace {

// Length of the invalid subpart at `i` that one U+FFFD stands for: the lead byte and the
// continuation bytes that could still have belonged to it.
std::size_t maximal_subpart_length(std::string_view s, std::size_t i) {
  const unsigned char lead = static_cast<unsigned char>(s[i]);
  const std::size_t expected = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xC2 && lead <= 0xDF ? 2 : 1;
  std::size_t length = 1;
  for (; length < expected && i + length < s.size(); ++length) {
    const unsigned char next = static_cast<unsigned char>(s[i + length]);
    if (next < 0x80 || next > 0xBF) break;
    // A second byte outside the lead's own range ends the subpart at the lead byte.
    if (length == 1 && ((lead == 0xE0 && next < 0xA0) || (lead == 0xED && next > 0x9F) ||
                        (lead == 0xF0 && next < 0x90) || (lead == 0xF4 && next > 0x8F)))
      break;
  }
  return length;
}

std::string lossy(std::string_view s, bool maximal_subparts) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t length = sequence_length(s, i);
    if (length != 0) {
      out.append(s.substr(i, length));
      i += length;
    } else {
      out.append(kReplacement);
      i += maximal_subparts ? maximal_subpart_length(s, i) : 1;
    }
  }
  return out;
}

}  // namespace

std::string lossy_per_byte(std::string_view s) { return lossy(s, false); }

std::string lossy_maximal_subpart(std::string_view s) { return lossy(s, true); }

}  // namespace marvento::utf8
