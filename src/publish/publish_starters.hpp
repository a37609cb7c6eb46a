#pragma once

#include "commands/event_sink.hpp"
#include "core/result.hpp"
#include "models/publish.hpp"
#include "shell/shell.hpp"
#include "state/app_state.hpp"

namespace marvento {

// The publish starters: each validates the request for its platform, re-checks the accounts
// over HTTP, records one "processing" entry per account that passed (one write, one event) and
// starts one publish job per entry. They answer a message counting the started jobs, the jobs
// that did not start and the accounts that failed the check, without waiting for any result.
// They may run off the command thread (the smoke test); the shell then queues their window work.
Result<std::string> publish_content_to_zhihu_impl(Shell& app, EventSink& events, const AppState& state,
                                                  PublishContentPayload request);
Result<std::string> publish_content_to_toutiao_impl(Shell& app, EventSink& events, const AppState& state,
                                                    PublishContentPayload request);
Result<std::string> publish_content_to_baijiahao_impl(Shell& app, EventSink& events, const AppState& state,
                                                      PublishContentPayload request);

// The editor's publish command: sorts the active user's chosen accounts by platform and runs
// the starters in the order Baijiahao, Toutiao, Zhihu; the first error ends it, otherwise the
// starters' messages are joined by one blank.
Result<std::string> publish_content_to_connected_accounts(Shell& app, EventSink& events, const AppState& state,
                                                          const PublishContentPayload& payload);

}  // namespace marvento
