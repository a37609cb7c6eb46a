/*
 * Checks the identifiers derived from a platform key and a session text: a 16-byte data store
 * identifier built from two SipHash digests, a label fragment, and a short local account number.
 * The hash is compared with Python's own, which serves as an independent reference when python3
 * can be run. Fixed hex values cover the same ground without it.
 */
#include "accounts/identifiers.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace marvento {
namespace {

std::string hex(std::span<const std::uint8_t> bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// Python 3.11 hashes bytes with SipHash-1-3; PYTHONHASHSEED=0 makes its key all zero.
std::optional<std::vector<std::uint64_t>> python_siphash(const std::vector<std::vector<std::uint8_t>>& messages) {
  // Python's hash is a signed number, so the mask turns it into the unsigned 64-bit form that is
  // compared. Messages are passed as hex, which keeps raw bytes out of the shell command.
  std::string command =
      "PYTHONHASHSEED=0 python3 -c 'import sys\nfor a in sys.argv[1:]: print(hash(bytes.fromhex(a)) & "
      "0xFFFFFFFFFFFFFFFF)'";
  for (const auto& m : messages) command += " " + hex(m);
  // Closes the pipe on every return path. The deleter is not called for a null pointer, so a
  // failed popen needs no extra care.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return std::nullopt;
  std::vector<std::uint64_t> out;
  unsigned long long value;
  while (std::fscanf(pipe.get(), "%llu", &value) == 1) out.push_back(value);
  // If Python is missing or stops early, fewer numbers arrive than messages were sent. The caller
  // then gets nullopt instead of a partial list.
  if (out.size() != messages.size()) return std::nullopt;
  return out;
}

TEST(AccountsIdentifiers, SipHashMatchesPythonForEveryTailLength) {
  // The fixed seed gives the same messages on each run, so a failure can be repeated. Lengths 1 to
  // 40 meet each remainder modulo 8 five times, which covers each size of the last partial block.
  std::mt19937 rng(7);
  std::vector<std::vector<std::uint8_t>> messages;
  // Python answers 0 for the empty string without hashing, so start at one byte.
  for (std::size_t len = 1; len <= 40; ++len) {
    std::vector<std::uint8_t> m(len);
    for (auto& b : m) b = static_cast<std::uint8_t>(rng());
    messages.push_back(m);
  }
  const auto expected = python_siphash(messages);
  if (!expected) GTEST_SKIP() << "python3 is not available";
  for (std::size_t i = 0; i < messages.size(); ++i) {
    EXPECT_EQ(siphash13_zero_key(messages[i]), (*expected)[i]) << "length " << messages[i].size();
  }
}

TEST(AccountsIdentifiers, DataStoreIdentifierIsPrimaryThenSecondaryDigestBigEndian) {
  // Digests computed with the Python oracle above.
  struct Case {
    const char* key;
    const char* fragment;
    const char* expected_hex;
  } cases[] = {
      {"baijiahao", "baijiahao-1734300000123456", "8b196ca635a333668e5410ee61f2e123"},
      {"zhihu", "zhihu-1734300000123456", "18a4b87e34e96c245f8928d4862351f3"},
      {"zhihu", "", "0b0a90aa2f2543983223bdfa5087a117"},
      {"toutiao", "toutiao-1", "eb9d5b2bcd63e49d7d26f58d952ca177"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex(platform_data_store_identifier(c.key, c.fragment)), c.expected_hex) << c.key << " " << c.fragment;
  }
}

TEST(AccountsIdentifiers, DataStoreIdentifierAgreesWithPythonAndSeparatesKeysAndFragments) {
  const std::string fragment = "zhihu-1734300000999999";
  // Rebuilds the hashed bytes: the text, 0xFF, the fragment, 0xFF. The byte 0xFF does not occur in
  // UTF-8, so it marks where one part ends and the next begins.
  auto message = [&](const std::string& text) {
    std::vector<std::uint8_t> m(text.begin(), text.end());
    m.push_back(0xFF);
    m.insert(m.end(), fragment.begin(), fragment.end());
    m.push_back(0xFF);
    return m;
  };
  const auto expected = python_siphash({message("marvento-zhihu-store-primary"), message("marvento-zhihu-store-secondary")});
  const auto id = platform_data_store_identifier("zhihu", fragment);
  if (expected) {
    std::uint64_t primary = 0, secondary = 0;
    // Reads the bytes back with the most significant first: bytes 0 to 7 give the primary digest
    // and bytes 8 to 15 the secondary.
    for (int i = 0; i < 8; ++i) primary = (primary << 8) | id[static_cast<std::size_t>(i)];
    for (int i = 8; i < 16; ++i) secondary = (secondary << 8) | id[static_cast<std::size_t>(i)];
    EXPECT_EQ(primary, (*expected)[0]);
    EXPECT_EQ(secondary, (*expected)[1]);
  }
  // These checks need no Python: the same input gives the same identifier, and a change of key or
  // fragment gives another.
  EXPECT_EQ(id, platform_data_store_identifier("zhihu", fragment));
  EXPECT_NE(id, platform_data_store_identifier("toutiao", fragment));
  EXPECT_NE(id, platform_data_store_identifier("zhihu", fragment + "0"));
}

TEST(AccountsIdentifiers, LabelFragmentAndAccountNumber) {
  // Only ASCII letters and digits stay, in their own case; if none is left the fragment is
  // "account".
  struct Case {
    std::string input;
    std::string fragment;
  } fragments[] = {
      {"Zhihu-2024_x", "Zhihu2024x"},
      {"知乎", "account"},
      {"", "account"},
      {"baijiahao-1734300000123456", "baijiahao1734300000123456"},
      {"ｚ１é a", "a"},  // full-width letters and digits, accents and spaces are dropped
  };
  for (const auto& c : fragments) EXPECT_EQ(sanitize_label_fragment(c.input), c.fragment) << c.input;

  // The number is made of the last eight ASCII digits of the session, so 1734300000123456 becomes
  // 00123456 with its zeros kept. Without any digit the lower-cased letters are used instead, as
  // in "otherabc". The prefix depends on the exact key, and "Zhihu" with a capital falls back to
  // "media".
  struct NumberCase {
    std::string session;
    std::string key;
    std::string expected;
  } numbers[] = {
      {"zhihu-123", "zhihu", "zh-123"},
      {"baijiahao-1734300000123456", "baijiahao", "bjh-00123456"},
      {"toutiao-12345678", "toutiao", "tt-12345678"},
      {"Other-abc", "weibo", "media-otherabc"},
      {"zhihu-１２３", "zhihu", "zh-zhihu"},  // full-width digits are no digits
      {"a1b2", "Zhihu", "media-12"},
  };
  for (const auto& c : numbers) EXPECT_EQ(derive_local_account_id(c.session, c.key), c.expected) << c.session;
}

}  // namespace
}  // namespace marvento
