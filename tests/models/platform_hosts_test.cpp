/*
 * Runs a table of host and domain pairs through host_in_domain: case in the host is ignored, a
 * longer host needs a dot before the domain, and an empty string on either side gives no match.
 */
#include "models/platform_hosts.hpp"

#include <gtest/gtest.h>

namespace marvento {
namespace {

TEST(PlatformHosts, HostInDomainMatchesTheDomainAndItsSubdomainsOnly) {
  struct Case {
    const char* host;
    const char* domain;
    bool expected;
  } cases[] = {
      {"zhihu.com", "zhihu.com", true},
      {"zhuanlan.zhihu.com", "zhihu.com", true},
      {"WWW.Zhihu.COM", "zhihu.com", true},
      {"pic1.zhimg.com", "zhimg.com", true},
      {"evilzhihu.com", "zhihu.com", false},   // no dot before the domain
      {"zhihu.com.evil.test", "zhihu.com", false},
      {"hu.com", "zhihu.com", false},
      {"", "zhihu.com", false},
      {"zhihu.com", "", false},
  };
  for (const auto& c : cases) {
    // The streamed pair identifies the failing row.
    EXPECT_EQ(platform_hosts::host_in_domain(c.host, c.domain), c.expected) << c.host << " / " << c.domain;
  }
}

}  // namespace
}  // namespace marvento
