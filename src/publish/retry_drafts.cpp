#include "publish/retry_drafts.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <optional>
#include <string>

#include "core/text.hpp"
#include "scripts/scripts.hpp"
#include "state/sync_logs.hpp"

namespace marvento {

namespace {

bool is_inline(const PublishBinaryAsset& cover) { return !cover.sha256 && !cover.bytes_base64.empty(); }

// The file of a cover given inline, stored and held; none when the cover stays inline.
std::optional<std::string> store_inline(std::string_view text, CoverFileHold& hold) {
  // Strict Base64 has one spelling for given bytes, so the text comes back exactly as it went.
  const auto bytes = scripts::decode_base64_strict(text);
  if (!bytes) return std::nullopt;
  auto name = hold.store(*bytes);
  if (!name) {
    spdlog::warn("{}; the retry draft keeps the cover inline.", name.error());
    return std::nullopt;
  }
  return std::move(*name);
}

void name_file(PublishBinaryAsset& cover, std::string name) {
  cover.sha256 = std::move(name);
  cover.bytes_base64 = std::string();
}

// An inline cover of an entry of the loaded log, and the file it went to.
struct InlineCover {
  std::string log_id;
  std::size_t index = 0;
  std::string text;
  std::optional<std::string> file;
};

// Cover files that no entry names: left by a stop between a write and its clean-up, or by hand.
Result<void> remove_unnamed_files(const AppState& state) {
  const auto named = MARVENTO_TRY(state->sync_logs.with(lock_failure::kSyncLogsRead, cover_files_named));
  auto removed = remove_unnamed_cover_files(named);
  if (!removed) {
    spdlog::warn("Failed to look for cover files that no sync-log entry names: {}", removed.error());
  } else if (*removed > 0) {
    spdlog::info("Removed {} cover file(s) that no sync-log entry names.", *removed);
  }
  return {};
}

}  // namespace

void move_covers_to_files(std::vector<PublishBinaryAsset>& covers, CoverFileHold& hold) {
  for (auto& cover : covers) {
    if (!is_inline(cover)) continue;
    if (auto file = store_inline(cover.bytes_base64, hold)) name_file(cover, std::move(*file));
  }
}

Result<RetryDraftPayload> get_sync_log_retry_draft(const AppState& state, std::string_view log_id) {
  const auto user_id = MARVENTO_TRY(current_active_user_id(state));
  if (!user_id) return fail(std::string(kSignInRequiredMessage));
  // Another user's entry and an unknown id get the same answer.
  auto draft = MARVENTO_TRY(state->sync_logs.with(
      lock_failure::kSyncLogsRead, [&](const SyncLogList& entries) -> std::optional<RetryDraftPayload> {
        for (const auto& entry : entries)
          if (entry.id == log_id && entry.user_id == user_id) return entry.retry_draft;
        return std::nullopt;
      }));
  if (!draft) return fail(std::string(kNoRetryDraftMessage));
  for (auto& cover : draft->cover_images) {
    if (!cover.sha256) continue;
    auto bytes = read_cover_file(*cover.sha256);
    if (!bytes) {
      spdlog::warn("Failed to read the cover file {} of sync log {}: {}", log_line_text(*cover.sha256, 80),
                   log_line_text(log_id, 80), bytes.error());
      return fail(fmt::format("封面图片 {} 的文件已丢失或损坏，无法继续编辑。", cover.name));
    }
    cover.bytes_base64 = scripts::encode_base64(*bytes);
    cover.sha256.reset();
  }
  return std::move(*draft);
}

Result<void> settle_cover_files_at_start(const AppState& state) {
  // Copies of the inline covers, so that no file is written under the list's lock.
  std::vector<InlineCover> found;
  bool succeeded_with_draft = false;
  MARVENTO_TRY_VOID(state->sync_logs.with(lock_failure::kSyncLogsRead, [&](const SyncLogList& entries) {
    for (const auto& entry : entries) {
      if (!entry.retry_draft) continue;
      // A succeeded job keeps no draft: the write below lets go of it.
      if (!can_be_continued(entry)) {
        succeeded_with_draft = true;
        continue;
      }
      const auto& covers = entry.retry_draft->cover_images;
      for (std::size_t index = 0; index < covers.size(); ++index)
        if (is_inline(covers[index])) found.push_back({entry.id, index, covers[index].bytes_base64, std::nullopt});
    }
  }));
  CoverFileHold hold;
  std::size_t moved = 0;
  for (auto& item : found) {
    item.file = store_inline(item.text, hold);
    if (item.file) ++moved;
  }
  if (moved == 0 && !succeeded_with_draft) return remove_unnamed_files(state);
  MARVENTO_TRY_VOID(state->sync_logs.update_unannounced(lock_failure::kSyncLogsUpdate, [&](SyncLogList& entries) {
    for (const auto& item : found) {
      if (!item.file) continue;
      const auto entry = std::find_if(entries.begin(), entries.end(),
                                      [&](const SyncLogEntry& candidate) { return candidate.id == item.log_id; });
      if (entry == entries.end() || !entry->retry_draft) continue;
      auto& covers = entry->retry_draft->cover_images;
      // Only the very cover that was read moves.
      if (item.index < covers.size() && is_inline(covers[item.index]) && covers[item.index].bytes_base64 == item.text)
        name_file(covers[item.index], *item.file);
    }
    // Written even when nothing moved: the succeeded entries' drafts go with it.
    return true;
  }));
  if (moved > 0) spdlog::info("Moved {} cover image(s) of the sync log's retry drafts into cover files.", moved);
  return remove_unnamed_files(state);
}

}  // namespace marvento
