#pragma once

#include "commands/dispatch.hpp"

namespace marvento {

// Every command of the publish folder: the publish requests, the scripts' results, step
// reports and debug snapshots.
void register_publishing_commands(CommandTable& table);

}  // namespace marvento
