#pragma once

#include <cstddef>
#include <expected>
#include <limits>
#include <string>

namespace marvento {

// Reads `fd` to its end, retrying interrupted reads; the descriptor stays open. The error is an
// errno value, EFBIG once more than `cap` bytes came (a file that grows while it is read stops
// there too). `size_hint` reserves room up front.
std::expected<std::string, int> read_to_end(int fd, std::size_t cap = std::numeric_limits<std::size_t>::max(),
                                            std::size_t size_hint = 0);

}  // namespace marvento
