// Store throughput: a sync log of 10,000 entries with retry drafts (about 30 MB indented),
// written the way the store writes it (indented form, then an atomic replace) and read back
// into records. Rates are per wall-clock second: the write includes waiting for the disk.

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/atomic_file.hpp"
#include "models/json_forms.hpp"
#include "storage/paths.hpp"
#include "storage/store_file.hpp"

namespace {

using namespace marvento;

// The store files' form, by the writer the stores use.
template <class T>
std::string indented_json(const T& value) {
  std::string out;
  append_json_indented(out, value);
  return out;
}

std::vector<SyncLogEntry> make_sync_log(std::size_t count) {
  std::string html;
  while (html.size() < 1500)
    html += "<p class=\"para\">多平台同步发布的正文段落，含有 \"引号\"、斜杠 / 与换行。</p>\n<img src=\"https://example.com/a.png\">";
  const std::string cover(400, 'A');
  std::vector<SyncLogEntry> entries;
  entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    SyncLogEntry e;
    e.id = "sync-17180000" + std::to_string(100000000 + i) + "-" + std::to_string(i + 1);
    e.user_id = "user-" + std::to_string(i % 7);
    e.account_id = "baijiahao-17180000000" + std::to_string(i % 13);
    e.account_display_name = "百家号账号" + std::to_string(i % 13);
    e.platform = "Baijiahao";
    e.platform_key = "baijiahao";
    e.operation = i % 3 ? "publish" : "draft";
    e.article_title = "文章标题 " + std::to_string(i);
    e.status = i % 5 ? "success" : "failure";
    e.status_message = "百家号正式发布成功，已记录文章链接。";
    e.editor_url = "https://baijiahao.baidu.com/builder/rc/edit?type=news";
    e.published_url = "https://baijiahao.baidu.com/s?id=" + std::to_string(1800000000000000000ULL + i);
    RetryDraftPayload d;
    d.publish_request_id = "req-" + std::to_string(i);
    d.account_ids = {e.account_id};
    d.title = e.article_title;
    d.html_content = html;
    d.mode = e.operation;
    d.category = "科技";
    d.tags = {"科技", "互联网"};
    d.cover_layout = "single";
    d.cover_images = {{"cover.png", "image/png", cover}};
    e.retry_draft = std::move(d);
    e.created_at = 1718000000 + i;
    e.updated_at = e.created_at + 30;
    e.finished_at = e.updated_at;
    entries.push_back(std::move(e));
  }
  return entries;
}

const std::vector<SyncLogEntry>& sync_log() {
  static const auto entries = make_sync_log(10'000);
  return entries;
}

bool replace_file(const std::filesystem::path& path, const std::string& bytes) {
  return write_file_atomically(path, bytes).has_value();
}

void BM_SerializeSyncLog(benchmark::State& state) {
  const auto& entries = sync_log();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = indented_json(entries);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_SerializeSyncLog)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same into a buffer kept across writes: the writer's own speed, without the cost of
// faulting in a fresh block of memory for every copy of the file.
void BM_SerializeSyncLogReusedBuffer(benchmark::State& state) {
  const auto& entries = sync_log();
  std::string text;
  append_json_indented(text, entries);
  for (auto _ : state) {
    text.clear();
    append_json_indented(text, entries);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SerializeSyncLogReusedBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteSyncLogStore(benchmark::State& state) {
  // The store's own write: serialise into its kept buffer, then the atomic replace.
  const auto& entries = sync_log();
  const auto dir = std::filesystem::temp_directory_path() / ("marvento-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  SyncLogsFile file(kSyncLogsFileName, kSyncLogStoreLabel);
  std::uint64_t generation = 0;
  for (auto _ : state) {
    if (!file.write(++generation, entries)) state.SkipWithError("write failed");
  }
  const auto bytes = std::filesystem::file_size(dir / kAppDirectoryName / "sync-logs.json");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_WriteSyncLogStore)->Unit(benchmark::kMillisecond)->UseRealTime();

// What a store that keeps its buffer between writes pays.
void BM_WriteSyncLogStoreReusedBuffer(benchmark::State& state) {
  const auto& entries = sync_log();
  const auto dir = std::filesystem::temp_directory_path() / ("marvento-bench-b-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string text;
  append_json_indented(text, entries);  // the buffer a running store already holds
  for (auto _ : state) {
    text.clear();
    append_json_indented(text, entries);
    if (!replace_file(dir / "sync-logs.json", text)) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_WriteSyncLogStoreReusedBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

// The atomic replace alone (temporary file, fsync, rename, fsync of the directory).
void BM_ReplaceFileOnly(benchmark::State& state) {
  const std::string text = indented_json(sync_log());
  const auto dir = std::filesystem::temp_directory_path() / ("marvento-bench-r-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (auto _ : state)
    if (!replace_file(dir / "sync-logs.json", text)) state.SkipWithError("write failed");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ReplaceFileOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadSyncLog(benchmark::State& state) {
  const std::string text = indented_json(sync_log());
  for (auto _ : state) {
    auto entries = read_json_text<std::vector<SyncLogEntry>>(text);
    if (!entries || entries->size() != 10'000) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(entries);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadSyncLog)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadSyncLogCompact(benchmark::State& state) {
  const std::string text = write_json_compact(sync_log());
  for (auto _ : state) {
    auto entries = read_json_text<std::vector<SyncLogEntry>>(text);
    if (!entries) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(entries);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadSyncLogCompact)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
