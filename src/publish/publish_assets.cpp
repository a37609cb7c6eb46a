/*
 * Finds the web images in an article's HTML, downloads them in parallel and returns them as base64
 * assets for the publish scripts. The address list fixes the order: fetchers claim indexes from a
 * shared counter, and each result goes into the slot of its address, whichever download ends
 * first. A failed image is logged and leaves its slot empty, and the filled slots are gathered
 * once the fetchers have been joined.
 */
#include "publish/publish_assets.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <unordered_set>

#include "core/env_switches.hpp"
#include "core/http.hpp"
#include "core/text.hpp"
#include "publish/text_patterns.hpp"
#include "scripts/scripts.hpp"

namespace marvento {

namespace {

constexpr auto kImageRequestTimeout = std::chrono::seconds(20);

// position counts from 1 and goes into the file name and the log lines. With three addresses and a
// failed second, the assets are named marvento-image-1 and marvento-image-3.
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
  auto body = response->bytes();
  if (!body) {
    spdlog::warn("Skipped article image {}: {}", position, body.error());
    return std::nullopt;
  }
  // Whatever the server calls it: a page or a script is not an image to hand to a platform.
  const auto sniffed = sniff_publish_image(*body);
  if (!sniffed) {
    spdlog::warn("Skipped article image {}: the body is no JPEG, PNG, GIF or WebP image", position);
    return std::nullopt;
  }
  return PublishAsset{address, fmt::format("marvento-image-{}.{}", position, sniffed->extension),
                      std::string(sniffed->mime_type), scripts::encode_base64(*body)};
}

}  // namespace

std::vector<std::string> publish_image_addresses(std::string_view html) {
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

std::optional<SniffedImage> sniff_publish_image(std::string_view body) {
  if (body.starts_with("\xFF\xD8\xFF")) return SniffedImage{"image/jpeg", "jpg"};
  if (body.starts_with(std::string_view("\x89PNG\r\n\x1A\n", 8))) return SniffedImage{"image/png", "png"};
  if (body.starts_with("GIF87a") || body.starts_with("GIF89a")) return SniffedImage{"image/gif", "gif"};
  // The size test must come before substr, which throws when its start lies past the end: a 4-byte
  // body "RIFF" would otherwise be asked for offset 8.
  if (body.size() >= 12 && body.starts_with("RIFF") && body.substr(8, 4) == "WEBP")
    return SniffedImage{"image/webp", "webp"};
  return std::nullopt;
}

std::vector<PublishAsset> collect_publish_assets(std::string_view html) {
  const std::vector<std::string> addresses = publish_image_addresses(html);
  if (addresses.empty()) return {};

  http::ClientOptions options;
  options.user_agent = std::string(http::kUserAgent);
  options.timeout = kImageRequestTimeout;
  options.max_redirects = kMaxPublishImageRedirects;
  options.max_body_bytes = kMaxPublishImageBytes;
  options.deadline = std::chrono::steady_clock::now() + kPublishImagesDeadline;
  options.public_addresses_only = true;
  // An empty optional is not equal to true, so loopback stays refused when the switch has no
  // value.
  options.admit_stand_in_loopback = env_flag_value(kAllowLoopbackImages) == std::optional<bool>(true);
  auto client = http::HttpClient::create(std::move(options));
  if (!client) {
    spdlog::warn("Skipped the article images: {}", client.error());
    return {};
  }

  std::vector<std::optional<PublishAsset>> fetched(addresses.size());
  std::atomic<size_t> next{0};
  const auto fetch_next = [&] {
    for (size_t i = next++; i < addresses.size(); i = next++) fetched[i] = fetch_asset(*client, addresses[i], i + 1);
  };
  std::vector<std::thread> fetchers;
  // The calling thread fetches too, hence the minus one: 1 address needs no helper, 4 need 3, and
  // 10 are capped at 5. The early return for an empty list keeps this from wrapping below zero.
  const size_t helpers = std::min(addresses.size(), kPublishImageFetchers) - 1;
  for (size_t i = 0; i < helpers; ++i) {
    try {
      fetchers.emplace_back(fetch_next);
    } catch (const std::system_error&) {
      break;  // the threads there are share the work
    }
  }
  fetch_next();
  // The helpers use locals by reference, and destroying a joinable std::thread ends the program,
  // so they are joined before fetched is read.
  for (auto& fetcher : fetchers) fetcher.join();

  std::vector<PublishAsset> assets;
  for (auto& asset : fetched)
    if (asset) assets.push_back(std::move(*asset));
  return assets;
}

}  // namespace marvento
