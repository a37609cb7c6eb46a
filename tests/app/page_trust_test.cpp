/*
 * These tests check that a plain HTTP page on a loopback address is admitted only when the current
 * user owns the listening socket behind it. The owner lookup is first tested on made-up socket
 * tables in the kernel's text format, then the whole check runs against real sockets, one of them
 * held by a child process under another user id. The last test uses a fake shell to show that a
 * refused page cannot invoke commands until an admitted page loads in the same window.
 */
#include "app/page_trust.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

#include "fakes/shell/fake_shell.hpp"

namespace marvento {
namespace {

constexpr const char* kHeader =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// One table row as the kernel prints it on this machine (address words in host order).
std::string row4(const char* ip, int port, const char* state, int uid) {
  in_addr a{};
  inet_pton(AF_INET, ip, &a);
  char line[200];
  std::snprintf(line, sizeof line, "   0: %08X:%04X 00000000:0000 %s 00000000:00000000 00:00000000 00000000 %5d        0 1 1\n",
                a.s_addr, port, state, uid);
  return line;
}

std::string row6(const char* ip, int port, int uid) {
  in6_addr a{};
  inet_pton(AF_INET6, ip, &a);
  // The table prints an IPv6 address as four 32-bit words, each in host order, so the bytes are
  // copied into words before formatting. On a little-endian machine "::1" ends in 01000000.
  std::uint32_t w[4];
  std::memcpy(w, &a, 16);
  char line[240];
  std::snprintf(line, sizeof line,
                "   0: %08X%08X%08X%08X:%04X 00000000000000000000000000000000:0000 0A 00000000:00000000 00:00000000 "
                "00000000 %5d        0 1 1\n",
                w[0], w[1], w[2], w[3], port, uid);
  return line;
}

TEST(PageTrust, ListenerOwnersComeFromTheSocketTables) {
  // State 0A marks a listening socket and 01 an established one. Each port isolates one rule: 9000
  // has only a wildcard listener, 9001 has both a wildcard and an exact one, and 9002 exists only
  // in the IPv6 table.
  const std::string tcp4 = std::string(kHeader) + row4("127.0.0.2", 8787, "0A", 1000) + row4("127.0.0.3", 8787, "01", 7) +
                           row4("0.0.0.0", 9000, "0A", 33) + row4("127.0.0.2", 9001, "0A", 1000) +
                           row4("0.0.0.0", 9001, "0A", 44);
  const std::string tcp6 = std::string(kHeader) + row6("::1", 8787, 55) + row6("::", 9002, 66);
  struct Case {
    const char* address;
    int port;
    std::vector<uid_t> owners;
  } cases[] = {
      {"127.0.0.2", 8787, {1000}},
      {"127.0.0.3", 8787, {}},       // an established connection is no listener
      {"127.0.0.9", 9000, {33}},     // the IPv4 wildcard takes it
      {"127.0.0.2", 9001, {1000}},   // a socket on the very address wins over the wildcard
      {"127.0.0.5", 9001, {44}},
      {"::1", 8787, {55}},
      {"127.0.0.2", 9002, {66}},     // a dual-stack IPv6 wildcard may take IPv4 too
      {"127.0.0.2", 1, {}},
      {"not an address", 8787, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(loopback_listener_owners(tcp4, tcp6, c.address, c.port), c.owners) << c.address << ":" << c.port;
}

// Listens on a loopback address and port of the kernel's choice; -1 when it cannot.
int listen_on(const char* ip, int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays zero, which asks the kernel to pick a free one.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  inet_pton(AF_INET, ip, &address.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  // The chosen port is known only after binding, so it is read back from the socket and converted
  // from network byte order.
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  port = ntohs(address.sin_port);
  return fd;
}

TEST(PageTrust, PlainHttpLoopbackPagesNeedAListenerOfOurs) {
  int port = 0;
  const int fd = listen_on("127.0.0.2", port);
  ASSERT_GE(fd, 0);
  // The same URL is checked twice, with the socket open and after it is closed, so only the
  // listener can account for the different results.
  const std::string ours = "http://127.0.0.2:" + std::to_string(port) + "/web";
  EXPECT_TRUE(check_page_commit(ours));
  ::close(fd);
  auto gone = check_page_commit(ours);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "已停止加载 " + ours + "：该本机地址上没有属于当前用户的服务。");
  // Nothing is listening for these, yet they pass: the ownership rule covers only plain HTTP on a
  // loopback address, not HTTPS, other schemes or remote hosts.
  for (const char* other : {"https://127.0.0.2:1/web", "app://localhost/web", "https://www.zhihu.com/", "about:blank",
                            "http://example.com/"})
    EXPECT_TRUE(check_page_commit(other)) << other;
}

TEST(PageTrust, AListenerOfAnotherUserIsNotTrusted) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  // The pipe carries the port and also serves as a signal: the child writes only once its socket
  // is listening, so the parent cannot check too early.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    // The group must change first, because after setuid the process no longer has the right to
    // change it.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(2);
    int port = 0;
    const int fd = listen_on("127.0.0.2", port);
    if (fd < 0) _exit(3);
    (void)!::write(ready[1], &port, sizeof port);
    ::pause();
    _exit(0);
  }
  ::close(ready[1]);
  int port = 0;
  // The parent has closed its own write end, so if the child exits early this read returns 0 and
  // the assertion fails instead of blocking forever.
  ASSERT_EQ(::read(ready[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
  ::close(ready[0]);
  const std::string theirs = "http://127.0.0.2:" + std::to_string(port) + "/web";
  // The child has to be alive for this check, since its socket closes with it. It is killed and
  // reaped before the assertions, so a failure leaves no process behind.
  auto refused = check_page_commit(theirs);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "已停止加载 " + theirs + "：该本机地址上的服务不属于当前用户，不能信任。");
}

TEST(PageTrust, ARefusedPageGetsNoCommandUntilAnAdmittedOneCommits) {
  FakeShell shell;
  ShellHooks hooks;
  // This hook denies only an empty URL, and the command hook below accepts every call, so the page
  // check is what separates the two outcomes.
  hooks.allowed = [](std::string_view, std::string_view url, std::string_view) { return !url.empty(); };
  hooks.ipc = [](Shell&, const CallContext&, std::string_view, const json::Value&) -> Result<std::string> { return "1"; };
  hooks.admit_page = [](std::string_view url) -> Result<void> {
    if (url.find("untrusted") != std::string_view::npos) return fail("stopped");
    return {};
  };
  shell.set_hooks(hooks);
  WindowOptions options;
  options.label = "main";
  ASSERT_TRUE(shell.open_window(options));
  shell.fire_page_load("main", PageLoadKind::Finished, "http://127.0.0.2:8787/untrusted");
  // The window keeps the refusal text, while the command itself fails with the ordinary access
  // error and does not reveal that text.
  EXPECT_EQ(shell.window("main")->refused, "stopped");
  EXPECT_EQ(shell.invoke("main", "list_sync_logs").error(), "Command list_sync_logs not allowed by ACL");
  shell.fire_page_load("main", PageLoadKind::Finished, "http://127.0.0.2:8787/web");
  EXPECT_EQ(shell.invoke("main", "list_sync_logs").value_or(""), "1");
}

}  // namespace
}  // namespace marvento
