#pragma once

#include "commands/dispatch.hpp"

namespace marvento {

// publish_content_to_connected_accounts, publish_content_to_baijiahao and the three result
// reports of the publish scripts.
void register_publish_commands(CommandTable& table);

}  // namespace marvento
