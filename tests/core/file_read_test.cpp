#include "core/file_read.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <string>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace marvento {
namespace {

// `content` through a stream socket, written as the reader reads, so it arrives in many short
// reads; a reader that stops at its cap ends the writer with EPIPE, not SIGPIPE.
std::expected<std::string, int> read_through_socket(const std::string& content, std::size_t cap) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return std::unexpected(errno);
  std::thread writer([&] {
    for (std::size_t at = 0; at < content.size();) {
      const ssize_t put =
          ::send(ends[1], content.data() + at, std::min<std::size_t>(content.size() - at, 10007), MSG_NOSIGNAL);
      if (put <= 0) break;  // the reader gave up at its cap
      at += static_cast<std::size_t>(put);
    }
    ::close(ends[1]);
  });
  auto got = read_to_end(ends[0], cap);
  ::close(ends[0]);
  writer.join();
  return got;
}

TEST(CoreFileRead, ReadsEverythingUpToTheCapAndRefusesOneByteMore) {
  std::string content(200'000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 % 251);
  struct Case {
    std::size_t cap;
    bool ok;
  } cases[] = {{content.size() + 1, true}, {content.size(), true}, {content.size() - 1, false}, {65536, false}, {0, false}};
  for (const auto& c : cases) {
    auto got = read_through_socket(content, c.cap);
    ASSERT_EQ(got.has_value(), c.ok) << "cap " << c.cap;
    if (c.ok) {
      EXPECT_EQ(*got, content) << "cap " << c.cap;
    } else {
      EXPECT_EQ(got.error(), EFBIG) << "cap " << c.cap;
    }
  }
  auto empty = read_through_socket("", 0);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, "");
}

TEST(CoreFileRead, AReadErrorIsTheSystemsErrorNumber) {
  const int directory = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(directory, 0);
  auto got = read_to_end(directory);
  ::close(directory);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), EISDIR);
}

}  // namespace
}  // namespace marvento
