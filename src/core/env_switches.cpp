/*
 * Looks up process environment variables on each call and turns them into optional text or on/off
 * answers. Every lookup goes through one helper that maps absent and non-UTF-8 values to the same
 * nullopt; the flag readers then trim the text and compare it, case-sensitively, with a fixed word
 * list.
 */
#include "core/env_switches.hpp"

#include <array>
#include <cstdlib>
#include <string>

#include "core/text.hpp"
#include "core/utf8.hpp"

namespace marvento {

namespace {

std::optional<std::string> read_valid_utf8(std::string_view name) {
  const char* raw = std::getenv(std::string(name).c_str());
  if (raw == nullptr) return std::nullopt;
  std::string value(raw);
  if (!utf8::is_valid(value)) return std::nullopt;
  return value;
}

template <size_t N>
bool is_one_of(std::string_view value, const std::array<std::string_view, N>& words) {
  for (auto word : words) {
    if (value == word) return true;
  }
  return false;
}

constexpr std::array<std::string_view, 7> kOnWords = {"1", "on", "ON", "yes", "YES", "true", "TRUE"};
constexpr std::array<std::string_view, 5> kStrictOnWords = {"1", "yes", "YES", "true", "TRUE"};

}  // namespace

std::optional<bool> env_flag_value(std::string_view name) {
  auto value = read_valid_utf8(name);
  if (!value) return std::nullopt;
  return is_one_of(trim_view(*value), kOnWords);
}

bool env_flag_strict(std::string_view name) {
  auto value = read_valid_utf8(name);
  return value && is_one_of(trim_view(*value), kStrictOnWords);
}

std::optional<bool> env_flag_with_fallback(std::string_view general, std::string_view platform) {
  // A general switch set to "0" gives an optional that holds false, which still counts as true in
  // this condition, so it is returned and the platform's switch is not read.
  if (auto decided = env_flag_value(general)) return decided;
  return env_flag_value(platform);
}

std::optional<std::string> env_text_value(std::string_view name) { return read_valid_utf8(name); }

}  // namespace marvento
