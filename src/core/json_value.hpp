#pragma once

#include <nlohmann/json.hpp>

namespace marvento::json {

// What "any JSON value" holds (debug details, diagnostic context) and what the bridge hands the
// command layer as the parsed arguments object. Objects keep their members in ascending byte
// order of the keys (std::map ordering), the order every in-memory object is written in.
using Value = nlohmann::json;

// Readers refuse nesting deeper than this many arrays and objects.
inline constexpr int kMaxDepth = 128;

}  // namespace marvento::json
