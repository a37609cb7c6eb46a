#include "publish/publish_commands.hpp"

#include "publish/publish_results.hpp"
#include "publish/publish_starters.hpp"

namespace marvento {

namespace {

using ResultReport = Result<std::string> (*)(Shell&, EventSink&, const AppState&, std::string_view,
                                             const PublishResultPayload&);

template <ResultReport Report>
CommandAnswer result_report(const CommandCall& call) {
  Shell* app = MARVENTO_TRY(app_argument(call));
  EventSink* events = MARVENTO_TRY(events_argument(call));
  const AppState* state = MARVENTO_TRY(state_argument(call));
  const auto payload = MARVENTO_TRY(payload_argument<PublishResultPayload>(call));
  return answer_message(MARVENTO_TRY(Report(*app, *events, *state, call.window_label, payload)));
}

}  // namespace

void register_publish_commands(CommandTable& table) {
  table.add("publish_content_to_connected_accounts", [](const CommandCall& call) -> CommandAnswer {
    Shell* app = MARVENTO_TRY(app_argument(call));
    EventSink* events = MARVENTO_TRY(events_argument(call));
    const AppState* state = MARVENTO_TRY(state_argument(call));
    const auto payload = MARVENTO_TRY(payload_argument<PublishContentPayload>(call));
    return answer_message(MARVENTO_TRY(publish_content_to_connected_accounts(*app, *events, *state, payload)));
  });
  table.add("publish_content_to_baijiahao", [](const CommandCall& call) -> CommandAnswer {
    Shell* app = MARVENTO_TRY(app_argument(call));
    EventSink* events = MARVENTO_TRY(events_argument(call));
    const AppState* state = MARVENTO_TRY(state_argument(call));
    auto payload = MARVENTO_TRY(payload_argument<PublishContentPayload>(call));
    return answer_message(MARVENTO_TRY(publish_content_to_baijiahao_impl(*app, *events, *state, std::move(payload))));
  });
  table.add("report_zhihu_publish_result", result_report<report_zhihu_publish_result>);
  table.add("report_toutiao_publish_result", result_report<report_toutiao_publish_result>);
  table.add("report_baijiahao_publish_result", result_report<report_baijiahao_publish_result>);
}

}  // namespace marvento
