#include "core/utf8.hpp"

namespace marvento::utf8 {

std::string lossy_per_byte(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t len = sequence_length(s, i);
    if (len != 0) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out.append(kReplacement);
      ++i;
    }
  }
  return out;
}

std::string lossy_maximal_subpart(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t length = sequence_length(s, i);
    if (length != 0) {
      out.append(s.substr(i, length));
      i += length;
      continue;
    }
    out.append(kReplacement);
    // Skip the lead byte and the continuation bytes that could still have belonged to it.
    const unsigned char lead = static_cast<unsigned char>(s[i]);
    const std::size_t expected = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 && lead <= 0xEF ? 3
                                 : lead >= 0xC2 && lead <= 0xDF ? 2 : 1;
    ++i;
    for (std::size_t k = 1; k < expected && i < s.size(); ++k) {
      const unsigned char next = static_cast<unsigned char>(s[i]);
      if (next < 0x80 || next > 0xBF) break;
      // A second byte outside the lead's own range ends the subpart at the lead byte.
      if (k == 1 && ((lead == 0xE0 && next < 0xA0) || (lead == 0xED && next > 0x9F) ||
                     (lead == 0xF0 && next < 0x90) || (lead == 0xF4 && next > 0x8F)))
        break;
      ++i;
    }
  }
  return out;
}

}  // namespace marvento::utf8
