/*
 * Fails a publish job that is still open when its time is up. A detached thread sleeps for
 * kPublishTimeout and then tries to remove the window's pending session; the removal decides
 * whether it goes on to the log entry, the account record and the window.
 */
#include "publish/publish_timeout.hpp"

#include <fmt/format.h>

#include "accounts/account_list.hpp"
#include "commands/shell_event_sink.hpp"
#include "core/background.hpp"
#include "core/clock.hpp"
#include "models/platform.hpp"
#include "state/sync_logs.hpp"

namespace marvento {

void run_publish_timeout_watchdog(Shell& app, const AppState& state, const std::string& window_label,
                                  const AccountKey& account, const std::string& log_id,
                                  const std::string& operation) {
  // Whoever takes the session owns the outcome: a result report that came first leaves nothing.
  bool was_pending = false;
  {
    // The inner block drops the lock before the log, the account and the window are touched.
    auto sessions = state->pending_publish_sessions.lock(lock_failure::kPublishSessions);
    if (!sessions) return;
    was_pending = (*sessions)->erase(window_label) > 0;
  }
  if (!was_pending) return;

  // Stays in the message when the account can no longer be found.
  std::string_view platform = "媒体平台";
  if (auto found = find_account(state, account)) platform = platform_label(found->platform_key);

  // The results below are discarded, so a failed log update still lets the account and window
  // steps run.
  ShellEventSink events(app);
  (void)mark_sync_log_error(state, events, log_id,
                            fmt::format("{}{}超过 {} 秒未完成，已自动标记为同步失败。", platform,
                                        operation_label(operation), kPublishTimeout.count()));
  (void)mark_account_status(state, events, account, account_status::kConnected,
                            fmt::format("上一次{}任务已超时结束，请检查必填项后重试。", platform));
  if (app.has_window(window_label)) (void)app.close(window_label);
}

void spawn_publish_timeout_watchdog(Shell& app, AppState state, std::string window_label, AccountKey account,
                                    std::string log_id, std::string operation) {
  spawn_detached([&app, state = std::move(state), window_label = std::move(window_label),
               account = std::move(account), log_id = std::move(log_id),
               operation = std::move(operation)] {
    // Nothing cuts the sleep short: a job done after 10 seconds keeps its thread for the full 180,
    // which then finds no session.
    sleep_for(kPublishTimeout);
    run_publish_timeout_watchdog(app, state, window_label, account, log_id, operation);
  });
}

}  // namespace marvento
