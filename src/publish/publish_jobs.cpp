/*
 * Opens a publish window per account and log entry, signs it in and sends it to the platform's
 * editor, with the publish script injected. A JobPlatform row holds what differs between
 * platforms, so one sequence serves all three: open on about:blank, apply cookies, store the
 * pending session, spawn the watchdog, navigate. Single jobs and batches pass through the same
 * side-by-side runner, and a job's failure stays in its own result slot. Success means that the
 * navigation was accepted; the outcome of the publishing is not known here.
 */
#include "publish/publish_jobs.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "accounts/account_session.hpp"
#include "accounts/identifiers.hpp"
#include "core/background.hpp"
#include "core/clock.hpp"
#include "core/env_switches.hpp"
#include "core/url.hpp"
#include "models/platform.hpp"
#include "models/platform_hosts.hpp"
#include "publish/publish_timeout.hpp"
#include "scripts/scripts.hpp"

namespace marvento {

namespace {

// What differs between the platforms' jobs; the sequence of steps is the same.
// The label prefix, key, name and switches come from the platform's descriptor.
struct JobPlatform {
  PlatformKey platform;
  std::string (*editor_url)();
  std::string (*build_script)(scripts::PublishScriptConfig);
  bool takes_form;           // images, category, tags and layout go into the script
  bool reinject_after_load;  // for pages whose document-start run found no bridge yet
  // The three messages are run-time fmt patterns, so the compiler does not check their
  // placeholders. The first gets the account's display name, the second the error, the third the
  // name and then the error.
  std::string_view no_cookies_message;
  std::string_view window_message;
  std::string_view editor_message;
};

const JobPlatform kZhihuJob{PlatformKey::Zhihu,
                            zhihu_editor_url,
                            scripts::build_zhihu_publish_script,
                            false,
                            true,
                            "账号 {} 没有可用的知乎 Cookie，请先重新登录。",
                            "Failed to open the Zhihu publish window: {}",
                            "Failed to load the Zhihu editor for {}: {}"};
const JobPlatform kToutiaoJob{PlatformKey::Toutiao,
                              toutiao_editor_url,
                              scripts::build_toutiao_publish_script,
                              true,
                              false,
                              "账号 {} 没有可用的头条号 Cookie，请先重新登录。",
                              "Failed to open the Toutiao publish window: {}",
                              "Failed to load the Toutiao editor for {}: {}"};
const JobPlatform kBaijiahaoJob{PlatformKey::Baijiahao,
                                baijiahao_editor_url,
                                scripts::build_baijiahao_publish_script,
                                true,
                                false,
                                "账号 {} 没有可用的百家号 Cookie，请先重新登录。",
                                "Failed to open the Baijiahao publish window: {}",
                                "Failed to load the Baijiahao editor for {}: {}"};

std::string runtime_format(std::string_view pattern, std::string_view a) {
  return fmt::format(fmt::runtime(pattern), a);
}
std::string runtime_format(std::string_view pattern, std::string_view a, std::string_view b) {
  return fmt::format(fmt::runtime(pattern), a, b);
}

scripts::PublishScriptConfig script_config(const JobPlatform& platform, const PublishJob& article,
                                          const ConnectedAccount& account, const SyncLogEntry& entry) {
  scripts::PublishScriptConfig config;
  config.account_id = account.id;
  config.log_id = entry.id;
  config.title = article.title;
  config.html_content = article.html;
  config.mode = article.operation;
  config.cover_images = article.covers;
  // Zhihu's row has takes_form off, so its script gets title, HTML, mode and covers but no extras.
  if (platform.takes_form)
    config.extras =
        scripts::PublishScriptExtras{article.assets, article.category, article.tags, article.cover_layout};
  return config;
}

// A job's first steps: its window on about:blank, signed in with the account's cookies. The
// window's label is the answer.
Result<std::string> open_signed_in_window(const JobPlatform& platform, Shell& app, const PublishJob& article,
                                          const ConnectedAccount& account, const SyncLogEntry& entry,
                                          std::size_t index) {
  const PlatformDescriptor& described = descriptor(platform.platform);
  const AccountSession session = AccountSession::of(account, platform.platform);
  // Checked before the directory and the window are made, so an account without cookies fails
  // without creating either.
  if (session.cookies.empty()) return fail(runtime_format(platform.no_cookies_message, account.display_name));

  MARVENTO_TRY_VOID(session.ensure_dir());

  const bool visible = publish_window_visible(described.switches.show_publish_window);
  // Read for symmetry with visibility; the web inspector is not opened by the program.
  (void)env_flag_with_fallback(kOpenPublishDevtools, described.switches.open_publish_devtools);

  // Kept apart from options because it is needed after options is moved away: for the cookies, and
  // as the key of the pending session.
  std::string label = publish_window_label(described.publish_label_prefix, account.id, index);
  std::string script = platform.build_script(script_config(platform, article, account, entry));

  WindowOptions options;
  options.label = label;
  options.title = fmt::format("{} {} {}", described.name, article.operation == "draft" ? "Draft" : "Publish",
                              account.display_name);
  options.width = kPublishWindowWidth;
  options.height = kPublishWindowHeight;
  options.visible = visible;
  options.focused = false;
  // Loading the editor now would send its first request without the cookies; they are applied to
  // the open window below, and send_to_editor navigates afterwards.
  options.url = "about:blank";
  session.place(options);
  // The handler takes its own copy of the script, so this must stay ahead of the move into
  // init_script; the other way round it would wrap a moved-from string.
  if (platform.reinject_after_load) options.on_page_load = zhihu_publish_page_load_handler(app, script);
  options.init_script = std::move(script);
  if (auto opened = app.open_window(std::move(options)); !opened)
    return fail(runtime_format(platform.window_message, opened.error()));

  MARVENTO_TRY_VOID(session.apply_cookies(app, label));
  return label;
}

// The rest: the pending session and its watchdog, then the editor.
Result<void> send_to_editor(const JobPlatform& platform, Shell& app, const AppState& state,
                            const std::string& operation, const ConnectedAccount& account,
                            const SyncLogEntry& entry, const std::string& label) {
  // Stored before the navigation, because a progress report from the editor page is refused unless
  // a session with this account and log id is found under its label. The user id comes first here,
  // while AccountKey below takes the account id first.
  MARVENTO_TRY_VOID(state->pending_publish_sessions.with(lock_failure::kPublishSessionStore, [&](auto& sessions) {
    sessions[label] = PendingPublishSession{account.user_id, account.id, entry.id, operation};
  }));

  // Started ahead of the navigation, so a page that never loads is watched too.
  spawn_publish_timeout_watchdog(app, state, label, AccountKey{account.id, account.user_id}, entry.id, operation);

  const auto editor = MARVENTO_TRY(url::parse_absolute(platform.editor_url()));
  auto navigated = app.navigate(label, editor.text);
  if (navigated) return {};

  // The page cannot even be asked for: undo the session so the watchdog finds nothing.
  auto sessions = state->pending_publish_sessions.lock(lock_failure::kPublishSessionRollback);
  if (!sessions) return fail(std::move(sessions).error());
  (*sessions)->erase(label);
  (void)app.close(label);
  return fail(runtime_format(platform.editor_message, account.display_name, navigated.error()));
}

// Each job waits on the shell (its window's making, its store's cookie calls, its editor's
// load), which serves many at once: the jobs run side by side, each through its steps in order
// on a thread of its own, so a job goes to its editor the moment its own cookies are in.
std::vector<Result<void>> start_publish_jobs(const JobPlatform& platform, Shell& app, const AppState& state,
                                             const PublishJob& article, const std::vector<ConnectedAccount>& accounts,
                                             const std::vector<SyncLogEntry>& entries, std::size_t first_index = 0) {
  // Accounts and entries are paired by index; what the longer list has beyond the shorter gets no
  // job.
  const std::size_t count = std::min(accounts.size(), entries.size());
  std::vector<Result<void>> started(count, Result<void>{});
  // Jobs write distinct elements of started, so they need no lock, but the callback refers to
  // locals and relies on the runner returning only after the jobs have ended.
  run_side_by_side(count, kSideBySideJobStarts, [&](std::size_t index) {
    // What throws is that job's error: the others go on.
    try {
      // first_index only shifts the number in the label: a batch of three uses 0, 1 and 2, a
      // single job with index 4 uses 4.
      auto window = open_signed_in_window(platform, app, article, accounts[index], entries[index], first_index + index);
      started[index] = window ? send_to_editor(platform, app, state, article.operation, accounts[index], entries[index],
                                               *window)
                              : fail(std::move(window).error());
    } catch (const std::exception& error) {
      started[index] = fail(error.what());
    }
  });
  return started;
}

Result<void> start_one_publish_job(const JobPlatform& platform, Shell& app, const AppState& state,
                                   const PublishJob& job) {
  // One account and one entry give a count of 1, so front() exists. They are passed separately
  // because the runner does not read them from the article.
  auto started = start_publish_jobs(platform, app, state, job, {job.account}, {job.entry}, job.index);
  return std::move(started.front());
}

const JobPlatform& job_platform(PlatformKey key) {
  switch (key) {
    case PlatformKey::Zhihu: return kZhihuJob;
    case PlatformKey::Toutiao: return kToutiaoJob;
    // Breaks out to the return below, which also gives a value outside the cases something to
    // return.
    case PlatformKey::Baijiahao: break;
  }
  return kBaijiahaoJob;
}

}  // namespace

std::string zhihu_editor_url() { return fmt::format("https://{}/write", platform_hosts::kZhihuColumnSite); }
std::string toutiao_editor_url() {
  return fmt::format("https://{}/profile_v4/graphic/publish", platform_hosts::kToutiaoCreatorHost);
}
std::string baijiahao_editor_url() {
  return fmt::format("https://{}/builder/rc/edit?type=news", platform_hosts::kBaijiahaoHost);
}

// Time and index together keep labels apart: jobs of one batch started in the same millisecond
// still differ in index. With prefix "zhihu-publish-", time 1700000000000, account fragment "a1"
// and index 2 the label is zhihu-publish-1700000000000-a1-2. The prefix must stay first, since
// progress reports test the label for it.
std::string publish_window_label(std::string_view prefix, std::string_view account_id, std::size_t index) {
  return fmt::format("{}{}-{}-{}", prefix, unix_millis(), sanitize_label_fragment(account_id), index);
}

bool publish_window_visible(std::string_view platform_switch) {
  // Without a value from either switch the window is shown.
  return env_flag_with_fallback(kShowPublishWindow, platform_switch).value_or(true);
}

Result<void> start_zhihu_publish_job(Shell& app, const AppState& state, const PublishJob& job) {
  return start_one_publish_job(kZhihuJob, app, state, job);
}

Result<void> start_toutiao_publish_job(Shell& app, const AppState& state, const PublishJob& job) {
  return start_one_publish_job(kToutiaoJob, app, state, job);
}

Result<void> start_baijiahao_publish_job(Shell& app, const AppState& state, const PublishJob& job) {
  return start_one_publish_job(kBaijiahaoJob, app, state, job);
}

std::vector<Result<void>> start_publish_jobs(PlatformKey platform, Shell& app, const AppState& state,
                                             const PublishJob& article,
                                             const std::vector<ConnectedAccount>& accounts,
                                             const std::vector<SyncLogEntry>& entries) {
  return start_publish_jobs(job_platform(platform), app, state, article, accounts, entries);
}

PageLoadHandler zhihu_publish_page_load_handler(Shell& app, std::string script) {
  // What the page throws is the page's business; only a refused evaluation is worth a line.
  return [&app, script = "try {\n" + script + "\n} catch (_) {}"](const PageLoadEvent& event) {
    // A finished load evaluates the script on top of its init_script run, so the script has to
    // cope with running more than once in a window.
    if (event.kind != PageLoadKind::Finished) return;
    if (auto evaluated = app.evaluate_script(event.window_label, script); !evaluated)
      spdlog::warn("Failed to re-inject the Zhihu publish script after page load {}: {}", event.url,
                   evaluated.error());
  };
}

}  // namespace marvento
