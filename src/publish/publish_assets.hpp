#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/publish.hpp"

// The article's web images, downloaded before the Toutiao and Baijiahao jobs start so that
// their scripts can upload them through the editors.
namespace marvento {

// A body longer than this is treated like one that could not be read.
inline constexpr std::size_t kMaxPublishImageBytes = 20u * 1024u * 1024u;
// Redirects followed in a row for one image; one more fails it.
inline constexpr int kMaxPublishImageRedirects = 10;
// Every download of one article ends by then, counted from the first.
inline constexpr std::chrono::seconds kPublishImagesDeadline{20};
// Downloads of one article running at the same time.
inline constexpr std::size_t kPublishImageFetchers = 6;

// Candidate addresses in order of first occurrence: each distinct "http://" or "https://"
// image address of the HTML, trimmed.
std::vector<std::string> publish_image_addresses(std::string_view html);

// One asset per image address of the HTML, in order of first occurrence, each fetched once
// without cookies, at most kPublishImageFetchers at a time and all within kPublishImagesDeadline.
// Only public addresses are connected to (127.0.0.1 and ::1 too while the test switch
// MARVENTO_ALLOW_LOOPBACK_IMAGES is on), and only JPEG, PNG, GIF and WebP bodies are kept, typed
// by their first bytes. An image that cannot be fetched is left out; the others keep the
// positions in their names. Never fails; blocks until every download ended.
std::vector<PublishAsset> collect_publish_assets(std::string_view html);

struct SniffedImage {
  std::string_view mime_type;
  std::string_view extension;
};

// The raster format the body's first bytes announce, if it is one the platforms take.
std::optional<SniffedImage> sniff_publish_image(std::string_view body);

}  // namespace marvento
