#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"
#include "models/payloads.hpp"
#include "state/app_state.hpp"

// Diagnostic snapshots of running publish jobs, appended one compact JSON line per call to
// <data dir>/<platform key>/debug/<log id>.jsonl and echoed on standard output. Nothing in
// the program reads them back; they serve whoever examines a run afterwards.
namespace marvento {

// Each answers the snapshot file's path. A snapshot is accepted from any window, but only for
// an existing sync-log entry with this log id and account id.
Result<std::string> report_zhihu_debug_snapshot(const AppState& state, const PublishDebugSnapshotPayload& payload);
Result<std::string> report_toutiao_debug_snapshot(const AppState& state, const PublishDebugSnapshotPayload& payload);
Result<std::string> report_baijiahao_debug_snapshot(const AppState& state, const PublishDebugSnapshotPayload& payload);

// True for the ids the program issues: "sync-", decimal digits, "-", decimal digits.
bool has_sync_log_id_shape(std::string_view id);

}  // namespace marvento
