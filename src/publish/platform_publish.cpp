// The Toutiao and Baijiahao publish starters: one algorithm, two tables of constants.

#include <fmt/format.h>

#include "accounts/quick_validation.hpp"
#include "core/clock.hpp"
#include "core/text.hpp"
#include "models/platform.hpp"
#include "publish/publish_assets.hpp"
#include "publish/publish_jobs.hpp"
#include "publish/publish_request.hpp"
#include "publish/publish_starters.hpp"
#include "publish/text_normalization.hpp"
#include "publish/value_sets.hpp"
#include "state/sync_logs.hpp"

namespace marvento {

namespace {

using namespace publish_request;

using QuickValidation = Result<ConnectedAccount> (*)(const AppState&, EventSink&, std::string_view);
using JobStarter = Result<void> (*)(Shell&, const AppState&, const ConnectedAccount&, const SyncLogEntry&,
                                    std::string_view, std::string_view, const std::vector<PublishAsset>&,
                                    const std::vector<PublishBinaryAsset>&, std::string_view,
                                    const std::vector<std::string>&, std::string_view, std::string_view,
                                    std::size_t);

struct StarterPlatform {
  PlatformKey platform;  // the key and the label come from its descriptor
  QuickValidation quick_validate;
  JobStarter start_job;
  std::string (*editor_url)();
  std::string_view first_status_message;  // {} operation label
  std::string_view no_account_message;
  std::string_view empty_category_message;
  std::string_view single_cover_message;
  std::string_view triple_cover_message;
  std::string_view other_platform_message;
  std::string_view several_failed_message;
  std::string_view no_job_message;
};

const StarterPlatform kToutiao{PlatformKey::Toutiao,
                               quick_validate_toutiao_account,
                               start_toutiao_publish_job,
                               toutiao_editor_url,
                               "步骤 0/4：正在打开头条号{}窗口，并注入账号 Cookie…",
                               "至少要勾选一个头条号账号才能发布。",
                               "头条号分类不能为空。",
                               "头条号单图封面需要上传 1 张图片。",
                               "头条号三图封面需要上传 3 张图片。",
                               "账号 {} 不是头条号账号。",
                               "{} 个账号未通过头条号登录态校验，请重新登录后再试。",
                               "未能启动任何头条号发布任务。"};

const StarterPlatform kBaijiahao{PlatformKey::Baijiahao,
                                 quick_validate_baijiahao_account,
                                 start_baijiahao_publish_job,
                                 baijiahao_editor_url,
                                 "正在执行百家号{}，并注入账号 Cookie…",
                                 "至少要勾选一个百家号账号才能发布。",
                                 "百家号分类不能为空。",
                                 "百家号单图封面需要上传 1 张图片。",
                                 "百家号三图封面需要上传 3 张图片。",
                                 "账号 {} 不是百家号账号。",
                                 "{} 个账号未通过百家号登录态校验，请重新登录后再试。",
                                 "未能启动任何百家号发布任务。"};

Result<std::string> publish_to_platform(const StarterPlatform& platform, Shell& app, EventSink& events,
                                        const AppState& state, PublishContentPayload request) {
  const PlatformDescriptor& described = descriptor(platform.platform);
  const auto user_id = MARVENTO_TRY(current_active_user_id(state));
  if (!user_id) return fail(std::string(kSignInRequiredMessage));
  MARVENTO_TRY_VOID(check_article_size(request.html_content));

  const std::string title = trim(request.title);
  const std::string html = normalize_publish_html(request.html_content);
  const std::string operation = MARVENTO_TRY(normalize_publish_operation(request.mode));
  const std::string category = trim(request.category);
  const auto tags = normalize_tags(request.tags);
  const std::string layout = MARVENTO_TRY(normalize_cover_layout(request.cover_layout));
  const std::size_t required_covers = layout == cover_layout::kTriple ? 3 : 1;
  const auto covers = retained_covers(request.cover_images, required_covers);

  if (title.empty()) return fail("发布标题不能为空。");
  if (html_to_text(html).empty()) return fail("发布正文不能为空。");
  const auto ids = unique_account_ids(request.account_ids);
  if (ids.empty()) return fail(std::string(platform.no_account_message));
  if (category.empty()) return fail(std::string(platform.empty_category_message));
  if (covers.size() < required_covers)
    return fail(std::string(layout == cover_layout::kTriple ? platform.triple_cover_message
                                                            : platform.single_cover_message));
  MARVENTO_TRY_VOID(check_cover_data(covers));

  const auto selected =
      MARVENTO_TRY(select_accounts(state, *user_id, ids, described.key_text, platform.other_platform_message));

  std::vector<ConnectedAccount> passed;
  std::vector<std::pair<std::string, std::string>> check_failures;
  for (const auto& account : selected) {
    auto checked = platform.quick_validate(state, events, account.id);
    if (checked) {
      passed.push_back(std::move(*checked));
    } else {
      check_failures.emplace_back(account.display_name, checked.error());
    }
  }
  if (passed.empty()) {
    if (check_failures.size() == 1)
      return fail(fmt::format("账号 {} 登录态校验失败：{}", check_failures[0].first, check_failures[0].second));
    return fail(fmt::format(fmt::runtime(platform.several_failed_message), check_failures.size()));
  }

  const auto assets = collect_publish_assets(html);

  const std::uint64_t now = unix_timestamp_secs();
  RetryDraftPayload retry;
  retry.publish_request_id = request.publish_request_id;
  for (const auto& account : passed) retry.account_ids.push_back(account.id);
  retry.title = title;
  retry.html_content = html;
  retry.mode = operation;
  retry.category = category;
  retry.tags = tags;
  retry.cover_layout = layout;
  retry.cover_images = covers;

  std::vector<SyncLogEntry> entries;
  for (const auto& account : passed) {
    entries.push_back(new_entry(account, operation, title,
                                fmt::format(fmt::runtime(platform.first_status_message), operation_label(operation)),
                                platform.editor_url(), retry, now));
  }
  MARVENTO_TRY_VOID(record_entries(state, events, entries));

  std::size_t started = 0;
  std::size_t failed_starts = 0;
  for (std::size_t index = 0; index < entries.size(); ++index) {
    auto job = platform.start_job(app, state, passed[index], entries[index], title, html, assets, covers, category,
                                  tags, operation, layout, index);
    if (job) {
      ++started;
      continue;
    }
    ++failed_starts;
    MARVENTO_TRY_VOID(mark_sync_log_error(state, events, entries[index].id, job.error()));
  }
  if (started == 0) return fail(std::string(platform.no_job_message));
  return started_message(described.label, started, operation, failed_starts, check_failures.size());
}

}  // namespace

Result<std::string> publish_content_to_toutiao_impl(Shell& app, EventSink& events, const AppState& state,
                                                    PublishContentPayload request) {
  return publish_to_platform(kToutiao, app, events, state, std::move(request));
}

Result<std::string> publish_content_to_baijiahao_impl(Shell& app, EventSink& events, const AppState& state,
                                                      PublishContentPayload request) {
  return publish_to_platform(kBaijiahao, app, events, state, std::move(request));
}

}  // namespace marvento
