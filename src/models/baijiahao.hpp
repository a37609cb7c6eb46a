#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace marvento {

// One node of the Baijiahao category tree.
struct BaijiahaoCategoryNode {
  std::string label;
  std::string value;
  std::vector<BaijiahaoCategoryNode> children;

  bool operator==(const BaijiahaoCategoryNode&) const = default;
};

// The category endpoint's answer. Only read.
struct BaijiahaoCategoryEnvelope {
  std::int64_t err_no = 0;  // the `errno` key; the name itself is taken by <cerrno>
  std::string errmsg;
  std::vector<BaijiahaoCategoryNode> data;

  bool operator==(const BaijiahaoCategoryEnvelope&) const = default;
};

}  // namespace marvento
