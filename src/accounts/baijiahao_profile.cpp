/*
 * Looks up the signed-in Baijiahao author with one request that carries the account's cookies and,
 * if they hold one, a token. The answer passes through the HTTP status, the JSON decoding and the
 * platform's own error code before name and avatar are taken from it. Transport trouble is
 * transient, while an answer that is no JSON, is null or carries an error code is an auth failure.
 * A snapshot without name or avatar still counts as success.
 */
#include "accounts/baijiahao_profile.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string_view>

#include "accounts/cookie_snapshot.hpp"
#include "accounts/display_name.hpp"
#include "accounts/profile_fields.hpp"
#include "core/ascii.hpp"
#include "core/http.hpp"
#include "core/json.hpp"
#include "core/text.hpp"
#include "models/platform_hosts.hpp"

namespace marvento {

namespace {

using Error = BaijiahaoProfileCheckError;

constexpr std::array<std::string_view, 4> kTokenCookieNames = {"bjhstoken", "bdstoken", "stoken", "ptoken"};

// "+12", "-3", "0": a signed decimal without spaces that fits 64 bits.
std::optional<std::int64_t> parse_signed_decimal(std::string_view text) {
  // The sign is taken off by hand and the rest read as an unsigned magnitude, since the lowest
  // 64-bit value reaches one further from zero than the highest.
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Catches a lone "+" or "-" as well as an empty text.
  if (text.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  // The whole text must be used up: "12a" stops after "12" and is refused, and so is "+-3", as an
  // unsigned read accepts no second sign.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    if (magnitude > max + 1) return std::nullopt;
    // The lowest value, -9223372036854775808, is returned directly: its magnitude does not fit the
    // signed type, so it cannot be cast and then negated.
    return magnitude == max + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > max) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

// Takes the code as a number or as text, so 0, "0" and "+0" all mean no error. A missing,
// fractional, unreadable or too large code gives nullopt, which the caller lets pass just like 0.
std::optional<std::int64_t> error_code_of(const json::Value& answer) {
  if (!answer.is_object()) return std::nullopt;
  const auto member = answer.find("errno");
  if (member == answer.end()) return std::nullopt;
  if (member->is_number_unsigned()) {
    const auto value = member->get<std::uint64_t>();
    // Checked before the cast, which would turn a larger value into a negative code.
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  if (member->is_number_integer()) return member->get<std::int64_t>();
  if (member->is_string()) return parse_signed_decimal(member->get_ref<const std::string&>());
  return std::nullopt;
}

// The result points into `value` and is good only as long as that lives. Null stands for a missing
// member and for a value that is no object, so lookups can be chained without checking types.
const json::Value* member_of(const json::Value& value, std::string_view name) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(name);
  return it == value.end() ? nullptr : &*it;
}

}  // namespace

std::optional<std::string> baijiahao_token_from_cookies(const std::vector<StoredCookie>& cookies) {
  // Names are the outer loop, so their order beats the cookies' order: a bjhstoken at the end of
  // the list wins over a bdstoken at its start. With a blank first bdstoken, a second one is
  // ignored and stoken is tried next.
  for (std::string_view name : kTokenCookieNames) {
    for (const auto& cookie : cookies) {
      if (!ascii::iequals(cookie.name, name)) continue;
      std::string value = trim(cookie.value);
      if (!value.empty()) return value;
      break;  // only the first cookie of a name counts
    }
  }
  return std::nullopt;
}

BaijiahaoProfileResult fetch_baijiahao_profile_snapshot(const std::vector<StoredCookie>& cookies) {
  const auto cookie_header = serialize_cookie_snapshot(cookies);
  if (!cookie_header) return std::unexpected(Error::auth("Missing Baijiahao cookies for profile lookup."));
  const auto token = baijiahao_token_from_cookies(cookies);

  http::ClientOptions options;
  options.timeout = std::chrono::seconds(8);
  auto client = http::HttpClient::create(options);
  if (!client)
    return std::unexpected(Error::transient(fmt::format("Failed to create the Baijiahao profile client: {}", client.error())));

  http::Request request;
  request.url = fmt::format(
      "https://{}/webpage?type=newhome&action=gompage&debug=nocache&format=json&from=bjh_gompage",
      platform_hosts::kBaiduMobilePageHost);
  // Without a token the request still goes out, on the cookies alone.
  if (token) request.query.emplace_back("token", *token);
  request.headers = {{"Accept", "application/json, text/plain, */*"},
                     {"Cookie", *cookie_header},
                     {"Referer", fmt::format("https://{}/", platform_hosts::kBaijiahaoHost)}};
  // The address carries the account's token: it goes into no message (the client's errors
  // never name the address either).
  auto response = client->get(request);
  if (!response)
    return std::unexpected(Error::transient(fmt::format("Failed to fetch the Baijiahao profile: {}", response.error())));
  if (!response->is_success())
    return std::unexpected(profile_status_error<Error>(
        response->status(), fmt::format("Failed to fetch the Baijiahao profile: HTTP {}", response->status_text())));
  auto text = response->text();
  if (!text)
    return std::unexpected(Error::transient(fmt::format("Failed to read the Baijiahao profile JSON: {}", text.error())));
  // A sign-in page in place of JSON means the session was refused.
  auto answer = json::parse(*text);
  if (!answer)
    return std::unexpected(Error::auth(fmt::format("Failed to decode the Baijiahao profile JSON: {}", answer.error())));
  // A bare null is valid JSON and passes the decoding, so it needs a check of its own.
  if (answer->is_null()) return std::unexpected(Error::auth("The Baijiahao profile response is empty."));

  // A refusal can arrive with a successful HTTP status. The general text stands unless errmsg is a
  // string with something besides blanks in it.
  if (const auto code = error_code_of(*answer); code && *code != 0) {
    std::string message = "资料接口返回异常";
    if (const auto* errmsg = member_of(*answer, "errmsg"); errmsg && errmsg->is_string()) {
      std::string trimmed = trim(errmsg->get_ref<const std::string&>());
      if (!trimmed.empty()) message = std::move(trimmed);
    }
    return std::unexpected(Error::auth(fmt::format("百家号资料接口返回异常：{}。", message)));
  }

  // The fields are sought in data.user if both levels exist, otherwise in the whole answer.
  const json::Value* profile = &*answer;
  if (const auto* data = member_of(*answer, "data"))
    if (const auto* user = member_of(*data, "user")) profile = user;

  BaijiahaoProfileSnapshot snapshot;
  if (const auto* own = member_of(*profile, "displayname"); own && own->is_string())
    snapshot.display_name = normalize_explicit_display_name(own->get<std::string>());
  // The profile's own displayname goes first; these names are tried in order only while no name
  // has been found, so "nickname" is not looked at once "display_name" gave one.
  for (std::string_view key : {"display_name", "nickname", "name"}) {
    if (snapshot.display_name) break;
    snapshot.display_name = find_string_field(*profile, key);
  }
  if (const auto* own = member_of(*profile, "avatar"); own && own->is_string())
    snapshot.avatar_url = normalize_avatar_url(std::string_view(own->get_ref<const std::string&>()));
  // The wider search runs only if the profile's own avatar is missing or gave no usable address.
  if (!snapshot.avatar_url) snapshot.avatar_url = find_avatar_url_field(*profile);
  return snapshot;
}

}  // namespace marvento
