#pragma once

// The answer of a command that answered at once; a test of a later answer waits for it itself.

#include <variant>

#include "commands/dispatch.hpp"

namespace marvento::testing {

inline CommandAnswer answered_now(CommandReply reply) {
  if (auto* now = std::get_if<CommandAnswer>(&reply)) return std::move(*now);
  return fail("the command answers later");
}

}  // namespace marvento::testing
