#pragma once

#include <cstddef>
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

// One asset per distinct "http://" or "https://" image address of the HTML, in order of first
// occurrence, each fetched once without cookies. An image that cannot be fetched is left out;
// the others keep the positions in their names. Never fails; blocks until every download ended.
std::vector<PublishAsset> collect_publish_assets(std::string_view html);

// "jpg", "svg", the rest of an "image/" type, or the address's extension for
// "image/octet-stream"; "jpg" for every other type.
std::string publish_asset_extension(std::string_view mime_type, std::string_view url);

}  // namespace marvento
