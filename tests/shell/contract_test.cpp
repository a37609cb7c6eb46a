// The shell contract against FakeShell; tests/e2e/shell_contract_e2e.cpp runs it in real windows.

#include <mutex>
#include <memory>
#include <thread>
#include <chrono>
#include "fakes/shell/fake_shell.hpp"
#include "shell_contract/shell_contract.hpp"

namespace marvento {
namespace {

constexpr std::string_view kAdmitted = "app://localhost/";

// The pages of a FakeShell: calls go through its bridge path, the page's own handler ids are
// counted as the bridge script counts them, and what reaches a page is what the shell
// delivered into it.
class FakePages final : public contract::PageDriver {
 public:
  // The setup hook posts a call to "main", so the hooks are installed and that window opened
  // before run_setup() runs.
  FakePages() {
    shell_.set_hooks(contract::contract_hooks(recorder_, std::string(kAdmitted), [this](Shell&) {
      // The main page calls while the hook still runs.
      shell_.post_call("main", "echo", R"({"early":true})", [this](Result<std::string> answer) { early_ = answer; });
    }));
    shell_.set_auto_page_loads(true);
    WindowOptions main;
    main.label = "main";
    main.url = std::string(kAdmitted) + "index.html";
    (void)shell_.open_window(main);
    // Kept instead of checked here, since a constructor has no way to fail a test; early_answer()
    // reports it.
    setup_ = shell_.run_setup();
  }

  Shell& shell() override { return shell_; }
  contract::Recorder& recorder() override { return recorder_; }

  Result<void> open(const std::string& label, bool admitted) override {
    WindowOptions options;
    options.label = label;
    options.url = admitted ? std::string(kAdmitted) + "index.html" : "http://127.0.0.1:9/page.html";
    options.on_page_load = [this](const PageLoadEvent& event) {
      recorder_.add(fmt::format("load {} {} {}", event.window_label,
                                event.kind == PageLoadKind::Started ? "started" : "finished", event.url));
    };
    options.on_close = [this](const std::string& closed) { recorder_.add("close " + closed); };
    MARVENTO_TRY_VOID(shell_.open_window(std::move(options)));
    shell_.run_queued();
    return {};
  }

  Result<std::string> call(const std::string& label, const std::string& command, const std::string& args) override {
    // Calls use up ids from the same counter as listeners, so it moves here as well.
    next_id_[label]++;
    return shell_.invoke(label, command, args);
  }

  std::vector<Result<std::string>> calls_together(
      const std::string& label, const std::vector<std::pair<std::string, std::string>>& calls) override {
    struct Answers {
      std::mutex mutex;
      std::vector<Result<std::string>> answers;
      std::size_t count = 0;
    };
    // Shared with the callbacks, so one that fires after the wait has given up still writes into
    // live memory.
    auto got = std::make_shared<Answers>();
    // Filled in advance, so a call without an answer shows as an error at its own index.
    got->answers.assign(calls.size(), fail("not answered"));
    for (std::size_t i = 0; i < calls.size(); ++i)
      shell_.post_call(label, calls[i].first, calls[i].second, [got, i](Result<std::string> a) {
        std::lock_guard lock(got->mutex);
        got->answers[i] = a;
        ++got->count;
      });
    // Locks just for the comparison. The callbacks take the same mutex inside run_queued(), so
    // holding it across that call would deadlock.
    const auto all_in = [&] {
      std::lock_guard lock(got->mutex);
      return got->count == calls.size();
    };
    // A later answer comes with a job that another thread queues.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // The queue runs once before the first check and again after each pause. With no calls, 0
    // equals 0 and the loop body is never entered.
    for (shell_.run_queued(); !all_in() && std::chrono::steady_clock::now() < until; shell_.run_queued())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard lock(got->mutex);
    return got->answers;
  }

  Result<std::int64_t> listen(const std::string& label, const std::string& event) override {
    // On a fresh page the first listener gets id 1, and call() then moves the counter to 2, so the
    // next listener gets 3.
    std::int64_t id = ++next_id_[label];
    MARVENTO_TRY_VOID(call(label, std::string(kEventListenCommand),
                           fmt::format(R"({{"event":"{}","handler":{}}})", event, id)));
    events_[label][id] = event;
    return id;
  }

  Result<void> unlisten(const std::string& label, std::int64_t id) override {
    // Copied before the entry is erased, because the command needs the event name beside the id.
    // An id that is not known yields an empty name.
    auto event = events_[label][id];
    events_[label].erase(id);
    MARVENTO_TRY_VOID(call(label, std::string(kEventUnlistenCommand),
                           fmt::format(R"({{"event":"{}","eventId":{}}})", event, id)));
    return {};
  }

  Result<void> reload(const std::string& label) override {
    // The address is read first and used for both load events, so this is a reload in place and
    // not a navigation.
    auto url = MARVENTO_TRY(shell_.url(label));
    // A new page: the script's counters and handlers start again.
    next_id_.erase(label);
    events_.erase(label);
    shell_.fire_page_load(label, PageLoadKind::Started, url);
    shell_.fire_page_load(label, PageLoadKind::Finished, url);
    return {};
  }

  // Payloads are parsed so that comparisons ignore spacing and key order. A window that does not
  // exist gives an empty list.
  std::vector<contract::Delivery> heard(const std::string& label) override {
    std::vector<contract::Delivery> found;
    if (auto window = shell_.window(label))
      for (const auto& heard : window->heard)
        found.push_back({heard.event, heard.ids, nlohmann::json::parse(heard.payload)});
    return found;
  }

  void settle() override { shell_.run_queued(); }
  Result<std::string> early_answer() override {
    // A failed setup comes first, as it may be the reason why the early call has no answer.
    if (!setup_) return fail(setup_.error());
    return early_;
  }
  std::vector<std::string> opened() override { return shell_.opened_urls(); }

 private:
  // Declared before shell_, whose hooks hold a reference to it; members are destroyed in reverse
  // order, so the recorder outlives the shell.
  contract::Recorder recorder_;
  FakeShell shell_;
  Result<void> setup_;
  Result<std::string> early_ = fail("the early call was not answered");
  std::map<std::string, std::int64_t> next_id_;
  // Event names by window label, then by handler id.
  std::map<std::string, std::map<std::int64_t, std::string>> events_;
};

// GoogleTest builds a new fixture for each test, so no windows, listeners or log lines carry over
// from one to the next.
class FakeShellContract : public contract::ShellContract {
 protected:
  contract::PageDriver& driver() override { return pages_; }
  FakePages pages_;
};

MARVENTO_SHELL_CONTRACT_TESTS(FakeShellContract)

}  // namespace
}  // namespace marvento
