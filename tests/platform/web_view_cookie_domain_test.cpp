#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <string>

#include "accounts/cookie_snapshot.hpp"
#include "accounts/platform_cookies.hpp"
#include "fakes/web_cookie.hpp"

namespace marvento {
namespace {

// The web view's cookie jar decides which hosts receive a cookie: ask it directly.
TEST(AccountsPlatformCookies, AStoredZhihuCookieReachesTheColumnSite) {
  const StoredCookie captured = stored_cookie_from_native(web("z_c0", ".zhihu.com"));
  ASSERT_EQ(captured.domain, "zhihu.com");  // the stored form has lost the dot
  const WebCookie applied = web_cookie_for_stored(captured);

  auto matches = [](const std::string& domain, const char* host) {
    SoupCookie* cookie = soup_cookie_new("z_c0", "1", domain.c_str(), "/", -1);
    const bool result = soup_cookie_domain_matches(cookie, host);
    soup_cookie_free(cookie);
    return result;
  };
  EXPECT_FALSE(matches(*captured.domain, "zhuanlan.zhihu.com"));  // as stored, it would not
  EXPECT_TRUE(matches(*applied.domain, "zhuanlan.zhihu.com"));
  EXPECT_TRUE(matches(*applied.domain, "www.zhihu.com"));
  EXPECT_TRUE(matches(*applied.domain, "zhihu.com"));
  EXPECT_FALSE(matches(*applied.domain, "evilzhihu.com"));
}

}  // namespace
}  // namespace marvento
