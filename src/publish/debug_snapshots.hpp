#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "models/payloads.hpp"
#include "state/app_state.hpp"

// Diagnostic snapshots of running publish jobs, appended one compact JSON line per call to
// <data dir>/<platform key>/debug/<log id>.jsonl and echoed on standard output. Nothing in
// the program reads them back; they serve whoever examines a run afterwards.
namespace marvento {

// A snapshot larger than this is refused, and so is one that would take its job's file past
// the second figure: the scripts' snapshots are a few KiB each, a few dozen per run.
inline constexpr std::size_t kMaxDebugSnapshotBytes = 256u * 1024u;
inline constexpr std::uint64_t kMaxDebugSnapshotFileBytes = 8ull * 1024u * 1024u;

// Each answers the snapshot file's path. A snapshot is accepted only from the job's own
// publish window (`window_label`, whose session names this log id and account id) while the
// job's sync-log entry is still processing.
Result<std::string> report_zhihu_debug_snapshot(const AppState& state, std::string_view window_label,
                                                const PublishDebugSnapshotPayload& payload);
Result<std::string> report_toutiao_debug_snapshot(const AppState& state, std::string_view window_label,
                                                  const PublishDebugSnapshotPayload& payload);
Result<std::string> report_baijiahao_debug_snapshot(const AppState& state, std::string_view window_label,
                                                    const PublishDebugSnapshotPayload& payload);

// True for the ids the program issues: "sync-", decimal digits, "-", decimal digits.
bool has_sync_log_id_shape(std::string_view id);

}  // namespace marvento
