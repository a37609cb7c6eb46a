// libFuzzer target over the profile extractors: the HTML field and meta searches, the
// Toutiao inline-JSON cutter, and the JSON name and avatar searches on whatever the JSON
// reader accepts. Bad input must never crash, hang or break the results' invariants.
//
// Input: an optional first line (at most 40 bytes) used as the key or meta name, then the
// document.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "accounts/profile_fields.hpp"
#include "accounts/toutiao_profile.hpp"
#include "core/json.hpp"
#include "core/text.hpp"

namespace {

void require(bool condition) {
  if (!condition) __builtin_trap();
}

void check_trimmed_text(const std::optional<std::string>& text) {
  if (!text) return;
  require(!text->empty());
  require(marvento::trim(*text) == *text);
}

void check_avatar(const std::optional<std::string>& url) {
  if (!url) return;
  require(url->starts_with("https://") || url->starts_with("http://"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace marvento;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view key = "name";
  std::string_view document = input;
  if (const size_t newline = input.find('\n'); newline != std::string_view::npos && newline <= 40) {
    key = input.substr(0, newline);
    document = input.substr(newline + 1);
  }

  check_trimmed_text(extract_html_meta_content(document, key));
  check_trimmed_text(extract_html_meta_content(document, "image"));
  check_trimmed_text(extract_html_string_field(document, {key, "displayName", "nickname", "name"}));
  check_trimmed_text(extract_html_string_field(document, {"avatarUrl", "avatarURL", "avatar_url", "avatar"}));
  check_avatar(normalize_avatar_url(document));
  (void)is_zhihu_writer_url(document);

  for (std::string_view marker : {std::string_view("\"media\":"), std::string_view("\"user\":"), key}) {
    if (marker.empty()) continue;
    auto object = extract_toutiao_profile_json(document, marker);
    if (object && *object) {
      require((*object)->is_object());
      (void)find_string_field(**object, "screen_name");
      check_avatar(find_avatar_url_field(**object));
    }
  }

  if (auto value = json::parse(document)) {
    for (std::string_view field : {key, std::string_view("name"), std::string_view("display_name")}) {
      auto name = find_string_field(*value, field);
      if (name) require(!name->empty());
    }
    check_avatar(find_avatar_url_field(*value));
  }
  return 0;
}
