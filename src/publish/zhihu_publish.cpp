/*
 * Starts a Zhihu publish for the chosen accounts in stages: validate the request, check the
 * accounts, record one log entry per passed account, start one job per entry. A failure before the
 * entries are recorded ends the request with nothing in the log. After that, a job that does not
 * start is marked on its own entry and the others go on.
 */
#include <fmt/format.h>

#include "accounts/quick_validation.hpp"
#include "core/clock.hpp"
#include "core/text.hpp"
#include "models/platform.hpp"
#include "publish/publish_jobs.hpp"
#include "publish/publish_request.hpp"
#include "publish/publish_starters.hpp"
#include "publish/text_normalization.hpp"
#include "publish/value_sets.hpp"
#include "state/sync_logs.hpp"

namespace marvento {

using namespace publish_request;

Result<std::string> publish_content_to_zhihu_impl(Shell& app, EventSink& events, const AppState& state,
                                                  PublishContentPayload request) {
  const auto user_id = MARVENTO_TRY(current_active_user_id(state));
  if (!user_id) return fail(std::string(kSignInRequiredMessage));
  // Measured on the HTML as it came, before the normalization below does its work on it.
  MARVENTO_TRY_VOID(check_article_size(request.html_content));

  const std::string title = trim(request.title);
  const std::string html = normalize_publish_html(request.html_content);
  const std::string operation = MARVENTO_TRY(normalize_publish_operation(request.mode));
  // The Zhihu editor takes one cover at most.
  const auto covers = retained_covers(request.cover_images, 1);
  // The total shown in the progress text: a cover adds one step, so the first message reads 0/4
  // with a cover and 0/3 without.
  const int step_total = covers.empty() ? 3 : 4;

  if (title.empty()) return fail("发布标题不能为空。");
  // Markup alone does not count as a body: "<p>&nbsp;</p>" reduces to no words and is refused.
  if (html_to_text(html).empty()) return fail("发布正文不能为空。");
  MARVENTO_TRY_VOID(check_cover_data(covers));

  const auto ids = unique_account_ids(request.account_ids);
  if (ids.empty()) return fail("至少要勾选一个知乎账号才能发布。");
  const auto selected = MARVENTO_TRY(select_accounts(state, *user_id, ids, descriptor(PlatformKey::Zhihu).key_text,
                                                   "账号 {} 不是知乎账号。"));

  std::vector<ConnectedAccount> passed;
  std::vector<std::pair<std::string, std::string>> check_failures;
  for (const auto& account : selected) {
    auto checked = quick_validate_zhihu_account(state, events, account.id);
    if (checked) {
      // Keeps the account as the check returned it, so the entry and the job use that record
      // rather than the one selected before the check.
      passed.push_back(std::move(*checked));
    } else {
      check_failures.emplace_back(account.display_name, checked.error());
    }
  }
  // One passed account is enough to go on. With none, a single failure is answered with its name
  // and reason, several only with their number.
  if (passed.empty()) {
    if (check_failures.size() == 1)
      return fail(fmt::format("账号 {} 登录态校验失败：{}", check_failures[0].first, check_failures[0].second));
    return fail(fmt::format("{} 个账号未通过知乎登录态校验，请重新登录后再试。", check_failures.size()));
  }

  const std::uint64_t now = unix_timestamp_secs();
  RetryDraftPayload retry;
  retry.publish_request_id = request.publish_request_id;
  // All entries share one draft that lists every passed account; accounts that failed the check
  // are not in it.
  for (const auto& account : passed) retry.account_ids.push_back(account.id);
  retry.title = title;
  retry.html_content = html;
  retry.mode = operation;
  retry.category = request.category;
  retry.tags = request.tags;
  retry.cover_layout = request.cover_layout;
  // The draft keeps all covers of the request, although the job gets one at most.
  retry.cover_images = request.cover_images;

  std::vector<SyncLogEntry> entries;
  for (const auto& account : passed) {
    entries.push_back(new_entry(account, operation, title,
                                fmt::format("步骤 0/{}：正在打开知乎{}窗口，并注入账号 Cookie…", step_total,
                                            operation_label(operation)),
                                zhihu_editor_url(), retry, now));
  }
  // The entries must be in the log before any job starts, because a failed start is marked by
  // entry id.
  MARVENTO_TRY_VOID(record_entries(state, events, entries));

  std::size_t started = 0;
  std::size_t failed_starts = 0;
  for (std::size_t index = 0; index < entries.size(); ++index) {
    // entries was filled in the order of passed, so the same index names an account and its entry;
    // keep the two in step.
    auto job = start_zhihu_publish_job(app, state, passed[index], entries[index], title, html, covers, operation,
                                       index);
    if (job) {
      ++started;
      continue;
    }
    ++failed_starts;
    // Without this the entry would go on showing "processing" for a job that does not exist.
    MARVENTO_TRY_VOID(mark_sync_log_error(state, events, entries[index].id, job.error()));
  }
  if (started == 0) return fail("未能启动任何知乎发布任务。");
  // With three accounts, one failing the check and one failing to start, the message is built from
  // 1 started, 1 failed start and 1 failed check.
  return started_message(descriptor(PlatformKey::Zhihu).label, started, operation, failed_starts, check_failures.size());
}

}  // namespace marvento
