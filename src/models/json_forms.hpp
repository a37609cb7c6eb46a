#pragma once

// JSON forms of the records: compact and indented writers, the text reader (store files,
// the category answer) and the value reader (command arguments).
//
// T is a record or a std::vector of records. The supported combinations are instantiated in
// json_forms.cpp; using another one is a link error.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "models/account.hpp"
#include "models/baijiahao.hpp"
#include "models/diagnostics.hpp"
#include "models/payloads.hpp"
#include "models/publish.hpp"
#include "models/sync_log.hpp"

namespace marvento {

// Reads one record (or a list) from JSON text; the whole text must be that one value.
// Messages carry " at line L column C".
template <class T>
Result<T> read_json_text(std::string_view text);

// Reads one record from an in-memory JSON value; messages carry no position.
template <class T>
Result<T> read_json_value(const json::Value& value);

// Compact form: no whitespace at all.
template <class T>
std::string write_json_compact(const T& value);

// The compact form appended to `out`, and the indented form of the store files (two spaces per
// level, no final line break) likewise: a caller that keeps one buffer across writes of a large
// list spares the allocator a fresh block (and the kernel its page faults) on every write.
template <class T>
void append_json_compact(std::string& out, const T& value);
template <class T>
void append_json_indented(std::string& out, const T& value);

// The sync log as list results and update events carry it: each entry in the compact form but
// with its retry draft left in the store (`retryDraft` null) and `hasRetryDraft` after it, so a
// change costs the same however large the drafts are. The whole draft is asked for on its own.
std::string write_sync_log_listing(std::span<const SyncLogEntry* const> entries);
std::string write_sync_log_listing(const std::vector<SyncLogEntry>& entries);

// In-memory objects for the script configurations; their keys end up in ascending order.
json::Value to_json_value(const PublishBinaryAsset& asset);
json::Value to_json_value(const PublishAsset& asset);
json::Value to_json_value(const std::vector<PublishBinaryAsset>& assets);
json::Value to_json_value(const std::vector<PublishAsset>& assets);

#define MARVENTO_JSON_TEXT_READABLE(T) extern template Result<T> read_json_text<T>(std::string_view);
#define MARVENTO_JSON_VALUE_READABLE(T) extern template Result<T> read_json_value<T>(const json::Value&);
#define MARVENTO_JSON_WRITABLE(T)                                    \
  extern template std::string write_json_compact<T>(const T&);       \
  extern template void append_json_compact<T>(std::string&, const T&); \
  extern template void append_json_indented<T>(std::string&, const T&);
#include "models/json_forms.inc"
#undef MARVENTO_JSON_TEXT_READABLE
#undef MARVENTO_JSON_VALUE_READABLE
#undef MARVENTO_JSON_WRITABLE

}  // namespace marvento
