// The result reports of every platform: one flow, told apart by the table below.

#include "publish/publish_results.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "accounts/account_list.hpp"
#include "accounts/auth_signal.hpp"
#include "accounts/baijiahao_editor_access.hpp"
#include "accounts/cookie_snapshot.hpp"
#include "accounts/platform_cookies.hpp"
#include "accounts/quick_validation.hpp"
#include "core/clock.hpp"
#include "core/env_switches.hpp"
#include "models/platform.hpp"
#include "models/payload_limits.hpp"
#include "publish/value_sets.hpp"

namespace marvento {

namespace publish_result_detail {

// The lookup, the comparison and the removal share one lock, so of two reports for the same window
// only the first gets the session. The removal is not undone when a later step of the report
// fails; sending the report again then finds no session.
Result<PendingPublishSession> claim_publish_session(const AppState& state, std::string_view window_label,
                                                    const PublishResultPayload& payload) {
  auto sessions = MARVENTO_TRY(state->pending_publish_sessions.lock(lock_failure::kPublishSessions));
  const auto found = sessions->find(std::string(window_label));
  if (found == sessions->end()) return fail("No active publish session was found.");
  if (found->second.account_id != payload.account_id || found->second.log_id != payload.log_id)
    return fail("The publish result does not match the active publish session.");
  // Moved out before the erase, which destroys the stored element.
  PendingPublishSession session = std::move(found->second);
  sessions->erase(found);
  return session;
}

// The result is one of the valid operations in any case: a session operation other than draft
// counts as publish.
std::string reported_operation(const PublishResultPayload& payload, const PendingPublishSession& session) {
  if (auto operation = normalize_publish_operation(payload.result_type)) return *operation;
  return std::string(session.operation == publish_operation::kDraft ? publish_operation::kDraft
                                                                    : publish_operation::kPublish);
}

void record_reported_session(ConnectedAccount& account, const std::vector<StoredCookie>& cookies,
                             const std::optional<std::string>& snapshot, std::string_view url, std::uint64_t now) {
  // An empty list can also mean that the cookies could not be read, so the account keeps its saved
  // ones. The three forms of the cookies are replaced together, so that they describe the same
  // login.
  if (!cookies.empty()) {
    account.cookie_snapshot = snapshot;
    account.cookie_names = cookie_names_from_stored_cookies(cookies);
    account.native_cookies = cookies;
  }
  account.login_url = std::string(url);
  account.last_checked_at = now;
  account.updated_at = now;
}

}  // namespace publish_result_detail

namespace {

using namespace publish_result_detail;

// The window prefix, the cookies and the keep-open switch come from the platform's descriptor.
struct ResultPlatform {
  PlatformKey platform;
  std::string_view wrong_window_error;
  // Takes the page address, page title, body text and cookie snapshot, in that order.
  AuthSignal (*auth_signal)(std::string_view, std::string_view, std::string_view, std::string_view);
  // Lets an article address turn a publish report into a success, and makes the choice of the
  // entry's published address stricter.
  bool article_rule;
  std::size_t body_text_limit;  // the Zhihu script sends the editor's whole text
  std::string_view connected_draft_message;
  std::string_view connected_publish_message;
  // Used when the job failed and the page and cookies do not confirm the login either.
  std::string_view expired_message;
  // A format string read at run time, with places for the log id and the final status, in that
  // order.
  std::string_view reply;
  // A report whose message asks for a manual verification holds the account for it; {} = never.
  bool (*verification_required)(std::string_view status_message) = nullptr;
  // Read only when `verification_required` is set and returns true.
  std::string_view verification_message = {};
};

// The values follow the order of the fields. The last two are left at their defaults, so this
// platform's reports never ask for a manual verification.
const ResultPlatform kZhihuResult{PlatformKey::Zhihu,
                                  "Unexpected Zhihu publish callback window.",
                                  evaluate_zhihu_auth_signal,
                                  true,
                                  report_limit::kEditorText,
                                  "知乎登录状态正常，可继续保存草稿。",
                                  "知乎登录状态正常，可继续发布。",
                                  "知乎登录态已失效，请重新登录账号。",
                                  "知乎发布任务 {} 当前状态：{}。"};

const ResultPlatform kToutiaoResult{PlatformKey::Toutiao,
                                    "Unexpected Toutiao publish callback window.",
                                    evaluate_toutiao_auth_signal,
                                    false,
                                    report_limit::kPageText,
                                    "头条号登录状态正常，可继续保存草稿。",
                                    "头条号登录状态正常，可继续发布。",
                                    "头条号登录态已失效，请重新登录账号。",
                                    "头条号发布任务 {} 当前状态：{}。"};

// The one platform here that fills in the verification pair.
const ResultPlatform kBaijiahaoResult{PlatformKey::Baijiahao,
                                      "Unexpected Baijiahao publish callback window.",
                                      evaluate_baijiahao_auth_signal,
                                      false,
                                      report_limit::kPageText,
                                      "百家号登录状态正常，可继续保存草稿。",
                                      "百家号登录状态正常，可继续发布。",
                                      "百家号登录态已失效，请重新登录账号。",
                                      "百家号发布任务 {} 当前状态：{}。",
                                      is_baijiahao_manual_verification_required,
                                      kBaijiahaoManualVerificationMessage};

// Stands in for the script's own message when the article rule made a success of a report that did
// not claim one.
constexpr std::string_view kZhihuArticleRuleMessage = "知乎文章已进入正式文章页，已按发布成功处理。";

// The order matters: the label and size checks come before the session is taken, so a refused
// report leaves the job pending. The cookies are read while the window is still there, then the
// account is saved, then the log entry, and the window is closed last. An error on the way returns
// at once and keeps what was already saved.
Result<std::string> report_publish_result(const ResultPlatform& platform, Shell& app, EventSink& events,
                                          const AppState& state, std::string_view window_label,
                                          const PublishResultPayload& payload) {
  const PlatformDescriptor& described = descriptor(platform.platform);
  if (!window_label.starts_with(described.publish_label_prefix))
    return fail(std::string(platform.wrong_window_error));
  MARVENTO_TRY_VOID(check_report_size(payload, platform.body_text_limit));
  const auto session = MARVENTO_TRY(claim_publish_session(state, window_label, payload));

  const std::string operation = reported_operation(payload, session);
  auto collected = collect_platform_cookies(app, window_label, platform.platform);
  // Failing to read the cookies does not stop the report; it goes on with an empty list.
  const std::vector<StoredCookie> cookies = collected ? std::move(*collected) : std::vector<StoredCookie>{};
  const auto snapshot = serialize_cookie_snapshot(cookies);
  const bool confirmed =
      platform.auth_signal(payload.url, payload.title, payload.body_text, snapshot.value_or("")).authenticated;
  const std::string published_address = payload.published_url.value_or("");

  bool article_rule_applied = false;
  std::string final_status;
  // A publish report with a failure status whose page is already a Zhihu article becomes a success
  // here. A draft report never does, whatever its address.
  if (platform.article_rule && operation == publish_operation::kPublish &&
      (is_zhihu_published_article_url(payload.url) || is_zhihu_published_article_url(published_address))) {
    final_status = std::string(sync_log_status::kSuccess);
    article_rule_applied = true;
  } else {
    final_status = normalize_publish_status(payload.status);
  }
  // The pointer is tested first, as it is null for platforms without such a check.
  const bool needs_verification =
      platform.verification_required && platform.verification_required(payload.status_message);
  const std::uint64_t now = unix_timestamp_secs();

  MARVENTO_TRY_VOID(state->accounts.update(events, account_store_update_error(), [&](AccountList& accounts) {
    // The job's own record: its session names the owner as the job started.
    const auto position = account_position(accounts, AccountKey{session.account_id, session.owner_user_id});
    // If the account is gone, the list stays as it is.
    if (!position) return false;
    ConnectedAccount& account = accounts[*position];
    record_reported_session(account, cookies, snapshot, payload.url, now);
    // The order of the branches sets the priority: a needed verification wins over everything, and
    // a confirmed login wins over a failed job. So a failure with a confirmed login leaves the
    // account connected, and only a failure without one marks it expired. With any other final
    // status and no confirmed login, the account keeps its earlier status.
    if (needs_verification) {
      account.status = std::string(account_status::kVerificationRequired);
      account.status_message = std::string(platform.verification_message);
    } else if (final_status == sync_log_status::kSuccess || confirmed) {
      account.status = std::string(account_status::kConnected);
      account.status_message = std::string(operation == publish_operation::kDraft
                                               ? platform.connected_draft_message
                                               : platform.connected_publish_message);
    } else if (final_status == sync_log_status::kFailure) {
      account.status = std::string(account_status::kExpired);
      account.status_message = std::string(platform.expired_message);
    }
    return true;
  }));

  MARVENTO_TRY_VOID(state->sync_logs.update(events, sync_log_store_update_error(), [&](SyncLogList& log) -> Result<void> {
    auto entry = std::find_if(log.begin(), log.end(),
                              [&](const SyncLogEntry& candidate) { return candidate.id == payload.log_id; });
    // Unlike a missing account, a missing entry is an error. The account has been updated by then,
    // and the return comes before the window would be closed.
    if (entry == log.end()) return fail("The publish log entry no longer exists.");
    entry->status = final_status;
    // Compares the status as the script sent it, so a report that already claimed success keeps
    // its own message.
    entry->status_message = article_rule_applied && payload.status != reported_publish_status::kSuccess
                                ? std::string(kZhihuArticleRuleMessage)
                                : payload.status_message;
    entry->updated_at = now;
    entry->finished_at = now;
    // A reported address is recorded only if it is an article address. Otherwise the page's own
    // address is used after a success, if it is an article or the job was a draft. A successful
    // publish that ended on some other page therefore gets no address.
    if (platform.article_rule) {
      if (is_zhihu_published_article_url(published_address)) {
        entry->published_url = published_address;
      } else if (final_status == sync_log_status::kSuccess &&
                 (is_zhihu_published_article_url(payload.url) || operation == publish_operation::kDraft)) {
        entry->published_url = payload.url;
      } else {
        entry->published_url.reset();
      }
    } else if (payload.published_url) {
      // Without the article rule a reported address is taken as it is, even for a failed job.
      entry->published_url = payload.published_url;
    } else if (final_status == sync_log_status::kSuccess) {
      entry->published_url = payload.url;
    } else {
      // Clears an address that the entry may hold from before.
      entry->published_url.reset();
    }
    return {};
  }));

  // An unset switch counts as closing the window; only an explicit true keeps it open. The result
  // of closing is ignored, as the outcome is already stored.
  if (env_flag_value(described.switches.keep_publish_window_open) != std::optional<bool>(true))
    (void)app.close(window_label);
  // Gives the final status, not the reported one, so a failure raised by the article rule is
  // answered as a success.
  return fmt::format(fmt::runtime(platform.reply), payload.log_id, final_status);
}

}  // namespace

// The platform record brings the label prefix check with it, so a window of another platform is
// refused here.
Result<std::string> report_zhihu_publish_result(Shell& app, EventSink& events, const AppState& state,
                                                std::string_view window_label, const PublishResultPayload& payload) {
  return report_publish_result(kZhihuResult, app, events, state, window_label, payload);
}

Result<std::string> report_toutiao_publish_result(Shell& app, EventSink& events, const AppState& state,
                                                  std::string_view window_label,
                                                  const PublishResultPayload& payload) {
  return report_publish_result(kToutiaoResult, app, events, state, window_label, payload);
}

Result<std::string> report_baijiahao_publish_result(Shell& app, EventSink& events, const AppState& state,
                                                    std::string_view window_label,
                                                    const PublishResultPayload& payload) {
  return report_publish_result(kBaijiahaoResult, app, events, state, window_label, payload);
}

}  // namespace marvento
