/*
 * Connects the command table to the publish scripts' reports and to the retry-draft query. A
 * handler takes its arguments out of the CommandCall, hands them to the function that does the
 * work and turns the result into an answer; the first MARVENTO_TRY that fails ends it with that
 * error. The report function is a template argument, so each instantiation is a plain function
 * that the table can take.
 */
#include "publish/publish_support_commands.hpp"

#include "models/json_forms.hpp"
#include "publish/debug_snapshots.hpp"
#include "publish/progress_reports.hpp"
#include "publish/retry_drafts.hpp"

namespace marvento {

namespace {

template <Result<std::string> (*Report)(const AppState&, EventSink&, std::string_view,
                                        const PublishProgressPayload&)>
CommandAnswer progress_command(const CommandCall& call) {
  // Arguments are settled before Report runs, so a call with a missing or malformed one changes
  // nothing.
  EventSink* events = MARVENTO_TRY(events_argument(call));
  const AppState* state = MARVENTO_TRY(state_argument(call));
  const auto payload = MARVENTO_TRY(payload_argument<PublishProgressPayload>(call));
  return answer_message(MARVENTO_TRY(Report(*state, *events, call.window_label, payload)));
}

template <Result<std::string> (*Report)(const AppState&, std::string_view, const PublishDebugSnapshotPayload&)>
CommandAnswer snapshot_command(const CommandCall& call) {
  // The snapshot reports take no event sink, so none is asked of the call.
  const AppState* state = MARVENTO_TRY(state_argument(call));
  const auto payload = MARVENTO_TRY(payload_argument<PublishDebugSnapshotPayload>(call));
  return answer_message(MARVENTO_TRY(Report(*state, call.window_label, payload)));
}

CommandAnswer retry_draft_command(const CommandCall& call) {
  const AppState* state = MARVENTO_TRY(state_argument(call));
  const auto log_id = MARVENTO_TRY(text_argument(call, "logId"));
  // The draft goes out as JSON data, where the handlers above answer with a message.
  return write_json_compact(MARVENTO_TRY(get_sync_log_retry_draft(*state, log_id)));
}

}  // namespace

void register_publish_support_commands(CommandTable& table) {
  table.add("get_sync_log_retry_draft", retry_draft_command);
  table.add("report_zhihu_publish_progress", progress_command<report_zhihu_publish_progress>);
  table.add("report_toutiao_publish_progress", progress_command<report_toutiao_publish_progress>);
  table.add("report_zhihu_debug_snapshot", snapshot_command<report_zhihu_debug_snapshot>);
  table.add("report_toutiao_debug_snapshot", snapshot_command<report_toutiao_debug_snapshot>);
  table.add("report_baijiahao_debug_snapshot", snapshot_command<report_baijiahao_debug_snapshot>);
}

}  // namespace marvento
