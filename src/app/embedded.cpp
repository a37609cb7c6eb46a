/*
 * Answers requests for the embedded site from a table of Brotli-compressed files. A request path
 * is trimmed, percent-decoded and turned into candidate keys; the first key that is found and
 * decompresses supplies the body, and the content type is then judged from that body and the
 * requested path. Nothing is cached, so each request decompresses its file again.
 */
#include "app/embedded.hpp"

#include <algorithm>
#include <cstdint>

#include <brotli/decode.h>

#include "core/ascii.hpp"
#include "core/utf8.hpp"

namespace marvento {

namespace {

// Decompresses a complete Brotli stream, or returns nothing if it is damaged, cut short or
// followed by other bytes.
std::optional<std::string> brotli_decompress(std::string_view compressed) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::string out;
  const auto* next_in = reinterpret_cast<const std::uint8_t*>(compressed.data());
  std::size_t available_in = compressed.size();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // With no output buffer given, the decoder keeps its output inside and reports that it needs
  // more room; taking the output makes that room. A truncated stream asks for more input instead,
  // which ends the loop and counts as failure.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::size_t available_out = 0;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, nullptr,
                                           nullptr);
    std::size_t size = 0;
    const std::uint8_t* chunk = BrotliDecoderTakeOutput(state, &size);
    // The chunk belongs to the decoder and is valid only until its next call, so it is copied at
    // once.
    if (size != 0) out.append(reinterpret_cast<const char*>(chunk), size);
  }
  BrotliDecoderDestroyInstance(state);
  // Trailing bytes after the end of the stream mean the entry is not what the build wrote.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
  return out;
}

// Only the last path segment counts, so "v1.2/about" has no extension, while "js/app.min.js" gives
// "js".
std::string_view extension_of(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return name.substr(dot + 1);
}

}  // namespace

std::string percent_decode_lossy(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs two more characters after the percent sign. "%41" becomes "A"; "100%" and
    // "%zz" stay as written.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = ascii::hex_value(text[i + 1]);
      const int low = ascii::hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        bytes.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  // Repaired only after all bytes are joined, because one character can span several escapes, as
  // "%C3%A9" does.
  return utf8::lossy_maximal_subpart(bytes);
}

// The binary search relies on the files being sorted by key. It yields the first key not less than
// the wanted one, hence the equality test afterwards.
std::optional<std::string> embedded_lookup(const EmbeddedTable& table, std::string_view key) {
  const auto found = std::lower_bound(
      table.files.begin(), table.files.end(), key,
      [](const EmbeddedFile& file, std::string_view wanted) { return file.key < wanted; });
  if (found == table.files.end() || found->key != key) return std::nullopt;
  return brotli_decompress(found->compressed);
}

std::string embedded_content_type(std::string_view requested_path, std::string_view body) {
  if (body.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
  // The length is given explicitly because the signature starts with a zero byte, where a plain C
  // string would end.
  if (body.size() >= 4 && body.substr(0, 4) == std::string_view("\0\0\1\0", 4))
    return "image/x-icon";
  if (body.starts_with("wOF2")) return "font/woff2";

  const std::string_view extension = extension_of(requested_path);
  struct Known {
    std::string_view extension;
    std::string_view type;
  };
  static constexpr Known kKnown[] = {
      {"html", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      // The router of the exported site only accepts its payload files as plain text.
      {"txt", "text/plain; charset=utf-8"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"webmanifest", "application/manifest+json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"ico", "image/x-icon"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"webp", "image/webp"},
      {"gif", "image/gif"},
      {"woff2", "font/woff2"},
      {"woff", "font/woff"},
  };
  if (extension.empty()) return "text/html";
  for (const auto& known : kKnown)
    if (known.extension == extension) return std::string(known.type);
  return "application/octet-stream";
}

Result<ServedFile> serve_embedded(const EmbeddedTable& table, std::string_view path) {
  std::string_view trimmed = path;
  // Trimming comes before decoding, so a final "%2F" is not taken for the trailing slash.
  if (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  std::string decoded = percent_decode_lossy(trimmed);
  if (decoded.starts_with('/')) decoded.erase(0, 1);
  // A request for "/" is empty by now and becomes the start page.
  if (decoded.empty()) decoded = "index.html";

  // For "/drafts/" the keys are "/drafts", "/drafts.html", "/drafts/index.html" and "/index.html".
  // The last one answers unknown routes with the start page, so the request fails only when that
  // entry cannot be read either.
  const std::string candidates[] = {"/" + decoded, "/" + decoded + ".html",
                                    "/" + decoded + "/index.html", "/index.html"};
  for (const auto& key : candidates) {
    auto body = embedded_lookup(table, key);
    if (!body) continue;
    ServedFile served;
    // Typed by the requested path, not by the key that matched: "drafts" served from
    // "/drafts.html" has no extension and so becomes text/html.
    served.content_type = embedded_content_type(decoded, *body);
    served.body = std::move(*body);
    return served;
  }
  return fail("not found");
}

}  // namespace marvento
