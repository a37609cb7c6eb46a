#include "accounts/sign_in_commands.hpp"

#include "accounts/sign_in.hpp"
#include "publish/baijiahao_status_report.hpp"

namespace marvento {

namespace {

using Finalize = LoginResult<std::string> (*)(Shell&, std::string_view, const AppState&, std::string_view,
                                              const std::optional<LoginCapturePayload>&);

// A sign-in script's report from its window: the confirmation checks the window's label.
template <Finalize finalize>
CommandAnswer login_callback(const CommandCall& call) {
  Shell* app = MARVENTO_TRY(app_argument(call));
  const AppState* state = MARVENTO_TRY(state_argument(call));
  const LoginCapturePayload payload = MARVENTO_TRY(payload_argument<LoginCapturePayload>(call));
  auto confirmed = finalize(*app, call.window_label, *state, payload.reason, payload);
  if (!confirmed) return fail(std::move(confirmed.error().text));
  return answer_message(*confirmed);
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
  table.add("validate_zhihu_login_status", login_callback<finalize_zhihu_login>);
  table.add("validate_toutiao_login_status", login_callback<finalize_toutiao_login>);
  table.add("capture_toutiao_login", login_callback<finalize_toutiao_login>);
  table.add("capture_baijiahao_login", login_callback<finalize_baijiahao_login>);
  table.add("report_baijiahao_account_status", [](const CommandCall& call) -> CommandAnswer {
    Shell* app = MARVENTO_TRY(app_argument(call));
    const AppState* state = MARVENTO_TRY(state_argument(call));
    const StatusCapturePayload payload = MARVENTO_TRY(payload_argument<StatusCapturePayload>(call));
    return answer_message(MARVENTO_TRY(report_baijiahao_account_status(*app, call.window_label, *state, payload)));
  });
}

}  // namespace marvento
