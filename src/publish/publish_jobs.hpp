#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "models/account.hpp"
#include "models/platform.hpp"
#include "models/publish.hpp"
#include "models/sync_log.hpp"
#include "shell/shell.hpp"
#include "state/app_state.hpp"

namespace marvento {

// Every publish window is this big, shown or hidden, so the editors lay out as for a user.
inline constexpr int kPublishWindowWidth = 1280;
inline constexpr int kPublishWindowHeight = 900;

// The editor pages the jobs open; the entries' `editorUrl` names the same pages.
std::string zhihu_editor_url();
std::string toutiao_editor_url();
std::string baijiahao_editor_url();

// "<prefix><unix millis>-<letters and digits of the account id>-<index>".
std::string publish_window_label(std::string_view prefix, std::string_view account_id, std::size_t index);

// Whether a publish window of the platform is shown: the general switch decides when it is
// set, else the platform's; unset means shown.
bool publish_window_visible(std::string_view platform_switch);

// What one publish job is given: the account and its entry, the article as checked for the
// platform, and the job's place among the request's jobs, which names its window. Each
// platform's job reads what its editor takes: Zhihu's no images, category, tags or layout.
struct PublishJob {
  ConnectedAccount account = {};
  SyncLogEntry entry = {};
  std::string title = {};
  std::string html = {};
  std::vector<PublishAsset> assets = {};
  std::vector<PublishBinaryAsset> covers = {};
  std::string category = {};
  std::vector<std::string> tags = {};
  std::string operation = {};  // PublishOperation
  std::string cover_layout = {};
  std::size_t index = 0;
};

// One publish job: a window on the platform's editor, signed in with the account's cookies and
// carrying its automation, a pending session under the window's label and a timeout watchdog.
// Success means the editor page was asked for; an error text means the job did not start.
// The application (`app`) also carries the watchdog's events.
Result<void> start_zhihu_publish_job(Shell& app, const AppState& state, const PublishJob& job);
Result<void> start_toutiao_publish_job(Shell& app, const AppState& state, const PublishJob& job);
Result<void> start_baijiahao_publish_job(Shell& app, const AppState& state, const PublishJob& job);

// Many jobs of one platform and one article: the job of accounts[i] records into entries[i] and
// is the request's i-th (its window's index). The jobs run side by side, each through its steps
// in the order above, at most this many besides the caller's; the answers stand in the jobs' order.
inline constexpr std::size_t kSideBySideJobStarts = 32;
std::vector<Result<void>> start_publish_jobs(PlatformKey platform, Shell& app, const AppState& state,
                                             const PublishJob& article,
                                             const std::vector<ConnectedAccount>& accounts,
                                             const std::vector<SyncLogEntry>& entries);

// The Zhihu publish window's page-load handler: after every finished load it runs its copy of
// the script again, for pages whose document-start run found no bridge yet.
PageLoadHandler zhihu_publish_page_load_handler(Shell& app, std::string script);

}  // namespace marvento
