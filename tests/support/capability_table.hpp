#pragma once

// The capability table the program builds from its compiled-in configuration.

#include <gtest/gtest.h>

#include "app/app_context.hpp"
#include "app/capabilities.hpp"

namespace marvento {

inline const CapabilityTable& program_capability_table() {
  static const CapabilityTable resolved = [] {
    auto context = build_app_context(embedded_front_end());
    EXPECT_TRUE(context.has_value()) << context.error();
    return context->capabilities;
  }();
  return resolved;
}

}  // namespace marvento
