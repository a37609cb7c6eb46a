// The publish starters: one algorithm, a table of constants and hooks for each platform.

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>

#include "accounts/quick_validation.hpp"
#include "core/background.hpp"
#include "core/clock.hpp"
#include "core/text.hpp"
#include "models/platform.hpp"
#include "publish/publish_assets.hpp"
#include "publish/publish_jobs.hpp"
#include "publish/publish_request.hpp"
#include "publish/publish_starters.hpp"
#include "publish/retry_drafts.hpp"
#include "publish/text_normalization.hpp"
#include "publish/value_sets.hpp"
#include "state/sync_logs.hpp"

namespace marvento {

namespace {

using namespace publish_request;

using QuickValidation = Result<ConnectedAccount> (*)(const AppState&, EventSink&, const AccountKey&);

// What sets one platform apart from the others in the shared start below. The hooks are plain
// function pointers, so a lambda used here must not capture anything. The tables have static
// storage, which lets a callback that runs later keep a reference to one.
struct StarterPlatform {
  PlatformKey platform;  // the key and the label come from its descriptor
  QuickValidation quick_validate;
  std::string (*editor_url)();
  std::string (*first_status_message)(std::string_view operation_label, std::size_t covers);
  // A form is a category, tags and a cover layout, which sets how many covers are required.
  bool takes_form = true;
  std::size_t covers_without_form = 0;  // kept at most, none required
  bool takes_images = true;  // the article's images are fetched for the jobs
  std::string_view no_account_message;
  std::string_view empty_category_message = {};  // these three only with a form
  std::string_view single_cover_message = {};
  std::string_view triple_cover_message = {};
  std::string_view other_platform_message;
  std::string_view several_failed_message;
  std::string_view no_job_message;
};

// Fields not named here keep their defaults, so this platform takes a form and has its images
// fetched. The initializers must follow the order of the declaration. The "{}" in the messages is
// filled in at run time.
const StarterPlatform kToutiao{
    .platform = PlatformKey::Toutiao,
    .quick_validate = quick_validate_toutiao_account,
    .editor_url = toutiao_editor_url,
    .first_status_message =
        [](std::string_view operation, std::size_t) {
          return fmt::format("步骤 0/4：正在打开头条号{}窗口，并注入账号 Cookie…", operation);
        },
    .no_account_message = "至少要勾选一个头条号账号才能发布。",
    .empty_category_message = "头条号分类不能为空。",
    .single_cover_message = "头条号单图封面需要上传 1 张图片。",
    .triple_cover_message = "头条号三图封面需要上传 3 张图片。",
    .other_platform_message = "账号 {} 不是头条号账号。",
    .several_failed_message = "{} 个账号未通过头条号登录态校验，请重新登录后再试。",
    .no_job_message = "未能启动任何头条号发布任务。"};

// Follows the same form, cover and image rules as the table above; the hooks and texts are what
// differ.
const StarterPlatform kBaijiahao{
    .platform = PlatformKey::Baijiahao,
    .quick_validate = quick_validate_baijiahao_account,
    .editor_url = baijiahao_editor_url,
    .first_status_message =
        [](std::string_view operation, std::size_t) {
          return fmt::format("正在执行百家号{}，并注入账号 Cookie…", operation);
        },
    .no_account_message = "至少要勾选一个百家号账号才能发布。",
    .empty_category_message = "百家号分类不能为空。",
    .single_cover_message = "百家号单图封面需要上传 1 张图片。",
    .triple_cover_message = "百家号三图封面需要上传 3 张图片。",
    .other_platform_message = "账号 {} 不是百家号账号。",
    .several_failed_message = "{} 个账号未通过百家号登录态校验，请重新登录后再试。",
    .no_job_message = "未能启动任何百家号发布任务。"};

// Takes no form, so the three form messages stay empty and are not reached. One cover at most goes
// to the jobs, and none is required.
const StarterPlatform kZhihu{
    .platform = PlatformKey::Zhihu,
    .quick_validate = quick_validate_zhihu_account,
    .editor_url = zhihu_editor_url,
    // The cover upload is a step of its own.
    .first_status_message =
        [](std::string_view operation, std::size_t covers) {
          // Without a cover the text reads "0/3", with one it reads "0/4".
          return fmt::format("步骤 0/{}：正在打开知乎{}窗口，并注入账号 Cookie…", covers == 0 ? 3 : 4, operation);
        },
    .takes_form = false,
    .covers_without_form = 1,
    .takes_images = false,
    .no_account_message = "至少要勾选一个知乎账号才能发布。",
    .other_platform_message = "账号 {} 不是知乎账号。",
    .several_failed_message = "{} 个账号未通过知乎登录态校验，请重新登录后再试。",
    .no_job_message = "未能启动任何知乎发布任务。"};

// What the start has settled before the images: the rest of it needs nothing else.
struct CheckedRequest {
  std::string user_id;
  // Takes its type from the payload, so the two cannot drift apart.
  decltype(PublishContentPayload::publish_request_id) publish_request_id;
  PublishJob article;  // the article as every job gets it
  std::vector<PublishBinaryAsset> retried_covers;  // what a retry asks for again
  // The accounts as their checks returned them, not as they were selected.
  std::vector<ConnectedAccount> passed;
  // Display name and reason of each account left out, by the first checks or by the later recheck.
  std::vector<std::pair<std::string, std::string>> check_failures;
};

// Names the account and its reason when there is exactly one failure; with more, only the number
// is given. The table's text is not a compile-time constant, hence fmt::runtime.
std::string failed_checks(const StarterPlatform& platform,
                          const std::vector<std::pair<std::string, std::string>>& check_failures) {
  if (check_failures.size() == 1)
    return fmt::format("账号 {} 登录态校验失败：{}", check_failures[0].first, check_failures[0].second);
  return fmt::format(fmt::runtime(platform.several_failed_message), check_failures.size());
}

// Settles everything that can be refused before any job exists. The local checks come first, so
// that an incomplete request costs no traffic to the platform. Accounts that fail their check are
// noted and the rest go on; the request is refused only when none passes.
Result<CheckedRequest> check_request(const StarterPlatform& platform, EventSink& events, const AppState& state,
                                     PublishContentPayload request) {
  const PlatformDescriptor& described = descriptor(platform.platform);
  const auto user_id = MARVENTO_TRY(current_active_user_id(state));
  if (!user_id) return fail(std::string(kSignInRequiredMessage));
  MARVENTO_TRY_VOID(check_article_size(request.html_content));

  CheckedRequest checked;
  PublishJob& article = checked.article;
  checked.user_id = *user_id;
  checked.publish_request_id = request.publish_request_id;
  article.title = trim(request.title);
  article.html = normalize_publish_html(request.html_content);
  article.operation = MARVENTO_TRY(normalize_publish_operation(request.mode));
  // Required is the least number of covers accepted, kept the most handed to the jobs. A triple
  // layout sets both to 3 and any other layout sets both to 1. Without a form, nothing is required
  // and the table sets the upper bound.
  std::size_t required_covers = 0;
  std::size_t kept_covers = platform.covers_without_form;
  if (platform.takes_form) {
    article.category = trim(request.category);
    article.tags = normalize_tags(request.tags);
    article.cover_layout = MARVENTO_TRY(normalize_cover_layout(request.cover_layout));
    required_covers = kept_covers = article.cover_layout == cover_layout::kTriple ? 3 : 1;
  } else {
    // Nothing reads them but a retry, which gets them back as they came.
    article.category = std::move(request.category);
    article.tags = std::move(request.tags);
    article.cover_layout = std::move(request.cover_layout);
  }
  article.covers = retained_covers(request.cover_images, kept_covers);
  // Without a form the retry keeps the covers as they were sent. If three come in for a platform
  // that keeps one, the job gets at most one but the retry still has all three.
  checked.retried_covers = platform.takes_form ? article.covers : request.cover_images;

  if (article.title.empty()) return fail("发布标题不能为空。");
  // Judged on the text left after conversion, so markup alone does not count as a body.
  if (html_to_text(article.html).empty()) return fail("发布正文不能为空。");
  if (!platform.takes_form) MARVENTO_TRY_VOID(check_cover_data(article.covers));
  const auto ids = unique_account_ids(request.account_ids);
  if (ids.empty()) return fail(std::string(platform.no_account_message));
  // The category and the number of covers are checked before the cover data, so a missing cover is
  // reported as missing.
  if (platform.takes_form) {
    if (article.category.empty()) return fail(std::string(platform.empty_category_message));
    if (article.covers.size() < required_covers)
      return fail(std::string(article.cover_layout == cover_layout::kTriple ? platform.triple_cover_message
                                                                      : platform.single_cover_message));
    MARVENTO_TRY_VOID(check_cover_data(article.covers));
  }

  const auto selected =
      MARVENTO_TRY(select_accounts(state, *user_id, ids, described.key_text, platform.other_platform_message));

  // Each check is a request to the platform: side by side, many accounts cost about one.
  std::vector<std::optional<Result<ConnectedAccount>>> checks(selected.size());
  // Each task writes only to its own slot of a vector sized beforehand, so the slots need no lock.
  // Exceptions are turned into failures inside the task, as one escaping from a thread would end
  // the program. The loop below reads the slots, so all tasks must have finished when this call
  // returns.
  run_side_by_side(selected.size(), kSideBySideChecks, [&](std::size_t index) {
    try {
      // The record the owner check found, not the first of its id: that may be another user's.
      checks[index] = platform.quick_validate(state, events, AccountKey{selected[index].id, selected[index].user_id});
    } catch (const std::exception& error) {
      checks[index] = fail(std::string(error.what()));
    }
  });
  // Goes by selection order rather than by which check finished first, so jobs and messages keep
  // the order of the selection.
  for (std::size_t index = 0; index < selected.size(); ++index) {
    // The slot can be dereferenced because both the try and the catch fill it.
    auto& validated = *checks[index];
    if (validated) {
      checked.passed.push_back(std::move(*validated));
    } else {
      checked.check_failures.emplace_back(selected[index].display_name, validated.error());
    }
  }
  if (checked.passed.empty()) return fail(failed_checks(platform, checked.check_failures));
  return checked;
}

// Other commands may have run while the images came in: the user must still be the one
// signed in, and an account removed meanwhile is left out like one that failed its check.
Result<void> recheck_after_images(const StarterPlatform& platform, const AppState& state, CheckedRequest& checked) {
  const auto user_id = MARVENTO_TRY(current_active_user_id(state));
  // user_id is optional: having nobody signed in compares unequal as well and is refused like a
  // change of user.
  if (user_id != checked.user_id) return fail(std::string(kSignInRequiredMessage));
  std::vector<ConnectedAccount> still_there;
  {
    // Held for the whole comparison, so the account list cannot change between two lookups. It is
    // released before the outcome is decided.
    auto accounts = MARVENTO_TRY(state->accounts.lock(lock_failure::kAccountsRead));
    for (auto& account : checked.passed) {
      // The id alone is not enough, since another desktop user may have an account with the same
      // one.
      const bool present = std::any_of(accounts->begin(), accounts->end(), [&](const ConnectedAccount& stored) {
        return stored.id == account.id && stored.user_id == checked.user_id;
      });
      if (present) {
        still_there.push_back(std::move(account));
      } else {
        checked.check_failures.emplace_back(account.display_name, "账号已被移除。");
      }
    }
  }
  // If one of three accounts was removed, two go on and the third is counted with the failed
  // checks in the final message.
  checked.passed = std::move(still_there);
  if (checked.passed.empty()) return fail(failed_checks(platform, checked.check_failures));
  return {};
}

// Records the jobs and starts them, in that order: a window's report looks up its log entry by id,
// so the entry has to exist before the window opens. Expects at least one passed account.
Result<std::string> start_checked_jobs(const StarterPlatform& platform, Shell& app, EventSink& events,
                                       const AppState& state, CheckedRequest& checked,
                                       std::vector<PublishAsset> assets) {
  const PlatformDescriptor& described = descriptor(platform.platform);
  PublishJob& job = checked.article;
  const std::uint64_t now = unix_timestamp_secs();
  RetryDraftPayload retry;
  retry.publish_request_id = checked.publish_request_id;
  // Lists only accounts that passed, so a retry does not bring back those that were left out.
  for (const auto& account : checked.passed) retry.account_ids.push_back(account.id);
  retry.title = job.title;
  retry.html_content = job.html;
  retry.mode = job.operation;
  retry.category = job.category;
  retry.tags = job.tags;
  retry.cover_layout = job.cover_layout;
  retry.cover_images = checked.retried_covers;
  // The covers go to their files once for all entries of the request; the files are held until
  // the entries that name them are in the log.
  CoverFileHold covers;
  // Must come before the entries are built, because each of them is given this retry payload. The
  // job's own covers are a separate copy and are not affected.
  move_covers_to_files(retry.cover_images, covers);

  std::vector<SyncLogEntry> entries;
  // Builds one entry per passed account in the same order, all with the same time. The job start
  // below relies on that pairing.
  for (const auto& account : checked.passed) {
    entries.push_back(new_entry(account, job.operation, job.title,
                                platform.first_status_message(operation_label(job.operation), job.covers.size()),
                                platform.editor_url(), retry, now));
  }
  // The entries are recorded in one call before anything is started, so a failure here leaves no
  // window open. The files go back through the sync-log store, since an older entry may still name
  // one of them.
  if (auto recorded = record_entries(state, events, entries); !recorded) {
    // No entry of the request is in the log: the files stored for them go unless others name them.
    state->sync_logs.let_go_of_unnamed_cover_files(covers.release());
    return fail(std::move(recorded).error());
  }

  job.assets = std::move(assets);
  // Results are matched by position: starts[i] tells how the job of entries[i] went.
  const auto starts = start_publish_jobs(platform.platform, app, state, job, checked.passed, entries);
  std::size_t started = 0;
  std::size_t failed_starts = 0;
  for (std::size_t index = 0; index < starts.size(); ++index) {
    if (starts[index]) {
      ++started;
      continue;
    }
    ++failed_starts;
    // An entry whose job did not start would otherwise stay in its first status, as no window will
    // ever report on it. The other jobs carry on.
    MARVENTO_TRY_VOID(mark_sync_log_error(state, events, entries[index].id, starts[index].error()));
  }
  // With four accounts selected, one failing its check and one of the other three not starting,
  // the message gets 2 started, 1 failed start and 1 failed check. If nothing started, the request
  // as a whole fails.
  if (started == 0) return fail(std::string(platform.no_job_message));
  return started_message(described.label, started, job.operation, failed_starts, checked.check_failures.size());
}

// Answers through done instead of a return value, because the images may arrive after this
// function has returned. Refusals and platforms without images are answered before it returns.
// Otherwise the callback given to fetch answers, and it checks user and accounts again first.
void publish_to_platform(const StarterPlatform& platform, Shell& app, EventSink& events, const AppState& state,
                         PublishContentPayload request, const FetchImages& fetch, StarterDone done) {
  auto checked = check_request(platform, events, state, std::move(request));
  if (!checked) {
    done(fail(std::move(checked).error()));
    return;
  }
  if (!platform.takes_images) {
    done(start_checked_jobs(platform, app, events, state, *checked, {}));
    return;
  }
  // The checked request has to outlive this call, and a callback stored in a std::function must be
  // copyable; shared ownership meets both needs. The shell and the event sink are held as bare
  // pointers, so they must still exist when the images arrive.
  auto shared = std::make_shared<CheckedRequest>(std::move(*checked));
  Shell* shell = &app;
  EventSink* sink = &events;
  fetch(shared->article.html, [&platform, shell, sink, state, shared, done = std::move(done)](FetchedImages assets) {
    // If the images fail to load, the request ends before anything is written to the log.
    if (!assets) return done(fail(std::move(assets).error()));
    if (auto rechecked = recheck_after_images(platform, state, *shared); !rechecked)
      return done(fail(std::move(rechecked).error()));
    done(start_checked_jobs(platform, *shell, *sink, state, *shared, std::move(*assets)));
  });
}

// Turns the callback form into a plain return value. The lambda refers to a local variable, so
// this works only with a fetch that calls back before it returns, as fetch_images_here does.
Result<std::string> publish_to_platform_here(const StarterPlatform& platform, Shell& app, EventSink& events,
                                             const AppState& state, PublishContentPayload request) {
  Result<std::string> result = fail("");
  publish_to_platform(platform, app, events, state, std::move(request), fetch_images_here(),
                      [&result](Result<std::string> answer) { result = std::move(answer); });
  return result;
}

}  // namespace

// Collects the images on the calling thread, which is blocked until they are in.
FetchImages fetch_images_here() {
  return [](std::string html, std::function<void(FetchedImages)> then) { then(collect_publish_assets(html)); };
}

// Collects the images on a thread of their own and hands the result back to the command thread, so
// that the rest of the start, with its use of the shell, runs there.
FetchImages fetch_images_off_command_thread(Shell& app) {
  Shell* shell = &app;
  return [shell](std::string html, std::function<void(FetchedImages)> then) {
    // An article without images needs no thread: the callback runs at once, before this function
    // returns.
    if (publish_image_addresses(html).empty()) {
      then(std::vector<PublishAsset>{});
      return;
    }
    // The callback is copied into the thread's lambda, not moved, because it is needed again below
    // when no thread could be started. Only one of the two copies is used, since in that case the
    // lambda does not run.
    const bool started = spawn_detached([shell, html = std::move(html), then] {
      auto assets = collect_publish_assets(html);
      // Dropped with the shell: the command's answer then reports that it ended unanswered.
      (void)shell->post_to_command_thread([then, assets = std::move(assets)] { then(assets); });
    });
    // The request answers and leaves the publish lane, so the ones behind it are not held.
    if (!started) then(fail(std::string(kImageThreadRefusedMessage)));
  };
}

// The three functions ending in _impl return the final answer and hold the caller up until checks,
// images and job starts are done. For this platform no images are fetched.
Result<std::string> publish_content_to_zhihu_impl(Shell& app, EventSink& events, const AppState& state,
                                                  PublishContentPayload request) {
  return publish_to_platform_here(kZhihu, app, events, state, std::move(request));
}

Result<std::string> publish_content_to_toutiao_impl(Shell& app, EventSink& events, const AppState& state,
                                                    PublishContentPayload request) {
  return publish_to_platform_here(kToutiao, app, events, state, std::move(request));
}

Result<std::string> publish_content_to_baijiahao_impl(Shell& app, EventSink& events, const AppState& state,
                                                      PublishContentPayload request) {
  return publish_to_platform_here(kBaijiahao, app, events, state, std::move(request));
}

// The three start functions may return before done has been called. This platform fetches no
// images, so here fetch goes unused and done is called before the return.
void start_publish_content_to_zhihu(Shell& app, EventSink& events, const AppState& state,
                                    PublishContentPayload request, const FetchImages& fetch, StarterDone done) {
  publish_to_platform(kZhihu, app, events, state, std::move(request), fetch, std::move(done));
}

void start_publish_content_to_toutiao(Shell& app, EventSink& events, const AppState& state,
                                      PublishContentPayload request, const FetchImages& fetch, StarterDone done) {
  publish_to_platform(kToutiao, app, events, state, std::move(request), fetch, std::move(done));
}

void start_publish_content_to_baijiahao(Shell& app, EventSink& events, const AppState& state,
                                        PublishContentPayload request, const FetchImages& fetch, StarterDone done) {
  publish_to_platform(kBaijiahao, app, events, state, std::move(request), fetch, std::move(done));
}

}  // namespace marvento
