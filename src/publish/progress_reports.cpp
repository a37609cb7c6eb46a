/*
 * Turns a step message from a running Zhihu or Toutiao publish script into the status text of that
 * job's sync log entry. Both entry points pass a constant set of texts to one shared routine,
 * which checks the calling window, then the pending session stored under its label, then the log
 * entry itself. The session lock is released before the log list is updated, so the two are not
 * held together here. Blank messages and jobs no longer processing are answered with a success
 * text and change nothing.
 */
#include "publish/progress_reports.hpp"

#include <fmt/format.h>

#include "core/clock.hpp"
#include "core/text.hpp"
#include "models/platform.hpp"
#include "models/payload_limits.hpp"
#include "state/sync_logs.hpp"

namespace marvento {

namespace {

// What tells the platforms' progress commands apart.
struct Texts {
  PlatformKey platform;  // whose publish windows may report
  std::string_view unexpected_window;
  std::string_view ignored_empty;
  // This text and the next go through fmt::runtime, so their placeholders are checked when the
  // text is formatted: two arguments are passed here, one there, and asking for more throws.
  std::string_view skipped;   // log id, status
  std::string_view accepted;  // log id
};

Result<std::string> report(const Texts& texts, const AppState& state, EventSink& events,
                           std::string_view window_label, const PublishProgressPayload& payload) {
  if (!window_label.starts_with(descriptor(texts.platform).publish_label_prefix))
    return fail(std::string(texts.unexpected_window));
  MARVENTO_TRY_VOID(check_report_size(payload));

  // A copy of the session: the result report or the watchdog may take it at any moment.
  PendingPublishSession session;
  {
    auto sessions = MARVENTO_TRY(state->pending_publish_sessions.lock(lock_failure::kPublishSessions));
    const auto it = sessions->find(std::string(window_label));
    if (it == sessions->end()) return fail("No active publish session was found.");
    session = it->second;
  }
  // The label alone does not settle which job is meant: a payload naming another account or log
  // entry is refused before anything is written.
  if (session.account_id != payload.account_id || session.log_id != payload.log_id)
    return fail("The publish progress does not match the active publish session.");

  const std::string step = trim(payload.status_message);
  // Tested after the session checks, so a blank message from a window without a session still
  // fails instead of being ignored.
  if (step.empty()) return std::string(texts.ignored_empty);

  std::optional<std::string> ended;
  MARVENTO_TRY_VOID(state->sync_logs.update(events, lock_failure::kSyncLogsUpdate, [&](SyncLogList& entries) -> Result<bool> {
    SyncLogEntry* entry = nullptr;
    for (auto& candidate : entries) {
      if (candidate.id == payload.log_id) {
        entry = &candidate;
        break;
      }
    }
    if (entry == nullptr) return fail("The publish log entry no longer exists.");
    // A job that ended in the meantime (timed out, say) keeps its outcome.
    if (!is_processing_status(entry->status)) {
      // Formatted inside the callback because entry points into the list handed to it; the text
      // leaves through ended, and false goes with an unchanged list.
      ended = fmt::format(fmt::runtime(texts.skipped), payload.log_id, entry->status);
      return false;
    }
    entry->status = "processing";
    entry->status_message = step;
    entry->updated_at = unix_timestamp_secs();
    return true;
  }));
  if (ended) return std::move(*ended);
  return fmt::format(fmt::runtime(texts.accepted), payload.log_id);
}

}  // namespace

Result<std::string> report_zhihu_publish_progress(const AppState& state, EventSink& events,
                                                  std::string_view window_label,
                                                  const PublishProgressPayload& payload) {
  // The fields are filled by position and four of them are string views, so swapped texts would
  // still compile.
  static constexpr Texts kTexts{
      PlatformKey::Zhihu,
      "Unexpected Zhihu publish progress callback window.",
      "Ignored empty Zhihu progress update.",
      "Skipped Zhihu progress update because task {} is already {}.",
      "知乎发布任务 {} 已更新进度。",
  };
  return report(kTexts, state, events, window_label, payload);
}

Result<std::string> report_toutiao_publish_progress(const AppState& state, EventSink& events,
                                                    std::string_view window_label,
                                                    const PublishProgressPayload& payload) {
  static constexpr Texts kTexts{
      PlatformKey::Toutiao,
      "Unexpected Toutiao publish progress callback window.",
      "Ignored empty Toutiao progress update.",
      "Skipped Toutiao progress update because task {} is already {}.",
      "头条号发布任务 {} 已更新进度。",
  };
  return report(kTexts, state, events, window_label, payload);
}

}  // namespace marvento
