#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace marvento {

// One file of the web user interface's export: its key ("/web.html") and its Brotli bytes.
// Files with identical contents point at the same bytes.
struct EmbeddedFile {
  std::string_view key;
  std::string_view compressed;
};

// The whole export, generated at build time. `files` is sorted by key; `script_digests` holds
// one "'sha256-…'" source per JavaScript file.
struct EmbeddedTable {
  std::span<const EmbeddedFile> files;
  std::span<const std::string_view> script_digests;
};

// The table linked into the program (generated from web/out, or the stand-in page).
const EmbeddedTable& embedded_front_end();

// The decompressed bytes of `key`, or nothing when the key is absent or its bytes are corrupt.
std::optional<std::string> embedded_lookup(const EmbeddedTable& table, std::string_view key);

struct ServedFile {
  std::string body;
  std::string content_type;
};

// Serves one request path of the app scheme (path only, no query or fragment): the path, then
// with ".html", then with "/index.html", then "/index.html" itself.
Result<ServedFile> serve_embedded(const EmbeddedTable& table, std::string_view path);

// The content type for a served body: known signatures first, then the requested path's
// extension; a path without one is a route and therefore HTML.
std::string embedded_content_type(std::string_view requested_path, std::string_view body);

// Percent-decodes `text`; invalid UTF-8 in the result becomes U+FFFD.
std::string percent_decode_lossy(std::string_view text);

}  // namespace marvento
