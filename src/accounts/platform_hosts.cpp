/*
 * Tests whether a host is a given domain or lies below it, ignoring ASCII case.
 */
#include "accounts/platform_hosts.hpp"

namespace marvento::platform_hosts {

namespace {

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

bool host_in_domain(std::string_view host, std::string_view domain) {
  if (domain.empty() || host.size() < domain.size()) return false;
  if (host.size() == domain.size()) return iequals(host, domain);
  const size_t dot = host.size() - domain.size() - 1;
  return host[dot] == '.' && iequals(host.substr(dot + 1), domain);
}

}  // namespace marvento::platform_hosts
