#pragma once

#include "commands/dispatch.hpp"

namespace marvento {

// The publish scripts' step reports and debug snapshots: report_zhihu_publish_progress,
// report_toutiao_publish_progress and the three report_*_debug_snapshot commands.
void register_publish_support_commands(CommandTable& table);

}  // namespace marvento
