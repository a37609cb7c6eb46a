/*
 * Finds a Zhihu user's name and avatar with the saved cookies. The JSON profile API is asked
 * first; if it fails or returns neither field, the column writer's HTML is loaded and searched,
 * provided it looks like a signed-in page. Both steps send the same Cookie and Referer headers.
 * The API step reports why it failed, the page step only that it found nothing, so a failed lookup
 * carries the API's error.
 */
#include "accounts/zhihu_profile.hpp"

#include <fmt/format.h>

#include <array>
#include <string_view>

#include "accounts/auth_signal.hpp"
#include "accounts/cookie_snapshot.hpp"
#include "accounts/display_name.hpp"
#include "accounts/profile_fields.hpp"
#include "core/json.hpp"
#include "core/text.hpp"
#include "models/platform_hosts.hpp"

namespace marvento {

namespace {

// The last two match inline JSON in the HTML rather than visible words.
constexpr std::array<std::string_view, 7> kWriterSignedInTexts = {
    "写文章", "保存草稿", "发布文章", "专栏", "草稿箱", "title\":\"写文章", "\"slug\":\"writer\""};
constexpr std::array<std::string_view, 5> kSignInPromptTexts = {"登录知乎", "登录 / 注册", "手机号验证码登录",
                                                                "安全验证", "need_login"};

std::string main_site_root() { return fmt::format("https://{}/", platform_hosts::kZhihuMainSite); }

http::Request zhihu_request(std::string url, std::string_view accept, const std::string& cookie_header) {
  return {std::move(url),
          {},
          {{"Accept", std::string(accept)}, {"Cookie", cookie_header}, {"Referer", main_site_root()}}};
}

bool writer_page_shows_session(std::string_view final_url, std::string_view page) {
  // Landing on a login address settles it before the page text is looked at.
  if (is_zhihu_login_surface_url(final_url)) return false;
  // A prompt phrase alone does not refuse the page: it does so only if the final URL is not a
  // writer address and no signed-in phrase occurs.
  return !contains_any(page, kSignInPromptTexts) || is_zhihu_writer_url(final_url) ||
         contains_any(page, kWriterSignedInTexts);
}

}  // namespace

ZhihuProfileResult fetch_zhihu_profile_snapshot_from_api(const std::vector<StoredCookie>& cookies) {
  using Error = ZhihuProfileCheckError;
  const auto cookie_header = serialize_cookie_snapshot(cookies);
  // Cookies that give no header are an auth error, while client, network, read and decode failures
  // are transient.
  if (!cookie_header) return std::unexpected(Error::auth("Missing Zhihu cookies for profile lookup."));
  auto client = build_zhihu_http_client();
  if (!client) return std::unexpected(Error::transient(client.error()));

  // The query goes out exactly as written: Zhihu expects the commas unencoded.
  auto response = client->get(zhihu_request(
      fmt::format("https://{}/api/v4/me?include=avatar_url,avatar_url_template,name,url_token",
                  platform_hosts::kZhihuMainSite),
      "application/json, text/plain, */*", *cookie_header));
  if (!response)
    return std::unexpected(Error::transient(fmt::format("Failed to fetch the Zhihu profile API: {}", response.error())));
  if (!response->is_success())
    return std::unexpected(profile_status_error<Error>(
        response->status(), fmt::format("Failed to fetch the Zhihu profile API: HTTP {}", response->status_text())));
  auto text = response->text();
  if (!text)
    return std::unexpected(
        Error::transient(fmt::format("Failed to read the Zhihu profile API response: {}", text.error())));
  auto document = json::parse(*text);
  if (!document)
    return std::unexpected(
        Error::transient(fmt::format("Failed to decode the Zhihu profile API response: {}", document.error())));

  // A decoded document without these fields still returns success with an empty snapshot; the
  // combined lookup below checks for that.
  ZhihuProfileSnapshot snapshot;
  snapshot.display_name = find_string_field(*document, "name");
  // Keys are tried in this order, so url_token serves as the name only when name and nickname give
  // nothing.
  if (!snapshot.display_name) snapshot.display_name = find_string_field(*document, "nickname");
  if (!snapshot.display_name) snapshot.display_name = find_string_field(*document, "url_token");
  snapshot.avatar_url = find_avatar_url_field(*document);
  return snapshot;
}

std::optional<ZhihuProfileSnapshot> fetch_zhihu_profile_snapshot_from_writer_page(
    const std::vector<StoredCookie>& cookies) {
  const auto cookie_header = serialize_cookie_snapshot(cookies);
  if (!cookie_header) return std::nullopt;
  auto client = build_zhihu_http_client();
  if (!client) return std::nullopt;
  auto response = client->get(zhihu_request(fmt::format("https://{}/write", platform_hosts::kZhihuColumnSite),
                                            "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8",
                                            *cookie_header));
  if (!response || !response->is_success()) return std::nullopt;
  const std::string final_url = response->final_url();
  auto page = response->text();
  // Needs a readable body and signs of a session; otherwise fields of a login page could be taken
  // for the user's profile.
  if (!page || !writer_page_shows_session(final_url, *page)) return std::nullopt;

  // One candidate per source: a refused value falls back to the meta tag, not to the next key.
  ZhihuProfileSnapshot snapshot;
  snapshot.display_name =
      normalize_explicit_display_name(extract_html_string_field(*page, {"displayName", "nickname", "fullName", "name"}));
  if (!snapshot.display_name)
    snapshot.display_name = normalize_explicit_display_name(extract_html_meta_content(*page, "author"));
  snapshot.avatar_url =
      normalize_avatar_url(extract_html_string_field(*page, {"avatarUrl", "avatarURL", "avatar_url", "avatar"}));
  if (!snapshot.avatar_url) snapshot.avatar_url = normalize_avatar_url(extract_html_meta_content(*page, "image"));
  return snapshot;
}

ZhihuProfileResult fetch_zhihu_profile_snapshot(const std::vector<StoredCookie>& cookies) {
  auto from_api = fetch_zhihu_profile_snapshot_from_api(cookies);
  // Either field is enough to skip the second request; the missing one is not filled in from the
  // writer page.
  if (from_api && (from_api->display_name || from_api->avatar_url)) return from_api;
  // An accepted writer page turns even an API error into success, including when it yields neither
  // field.
  if (auto from_page = fetch_zhihu_profile_snapshot_from_writer_page(cookies)) return *from_page;
  // This is the API's error or its empty snapshot, which still counts as success.
  return from_api;
}

ZhihuProfileResult fetch_zhihu_profile_snapshot_with_retry(const std::vector<StoredCookie>& cookies,
                                                           unsigned attempts, unsigned delay_ms) {
  // Each attempt runs the full lookup, so it can send two requests.
  return retry_profile_lookup([&] { return fetch_zhihu_profile_snapshot(cookies); }, attempts, delay_ms);
}

}  // namespace marvento
