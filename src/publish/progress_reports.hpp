#pragma once

#include <string>
#include <string_view>

#include "commands/event_sink.hpp"
#include "core/result.hpp"
#include "models/payloads.hpp"
#include "state/app_state.hpp"

// Step reports of running publish jobs: the script's current step becomes the entry's status
// message while the entry is in progress. A report never ends a job or touches the account.
namespace marvento {

// Accepted only from the job's own "zhihu-publish-" window, for the account and entry of
// the pending session stored under that window's label.
Result<std::string> report_zhihu_publish_progress(const AppState& state, EventSink& events,
                                                  std::string_view window_label,
                                                  const PublishProgressPayload& payload);

// The same for "toutiao-publish-" windows.
Result<std::string> report_toutiao_publish_progress(const AppState& state, EventSink& events,
                                                    std::string_view window_label,
                                                    const PublishProgressPayload& payload);

}  // namespace marvento
