/*
 * Re-checks one account of the active user and puts the outcome into a sentence for the user.
 * Access is settled first, and the key it yields names the record in the later steps. The general
 * function picks the check by the record's platform; the other goes straight to the Baijiahao
 * check.
 */
#include "accounts/status_refresh.hpp"

#include <fmt/format.h>

#include "accounts/quick_validation.hpp"
#include "models/platform.hpp"

namespace marvento {

Result<std::string> refresh_connected_account_status(const AppState& state, EventSink& events,
                                                     std::string_view account_id) {
  // The user's own record from here on: another user's record may carry the same id.
  const AccountKey key = MARVENTO_TRY(ensure_active_user_can_access_account(state, account_id));
  // Read for its platform; the reply is built from the record the check returns, whose name may be
  // new.
  const ConnectedAccount account = MARVENTO_TRY(find_account(state, key));

  const auto* platform = find_platform(account.platform_key);
  if (platform == nullptr) return fail("当前平台暂不支持登录态校验。");
  Result<ConnectedAccount> checked;
  switch (platform->key) {
    case PlatformKey::Zhihu: checked = quick_validate_zhihu_account(state, events, key); break;
    case PlatformKey::Toutiao: checked = quick_validate_toutiao_account(state, events, key); break;
    case PlatformKey::Baijiahao: checked = quick_validate_baijiahao_account(state, events, key); break;
  }
  if (!checked) return fail(std::move(checked).error());
  return fmt::format("{}账号 {} 当前状态：{}。", platform_label(checked->platform_key), checked->display_name,
                     checked->status);
}

// Looks up no platform, so its reply carries a fixed label.
Result<std::string> refresh_baijiahao_account_status(const AppState& state, EventSink& events,
                                                     std::string_view account_id) {
  const AccountKey key = MARVENTO_TRY(ensure_active_user_can_access_account(state, account_id));
  const ConnectedAccount checked = MARVENTO_TRY(quick_validate_baijiahao_account(state, events, key));
  return fmt::format("百家号账号 {} 当前状态：{}。", checked.display_name, checked.status);
}

}  // namespace marvento
