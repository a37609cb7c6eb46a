/*
 * Derives repeatable identifiers from platform keys and session names, with no randomness and no
 * stored state. Data store identifiers come from hashing labelled text, account ids from picking
 * characters out of the session name. A change to the labels, the separators or the hash would
 * give other identifiers, and a store created under the old one would no longer be found.
 */
#include "accounts/identifiers.hpp"

#include <vector>

#include "core/ascii.hpp"
#include "models/platform.hpp"

namespace marvento {

namespace {

// b must be from 1 to 63, since a shift by 64 bits is undefined.
inline std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  // The key is zero, so the initial state is the bare constants.
  std::uint64_t v0 = 0x736f6d6570736575ULL;
  std::uint64_t v1 = 0x646f72616e646f6dULL;
  std::uint64_t v2 = 0x6c7967656e657261ULL;
  std::uint64_t v3 = 0x7465646279746573ULL;

  // Each statement uses values the one before it has just changed, so the order is part of the
  // hash.
  void round() {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
  }

  void compress(std::uint64_t m) {
    v3 ^= m;
    round();  // one compression round
    v0 ^= m;
  }
};


std::vector<std::uint8_t> store_message(std::string_view text, std::string_view fragment) {
  std::vector<std::uint8_t> message;
  message.reserve(text.size() + fragment.size() + 2);
  message.insert(message.end(), text.begin(), text.end());
  message.push_back(0xFF);  // never part of UTF-8, so text and fragment cannot run into each other
  message.insert(message.end(), fragment.begin(), fragment.end());
  message.push_back(0xFF);
  return message;
}

// Needs at + 8 <= 16. The lowest byte goes to the highest index: 0x0102 puts 1 in out[at + 6] and
// 2 in out[at + 7].
void put_big_endian(std::array<std::uint8_t, 16>& out, std::size_t at, std::uint64_t value) {
  for (int i = 7; i >= 0; --i) {
    out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value & 0xFF);
    value >>= 8;
  }
}

}  // namespace

std::uint64_t siphash13_zero_key(std::span<const std::uint8_t> message) {
  SipState s;
  const std::size_t whole = message.size() / 8 * 8;
  for (std::size_t i = 0; i < whole; i += 8) {
    std::uint64_t m = 0;
    // Going down from byte 7 leaves message[i] in the lowest bits, a little-endian read that does
    // not depend on the host's byte order.
    for (int b = 7; b >= 0; --b) m = (m << 8) | message[i + static_cast<std::size_t>(b)];
    s.compress(m);
  }
  // The last block holds the length modulo 256 in its top byte and up to seven leftover bytes
  // below it. For 13 bytes, `whole` is 8, the top byte is 13 and five bytes fill the low 40 bits.
  // It is compressed even when no byte is left over.
  std::uint64_t last = static_cast<std::uint64_t>(message.size() & 0xFF) << 56;
  for (std::size_t i = whole; i < message.size(); ++i) {
    last |= static_cast<std::uint64_t>(message[i]) << (8 * (i - whole));
  }
  s.compress(last);
  s.v2 ^= 0xFF;
  for (int i = 0; i < 3; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::array<std::uint8_t, 16> platform_data_store_identifier(std::string_view platform_key, std::string_view fragment) {
  const std::string key(platform_key);
  std::array<std::uint8_t, 16> id{};
  // One hash gives 8 bytes, so two labels are used to fill the 16 with different halves.
  put_big_endian(id, 0, siphash13_zero_key(store_message("marvento-" + key + "-store-primary", fragment)));
  put_big_endian(id, 8, siphash13_zero_key(store_message("marvento-" + key + "-store-secondary", fragment)));
  return id;
}

std::string sanitize_label_fragment(std::string_view text) {
  // Bytes of multi-byte UTF-8 sequences are all >= 0x80, so a byte test drops whole characters.
  std::string out;
  for (char c : text) {
    if (ascii::is_alnum(c)) out.push_back(c);
  }
  return out.empty() ? "account" : out;
}

std::string derive_local_account_id(std::string_view session_name, std::string_view platform_key) {
  std::string digits;
  for (char c : session_name) {
    if (ascii::is_digit(c)) digits.push_back(c);
  }
  std::string tail;
  if (!digits.empty()) {
    // Digits are gathered from the whole name: "login-1712345678901" gives 13 of them and the tail
    // "45678901"; "a12b3" gives "123".
    tail = digits.size() > 8 ? digits.substr(digits.size() - 8) : digits;
  } else {
    tail = ascii::to_lower(sanitize_label_fragment(session_name));
  }
  return std::string(platform_account_code(platform_key)) + "-" + tail;
}

}  // namespace marvento
