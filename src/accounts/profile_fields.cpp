/*
 * Digs display names and avatar addresses out of parsed JSON by recursive search and out of raw
 * pages by regular expression. A candidate has to pass the display-name rules, the address check
 * or a trim that leaves something. A rejected one reads as absent, so the JSON searches go on past
 * it. The page searches share first_capture, and no state is kept between calls.
 */
#include "accounts/profile_fields.hpp"

#include <fmt/format.h>
#include <re2/re2.h>

#include <chrono>

#include "accounts/display_name.hpp"
#include "core/ascii.hpp"
#include "core/text.hpp"
#include "models/platform_hosts.hpp"

namespace marvento {

namespace {

// RE2's \s is ASCII only; the pages' JSON may put any Unicode white space around a colon.
constexpr std::string_view kUnicodeSpace =
    "[\\t\\n\\x0B\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}]";

// Compiles the pattern on each call and returns a copy of its first group, because the capture
// itself points into html. The pattern needs at least one group, as PartialMatch fails otherwise;
// one that doesn't compile also gives none, without a log line.
std::optional<std::string> first_capture(std::string_view html, const std::string& pattern) {
  RE2::Options options;
  options.set_log_errors(false);
  const RE2 re(pattern, options);
  if (!re.ok()) return std::nullopt;
  re2::StringPiece input(html.data(), html.size());
  re2::StringPiece capture;
  if (!RE2::PartialMatch(input, re, &capture)) return std::nullopt;
  return std::string(capture.data(), capture.size());
}

}  // namespace

std::optional<std::string> find_string_field(const json::Value& value, std::string_view key) {
  if (value.is_array()) {
    for (const auto& element : value)
      if (auto found = find_string_field(element, key)) return found;
    return std::nullopt;
  }
  if (!value.is_object()) return std::nullopt;
  if (auto own = value.find(key); own != value.end() && own->is_string()) {
    if (auto name = normalize_explicit_display_name(own->get<std::string>())) return name;
  }
  for (const auto& [name, member] : value.items())
    if (auto found = find_string_field(member, key)) return found;
  return std::nullopt;
}

std::optional<std::string> find_avatar_url_field(const json::Value& value) {
  if (value.is_array()) {
    for (const auto& element : value)
      if (auto found = find_avatar_url_field(element)) return found;
    return std::nullopt;
  }
  if (!value.is_object()) return std::nullopt;
  // List order beats member order: with usable addresses under both avatar and avatar_url,
  // avatar_url wins. An empty or relative value just passes the turn to the next key.
  for (std::string_view key : AVATAR_URL_KEYS) {
    auto member = value.find(key);
    if (member != value.end() && member->is_string())
      if (auto url = normalize_avatar_url(std::string_view(member->get_ref<const std::string&>()))) return url;
  }
  for (const auto& [name, member] : value.items()) {
    if (name.empty() || !member.is_string()) continue;
    // A name such as userHeadPic is lowered to userheadpic and matches head. So does headline,
    // whose plain text the address check then turns down.
    const std::string lowered = ascii::to_lower(name);
    bool avatar_name = false;
    for (std::string_view fragment : AVATAR_KEY_FRAGMENTS)
      if (lowered.find(fragment) != std::string::npos) avatar_name = true;
    if (!avatar_name) continue;
    if (auto url = normalize_avatar_url(std::string_view(member.get_ref<const std::string&>()))) return url;
  }
  // A separate last pass, so that an address directly in this object wins over a nested one.
  for (const auto& [name, member] : value.items())
    if (auto found = find_avatar_url_field(member)) return found;
  return std::nullopt;
}

std::optional<std::string> extract_html_meta_content(std::string_view html, std::string_view name) {
  // The name is quoted, so its punctuation is literal, and it may be part of a longer one: title
  // finds property="og:title". Empty content doesn't match, so the search moves on to a later tag,
  // while blank content matches and ends as none.
  const std::string pattern = R"re((?is)<meta[^>]+(?:name|property)=["'][^"']*)re" +
                              RE2::QuoteMeta(re2::StringPiece(name.data(), name.size())) +
                              R"re([^"']*["'][^>]+content=["']([^"']+)["'])re";
  auto content = first_capture(html, pattern);
  if (!content) return std::nullopt;
  std::string trimmed = trim(*content);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::optional<std::string> extract_html_string_field(std::string_view html,
                                                     const std::array<std::string_view, 4>& keys) {
  for (std::string_view key : keys) {
    // The group takes a backslash together with the character after it, so an escaped quote
    // doesn't end the value: from "name": "a\"b" it captures a\"b, decoded below to a"b.
    const std::string pattern = "\"" + RE2::QuoteMeta(re2::StringPiece(key.data(), key.size())) + "\"" +
                                std::string(kUnicodeSpace) + "*:" + std::string(kUnicodeSpace) +
                                R"re(*"((?:\\.|[^"\\])*)")re";
    auto captured = first_capture(html, pattern);
    if (!captured) continue;
    // Only these escapes are decoded, one after the other over the whole text.
    *captured = replace_all(*captured, "\\/", "/");
    *captured = replace_all(*captured, "\\\"", "\"");
    *captured = replace_all(*captured, "\\\\", "\\");
    *captured = replace_all(*captured, "\\n", " ");
    *captured = replace_all(*captured, "\\t", " ");
    // Trimming comes after decoding, since an escaped line break at either end has become a space
    // by then. If nothing is left, the next key is tried, not a later occurrence of this one.
    std::string trimmed = trim(*captured);
    if (!trimmed.empty()) return trimmed;
  }
  return std::nullopt;
}

std::optional<std::string> normalize_avatar_url(std::string_view text) {
  const std::string_view trimmed = trim_view(text);
  if (trimmed.starts_with("https://") || trimmed.starts_with("http://")) return std::string(trimmed);
  if (trimmed.starts_with("//")) return "https:" + std::string(trimmed);
  return std::nullopt;
}

std::optional<std::string> normalize_avatar_url(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return normalize_avatar_url(std::string_view(*text));
}

bool is_zhihu_writer_url(std::string_view url) {
  const std::string writer = fmt::format("https://{}/write", platform_hosts::kZhihuColumnSite);
  return trim_view(url).starts_with(writer);
}

Result<http::HttpClient> build_zhihu_http_client() {
  http::ClientOptions options;
  options.timeout = std::chrono::seconds(8);
  auto client = http::HttpClient::create(options);
  if (!client) return fail(fmt::format("Failed to create the Zhihu client: {}", client.error()));
  return client;
}

}  // namespace marvento
