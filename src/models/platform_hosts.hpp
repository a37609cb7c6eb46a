#pragma once

#include <string_view>

// The one table of the platforms' host names and cookie domains. Every sign-in window,
// page-load test, judgement, HTTP check and publish job takes its hosts from here, so a
// host that moves changes in one place. Schemes and paths stay with the code that uses them;
// which domains hold a platform's cookies is its descriptor's (models/platform.hpp).
namespace marvento::platform_hosts {

// Zhihu
inline constexpr std::string_view kZhihuDomain = "zhihu.com";               // cookie base domain
inline constexpr std::string_view kZhihuMainSite = "www.zhihu.com";         // sign-in page /signin
inline constexpr std::string_view kZhihuColumnSite = "zhuanlan.zhihu.com";  // writer page /write
inline constexpr std::string_view kZhihuImageCdnDomain = "zhimg.com";
inline constexpr std::string_view kZhihuImageApiHost = "api.zhihu.com";

// Toutiao
inline constexpr std::string_view kToutiaoDomain = "toutiao.com";
inline constexpr std::string_view kToutiaoCreatorHost = "mp.toutiao.com";
inline constexpr std::string_view kToutiaoSignOnHost = "sso.toutiao.com";
inline constexpr std::string_view kBytedanceDomain = "bytedance.com";
inline constexpr std::string_view kSnssdkDomain = "snssdk.com";

// Baidu / Baijiahao
inline constexpr std::string_view kBaiduDomain = "baidu.com";
inline constexpr std::string_view kBaijiahaoHost = "baijiahao.baidu.com";
inline constexpr std::string_view kBaiduPassportHost = "passport.baidu.com";
inline constexpr std::string_view kBaiduMobilePageHost = "mbd.baidu.com";

// True when `host` is `domain` itself or one of its subdomains ("pic1.zhimg.com" for
// "zhimg.com"); the comparison ignores ASCII case, as host names do.
bool host_in_domain(std::string_view host, std::string_view domain);

}  // namespace marvento::platform_hosts
