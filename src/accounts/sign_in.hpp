#pragma once

// Connecting an account: the sign-in windows of the three platforms, their confirmations, and
// the background triggers (login watchdogs, page-load finalizers) that race the sign-in
// scripts for each window's pending session.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "accounts/login_error.hpp"
#include "core/result.hpp"
#include "models/payloads.hpp"
#include "shell/shell.hpp"
#include "state/app_state.hpp"

namespace marvento {

// The accounts page's command: opens a sign-in window for "zhihu", "toutiao" or "baijiahao".
Result<std::string> start_platform_login(Shell& app, const AppState& state, std::string_view platform_key);
Result<std::string> start_zhihu_login_impl(Shell& app, const AppState& state);
Result<std::string> start_toutiao_login_impl(Shell& app, const AppState& state);
Result<std::string> start_baijiahao_login_impl(Shell& app, const AppState& state);

// Confirm the sign-in of one sign-in window. `source` becomes the account's detectionMode;
// `snapshot` is the page's report when a sign-in script confirms, none for a background
// trigger (which reads address and title from the window itself).
LoginResult<std::string> finalize_zhihu_login(Shell& app, std::string_view window_label, const AppState& state,
                                              std::string_view source,
                                              const std::optional<LoginCapturePayload>& snapshot);
LoginResult<std::string> finalize_toutiao_login(Shell& app, std::string_view window_label, const AppState& state,
                                                std::string_view source,
                                                const std::optional<LoginCapturePayload>& snapshot);
LoginResult<std::string> finalize_baijiahao_login(Shell& app, std::string_view window_label, const AppState& state,
                                                  std::string_view source,
                                                  const std::optional<LoginCapturePayload>& snapshot);

// The same confirmation in its two steps. The reading judges the page and the cookies with
// their re-reads and the profile lookups: it touches only the shell and HTTP, so it may run
// off the command thread. Its completion claims the pending session and stores the account:
// program state, on the command thread. A finalize above is the one followed by the other.
using LoginCompletion = std::function<LoginResult<std::string>(const AppState& state)>;
using LoginReading = LoginResult<LoginCompletion>;
LoginReading read_zhihu_login(Shell& app, std::string_view window_label, std::string_view source,
                              const std::optional<LoginCapturePayload>& snapshot);
LoginReading read_toutiao_login(Shell& app, std::string_view window_label, std::string_view source,
                                const std::optional<LoginCapturePayload>& snapshot);
LoginReading read_baijiahao_login(Shell& app, std::string_view window_label, std::string_view source,
                                  const std::optional<LoginCapturePayload>& snapshot);
// The reading's completion run, or its refusal.
LoginResult<std::string> complete_login(LoginReading reading, const AppState& state);

// One detached thread each, polling the window every 900 ms at most 900 times.
void start_zhihu_login_watchdog(Shell& app, AppState state, std::string window_label);
void start_toutiao_login_watchdog(Shell& app, AppState state, std::string window_label);
void start_baijiahao_login_watchdog(Shell& app, AppState state, std::string window_label);
void run_zhihu_login_watchdog(Shell& app, AppState state, std::string window_label);
void run_toutiao_login_watchdog(Shell& app, AppState state, std::string window_label);
void run_baijiahao_login_watchdog(Shell& app, AppState state, std::string window_label);

// The page-load handlers of the sign-in windows: a finished load of the platform's signed-in
// page starts one page-load finalizer.
PageLoadHandler zhihu_sign_in_page_load_handler(Shell& app, AppState state, std::string window_label);
PageLoadHandler toutiao_sign_in_page_load_handler(Shell& app, AppState state, std::string window_label);
PageLoadHandler baijiahao_sign_in_page_load_handler(Shell& app, AppState state, std::string window_label);

// The finalizers' bodies: wait, then one confirmation with the source "page-load".
void run_zhihu_page_load_finalizer(Shell& app, AppState state, std::string window_label);
void run_toutiao_page_load_finalizer(Shell& app, AppState state, std::string window_label);
void run_baijiahao_page_load_finalizer(Shell& app, AppState state, std::string window_label);

}  // namespace marvento
