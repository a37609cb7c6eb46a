#include "accounts/sign_in_commands.hpp"

#include <memory>

#include "accounts/sign_in.hpp"
#include "commands/command_lane.hpp"
#include "core/background.hpp"
#include "publish/baijiahao_status_report.hpp"

namespace marvento {

namespace {

using Read = LoginReading (*)(Shell&, std::string_view, std::string_view, const std::optional<LoginCapturePayload>&);

CommandAnswer login_answer(LoginResult<std::string> confirmed) {
  if (!confirmed) return fail(std::move(confirmed.error().text));
  return answer_message(*confirmed);
}

// A sign-in script's report from its window: the confirmation checks the window's label. Its
// reading, with the cookie re-reads' pauses and the profile retries, runs on a thread of its
// own, so the window's other commands answer meanwhile; its completion comes back here. The
// reports confirm one after another, in the order they came.
template <Read read>
CommandReply login_callback(const std::shared_ptr<CommandLane>& lane, const CommandCall& call) {
  Shell* app = MARVENTO_TRY(app_argument(call));
  const AppState* state = MARVENTO_TRY(state_argument(call));
  LoginCapturePayload payload = MARVENTO_TRY(payload_argument<LoginCapturePayload>(call));
  LaterAnswer later;
  lane->enter([lane, app, state = *state, label = std::string(call.window_label), payload = std::move(payload),
               later](CommandLane::Leave leave) {
    auto complete = [lane, state, later, leave = std::move(leave)](LoginReading reading) {
      later.finish(login_answer(complete_login(std::move(reading), state)));
      leave();
    };
    auto reading = [app, label, payload] {
      return read(*app, label, payload.reason, std::optional<LoginCapturePayload>(payload));
    };
    const bool started = spawn_command_work([app, reading, complete] {
      auto done = reading();
      // Dropped with the shell: the answer then reports that the command ended unanswered.
      (void)app->post_to_command_thread([complete, done = std::move(done)]() mutable { complete(std::move(done)); });
    });
    // Without a thread of its own the confirmation waits here, as it always could.
    if (!started) complete(reading());
  });
  return later;
}

}  // namespace

void register_sign_in_commands(CommandTable& table) {
  table.add("start_platform_login", [](const CommandCall& call) -> CommandAnswer {
    Shell* app = MARVENTO_TRY(app_argument(call));
    const AppState* state = MARVENTO_TRY(state_argument(call));
    const std::string key = MARVENTO_TRY(text_argument(call, "platformKey"));
    return answer_message(MARVENTO_TRY(start_platform_login(*app, *state, key)));
  });
  table.add("start_baijiahao_login", [](const CommandCall& call) -> CommandAnswer {
    Shell* app = MARVENTO_TRY(app_argument(call));
    const AppState* state = MARVENTO_TRY(state_argument(call));
    return answer_message(MARVENTO_TRY(start_baijiahao_login_impl(*app, *state)));
  });
  auto lane = std::make_shared<CommandLane>();
  const auto confirmed_by = [lane](auto operation) {
    return [lane, operation](const CommandCall& call) -> CommandReply { return operation(lane, call); };
  };
  table.add("validate_zhihu_login_status", confirmed_by(login_callback<read_zhihu_login>));
  table.add("validate_toutiao_login_status", confirmed_by(login_callback<read_toutiao_login>));
  table.add("capture_toutiao_login", confirmed_by(login_callback<read_toutiao_login>));
  table.add("capture_baijiahao_login", confirmed_by(login_callback<read_baijiahao_login>));
  table.add("report_baijiahao_account_status", [](const CommandCall& call) -> CommandAnswer {
    Shell* app = MARVENTO_TRY(app_argument(call));
    const AppState* state = MARVENTO_TRY(state_argument(call));
    const StatusCapturePayload payload = MARVENTO_TRY(payload_argument<StatusCapturePayload>(call));
    return answer_message(MARVENTO_TRY(report_baijiahao_account_status(*app, call.window_label, *state, payload)));
  });
}

}  // namespace marvento
