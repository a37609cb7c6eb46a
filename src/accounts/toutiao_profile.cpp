/*
 * Looks up a Toutiao creator's name and avatar by loading back-office pages with the saved cookies
 * and reading the JSON objects embedded in their HTML. A lookup tries the pages in order and stops
 * at the first one with a media object; the user object on the same page fills in what media
 * lacks. Failures are typed as auth or transient, and the retry wrapper repeats the whole lookup.
 */
#include "accounts/toutiao_profile.hpp"

#include <fmt/format.h>

#include <array>
#include <chrono>

#include "accounts/cookie_snapshot.hpp"
#include "accounts/profile_fields.hpp"
#include "core/http.hpp"
#include "core/text.hpp"
#include "models/platform_hosts.hpp"

namespace marvento {

namespace {

using Error = ToutiaoProfileCheckError;

struct ProfilePage {
  const char* path;
  const char* label;
};
// Order matters: the first page is tried first and also serves as the Referer for both requests.
constexpr std::array<ProfilePage, 2> kProfilePages = {{
    {"/profile_v4/index", "creator home page"},
    {"/profile_v4/graphic/publish", "publish page"},
}};

std::string page_url(const ProfilePage& page) {
  return fmt::format("https://{}{}", platform_hosts::kToutiaoCreatorHost, page.path);
}

// The first `keys` hit of the media object, then of the user object.
std::optional<std::string> display_name_of(const json::Value& media, const std::optional<json::Value>& user) {
  // Media wins even if its match is the last key: media_name beats the user's screen_name.
  for (std::string_view key : {"name", "screen_name", "media_name"})
    if (auto name = find_string_field(media, key)) return name;
  if (user)
    for (std::string_view key : {"screen_name", "name"})
      if (auto name = find_string_field(*user, key)) return name;
  return std::nullopt;
}

}  // namespace

std::expected<std::optional<json::Value>, ToutiaoProfileCheckError> extract_toutiao_profile_json(
    std::string_view html, std::string_view marker) {
  const size_t at = html.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view after = html.substr(at + marker.size());
  // Skips leading white space only; trimming the end too would not move the start.
  const std::string_view trimmed = trim_view(after);
  // A blank tail must return here, before the pointer subtraction below, which needs trimmed to
  // point into after.
  if (trimmed.empty()) return std::nullopt;
  const std::string_view rest = after.substr(static_cast<size_t>(trimmed.data() - after.data()));
  if (rest.starts_with("null") || !rest.starts_with("{")) return std::nullopt;

  // Braces count only outside strings. In {"a":{"b":"}"}} the depth goes to 1, then 2, the quoted
  // brace is skipped, the next one lowers it to 1, and the last brace, met at depth 1, ends the
  // object.
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}') {
      if (depth == 1) {
        auto value = json::parse(rest.substr(0, i + 1));
        if (!value) return std::unexpected(Error::transient(fmt::format("Failed to decode the Toutiao profile JSON: {}", value.error())));
        return std::optional<json::Value>(std::move(*value));
      }
      --depth;
    }
  }
  return std::nullopt;
}

ToutiaoProfileResult fetch_toutiao_profile_snapshot(const std::vector<StoredCookie>& cookies) {
  const auto cookie_header = serialize_cookie_snapshot(cookies);
  if (!cookie_header) return std::unexpected(Error::auth("Missing Toutiao cookies for profile lookup."));
  http::ClientOptions options;
  options.timeout = std::chrono::seconds(8);
  auto client = http::HttpClient::create(options);
  if (!client) return std::unexpected(Error::transient(fmt::format("Failed to create the Toutiao client: {}", client.error())));

  const std::string referer = page_url(kProfilePages[0]);
  // Holds the failure of the latest page, so when both fail the caller sees the publish page's
  // error; the empty text is replaced on the first failure.
  Error last_failure = Error::transient("");
  for (const auto& page : kProfilePages) {
    auto response = client->get({page_url(page),
                                 {},
                                 {{"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"},
                                  {"Cookie", *cookie_header},
                                  {"Referer", referer}}});
    if (!response) {
      last_failure = Error::transient(fmt::format("Failed to fetch the Toutiao {}: {}", page.label, response.error()));
      continue;
    }
    if (!response->is_success()) {
      last_failure = profile_status_error<Error>(
          response->status(), fmt::format("Failed to fetch the Toutiao {}: HTTP {}", page.label, response->status_text()));
      continue;
    }
    auto html = response->text();
    if (!html) {
      last_failure = Error::transient(fmt::format("Failed to read the Toutiao {}: {}", page.label, html.error()));
      continue;
    }
    auto media = extract_toutiao_profile_json(*html, "\"media\":");
    // Undecodable JSON ends the lookup at once, without trying the next page.
    if (!media) return std::unexpected(media.error());
    // A media null elsewhere in the page rejects it too, even if the first marker was followed by
    // an object.
    if (!*media || html->find("\"media\":null") != std::string::npos) {
      last_failure = Error::auth(fmt::format("The Toutiao {} did not expose an active media profile.", page.label));
      continue;
    }
    auto user = extract_toutiao_profile_json(*html, "\"user\":");
    if (!user) return std::unexpected(user.error());

    ToutiaoProfileSnapshot snapshot;
    // Both fields may stay empty: a page with a media object counts as success even without a name
    // or avatar.
    snapshot.display_name = display_name_of(**media, *user);
    snapshot.avatar_url = find_avatar_url_field(**media);
    if (!snapshot.avatar_url && *user) snapshot.avatar_url = find_avatar_url_field(**user);
    return snapshot;
  }
  return std::unexpected(last_failure);
}

ToutiaoProfileResult fetch_toutiao_profile_snapshot_with_retry(const std::vector<StoredCookie>& cookies,
                                                               unsigned attempts, unsigned delay_ms) {
  return retry_profile_lookup([&] { return fetch_toutiao_profile_snapshot(cookies); }, attempts, delay_ms);
}

}  // namespace marvento
