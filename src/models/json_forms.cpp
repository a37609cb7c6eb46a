#include "models/json_forms.hpp"

// Interim bodies so that callers link while the codec is being finished.
namespace marvento {

template <class T>
Result<T> read_json_text(std::string_view) {
  return fail("JSON reader not available yet");
}
template <class T>
Result<T> read_json_value(const json::Value&) {
  return fail("JSON reader not available yet");
}
template <class T>
std::string write_json_compact(const T&) {
  return {};
}
template <class T>
std::string write_json_indented(const T&) {
  return {};
}

json::Value to_json_value(const PublishBinaryAsset& asset) {
  return json::Value{{"name", asset.name}, {"mimeType", asset.mime_type}, {"bytesBase64", asset.bytes_base64}};
}
json::Value to_json_value(const PublishAsset& asset) {
  return json::Value{{"originalUrl", asset.original_url},
                     {"name", asset.name},
                     {"mimeType", asset.mime_type},
                     {"bytesBase64", asset.bytes_base64}};
}
json::Value to_json_value(const std::vector<PublishBinaryAsset>& assets) {
  json::Value out = json::Value::array();
  for (const auto& a : assets) out.push_back(to_json_value(a));
  return out;
}
json::Value to_json_value(const std::vector<PublishAsset>& assets) {
  json::Value out = json::Value::array();
  for (const auto& a : assets) out.push_back(to_json_value(a));
  return out;
}

#define MARVENTO_JSON_TEXT_READABLE(T) template Result<T> read_json_text<T>(std::string_view);
#define MARVENTO_JSON_VALUE_READABLE(T) template Result<T> read_json_value<T>(const json::Value&);
#define MARVENTO_JSON_WRITABLE(T)                            \
  template std::string write_json_compact<T>(const T&);      \
  template std::string write_json_indented<T>(const T&);
#include "models/json_forms.inc"

}  // namespace marvento
