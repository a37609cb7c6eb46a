/*
 * Drains a descriptor in chunks of up to 64 KiB into one string, checking the cap before each
 * append.
 */
#include "core/file_read.hpp"

#include <cerrno>
#include <unistd.h>

namespace marvento {

std::expected<std::string, int> read_to_end(int fd, std::size_t cap, std::size_t size_hint) {
  std::string bytes;
  if (size_hint > 0) bytes.reserve(size_hint < cap ? size_hint : cap);
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (got == 0) return bytes;
    // bytes.size() never exceeds cap, so the subtraction cannot wrap; exactly cap bytes still
    // pass.
    if (static_cast<std::size_t>(got) > cap - bytes.size()) return std::unexpected(EFBIG);
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace marvento
