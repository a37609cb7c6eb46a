/*
 * Converts cookies between the web view's form, the stored form and a "name=value; name=value"
 * text. The text form loses domain, path and flags, so reading it back fills them with platform
 * defaults. For that reason the functions that choose a source take structured cookies first and
 * parse text only when there are none. No state is kept between calls.
 */
#include "accounts/cookie_snapshot.hpp"

#include <unordered_set>

#include "core/text.hpp"
#include "models/platform.hpp"

namespace marvento {

namespace {

bool is_blank(std::string_view text) { return trim_view(text).empty(); }

}  // namespace

StoredCookie stored_cookie_from_native(const WebCookie& cookie) {
  // The domain starts as none and stays so when the web view gave none;
  // normalize_stored_cookie_for_platform can fill it in later.
  StoredCookie stored{cookie.name, cookie.value, std::nullopt, cookie.path, cookie.secure.value_or(false),
                      cookie.http_only.value_or(false)};
  if (cookie.domain) {
    std::string_view domain = *cookie.domain;
    if (domain.starts_with('.')) domain.remove_prefix(1);
    stored.domain = std::string(domain);
  }
  return stored;
}

std::string platform_cookie_domain(std::string_view platform_key) {
  if (const auto* platform = find_platform(platform_key)) return "." + std::string(platform->cookies.default_domain);
  return ".localhost";
}

std::optional<std::string> serialize_cookie_snapshot(const std::vector<StoredCookie>& cookies) {
  std::string snapshot;
  // Tracks whether a pair was written, not the loop position, so a skipped first cookie leaves no
  // leading "; ".
  bool any = false;
  for (const auto& cookie : cookies) {
    if (is_blank(cookie.name)) continue;
    if (any) snapshot += "; ";
    snapshot += cookie.name;
    snapshot += '=';
    snapshot += cookie.value;
    any = true;
  }
  if (!any) return std::nullopt;
  return snapshot;
}

std::vector<StoredCookie> parse_cookie_snapshot_as_stored_cookies(std::string_view text, std::string_view platform_key) {
  std::vector<StoredCookie> cookies;
  std::unordered_set<std::string> seen;
  const std::string domain = platform_cookie_domain(platform_key);
  std::size_t start = 0;
  // For "a=1; b; a=2; c=x=y" the result is a with "1" and c with "x=y": b has no '=', the second a
  // is a repeat, and only the first '=' splits a pair. The last piece needs no ';' after it.
  while (true) {
    const std::size_t end = text.find(';', start);
    const std::string_view piece =
        trim_view(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    const std::size_t eq = piece.find('=');
    if (!piece.empty() && eq != std::string_view::npos) {
      const std::string name = trim(piece.substr(0, eq));
      if (!name.empty() && seen.insert(name).second) {
        cookies.push_back(StoredCookie{name, trim(piece.substr(eq + 1)), domain, "/", true, false});
      }
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return cookies;
}

std::vector<StoredCookie> resolve_effective_cookies(Result<std::vector<StoredCookie>> live,
                                                    const std::optional<std::string>& page_cookie_text,
                                                    std::string_view platform_key) {
  if (live && !live->empty()) return std::move(*live);
  // Text without a usable pair also gives an empty list, so callers have to check for one.
  if (page_cookie_text) return parse_cookie_snapshot_as_stored_cookies(*page_cookie_text, platform_key);
  return {};
}

StoredCookie normalize_stored_cookie_for_platform(const StoredCookie& cookie, std::string_view platform_key) {
  StoredCookie out = cookie;
  // Only a missing or blank domain is replaced. One stored without its leading dot keeps that
  // form, while a filled-in domain starts with a dot.
  if (!cookie.domain || is_blank(*cookie.domain)) out.domain = platform_cookie_domain(platform_key);
  if (!cookie.path || is_blank(*cookie.path)) out.path = "/";
  return out;
}

std::vector<StoredCookie> stored_cookies_for_account(const ConnectedAccount& account) {
  std::vector<StoredCookie> source;
  // Any native cookie rules out the snapshot, even when the blank-name filter below then leaves
  // nothing.
  if (!account.native_cookies.empty()) {
    source = account.native_cookies;
  } else if (account.cookie_snapshot) {
    source = parse_cookie_snapshot_as_stored_cookies(*account.cookie_snapshot, account.platform_key);
  }
  std::vector<StoredCookie> cookies;
  cookies.reserve(source.size());
  for (const auto& cookie : source) {
    if (is_blank(cookie.name)) continue;
    cookies.push_back(normalize_stored_cookie_for_platform(cookie, account.platform_key));
  }
  return cookies;
}

std::vector<std::string> cookie_names_from_stored_cookies(const std::vector<StoredCookie>& cookies) {
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  for (const auto& cookie : cookies) {
    // insert both records the name and reports a repeat; the empty test comes first, so empty
    // names never enter the set.
    if (cookie.name.empty() || !seen.insert(cookie.name).second) continue;
    names.push_back(cookie.name);
  }
  return names;
}

}  // namespace marvento
