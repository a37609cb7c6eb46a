/*
 * Forwards each shell call to a FakeShell and adds one step of its own: an event that the fake
 * accepts is then handed to an observer callback. The program's setup and command hooks are given
 * this shell, so what they emit passes through here, while the harness drives windows, pages and
 * cookies on the fake directly. Both routes therefore act on the same windows and cookies, because
 * this class keeps no window state. An event emitted straight on the fake bypasses the observer.
 */
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "fakes/shell/fake_shell.hpp"
#include "shell/shell.hpp"

namespace marvento::harness {

// The shell the program runs on inside the harness: FakeShell does the work, and every event
// is also reported to `on_event` as it is emitted, from whichever thread emits it.
class HarnessShell final : public Shell {
 public:
  using EventObserver = std::function<void(std::string_view event, std::string_view payload_json)>;

  // `fake` is kept by reference and must outlive this shell; Harness declares its FakeShell before
  // its HarnessShell for that reason. An empty `on_event` is allowed and turns reporting off.
  HarnessShell(FakeShell& fake, EventObserver on_event) : fake_(fake), on_event_(std::move(on_event)) {}

  FakeShell& fake() { return fake_; }

  Result<void> open_window(WindowOptions options) override { return fake_.open_window(std::move(options)); }
  Result<void> set_close_handler(std::string_view label, CloseHandler handler) override {
    return fake_.set_close_handler(label, std::move(handler));
  }
  Result<void> navigate(std::string_view label, std::string_view url) override { return fake_.navigate(label, url); }
  Result<std::string> url(std::string_view label) override { return fake_.url(label); }
  Result<std::string> title(std::string_view label) override { return fake_.title(label); }
  Result<void> show(std::string_view label) override { return fake_.show(label); }
  Result<void> focus(std::string_view label) override { return fake_.focus(label); }
  Result<void> close(std::string_view label) override { return fake_.close(label); }
  bool has_window(std::string_view label) override { return fake_.has_window(label); }
  std::vector<std::string> window_labels() override { return fake_.window_labels(); }
  Result<std::vector<WebCookie>> cookies(std::string_view label) override { return fake_.cookies(label); }
  Result<void> set_cookie(std::string_view label, const WebCookie& cookie) override {
    return fake_.set_cookie(label, cookie);
  }
  Result<void> delete_cookie(std::string_view label, const WebCookie& cookie) override {
    return fake_.delete_cookie(label, cookie);
  }
  Result<void> clear_browsing_data(std::string_view label) override { return fake_.clear_browsing_data(label); }
  Result<std::string> evaluate_script(std::string_view label, std::string_view script) override {
    return fake_.evaluate_script(label, script);
  }
  // The fake goes first, and an event it refuses is not reported; the caller gets the fake's
  // result either way. The observer runs before emit returns, on the emitting thread, so it must
  // cope with concurrent calls and copy the two views if it needs them later.
  Result<void> emit(std::string_view event, std::string_view payload_json) override {
    auto emitted = fake_.emit(event, payload_json);
    if (emitted && on_event_) on_event_(event, payload_json);
    return emitted;
  }
  Result<std::filesystem::path> data_dir() override { return fake_.data_dir(); }
  Result<std::filesystem::path> log_dir() override { return fake_.log_dir(); }
  Result<std::filesystem::path> resource_dir() override { return fake_.resource_dir(); }
  Result<void> open_url(std::string_view url) override { return fake_.open_url(url); }
  bool post_to_command_thread(std::function<void()> job) override {
    return fake_.post_to_command_thread(std::move(job));
  }

 private:
  FakeShell& fake_;
  EventObserver on_event_;
};

}  // namespace marvento::harness
