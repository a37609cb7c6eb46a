/*
 * Runs the codec templates over a reader or writer and hands back a finished string, a filled
 * record or an error. Each reader starts from a value-initialised T, as the codec requires, and
 * gives it out only on success. The writers append to a buffer reserved from an estimate. The sync
 * log listing walks the same field tuple but replaces the retry draft, while the asset objects are
 * built by hand.
 */
#include "models/json_forms.hpp"

#include "models/json_records.hpp"

#include <type_traits>

namespace marvento {

template <class T>
Result<T> read_json_text(std::string_view text) {
  json::TextReader reader(text);
  T out{};
  // end() runs only after a successful read, so text after the value fails too, and message()
  // covers both cases.
  if (!codec::read_text(reader, out) || !reader.end()) return fail(reader.message());
  return out;
}

template <class T>
Result<T> read_json_value(const json::Value& value) {
  T out{};
  std::string err;
  if (!codec::read_value(value, out, err)) return fail(std::move(err));
  return out;
}

namespace {

// A store file is tens of megabytes: size the buffer once from a sample record instead of
// growing it through a series of copies.
template <class T>
std::size_t size_hint(const T&, bool) {
  return 0;
}

// Chosen over the overload above for lists. With a first element of 392 bytes and 100 elements it
// gives 400 * 100 * 5 / 4 = 50000 bytes. It is only an estimate: if later elements are larger, the
// string still grows.
template <class E>
std::size_t size_hint(const std::vector<E>& list, bool indented) {
  if (list.size() < 64) return 0;
  std::string sample;
  json::Writer writer(sample, indented);
  codec::write(writer, list.front());
  return (sample.size() + 8) * list.size() * 5 / 4;
}

}  // namespace

template <class T>
void append_json_compact(std::string& out, const T& value) {
  // Existing content is kept and counted in. A hint of 0 asks for no more than the current size,
  // so the reserve changes nothing.
  out.reserve(out.size() + size_hint(value, false));
  json::Writer writer(out, false);
  codec::write(writer, value);
}

template <class T>
void append_json_indented(std::string& out, const T& value) {
  out.reserve(out.size() + size_hint(value, true));
  json::Writer writer(out, true);
  codec::write(writer, value);
}

template <class T>
std::string write_json_compact(const T& value) {
  std::string out;
  append_json_compact(out, value);
  return out;
}

namespace {

// Picks out the draft by its type, not its key, and writes `null` plus the flag even when there is
// no draft. Other fields go through write_member and keep its rule for stored ones.
template <class F>
void write_listed_member(json::Writer& w, bool& first, const F& field, const SyncLogEntry& entry) {
  if constexpr (std::is_same_v<std::remove_cvref_t<decltype(entry.*field.member)>, std::optional<RetryDraftPayload>>) {
    w.separator(first);
    first = false;
    w.plain_key(field.key);
    w.null();
    // Never the first member here, since the null one was just written.
    w.separator(false);
    w.plain_key("hasRetryDraft");
    w.boolean(entry.retry_draft.has_value());
  } else {
    codec::write_member(w, first, field, entry.*field.member);
  }
}

}  // namespace

std::string write_sync_log_listing(std::span<const SyncLogEntry* const> entries) {
  std::string out;
  json::Writer w(out, false);
  if (entries.empty()) {
    w.empty_array();
    return out;
  }
  w.begin_array();
  bool first_entry = true;
  for (const SyncLogEntry* entry : entries) {
    w.separator(first_entry);
    first_entry = false;
    w.begin_object();
    bool first = true;
    std::apply([&](const auto&... field) { (write_listed_member(w, first, field, *entry), ...); },
               codec::RecordSpec<SyncLogEntry>::fields);
    w.end_object();
  }
  w.end_array();
  return out;
}

// The pointers refer into `entries` and are used only during this call.
std::string write_sync_log_listing(const std::vector<SyncLogEntry>& entries) {
  std::vector<const SyncLogEntry*> all;
  all.reserve(entries.size());
  for (const auto& entry : entries) all.push_back(&entry);
  return write_sync_log_listing(all);
}

// Keys are spelled out here, not taken from RecordSpec, so a changed field has to be changed here
// as well. A braced list of pairs that each start with a string becomes an object.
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
  // Starts as an array so that an empty list gives [] and not null.
  json::Value out = json::Value::array();
  for (const auto& asset : assets) out.push_back(to_json_value(asset));
  return out;
}

json::Value to_json_value(const std::vector<PublishAsset>& assets) {
  json::Value out = json::Value::array();
  for (const auto& asset : assets) out.push_back(to_json_value(asset));
  return out;
}

// The header expands json_forms.inc into extern declarations; here the same list expands into the
// instantiations themselves. A type added to the list gets both, and the template bodies above can
// stay in this source.
#define MARVENTO_JSON_TEXT_READABLE(T) template Result<T> read_json_text<T>(std::string_view);
#define MARVENTO_JSON_VALUE_READABLE(T) template Result<T> read_json_value<T>(const json::Value&);
#define MARVENTO_JSON_WRITABLE(T)                                \
  template std::string write_json_compact<T>(const T&);          \
  template void append_json_compact<T>(std::string&, const T&);  \
  template void append_json_indented<T>(std::string&, const T&);
#include "models/json_forms.inc"

}  // namespace marvento
