#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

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

// How a starter waits for the article's images: `then` gets them, either before `fetch`
// returns (on the caller's thread) or later, on the command thread; or the reason no download
// could start, which ends the request before any entry is made.
using FetchedImages = Result<std::vector<PublishAsset>>;
using FetchImages = std::function<void(std::string html, std::function<void(FetchedImages)> then)>;

// How many accounts of one request are checked over HTTP at once.
inline constexpr std::size_t kSideBySideChecks = 8;

// The answer of a publish whose images could not be fetched because the system gave no thread.
inline constexpr std::string_view kImageThreadRefusedMessage = "未能启动文章图片的下载，请稍后重试。";
// A starter's message or error.
using StarterDone = std::function<void(Result<std::string>)>;

// Downloads on the calling thread, which waits: the smoke test's thread, the tests.
FetchImages fetch_images_here();
// Downloads on a thread of their own; what follows is queued back onto the command thread, so
// the program's state is still touched only there and other commands answer meanwhile.
FetchImages fetch_images_off_command_thread(Shell& app);

// The starters with their images fetched by `fetch`: the checks, the quick validation and,
// after the images, the entries and jobs all run on the thread that called, or, for images
// fetched off the command thread, back on the command thread; `done` runs there at the end.
// The quick validations of a request's accounts run side by side, at most kSideBySideChecks at
// once on threads of their own, while that thread waits for them.
// `app` and `events` must outlive `done`. Zhihu takes no images: its starter ends before it returns.
void start_publish_content_to_zhihu(Shell& app, EventSink& events, const AppState& state,
                                    PublishContentPayload request, const FetchImages& fetch, StarterDone done);
void start_publish_content_to_toutiao(Shell& app, EventSink& events, const AppState& state,
                                      PublishContentPayload request, const FetchImages& fetch, StarterDone done);
void start_publish_content_to_baijiahao(Shell& app, EventSink& events, const AppState& state,
                                        PublishContentPayload request, const FetchImages& fetch, StarterDone done);

// The editor's publish command: sorts the active user's chosen accounts by platform and runs
// the starters in the order Baijiahao, Toutiao, Zhihu; the first error ends it, otherwise the
// starters' messages are joined by one blank.
Result<std::string> publish_content_to_connected_accounts(Shell& app, EventSink& events, const AppState& state,
                                                          const PublishContentPayload& payload);
// The same with the starters' images fetched by `fetch`: each starter's end starts the next.
void start_publish_content_to_connected_accounts(Shell& app, EventSink& events, const AppState& state,
                                                 const PublishContentPayload& payload, const FetchImages& fetch,
                                                 StarterDone done);

}  // namespace marvento
