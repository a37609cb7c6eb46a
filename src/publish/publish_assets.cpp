#include "publish/publish_assets.hpp"

#include <spdlog/spdlog.h>

#include <chrono>
#include <optional>
#include <unordered_set>

#include "core/http.hpp"
#include "core/text.hpp"
#include "publish/text_patterns.hpp"
#include "scripts/scripts.hpp"

namespace marvento {

namespace {

constexpr std::string_view kDefaultMimeType = "image/jpeg";
constexpr std::string_view kDefaultExtension = "jpg";
constexpr auto kImageRequestTimeout = std::chrono::seconds(20);

// Candidate addresses in order of first occurrence; only the article's own web addresses.
std::vector<std::string> image_addresses(std::string_view html) {
  std::vector<std::string> addresses;
  std::unordered_set<std::string> seen;
  re2::StringPiece input(html.data(), html.size());
  re2::StringPiece capture;
  while (RE2::FindAndConsume(&input, html_image_src_regex(), &capture)) {
    const std::string_view address = trim_view(std::string_view(capture.data(), capture.size()));
    if (!address.starts_with("http://") && !address.starts_with("https://")) continue;
    if (!seen.emplace(address).second) continue;
    addresses.emplace_back(address);
  }
  return addresses;
}

bool is_visible_ascii_or_tab(std::string_view value) {
  for (unsigned char c : value)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  return true;
}

std::string mime_type_of(const http::Response& response) {
  const std::optional<std::string> content_type = response.header("content-type");
  if (!content_type || !is_visible_ascii_or_tab(*content_type)) return std::string(kDefaultMimeType);
  return content_type->substr(0, content_type->find(';'));
}

std::optional<PublishAsset> fetch_asset(const http::HttpClient& client, const std::string& address,
                                        size_t position) {
  auto response = client.get(http::Request{address, {}, {}});
  if (!response) {
    spdlog::warn("Skipped article image {}: {}", position, response.error());
    return std::nullopt;
  }
  if (!response->is_success()) {
    spdlog::warn("Skipped article image {}: HTTP {}", position, response->status_text());
    return std::nullopt;
  }
  const std::string mime_type = mime_type_of(*response);
  auto body = response->bytes();
  if (!body) {
    spdlog::warn("Skipped article image {}: {}", position, body.error());
    return std::nullopt;
  }
  return PublishAsset{address, fmt::format("marvento-image-{}.{}", position, publish_asset_extension(mime_type, address)),
                      mime_type, scripts::encode_base64(*body)};
}

}  // namespace

std::string publish_asset_extension(std::string_view mime_type, std::string_view url) {
  constexpr std::string_view kImagePrefix = "image/";
  if (!mime_type.starts_with(kImagePrefix)) return std::string(kDefaultExtension);
  const std::string_view subtype = mime_type.substr(kImagePrefix.size());
  if (subtype == "jpeg") return "jpg";
  if (subtype == "svg+xml") return "svg";
  if (subtype != "octet-stream") return std::string(subtype);

  std::string_view rest = url.substr(0, url.find('?'));
  if (const size_t slash = rest.rfind('/'); slash != std::string_view::npos) rest.remove_prefix(slash + 1);
  if (const size_t dot = rest.rfind('.'); dot != std::string_view::npos) rest.remove_prefix(dot + 1);
  return rest.empty() ? std::string(kDefaultExtension) : std::string(rest);
}

std::vector<PublishAsset> collect_publish_assets(std::string_view html) {
  const std::vector<std::string> addresses = image_addresses(html);
  if (addresses.empty()) return {};

  http::ClientOptions options;
  options.user_agent = std::string(http::kUserAgent);
  options.timeout = kImageRequestTimeout;
  options.max_redirects = kMaxPublishImageRedirects;
  options.max_body_bytes = kMaxPublishImageBytes;
  auto client = http::HttpClient::create(std::move(options));
  if (!client) {
    spdlog::warn("Skipped the article images: {}", client.error());
    return {};
  }

  std::vector<PublishAsset> assets;
  for (size_t i = 0; i < addresses.size(); ++i) {
    if (auto asset = fetch_asset(*client, addresses[i], i + 1)) assets.push_back(std::move(*asset));
  }
  return assets;
}

}  // namespace marvento
