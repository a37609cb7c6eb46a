/*
 * Records what a Baijiahao publish window reports about its job. The window's session is claimed
 * first, then its cookies are read and the page is judged for signs of a signed-in user. The
 * outcome goes to the account and after that to the sync-log entry, each under its own store
 * update. The window is closed last, because the cookies are collected through it.
 */
#include <algorithm>

#include <fmt/format.h>

#include "accounts/account_list.hpp"
#include "accounts/auth_signal.hpp"
#include "accounts/baijiahao_editor_access.hpp"
#include "accounts/cookie_snapshot.hpp"
#include "accounts/platform_cookies.hpp"
#include "accounts/quick_validation.hpp"
#include "app/env_switches.hpp"
#include "core/clock.hpp"
#include "models/platform.hpp"
#include "publish/publish_jobs.hpp"
#include "publish/publish_results.hpp"
#include "publish/value_sets.hpp"

namespace marvento {

Result<std::string> report_baijiahao_publish_result(Shell& app, EventSink& events, const AppState& state,
                                                    std::string_view window_label,
                                                    const PublishResultPayload& payload) {
  using namespace publish_result_detail;
  const PlatformDescriptor& platform = descriptor(PlatformKey::Baijiahao);
  if (!window_label.starts_with(platform.publish_label_prefix))
    return fail("Unexpected Baijiahao publish callback window.");
  const auto session = MARVENTO_TRY(claim_publish_session(state, window_label, payload));

  const std::string operation = reported_operation(payload, session);
  auto collected = collect_platform_cookies(app, window_label, platform.key);
  // Failing to read the cookies does not stop the report: it goes on with an empty list, and the
  // page's address, title and text still count.
  const std::vector<StoredCookie> cookies = collected ? std::move(*collected) : std::vector<StoredCookie>{};
  const auto snapshot = serialize_cookie_snapshot(cookies);
  const bool confirmed =
      evaluate_baijiahao_auth_signal(payload.url, payload.title, payload.body_text, snapshot.value_or(""))
          .authenticated;
  const std::string status = normalize_publish_status(payload.status);
  const bool needs_verification = is_baijiahao_manual_verification_required(payload.status_message);
  const std::uint64_t now = unix_timestamp_secs();

  MARVENTO_TRY_VOID(state->accounts.update(events, account_store_update_error(), [&](AccountList& accounts) {
    const auto position = account_position_by_id(accounts, payload.account_id);
    // A missing account is left at that and answers false, whereas a missing log entry further
    // down is an error.
    if (!position) return false;
    ConnectedAccount& account = accounts[*position];
    record_reported_session(account, cookies, snapshot, payload.url, now);
    // The order of the cases matters. A demand for manual verification outranks everything, even a
    // reported success. Next, a success or a signed-in page marks the account connected, so a
    // failed publish from a page that is still signed in does not expire it. Only a failure
    // without such a sign does, and other statuses leave the account's state as it was.
    if (needs_verification) {
      account.status = std::string(account_status::kVerificationRequired);
      account.status_message = std::string(kBaijiahaoManualVerificationMessage);
    } else if (status == sync_log_status::kSuccess || confirmed) {
      account.status = std::string(account_status::kConnected);
      account.status_message = operation == publish_operation::kDraft ? "百家号登录状态正常，可继续保存草稿。"
                                                                      : "百家号登录状态正常，可继续发布。";
    } else if (status == sync_log_status::kFailure) {
      account.status = std::string(account_status::kExpired);
      account.status_message = "百家号登录态已失效，请重新登录账号。";
    }
    return true;
  }));

  MARVENTO_TRY_VOID(state->sync_logs.update(events, sync_log_store_update_error(), [&](SyncLogList& log) -> Result<void> {
    auto entry = std::find_if(log.begin(), log.end(),
                              [&](const SyncLogEntry& candidate) { return candidate.id == payload.log_id; });
    if (entry == log.end()) return fail("The publish log entry no longer exists.");
    entry->status = status;
    entry->status_message = payload.status_message;
    // An address given by the report wins. A success without one falls back to the page's own
    // address, and any other status clears the field so that no earlier address lingers.
    if (payload.published_url) {
      entry->published_url = payload.published_url;
    } else if (status == sync_log_status::kSuccess) {
      entry->published_url = payload.url;
    } else {
      entry->published_url.reset();
    }
    entry->updated_at = now;
    entry->finished_at = now;
    return {};
  }));

  // Only a switch explicitly set to true keeps the window open; unset and false both close it.
  // Failing to close it does not change the answer.
  if (env_flag_value(platform.switches.keep_publish_window_open) != std::optional<bool>(true))
    (void)app.close(window_label);
  return fmt::format("百家号发布任务 {} 当前状态：{}。", payload.log_id, status);
}

}  // namespace marvento
