#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/event_sink.hpp"
#include "core/result.hpp"
#include "models/account.hpp"
#include "models/payloads.hpp"
#include "models/sessions.hpp"
#include "shell/shell.hpp"
#include "state/app_state.hpp"

namespace marvento {

// The final report of a publish script, from its own publish window: settles the job (the
// window's pending session is taken, so the timeout watchdog finds nothing), refreshes the
// account from the window's cookies and the outcome, records the entry's final state and
// closes the window unless a switch keeps it open. Answers "<平台>发布任务 <log id> 当前状态：<status>。".
Result<std::string> report_zhihu_publish_result(Shell& app, EventSink& events, const AppState& state,
                                                std::string_view window_label, const PublishResultPayload& payload);
Result<std::string> report_toutiao_publish_result(Shell& app, EventSink& events, const AppState& state,
                                                  std::string_view window_label,
                                                  const PublishResultPayload& payload);
Result<std::string> report_baijiahao_publish_result(Shell& app, EventSink& events, const AppState& state,
                                                    std::string_view window_label,
                                                    const PublishResultPayload& payload);

namespace publish_result_detail {

// Takes the window's pending session when it is the job the report speaks of. A report for
// another account or entry leaves the session, and with it the job, untouched.
Result<PendingPublishSession> claim_publish_session(const AppState& state, std::string_view window_label,
                                                    const PublishResultPayload& payload);

// The report's operation, or the session's when the report names none that is valid.
std::string reported_operation(const PublishResultPayload& payload, const PendingPublishSession& session);

// What every result report records on its account: the window's cookies (when it had any),
// the page it ended on, and the time of the check.
void record_reported_session(ConnectedAccount& account, const std::vector<StoredCookie>& cookies,
                             const std::optional<std::string>& snapshot, std::string_view url, std::uint64_t now);

}  // namespace publish_result_detail

}  // namespace marvento
