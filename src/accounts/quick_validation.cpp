/*
 * Checks a stored account by fetching its platform profile with the stored cookies, in one
 * template that both platforms share with their own texts and lookup. It works on a copy of the
 * record, so the account list stays free during the request, and finds the record again by its key
 * before writing. A refused login marks the account expired, another lookup failure is recorded as
 * a status message, and success goes to store_success.
 */
#include "accounts/quick_validation.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "accounts/account_list.hpp"
#include "accounts/cookie_snapshot.hpp"
#include "accounts/toutiao_profile.hpp"
#include "accounts/zhihu_profile.hpp"
#include "core/clock.hpp"
#include "models/platform.hpp"
#include "models/platform_hosts.hpp"

namespace marvento {

namespace quick_validation_detail {

// Returns the record by value, because a reference into the list would be good only while the lock
// is held.
Result<ConnectedAccount> copy_account(const AppState& state, const AccountKey& key, std::string_view not_found) {
  auto accounts = state->accounts.lock(lock_failure::kAccountsRead);
  if (!accounts) return fail(accounts.error());
  const auto position = account_position(**accounts, key);
  if (!position) return fail(std::string(not_found));
  return (**accounts)[*position];
}

Result<ConnectedAccount> store_success(const AppState& state, EventSink& events, const AccountKey& key,
                                       CheckOutcome outcome, std::string_view gone_message) {
  const std::uint64_t now = unix_timestamp_secs();
  // Snapshot and names are derived here because the cookies are moved into the record inside the
  // update. The time is read once, so the check and update times agree.
  const std::optional<std::string> snapshot = serialize_cookie_snapshot(outcome.cookies);
  std::vector<std::string> names = cookie_names_from_stored_cookies(outcome.cookies);

  ConnectedAccount updated;
  MARVENTO_TRY_VOID(state->accounts.update(events, account_store_update_error(), [&](AccountList& accounts) -> Result<void> {
    const auto position = account_position(accounts, key);
    if (!position) return fail(std::string(gone_message));
    ConnectedAccount& account = accounts[*position];
    account.status = std::string(account_status::kConnected);
    account.status_message = std::move(outcome.status_message);
    account.login_url = std::move(outcome.login_url);
    // A profile without a name or picture keeps the stored one, whereas the status message, login
    // address and cookie fields are replaced in any case, the snapshot even by none.
    if (outcome.display_name) account.display_name = std::move(*outcome.display_name);
    if (outcome.avatar_url) account.avatar_url = std::move(outcome.avatar_url);
    account.cookie_snapshot = snapshot;
    account.cookie_names = std::move(names);
    account.native_cookies = std::move(outcome.cookies);
    account.last_checked_at = now;
    account.updated_at = now;
    // Copied within the update, so the caller gets the record as written, with any kept name or
    // picture.
    updated = account;
    return {};
  }));
  return updated;
}

std::string after_mark(Result<void> marked, std::string failure_text) {
  return marked ? std::move(failure_text) : std::move(marked).error();
}

}  // namespace quick_validation_detail

// Compares the id alone. The position holds until the list is next changed.
std::optional<std::size_t> account_position_by_id(const AccountList& accounts, std::string_view account_id) {
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    if (accounts[i].id == account_id) return i;
  }
  return std::nullopt;
}

namespace {

using namespace quick_validation_detail;

// Everything in which the Zhihu and the Toutiao check differ.
struct PlatformTexts {
  PlatformKey platform;
  std::string_view not_found;
  std::string_view other_platform;  // {} = display name
  std::string_view no_cookies;
  std::string_view auth_warning;  // {} = account id, failure message
  std::string_view auth_message;
  // Takes the same two values as auth_warning, in the same order.
  std::string_view transient_warning;
  // Stored in the account without the cause, which transient_error gives to the caller.
  std::string_view transient_status;
  std::string_view transient_error;  // {} = failure message
  std::string_view gone;
  std::string_view success;
};

// The values follow the field order of PlatformTexts. Most are plain text views, so two in the
// wrong place would still compile, and the {} patterns are checked when they are formatted, not at
// compile time.
constexpr PlatformTexts kZhihu = {
    PlatformKey::Zhihu,
    "The Zhihu account was not found.",
    "账号 {} 不是知乎账号。",
    "本地没有可用的知乎 Cookie，请重新登录账号。",
    "Zhihu auth check failed for account {}: {}",
    "知乎登录态已失效，请重新登录账号。",
    "Zhihu status check request failed for account {}: {}",
    "知乎状态校验失败，请稍后重试。",
    "知乎状态校验失败，请稍后重试：{}",
    "The Zhihu account no longer exists.",
    "知乎状态校验通过，可继续使用。",
};

constexpr PlatformTexts kToutiao = {
    PlatformKey::Toutiao,
    "The Toutiao account was not found.",
    "账号 {} 不是头条号账号。",
    "本地没有可用的头条号 Cookie，请重新登录账号。",
    "Toutiao auth check failed for account {}: {}",
    "头条号登录态已失效，请重新登录账号。",
    "Toutiao status check request failed for account {}: {}",
    "头条号状态校验失败，请稍后重试。",
    "头条号状态校验失败，请稍后重试：{}",
    "The Toutiao account no longer exists.",
    "头条号状态校验通过，可继续发布。",
};

// Lookup takes the cookies and returns a profile with display_name and avatar_url, or an error
// with is_auth() and a message.
template <class Lookup>
Result<ConnectedAccount> quick_validate(const AppState& state, EventSink& events, const AccountKey& key,
                                        const PlatformTexts& texts, std::string login_url, Lookup lookup) {
  const std::string_view account_id = key.id;
  const ConnectedAccount account = MARVENTO_TRY(copy_account(state, key, texts.not_found));
  std::vector<StoredCookie> cookies = stored_cookies_for_account(account);
  // Tested before the cookies, so an account of another platform is refused without being marked
  // expired.
  if (account.platform_key != descriptor(texts.platform).key_text)
    return fail(fmt::format(fmt::runtime(texts.other_platform), account.display_name));
  // Without cookies no request is made: the account is marked expired at once.
  if (cookies.empty()) {
    const std::string message(texts.no_cookies);
    return fail(after_mark(mark_account_status(state, events, key, account_status::kExpired, message), message));
  }

  auto profile = lookup(cookies);
  if (!profile) {
    const auto& error = profile.error();
    if (error.is_auth()) {
      spdlog::warn(fmt::runtime(texts.auth_warning), account_id, error.message);
      const std::string message(texts.auth_message);
      return fail(after_mark(mark_account_status(state, events, key, account_status::kExpired, message), message));
    }
    spdlog::warn(fmt::runtime(texts.transient_warning), account_id, error.message);
    // The status is read at the moment of the change: a publish result may have set it while
    // the request ran.
    return fail(after_mark(mark_account_status_message(state, events, key, texts.transient_status),
                           fmt::format(fmt::runtime(texts.transient_error), error.message)));
  }

  // The lookup had the cookies by const reference, so the list stored is the one the check was
  // made with.
  return store_success(state, events, key,
                       CheckOutcome{std::string(texts.success), std::move(login_url), profile->display_name,
                                    profile->avatar_url, std::move(cookies)},
                       texts.gone);
}

}  // namespace

Result<ConnectedAccount> quick_validate_zhihu_account(const AppState& state, EventSink& events,
                                                      const AccountKey& account) {
  // The address is stored as the login address if the check succeeds; is_zhihu_writer_url
  // recognises the same one.
  return quick_validate(state, events, account, kZhihu,
                        "https://" + std::string(platform_hosts::kZhihuColumnSite) + "/write",
                        [](const std::vector<StoredCookie>& cookies) { return fetch_zhihu_profile_snapshot(cookies); });
}

// Differs from the Zhihu check in texts, lookup and login address, here the publishing page on the
// creator host.
Result<ConnectedAccount> quick_validate_toutiao_account(const AppState& state, EventSink& events,
                                                        const AccountKey& account) {
  return quick_validate(
      state, events, account, kToutiao,
      "https://" + std::string(platform_hosts::kToutiaoCreatorHost) + "/profile_v4/graphic/publish",
      [](const std::vector<StoredCookie>& cookies) { return fetch_toutiao_profile_snapshot(cookies); });
}

}  // namespace marvento
