/*
 * Requests the Baijiahao article editor with an account's cookies and judges the page where the
 * redirects end, by its address and its text. Missing cookies and a sign-in page are auth
 * failures, a demand for verification has its own error, and transport trouble or an unrecognised
 * page is transient. The page checks run in a fixed order, because one page can match several of
 * them.
 */
#include "accounts/baijiahao_editor_access.hpp"

#include <fmt/format.h>

#include <array>
#include <chrono>

#include "accounts/cookie_snapshot.hpp"
#include "core/http.hpp"
#include "core/text.hpp"
#include "models/platform_hosts.hpp"

namespace marvento {

namespace {

using Error = BaijiahaoProfileCheckError;

constexpr std::array<std::string_view, 5> kSignInPageTexts = {"账号密码登录", "扫码登录", "验证码登录", "短信登录",
                                                              "立即入驻"};
constexpr std::array<std::string_view, 3> kManualVerificationTexts = {"需要验证通过才可发文", "验证通过才可发文",
                                                                      "请先完成验证后再发文"};
// One hit is enough, and these count only when the final address is not already the editor's.
constexpr std::array<std::string_view, 6> kEditorReadyMarkers = {
    "bjhNewsCover", "发布内容", "保存草稿", "立即发布", "editor-component-operator", "mp-container-edit-news"};

}  // namespace

bool is_baijiahao_manual_verification_required(std::string_view text) {
  return contains_any(text, kManualVerificationTexts);
}

BaijiahaoEditorAccessResult fetch_baijiahao_editor_access_snapshot(const std::vector<StoredCookie>& cookies) {
  const auto cookie_header = serialize_cookie_snapshot(cookies);
  // Without a cookie header there is no session to test, so no request is sent.
  if (!cookie_header) return std::unexpected(Error::auth("Missing Baijiahao cookies for editor lookup."));

  http::ClientOptions options;
  options.timeout = std::chrono::seconds(8);
  // Redirects are followed because the final address is evidence: a lapsed session shows itself by
  // ending on the passport host.
  options.max_redirects = 10;
  auto client = http::HttpClient::create(options);
  if (!client)
    return std::unexpected(Error::transient(fmt::format("Failed to create the Baijiahao editor client: {}", client.error())));

  auto response = client->get({fmt::format("https://{}/builder/rc/edit?type=news", platform_hosts::kBaijiahaoHost),
                               {},
                               {{"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"},
                                {"Cookie", *cookie_header},
                                {"Referer", fmt::format("https://{}/", platform_hosts::kBaijiahaoHost)}}});
  if (!response)
    return std::unexpected(Error::transient(fmt::format("Failed to fetch the Baijiahao editor page: {}", response.error())));
  // The status goes along with the text, so the kind of failure is not fixed here as it is for
  // transport errors.
  if (!response->is_success())
    return std::unexpected(profile_status_error<Error>(
        response->status(), fmt::format("Failed to fetch the Baijiahao editor page: HTTP {}", response->status_text())));
  const std::string final_url = response->final_url();
  auto body = response->text();
  if (!body)
    return std::unexpected(Error::transient(fmt::format("Failed to read the Baijiahao editor HTML: {}", body.error())));

  // The sign-in page wins over everything, a verification request over the editor markers.
  if (final_url.find(platform_hosts::kBaiduPassportHost) != std::string::npos || contains_any(*body, kSignInPageTexts))
    return std::unexpected(Error::auth("百家号发文页已跳转到登录页，请重新登录账号。"));
  // This has to come before the editor check: a held account can still end on the editor's
  // address, which alone would pass as ready.
  if (is_baijiahao_manual_verification_required(*body))
    return std::unexpected(Error::verification(std::string(kBaijiahaoManualVerificationMessage)));
  // Either sign will do: an address with /builder/rc/edit passes without any marker, and another
  // address passes if the body holds, say, "保存草稿".
  if (final_url.find("/builder/rc/edit") != std::string::npos || contains_any(*body, kEditorReadyMarkers))
    return BaijiahaoEditorAccessSnapshot{final_url};
  // Neither refused nor recognised, so the page is not reported as a lapsed session.
  return std::unexpected(Error::transient(fmt::format("未能确认百家号发文页已就绪，当前页面为 {}", final_url)));
}

}  // namespace marvento
