/*
 * Checks a publish request, looks up the accounts it names, and builds and stores the log entries
 * and the answer text. A failed check returns a Result whose error is the text for the user. The
 * ids should pass through unique_account_ids before select_accounts, which compares them exactly
 * as given. Accounts are handed out as copies, so later steps work without the accounts lock.
 */
#include "publish/publish_request.hpp"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "core/text.hpp"
#include "models/platform.hpp"
#include "scripts/scripts.hpp"
#include "state/sync_logs.hpp"
#include "storage/cover_files.hpp"

namespace marvento::publish_request {

// Looks only for blank fields; whether the data decodes is left to check_cover_data.
bool is_complete_cover(const PublishBinaryAsset& cover) {
  return !trim_view(cover.name).empty() && !trim_view(cover.mime_type).empty() &&
         !trim_view(cover.bytes_base64).empty();
}

std::vector<PublishBinaryAsset> retained_covers(const std::vector<PublishBinaryAsset>& covers, std::size_t limit) {
  std::vector<PublishBinaryAsset> retained;
  for (const auto& cover : covers) {
    // The limit counts kept covers, not those looked at: with a limit of 1, a blank cover followed
    // by A and B gives A. A limit of 0 gives none.
    if (retained.size() >= limit) break;
    if (is_complete_cover(cover)) retained.push_back(cover);
  }
  return retained;
}

Result<void> check_article_size(std::string_view html) {
  // Counts bytes, not characters, and a body of exactly 20,971,520 bytes still passes.
  if (html.size() > kMaxArticleHtmlBytes)
    return fail(fmt::format("发布正文超过 {} MB，请减少内嵌图片后再发布。", kMaxArticleHtmlBytes / (1024 * 1024)));
  return {};
}

Result<void> check_cover_data(const std::vector<PublishBinaryAsset>& covers) {
  for (const auto& cover : covers) {
    // White space around the data is cut off before the strict decoding. The size limit below
    // applies to the decoded bytes, not to the longer Base64 text.
    const auto bytes = scripts::decode_base64_strict(trim_view(cover.bytes_base64));
    if (!bytes) return fail(fmt::format("封面图片 {} 不是有效的 Base64 数据，请重新上传。", trim_view(cover.name)));
    // Its retry draft could never give it back.
    if (bytes->size() > kMaxCoverFileBytes)
      return fail(fmt::format("封面图片 {} 超过 {} MiB，无法发布。", trim_view(cover.name),
                              kMaxCoverFileBytes / (1024 * 1024)));
  }
  return {};
}

std::vector<std::string> unique_account_ids(const std::vector<std::string>& ids) {
  std::vector<std::string> unique;
  std::unordered_set<std::string> taken;
  for (const auto& id : ids) {
    std::string trimmed = trim(id);
    if (trimmed.empty() || !taken.insert(trimmed).second) continue;
    unique.push_back(std::move(trimmed));
  }
  return unique;
}

// An id that occurs twice would be selected twice. `other_platform_message` is a format string
// read at run time, with one place for the account's display name.
Result<std::vector<ConnectedAccount>> select_accounts(const AppState& state, std::string_view user_id,
                                                      const std::vector<std::string>& ids,
                                                      std::string_view platform_key,
                                                      std::string_view other_platform_message) {
  auto accounts = MARVENTO_TRY(state->accounts.lock(lock_failure::kAccountsRead));
  std::vector<ConnectedAccount> selected;
  for (const auto& id : ids) {
    const auto found = std::find_if(accounts->begin(), accounts->end(), [&](const ConnectedAccount& account) {
      return account.id == id && account.user_id && *account.user_id == user_id;
    });
    if (found == accounts->end()) return fail(fmt::format("未找到当前用户可访问的账号 {}。", id));
    if (found->platform_key != platform_key)
      return fail(fmt::format(fmt::runtime(other_platform_message), found->display_name));
    selected.push_back(*found);
  }
  return selected;
}

Result<void> record_entries(const AppState& state, EventSink& events, const std::vector<SyncLogEntry>& entries) {
  return state->sync_logs.update_or_undo(events, lock_failure::kSyncLogsUpdate, [&](SyncLogList& log) {
    // Each entry goes in front of the one before, so e1, e2, e3 end up as e3, e2, e1 ahead of the
    // older entries.
    for (const auto& entry : entries) log.insert(log.begin(), entry);
  });
}

SyncLogEntry new_entry(const ConnectedAccount& account, std::string_view operation, std::string_view title,
                       std::string status_message, std::string editor_url, RetryDraftPayload retry_draft,
                       std::uint64_t now) {
  SyncLogEntry entry;
  entry.id = next_sync_log_id();
  entry.user_id = account.user_id;
  entry.account_id = account.id;
  entry.account_display_name = account.display_name;
  entry.platform = account.platform;
  entry.platform_key = account.platform_key;
  entry.operation = std::string(operation);
  entry.article_title = std::string(title);
  // The entry stays in this state until a later update of the log; report_publish_result finds it
  // by its id and sets the final status and finish time.
  entry.status = std::string(sync_log_status::kProcessing);
  entry.status_message = std::move(status_message);
  entry.editor_url = std::move(editor_url);
  entry.retry_draft = std::move(retry_draft);
  entry.created_at = now;
  entry.updated_at = now;
  return entry;
}

// A count of zero leaves its clause out: 2 started, 1 failed start and 0 failed checks give the
// first clause, the failed-start clause and the full stop.
std::string started_message(std::string_view platform_label, std::size_t started, std::string_view operation,
                            std::size_t failed_starts, std::size_t failed_checks) {
  std::string message = fmt::format("已启动 {} 个{}{}任务", started, platform_label, operation_label(operation));
  if (failed_starts > 0) message += fmt::format("，{} 个账号启动失败", failed_starts);
  if (failed_checks > 0) message += fmt::format("，{} 个账号未通过登录态校验", failed_checks);
  message += "。";
  return message;
}

}  // namespace marvento::publish_request
