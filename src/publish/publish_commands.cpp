/*
 * Registers the publish commands and connects their calls to the starter and result-report
 * functions. The two publish commands share one lane, and their reply is either ready when the
 * handler returns or delivered later, once the starter calls its done callback. Result reports
 * skip the lane and are answered directly, so a script can report while a publish request is still
 * waiting.
 */
#include "publish/publish_commands.hpp"

#include <functional>
#include <memory>
#include <optional>

#include "commands/command_lane.hpp"
#include "publish/publish_results.hpp"
#include "publish/publish_starters.hpp"

namespace marvento {

namespace {

using ResultReport = Result<std::string> (*)(Shell&, EventSink&, const AppState&, std::string_view,
                                             const PublishResultPayload&);

// Report is a template argument, so each instance is a plain function that can go into the table;
// an argument that cannot be read returns its error before Report is called.
template <ResultReport Report>
CommandAnswer result_report(const CommandCall& call) {
  Shell* app = MARVENTO_TRY(app_argument(call));
  EventSink* events = MARVENTO_TRY(events_argument(call));
  const AppState* state = MARVENTO_TRY(state_argument(call));
  const auto payload = MARVENTO_TRY(payload_argument<PublishResultPayload>(call));
  return answer_message(MARVENTO_TRY(Report(*app, *events, *state, call.window_label, payload)));
}

// Publish requests start one after another, each once the one before has answered: one that
// waits for its images holds the next back, so jobs are created and announced in the order the
// requests came.
using PublishLane = CommandLane;

using Start = std::function<void(const FetchImages& fetch, StarterDone done)>;

// Runs `start` in the lane with its images fetched off the command thread: answered at once
// when it ended before returning, later otherwise.
CommandReply through_lane(const std::shared_ptr<PublishLane>& lane, Shell& app, Start start) {
  // Shared with the done callback, which may run after this function has returned. At most one of
  // the two is filled: answer if the starter ended first, later if the caller has already been
  // given a reply to wait on.
  struct Pending {
    std::optional<CommandAnswer> answer;
    std::optional<LaterAnswer> later;
  };
  auto pending = std::make_shared<Pending>();
  lane->enter([lane, pending, fetch = fetch_images_off_command_thread(app), start = std::move(start)](
                  PublishLane::Leave leave) {
    start(fetch, [lane, pending, leave = std::move(leave)](Result<std::string> message) {
      CommandAnswer answer = message ? CommandAnswer(answer_message(*message)) : CommandAnswer(fail(message.error()));
      if (pending->later) {
        pending->later->finish(std::move(answer));
      } else {
        pending->answer = std::move(answer);
      }
      // Comes after the answer is handed over. Until then the next request stays out of the lane,
      // so a starter that never called done would hold up those behind it.
      leave();
    });
  });
  if (pending->answer) return std::move(*pending->answer);
  pending->later.emplace();
  return *pending->later;
}

}  // namespace

void register_publish_commands(CommandTable& table) {
  auto lane = std::make_shared<PublishLane>();
  table.add("publish_content_to_connected_accounts", [lane](const CommandCall& call) -> CommandReply {
    Shell* app = MARVENTO_TRY(app_argument(call));
    EventSink* events = MARVENTO_TRY(events_argument(call));
    const AppState* state = MARVENTO_TRY(state_argument(call));
    auto payload = MARVENTO_TRY(payload_argument<PublishContentPayload>(call));
    // The start may run after this handler has returned, so state and payload are held by value;
    // app and events stay pointers and must outlive the request.
    return through_lane(lane, *app, [app, events, state = *state, payload = std::move(payload)](
                                         const FetchImages& fetch, StarterDone done) {
      start_publish_content_to_connected_accounts(*app, *events, state, payload, fetch, std::move(done));
    });
  });
  table.add("publish_content_to_baijiahao", [lane](const CommandCall& call) -> CommandReply {
    Shell* app = MARVENTO_TRY(app_argument(call));
    EventSink* events = MARVENTO_TRY(events_argument(call));
    const AppState* state = MARVENTO_TRY(state_argument(call));
    auto payload = MARVENTO_TRY(payload_argument<PublishContentPayload>(call));
    // mutable lets the payload be moved into the starter, which works because through_lane calls
    // start once.
    return through_lane(lane, *app, [app, events, state = *state, payload = std::move(payload)](
                                         const FetchImages& fetch, StarterDone done) mutable {
      start_publish_content_to_baijiahao(*app, *events, state, std::move(payload), fetch, std::move(done));
    });
  });
  table.add("report_zhihu_publish_result", result_report<report_zhihu_publish_result>);
  table.add("report_toutiao_publish_result", result_report<report_toutiao_publish_result>);
  table.add("report_baijiahao_publish_result", result_report<report_baijiahao_publish_result>);
}

}  // namespace marvento
