/*
 * Decides whether a plain-http page on this machine may commit by finding out which user owns the
 * socket it would be served from. check_page_commit lets every other address through before any
 * file is read, then reads both kernel socket tables once and asks loopback_listener_owners about
 * each address the host may mean. Addresses from URLs and from the tables are brought to the same
 * 16-byte form, so they compare byte for byte.
 */
#include "app/page_trust.hpp"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "core/ascii.hpp"
#include "core/url.hpp"

namespace marvento {

namespace {

constexpr std::string_view kListenState = "0A";

using Address = std::array<unsigned char, 16>;  // IPv4 in the form ::ffff:a.b.c.d

// Takes numeric text only: a name such as "localhost" gives nullopt, as inet_pton resolves no
// names.
std::optional<Address> parse_address(std::string_view text) {
  Address out{};
  std::string copy(text);
  in_addr v4{};
  if (inet_pton(AF_INET, copy.c_str(), &v4) == 1) {
    out[10] = out[11] = 0xff;
    std::memcpy(out.data() + 12, &v4, 4);
    return out;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, copy.c_str(), &v6) == 1) {
    std::memcpy(out.data(), &v6, 16);
    return out;
  }
  return std::nullopt;
}

// The tables print each 32-bit word of the address as the host reads it from memory.
std::optional<Address> parse_table_address(std::string_view hex) {
  if (hex.size() != 8 && hex.size() != 32) return std::nullopt;
  Address out{};
  const std::size_t words = hex.size() / 8;
  unsigned char* target = words == 1 ? out.data() + 12 : out.data();
  if (words == 1) out[10] = out[11] = 0xff;
  for (std::size_t w = 0; w < words; ++w) {
    std::uint32_t value = 0;
    for (char c : hex.substr(w * 8, 8)) {
      const int digit = ascii::hex_value(c);
      if (digit < 0) return std::nullopt;
      value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    std::memcpy(target + w * 4, &value, 4);
  }
  return out;
}

bool is_wildcard(const Address& a, bool v4) {
  static const Address any6{};
  Address any4{};
  any4[10] = any4[11] = 0xff;
  return v4 ? a == any4 : a == any6;
}

struct Listener {
  Address address;
  bool v4;
  uid_t uid;
};

void read_listeners(std::string_view table, int port, bool v4, std::vector<Listener>& out) {
  std::istringstream lines{std::string(table)};
  std::string line;
  std::getline(lines, line);  // the header
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid;
    // Reads as far as the uid, the last column needed. A row with fewer fields is skipped and the
    // rest of the table still counts.
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid)) continue;
    if (state != kListenState) continue;
    const auto colon = local.find(':');
    if (colon == std::string::npos) continue;
    int local_port = 0;
    try {
      // The port is hexadecimal: "0100007F:1F90" gives 8080.
      local_port = std::stoi(local.substr(colon + 1), nullptr, 16);
    } catch (...) {
      continue;
    }
    if (local_port != port) continue;
    auto address = parse_table_address(std::string_view(local).substr(0, colon));
    if (!address) continue;
    try {
      out.push_back({*address, v4, static_cast<uid_t>(std::stoul(uid))});
    } catch (...) {
      continue;
    }
  }
}

// A file that cannot be opened gives empty text, which read_listeners takes as a table without
// rows.
std::string read_file(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool is_loopback_host(std::string_view host) {
  return host == "localhost" || host == "::1" ||
         (host.starts_with("127.") && parse_address(host).has_value());
}

}  // namespace

std::vector<uid_t> loopback_listener_owners(std::string_view tcp4_table, std::string_view tcp6_table,
                                            std::string_view address, int port) {
  const auto target = parse_address(address);
  if (!target) return {};
  std::vector<Listener> listeners;
  read_listeners(tcp4_table, port, true, listeners);
  read_listeners(tcp6_table, port, false, listeners);
  const bool target_v4 = (*target)[10] == 0xff && (*target)[11] == 0xff &&
                         std::all_of(target->begin(), target->begin() + 10, [](unsigned char b) { return b == 0; });
  std::vector<uid_t> exact, wildcard;
  for (const auto& l : listeners) {
    if (l.address == *target) {
      exact.push_back(l.uid);
    } else if (is_wildcard(l.address, l.v4) && (l.v4 == target_v4 || !l.v4)) {
      // An IPv6 wildcard socket also takes IPv4 connections unless it is IPv6-only, which the
      // table does not say: it counts, to be safe.
      wildcard.push_back(l.uid);
    }
  }
  return exact.empty() ? wildcard : exact;
}

Result<void> check_page_commit(std::string_view url) {
  auto parsed = url::parse_absolute(url);
  if (!parsed || parsed->scheme != "http" || parsed->host.empty()) return {};
  const std::string host = url::bare_host(*parsed);
  if (!is_loopback_host(host)) return {};
  const int port = parsed->port.value_or(80);
  const std::string tcp4 = read_file("/proc/net/tcp");
  const std::string tcp6 = read_file("/proc/net/tcp6");
  // "localhost" may reach either loopback address: both must be ours where they listen.
  std::vector<std::string> addresses = host == "localhost" ? std::vector<std::string>{"127.0.0.1", "::1"}
                                                           : std::vector<std::string>{host};
  bool any = false;
  for (const auto& address : addresses) {
    for (uid_t owner : loopback_listener_owners(tcp4, tcp6, address, port)) {
      any = true;
      if (owner != ::geteuid())
        return fail(fmt::format("已停止加载 {}：该本机地址上的服务不属于当前用户，不能信任。", parsed->text));
    }
  }
  if (!any) return fail(fmt::format("已停止加载 {}：该本机地址上没有属于当前用户的服务。", parsed->text));
  return {};
}

}  // namespace marvento
