#pragma once

#include <vector>

#include "core/result.hpp"
#include "models/baijiahao.hpp"

namespace marvento {

// Fetches the current category tree from the Baijiahao back office, anonymously, and
// returns it exactly as the endpoint sent it (order and nesting kept).
Result<std::vector<BaijiahaoCategoryNode>> list_baijiahao_categories();

}  // namespace marvento
