#include "accounts/identifiers.hpp"

#include <glib.h>

#include <vector>

#include "models/platform.hpp"

namespace marvento {

namespace {

inline std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  // The key is zero, so the initial state is the bare constants.
  std::uint64_t v0 = 0x736f6d6570736575ULL;
  std::uint64_t v1 = 0x646f72616e646f6dULL;
  std::uint64_t v2 = 0x6c7967656e657261ULL;
  std::uint64_t v3 = 0x7465646279746573ULL;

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

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_label_char(char c) { return is_ascii_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::vector<std::uint8_t> store_message(std::string_view text, std::string_view fragment) {
  std::vector<std::uint8_t> message;
  message.reserve(text.size() + fragment.size() + 2);
  message.insert(message.end(), text.begin(), text.end());
  message.push_back(0xFF);  // never part of UTF-8, so text and fragment cannot run into each other
  message.insert(message.end(), fragment.begin(), fragment.end());
  message.push_back(0xFF);
  return message;
}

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
    for (int b = 7; b >= 0; --b) m = (m << 8) | message[i + static_cast<std::size_t>(b)];
    s.compress(m);
  }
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
  put_big_endian(id, 0, siphash13_zero_key(store_message("marvento-" + key + "-store-primary", fragment)));
  put_big_endian(id, 8, siphash13_zero_key(store_message("marvento-" + key + "-store-secondary", fragment)));
  return id;
}

std::string sanitize_label_fragment(std::string_view text) {
  // Bytes of multi-byte UTF-8 sequences are all >= 0x80, so a byte test drops whole characters.
  std::string out;
  for (char c : text) {
    if (is_label_char(c)) out.push_back(c);
  }
  return out.empty() ? "account" : out;
}

std::string derive_local_account_id(std::string_view session_name, std::string_view platform_key) {
  std::string digits;
  for (char c : session_name) {
    if (is_ascii_digit(c)) digits.push_back(c);
  }
  std::string tail;
  if (!digits.empty()) {
    tail = digits.size() > 8 ? digits.substr(digits.size() - 8) : digits;
  } else {
    tail = sanitize_label_fragment(session_name);
    for (char& c : tail) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return std::string(platform_account_code(platform_key)) + "-" + tail;
}

Result<ParsedUrl> parse_url(std::string_view text) {
  // Leading and trailing C0 controls and spaces are not part of an address.
  std::string_view input = text;
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  // Tabs and line breaks inside an address are dropped, not encoded.
  std::string cleaned;
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') cleaned.push_back(c);
  }

  GError* error = nullptr;
  GUri* uri = g_uri_parse(cleaned.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE),
                          &error);
  if (!uri) {
    std::string cause = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return fail("Invalid URL " + std::string(text) + ": " + cause);
  }
  ParsedUrl parsed;
  auto opt = [](const char* s) { return s ? std::optional<std::string>(s) : std::nullopt; };
  parsed.scheme = g_uri_get_scheme(uri);
  parsed.host = opt(g_uri_get_host(uri));
  if (g_uri_get_port(uri) >= 0) parsed.port = g_uri_get_port(uri);
  parsed.path = g_uri_get_path(uri);
  parsed.query = opt(g_uri_get_query(uri));
  parsed.fragment = opt(g_uri_get_fragment(uri));
  char* normal = g_uri_to_string(uri);
  parsed.text = normal;
  g_free(normal);
  g_uri_unref(uri);

  const bool special = parsed.scheme == "http" || parsed.scheme == "https" || parsed.scheme == "ws" ||
                       parsed.scheme == "wss" || parsed.scheme == "ftp";
  if (special && (!parsed.host || parsed.host->empty())) {
    return fail("Invalid URL " + std::string(text) + ": empty host");
  }
  return parsed;
}

}  // namespace marvento
