/*
 * Confirms a sign-in when its window finishes loading a page that counts as signed in. Each
 * platform's handler filters load events by kind and address and detaches a thread for that
 * platform's finalizer. The thread waits briefly, checks that the window is still open and
 * confirms once. Nothing is repeated here: a later matching page load starts an attempt of its
 * own, which may overlap an earlier one, and the watchdog keeps polling alongside.
 */
#include <chrono>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "accounts/login_session.hpp"
#include "accounts/profile_fields.hpp"
#include "accounts/sign_in.hpp"
#include "core/background.hpp"
#include "core/clock.hpp"
#include "core/text.hpp"

namespace marvento {

namespace {

using Finalize = LoginResult<std::string> (*)(Shell&, std::string_view, const AppState&, std::string_view,
                                              const std::optional<LoginCapturePayload>&);

// Waits for the page to settle and set its cookies, then confirms once.
void run_page_load_finalizer(Shell& app, const AppState& state, const std::string& label,
                             std::chrono::milliseconds delay, Finalize finalize,
                             std::initializer_list<LoginErrorKind> silent, std::string_view warning) {
  sleep_for(delay);
  // The user may have closed the window during the pause.
  if (!app.has_window(label)) return;
  auto confirmed = finalize(app, label, state, kPageLoadSource, std::nullopt);
  if (!confirmed && !is_silent_login_error(confirmed.error(), silent)) {
    // The format text arrives as a parameter and is parsed at run time, so each caller's warning
    // needs a single {} for the error text.
    spdlog::warn(fmt::runtime(warning), confirmed.error().text);
  }
}

PageLoadHandler page_load_handler(Shell& app, AppState state, std::string label, bool (*signed_in_page)(std::string_view),
                                  void (*finalizer)(Shell&, AppState, std::string)) {
  Shell* shell = &app;
  // Called for every load event of the window, so it keeps copies of what it needs; the Shell is
  // held by address and must outlive the handler and its threads.
  return [shell, state, label, signed_in_page, finalizer](const PageLoadEvent& event) {
    if (event.kind != PageLoadKind::Finished) return;
    // The trimmed view points into the event, so it is used only during this call and never handed
    // to the thread.
    if (!signed_in_page(trim_view(event.url))) return;
    // The pause and the confirmation run on a separate thread, so the caller that delivers the
    // event is not held up.
    spawn_detached([shell, state, label, finalizer] { finalizer(*shell, state, label); });
  };
}

}  // namespace

void run_zhihu_page_load_finalizer(Shell& app, AppState state, std::string window_label) {
  run_page_load_finalizer(app, state, window_label, std::chrono::milliseconds(220), finalize_zhihu_login,
                          {LoginErrorKind::SessionExpired, LoginErrorKind::WrongWindow},
                          "Failed to finalize the Zhihu login from page load: {}");
}

void run_toutiao_page_load_finalizer(Shell& app, AppState state, std::string window_label) {
  run_page_load_finalizer(app, state, window_label, std::chrono::milliseconds(180), finalize_toutiao_login,
                          {LoginErrorKind::SessionExpired, LoginErrorKind::WrongWindow},
                          "Failed to finalize the Toutiao login from page load: {}");
}

// A Baijiahao back-office page loads long before the user has signed in, so "not yet"
// answers are expected here and stay out of the log.
void run_baijiahao_page_load_finalizer(Shell& app, AppState state, std::string window_label) {
  // NoCookies and NotSignedIn are silent here only; for Zhihu and Toutiao they are logged.
  run_page_load_finalizer(app, state, window_label, std::chrono::milliseconds(180), finalize_baijiahao_login,
                          {LoginErrorKind::SessionExpired, LoginErrorKind::WrongWindow, LoginErrorKind::NoCookies,
                           LoginErrorKind::NotSignedIn},
                          "Failed to finalize the Baijiahao login from page load: {}");
}

PageLoadHandler zhihu_sign_in_page_load_handler(Shell& app, AppState state, std::string window_label) {
  return page_load_handler(app, std::move(state), std::move(window_label),
                           [](std::string_view url) { return is_zhihu_writer_url(url); },
                           run_zhihu_page_load_finalizer);
}

PageLoadHandler toutiao_sign_in_page_load_handler(Shell& app, AppState state, std::string window_label) {
  // Narrower than the watchdog's address test: a page such as /profile_v4/other starts no
  // finalizer and is left to the watchdog.
  return page_load_handler(app, std::move(state), std::move(window_label), is_toutiao_creator_index_url,
                           run_toutiao_page_load_finalizer);
}

PageLoadHandler baijiahao_sign_in_page_load_handler(Shell& app, AppState state, std::string window_label) {
  // Nearly every back-office page matches, so one visit can start several attempts.
  return page_load_handler(app, std::move(state), std::move(window_label), is_baijiahao_creator_domain_url,
                           run_baijiahao_page_load_finalizer);
}

}  // namespace marvento
