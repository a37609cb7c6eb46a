/*
 * Tests whether a host belongs to a domain by comparing its tail and the dot before it.
 */
#include "models/platform_hosts.hpp"

#include "core/ascii.hpp"

namespace marvento::platform_hosts {

bool host_in_domain(std::string_view host, std::string_view domain) {
  if (domain.empty() || host.size() < domain.size()) return false;
  if (host.size() == domain.size()) return ascii::iequals(host, domain);
  // The host is longer here, so this cannot wrap. "pic1.zhimg.com" gives 14 - 9 - 1 = 4, the dot;
  // "notzhimg.com" gives 2, a letter, and is refused.
  const size_t dot = host.size() - domain.size() - 1;
  return host[dot] == '.' && ascii::iequals(host.substr(dot + 1), domain);
}

}  // namespace marvento::platform_hosts
