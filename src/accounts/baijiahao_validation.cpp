/*
 * Re-checks a stored Baijiahao account by running its saved cookies through two lookups in turn,
 * the profile and then the editor page, and stops at the first failure. A failed lookup is written
 * to the account and also returned as an error text: auth errors change the account's status,
 * other failures only its message. When both lookups pass, their results and the cookies go to
 * store_success together. The work is done on a copy of the account taken at the start, and each
 * write finds the account again by its key.
 */
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "accounts/account_list.hpp"
#include "accounts/baijiahao_editor_access.hpp"
#include "accounts/baijiahao_profile.hpp"
#include "accounts/cookie_snapshot.hpp"
#include "accounts/quick_validation.hpp"
#include "models/platform.hpp"

namespace marvento {

namespace {

using namespace quick_validation_detail;

constexpr std::string_view kNoCookies = "本地没有可用的百家号 Cookie，请重新登录账号。";
constexpr std::string_view kProfileExpired = "百家号登录态已失效，请重新登录账号。";
constexpr std::string_view kProfileTransientStatus = "百家号状态校验失败，请稍后重试。";
constexpr std::string_view kEditorExpired = "百家号登录态已失效，发文页已不可用，请重新登录账号。";
constexpr std::string_view kEditorTransientStatus = "百家号发文页校验失败，请稍后重试。";
constexpr std::string_view kSuccess = "百家号资料接口和发文页校验通过，可继续发布。";

}  // namespace

Result<ConnectedAccount> quick_validate_baijiahao_account(const AppState& state, EventSink& events,
                                                          const AccountKey& key) {
  const std::string_view account_id = key.id;
  const ConnectedAccount account = MARVENTO_TRY(copy_account(state, key, "The Baijiahao account was not found."));
  std::vector<StoredCookie> cookies = stored_cookies_for_account(account);
  // This exit leaves the account unmarked, since a key of another platform says nothing about that
  // account's own sign-in.
  if (account.platform_key != descriptor(PlatformKey::Baijiahao).key_text)
    return fail(fmt::format("账号 {} 不是百家号账号。", account.display_name));
  if (cookies.empty()) {
    // With no cookie to send, neither lookup is run and the account goes straight to kExpired.
    return fail(after_mark(mark_account_status(state, events, key, account_status::kExpired, kNoCookies),
                           std::string(kNoCookies)));
  }

  auto profile = fetch_baijiahao_profile_snapshot(cookies);
  if (!profile) {
    const auto& error = profile.error();
    if (error.is_auth()) {
      spdlog::warn("Baijiahao auth check failed for account {}: {}", account_id, error.message);
      return fail(after_mark(mark_account_status(state, events, key, account_status::kExpired, kProfileExpired),
                             std::string(kProfileExpired)));
    }
    spdlog::warn("Baijiahao status check request failed for account {}: {}", account_id, error.message);
    // A failure that is not about auth does not show that the sign-in has ended, so the status
    // stays as it was. The stored message is the fixed text, while the returned one adds the
    // cause.
    return fail(after_mark(mark_account_status_message(state, events, key, kProfileTransientStatus),
                           fmt::format("百家号状态校验失败，请稍后重试：{}", error.message)));
  }

  auto editor = fetch_baijiahao_editor_access_snapshot(cookies);
  if (!editor) {
    const auto& error = editor.error();
    if (error.is_auth()) {
      spdlog::warn("Baijiahao editor auth check failed for account {}: {}", account_id, error.message);
      // This must be tested before the kExpired branch below, or an account that only needs a
      // manual verification would be marked as signed out.
      if (error.needs_verification) {
        return fail(after_mark(mark_account_status(state, events, key, account_status::kVerificationRequired,
                                                   kBaijiahaoManualVerificationMessage),
                               std::string(kBaijiahaoManualVerificationMessage)));
      }
      return fail(after_mark(mark_account_status(state, events, key, account_status::kExpired, kEditorExpired),
                             std::string(kEditorExpired)));
    }
    spdlog::warn("Baijiahao editor status check request failed for account {}: {}", account_id, error.message);
    return fail(after_mark(mark_account_status_message(state, events, key, kEditorTransientStatus),
                           fmt::format("百家号发文页校验失败，请稍后重试：{}", error.message)));
  }

  // The cookies can be moved because both lookups are done with them. The last text covers an
  // account removed while the lookups ran, after the copy was taken.
  return store_success(state, events, key,
                       CheckOutcome{std::string(kSuccess), std::move(editor->final_url), profile->display_name,
                                    profile->avatar_url, std::move(cookies)},
                       "The Baijiahao account no longer exists.");
}

}  // namespace marvento
