/*
 * Fetches the category tree with one anonymous request and unwraps it from its envelope. Each
 * stage, from creating the client to reading the endpoint's own error code, fails with its own
 * text, so the message tells how far the request got.
 */
#include "accounts/baijiahao_categories.hpp"

#include <fmt/format.h>

#include <chrono>

#include "core/http.hpp"
#include "core/text.hpp"
#include "models/json_forms.hpp"
#include "models/platform_hosts.hpp"

namespace marvento {

Result<std::vector<BaijiahaoCategoryNode>> list_baijiahao_categories() {
  http::ClientOptions options;
  options.timeout = std::chrono::seconds(20);
  auto client = http::HttpClient::create(options);
  if (!client) return fail(fmt::format("Failed to create the Baijiahao category client: {}", client.error()));

  // No cookie, referer or accept of our own: the tree is public.
  auto response =
      client->get({fmt::format("https://{}/pcui/article/cateusercms", platform_hosts::kBaijiahaoHost), {}, {}});
  if (!response) return fail(fmt::format("Failed to fetch the Baijiahao categories: {}", response.error()));
  if (!response->is_success()) return fail(fmt::format("百家号分类接口请求失败：HTTP {}。", response->status_text()));
  auto text = response->text();
  if (!text) return fail(fmt::format("Failed to read the Baijiahao categories: {}", text.error()));
  auto envelope = read_json_text<BaijiahaoCategoryEnvelope>(*text);
  if (!envelope) return fail(fmt::format("Failed to parse the Baijiahao categories: {}", envelope.error()));
  // A successful HTTP status does not settle it: the envelope can still report an error, and a
  // blank errmsg is replaced so that the message never ends in nothing.
  if (envelope->err_no != 0) {
    std::string message = trim(envelope->errmsg);
    return fail(fmt::format("百家号分类接口返回异常：{}。", message.empty() ? "unknown error" : message));
  }
  // An empty tree is a failure, so a successful result holds at least one category.
  if (envelope->data.empty()) return fail("百家号分类接口未返回任何分类。");
  return std::move(envelope->data);
}

}  // namespace marvento
