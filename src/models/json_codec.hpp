/*
 * Turns records into JSON and back by folding over the tuple in RecordSpec at compile time, with
 * one overload of write, read_text or read_value picked for each member's type. Records, optionals
 * and lists nest because these overloads call each other. Both readers fill an object that the
 * caller has just value-initialised: an absent optional member is left untouched, so a reused
 * object would keep its old value. They stop at the first error and return false, leaving the
 * output partly filled. A text error stays in the TextReader, a value error in `err`.
 */
#pragma once

// The machinery behind json_forms.hpp: each record describes its fields once (key, member,
// whether an absent key takes a default) and these templates derive the two writers and the
// two readers from that description.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/json_value.hpp"
#include "core/json_text_reader.hpp"
#include "core/json_writer.hpp"

namespace marvento::codec {

enum class Presence {
  Required,   // must be present; an optional member may be absent in an object (none)
  Defaulted,  // an absent key, or the end of the array form, takes the default
  // Only in the object form of the program's own files: the text reader reads it there (absent
  // is the default), while the array form and the value reader pass it by, so the form that
  // pages send and the array form keep their fields. It stands after every other field.
  Stored,
};

// One entry of a record's description. M is deduced from the member pointer, so the overload for
// the member is chosen at compile time. `key` is only a view, and the characters behind it must
// outlive the spec.
template <class R, class M>
struct Field {
  std::string_view key;
  M R::*member;
  Presence presence;
  M (*make_default)();  // null: the empty value of M
};

template <class R, class M>
constexpr Field<R, M> required(std::string_view key, M R::*member) {
  return {key, member, Presence::Required, nullptr};
}

// The default is passed as a function, not as a value, so the description can stay constexpr even
// when M is a string or a vector.
template <class R, class M>
constexpr Field<R, M> defaulted(std::string_view key, M R::*member, M (*make_default)() = nullptr) {
  return {key, member, Presence::Defaulted, make_default};
}

template <class R, class M>
constexpr Field<R, M> stored(std::string_view key, M R::*member) {
  return {key, member, Presence::Stored, nullptr};
}

// Specialised per record with `name` and `fields` (a tuple of Field).
template <class R>
struct RecordSpec;

// False for strings, vectors and the other types without a RecordSpec, which keeps the record
// templates from competing with their overloads. The specialisation has to be visible before the
// first check on R, since the answer must not change later.
template <class R>
concept Record = requires { RecordSpec<R>::fields; };

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// Counts stored fields too, because it sizes the index sequences and the bit mask of the readers.
// Use positional_count for the length of an array.
template <class R>
constexpr std::size_t field_count = std::tuple_size_v<std::remove_cv_t<decltype(RecordSpec<R>::fields)>>;

// The fields of the array form: all but the stored ones.
template <class R>
constexpr std::size_t positional_count = std::apply(
    [](const auto&... field) { return (std::size_t{0} + ... + (field.presence == Presence::Stored ? 0u : 1u)); },
    RecordSpec<R>::fields);

template <class R>
const std::string& struct_text() {
  static const std::string text = fmt::format("struct {}", RecordSpec<R>::name);
  return text;
}

// `i` is the index of the first missing element, which equals the number found: an array of 2 for
// a record with 5 positional fields gives "invalid length 2, ... with 5 elements".
template <class R>
std::string invalid_length(std::size_t i) {
  return fmt::format("invalid length {}, expected struct {} with {} elements", i, RecordSpec<R>::name,
                     positional_count<R>);
}

// M{} is the empty string, zero, false, none or an empty list, depending on the member.
template <class R, class M>
void apply_default(R& out, const Field<R, M>& f) {
  out.*f.member = f.make_default ? f.make_default() : M{};
}

// ---------------------------------------------------------------- writing

inline void write(json::Writer& w, const std::string& v) { w.string(v); }
inline void write(json::Writer& w, std::uint64_t v) { w.u64(v); }
inline void write(json::Writer& w, std::int64_t v) { w.i64(v); }
inline void write(json::Writer& w, bool v) { w.boolean(v); }
inline void write(json::Writer& w, const json::Value& v) { w.value(v); }

// Declared ahead for the optional and list templates below. They call write unqualified, and
// argument-dependent lookup would not search codec for a record that lives outside it.
template <Record R>
void write(json::Writer& w, const R& record);

template <class T>
void write(json::Writer& w, const std::optional<T>& v) {
  if (v)
    write(w, *v);
  else
    w.null();
}

template <class T>
void write(json::Writer& w, const std::vector<T>& list) {
  if (list.empty()) {
    w.empty_array();
    return;
  }
  w.begin_array();
  bool first = true;
  for (const auto& element : list) {
    w.separator(first);
    first = false;
    write(w, element);
  }
  w.end_array();
}

template <class T>
bool is_none(const T&) {
  return false;
}
// More specialised than the overload above, so only an empty optional counts as nothing. A stored
// string or list is written even when empty.
template <class T>
bool is_none(const std::optional<T>& v) {
  return !v;
}

// A stored field that holds nothing is left out, so a record without one is written as it
// always was.
template <class F, class M>
void write_member(json::Writer& w, bool& first, const F& field, const M& value) {
  // Must return before the separator and before `first` changes, or a skipped field would leave a
  // stray comma.
  if (field.presence == Presence::Stored && is_none(value)) return;
  w.separator(first);
  first = false;
  w.plain_key(field.key);
  write(w, value);
}

template <Record R>
void write(json::Writer& w, const R& record) {
  w.begin_object();
  bool first = true;
  // The comma fold runs left to right, so keys come out in the order of the tuple.
  std::apply([&](const auto&... field) { (write_member(w, first, field, record.*field.member), ...); },
             RecordSpec<R>::fields);
  w.end_object();
}

// ---------------------------------------------------------------- reading JSON text
// Each reader expects whitespace not yet skipped; on failure the reader holds the error.

inline bool read_text(json::TextReader& r, std::string& out) {
  const int c = r.peek_ws();
  if (c == -1) return r.error_peek("EOF while parsing a value");
  if (c == '"') {
    r.eat();
    return r.parse_string_after_quote(out);
  }
  return r.invalid_type_here("a string");
}

inline bool read_text(json::TextReader& r, std::uint64_t& out) {
  const int c = r.peek_ws();
  if (c == -1) return r.error_peek("EOF while parsing a value");
  // A minus sign is let through so that -5 is reported as an invalid value with its number, not as
  // a wrong type.
  if (c != '-' && !(c >= '0' && c <= '9')) return r.invalid_type_here("u64");
  json::Number n;
  if (!r.parse_number(n)) return false;
  switch (n.kind) {
    case json::Number::Kind::Unsigned: out = n.u; return true;
    case json::Number::Kind::Signed:
      r.error_unplaced(fmt::format("invalid value: integer `{}`, expected u64", n.i));
      break;
    case json::Number::Kind::Float:
      // Numbers of the Float kind are refused, never rounded. The message is recorded without a
      // position, and fix_position below adds it once the number has been consumed.
      r.error_unplaced(json::invalid_type(json::describe_unexpected(n), "u64"));
      break;
  }
  r.fix_position();
  return false;
}

inline bool read_text(json::TextReader& r, std::int64_t& out) {
  const int c = r.peek_ws();
  if (c == -1) return r.error_peek("EOF while parsing a value");
  if (c != '-' && !(c >= '0' && c <= '9')) return r.invalid_type_here("i64");
  json::Number n;
  if (!r.parse_number(n)) return false;
  switch (n.kind) {
    case json::Number::Kind::Signed: out = n.i; return true;
    case json::Number::Kind::Unsigned:
      // Unsigned numbers fit up to 9223372036854775807. One more, 9223372036854775808, would turn
      // negative in the cast and is reported instead.
      if (n.u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        out = static_cast<std::int64_t>(n.u);
        return true;
      }
      r.error_unplaced(fmt::format("invalid value: integer `{}`, expected i64", n.u));
      break;
    case json::Number::Kind::Float:
      r.error_unplaced(json::invalid_type(json::describe_unexpected(n), "i64"));
      break;
  }
  r.fix_position();
  return false;
}

inline bool read_text(json::TextReader& r, bool& out) {
  const int c = r.peek_ws();
  if (c == -1) return r.error_peek("EOF while parsing a value");
  if (c == 't') {
    r.eat();
    // Set before the rest of the word is checked, so `out` means nothing when the call returns
    // false.
    out = true;
    return r.parse_ident("rue");
  }
  if (c == 'f') {
    r.eat();
    out = false;
    return r.parse_ident("alse");
  }
  return r.invalid_type_here("a boolean");
}

inline bool read_text(json::TextReader& r, json::Value& out) { return r.parse_any(out); }

template <Record R>
bool read_text(json::TextReader& r, R& out);

template <class T>
bool read_text(json::TextReader& r, std::optional<T>& out) {
  // The letter n alone decides for null. End of text and all other input go to the reader of T,
  // which words the error. An optional json::Value therefore reads null as none, never as an
  // engaged null.
  if (r.peek_ws() == 'n') {
    r.eat();
    out.reset();
    return r.parse_ident("ull");
  }
  out.emplace();
  return read_text(r, *out);
}

// Appends to `out` without clearing it, unlike the value reader, so callers pass an empty list.
// Elements are parsed in place, and one that fails stays at the back.
template <class T>
bool read_text(json::TextReader& r, std::vector<T>& out) {
  const int c = r.peek_ws();
  if (c == -1) return r.error_peek("EOF while parsing a value");
  if (c != '[') return r.invalid_type_here("a sequence");
  if (!r.enter()) return false;
  r.eat();
  bool first = true, has = false, ok = true;
  for (;;) {
    if (!r.next_element(first, has)) {
      ok = false;
      break;
    }
    if (!has) break;
    out.emplace_back();
    if (!read_text(r, out.back())) {
      ok = false;
      break;
    }
  }
  // Reached on failure as well, so each successful enter is matched by a leave.
  r.leave();
  // The closing bracket is consumed before an element's error gets its place.
  const bool closed = r.end_seq();
  if (!ok) {
    r.fix_position();
    return false;
  }
  return closed;
}

template <Record R, std::size_t... I>
bool read_text_members(json::TextReader& r, R& out, std::index_sequence<I...>) {
  constexpr auto& fields = RecordSpec<R>::fields;
  std::uint32_t seen = 0;
  bool first = true, has = false;
  std::string key;
  for (;;) {
    if (!r.next_key(first, has, key)) return false;
    if (!has) break;
    bool known = false, ok = true;
    auto try_field = [&](const auto& field, std::uint32_t bit) {
      // The fold calls this for every field, so `known` makes the remaining calls do nothing once
      // one has matched.
      if (known || key != field.key) return;
      known = true;
      if (seen & bit) {
        ok = r.error_unplaced(fmt::format("duplicate field `{}`", field.key));
        return;
      }
      seen |= bit;
      ok = r.object_colon() && read_text(r, out.*field.member);
    };
    (try_field(std::get<I>(fields), 1U << I), ...);
    // An unknown key is tolerated, but its value still has to be consumed to reach the next key.
    if (!known) ok = r.object_colon() && r.ignore_value();
    if (!ok) return false;
  }
  bool ok = true;
  // Runs after the last key. Defaulted and stored fields take their default; a required field is
  // an error unless it is optional, in which case it keeps the none it started with.
  auto finish = [&](const auto& field, std::uint32_t bit) {
    if (!ok || (seen & bit)) return;
    using M = std::remove_reference_t<decltype(out.*field.member)>;
    if (field.presence != Presence::Required)
      apply_default(out, field);
    else if constexpr (!is_optional<M>::value)
      ok = r.error_unplaced(fmt::format("missing field `{}`", field.key));
  };
  (finish(std::get<I>(fields), 1U << I), ...);
  return ok;
}

template <Record R, std::size_t... I>
bool read_text_elements(json::TextReader& r, R& out, std::index_sequence<I...>) {
  constexpr auto& fields = RecordSpec<R>::fields;
  bool first = true, ok = true;
  auto element = [&](const auto& field, std::size_t index) {
    if (!ok) return;
    // Takes the default without asking for an element, so nothing in the array is consumed for it.
    if (field.presence == Presence::Stored) {
      apply_default(out, field);
      return;
    }
    bool has = false;
    if (!r.next_element(first, has)) {
      ok = false;
    } else if (has) {
      ok = read_text(r, out.*field.member);
    } else if (field.presence == Presence::Defaulted) {
      apply_default(out, field);
    } else {
      // Applies to required optionals too: in an array none must be written as null, while in an
      // object the key may be left out.
      ok = r.error_unplaced(invalid_length<R>(index));
    }
  };
  (element(std::get<I>(fields), I), ...);
  return ok;
}

template <Record R>
bool read_text(json::TextReader& r, R& out) {
  // The `seen` masks have 32 bits and use 1U << I, so a 33rd field would shift out of range.
  static_assert(field_count<R> <= 32);
  const int c = r.peek_ws();
  if (c == -1) return r.error_peek("EOF while parsing a value");
  bool ok, closed;
  if (c == '[') {
    if (!r.enter()) return false;
    r.eat();
    ok = read_text_elements(r, out, std::make_index_sequence<field_count<R>>{});
    r.leave();
    closed = r.end_seq();
  } else if (c == '{') {
    if (!r.enter()) return false;
    r.eat();
    ok = read_text_members(r, out, std::make_index_sequence<field_count<R>>{});
    r.leave();
    closed = r.end_map();
  } else {
    return r.invalid_type_here(struct_text<R>());
  }
  // Gives errors recorded without a place, such as a missing field, their position after the
  // closing step. The result of that step counts only when the members were read without error.
  if (!ok) {
    r.fix_position();
    return false;
  }
  return closed;
}

// ---------------------------------------------------------------- reading in-memory values
// Messages carry no position; `err` receives the first one.

inline bool read_value(const json::Value& v, std::string& out, std::string& err) {
  if (v.is_string()) {
    out = v.get_ref<const std::string&>();
    return true;
  }
  err = json::invalid_type(json::describe_unexpected(v), "a string");
  return false;
}

inline bool read_value(const json::Value& v, std::uint64_t& out, std::string& err) {
  // Tested first because is_number_integer is also true for unsigned numbers, and reading one
  // above the int64 maximum as signed would make it negative.
  if (v.is_number_unsigned()) {
    out = v.get<std::uint64_t>();
    return true;
  }
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    // Values built from signed C++ integers arrive here even when positive, so 5 is accepted and
    // only negative ones fail.
    if (i >= 0) {
      out = static_cast<std::uint64_t>(i);
      return true;
    }
    err = fmt::format("invalid value: integer `{}`, expected u64", i);
    return false;
  }
  err = json::invalid_type(json::describe_unexpected(v), "u64");
  return false;
}

inline bool read_value(const json::Value& v, std::int64_t& out, std::string& err) {
  // The unsigned case comes first for the same reason as in the u64 reader; here the upper bound
  // has to be checked before the cast.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      out = static_cast<std::int64_t>(u);
      return true;
    }
    err = fmt::format("invalid value: integer `{}`, expected i64", u);
    return false;
  }
  if (v.is_number_integer()) {
    out = v.get<std::int64_t>();
    return true;
  }
  err = json::invalid_type(json::describe_unexpected(v), "i64");
  return false;
}

inline bool read_value(const json::Value& v, bool& out, std::string& err) {
  if (v.is_boolean()) {
    out = v.get<bool>();
    return true;
  }
  err = json::invalid_type(json::describe_unexpected(v), "a boolean");
  return false;
}

inline bool read_value(const json::Value& v, json::Value& out, std::string&) {
  out = v;
  return true;
}

template <Record R>
bool read_value(const json::Value& v, R& out, std::string& err);

template <class T>
bool read_value(const json::Value& v, std::optional<T>& out, std::string& err) {
  if (v.is_null()) {
    out.reset();
    return true;
  }
  out.emplace();
  return read_value(v, *out, err);
}

// Replaces what `out` held. On failure it keeps the elements read so far, the failing one last.
template <class T>
bool read_value(const json::Value& v, std::vector<T>& out, std::string& err) {
  if (!v.is_array()) {
    err = json::invalid_type(json::describe_unexpected(v), "a sequence");
    return false;
  }
  out.clear();
  out.reserve(v.size());
  for (const auto& element : v) {
    out.emplace_back();
    if (!read_value(element, out.back(), err)) return false;
  }
  return true;
}

template <Record R, std::size_t... I>
bool read_value_members(const json::Value& v, R& out, std::string& err, std::index_sequence<I...>) {
  constexpr auto& fields = RecordSpec<R>::fields;
  std::uint32_t seen = 0;
  // Members come in the object's key order; undeclared ones are passed over unexamined.
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string& key = it.key();
    bool ok = true, known = false;
    auto try_field = [&](const auto& field, std::uint32_t bit) {
      // A stored key counts as undeclared: whatever value a page sends for it is ignored, its bit
      // stays unset and `finish` gives the field its default.
      if (known || field.presence == Presence::Stored || key != field.key) return;
      known = true;
      seen |= bit;
      ok = read_value(it.value(), out.*field.member, err);
    };
    (try_field(std::get<I>(fields), 1U << I), ...);
    if (!ok) return false;
  }
  bool ok = true;
  auto finish = [&](const auto& field, std::uint32_t bit) {
    if (!ok || (seen & bit)) return;
    using M = std::remove_reference_t<decltype(out.*field.member)>;
    if (field.presence != Presence::Required) {
      apply_default(out, field);
    } else if constexpr (!is_optional<M>::value) {
      err = fmt::format("missing field `{}`", field.key);
      ok = false;
    }
  };
  (finish(std::get<I>(fields), 1U << I), ...);
  return ok;
}

template <Record R, std::size_t... I>
bool read_value_elements(const json::Value& v, R& out, std::string& err, std::index_sequence<I...>) {
  constexpr auto& fields = RecordSpec<R>::fields;
  bool ok = true;
  auto element = [&](const auto& field, std::size_t index) {
    if (!ok) return;
    if (field.presence == Presence::Stored) {
      // The index is the field's place in the tuple, so a stored field placed before a positional
      // one would shift all later elements.
      apply_default(out, field);
    } else if (index < v.size()) {
      ok = read_value(v[index], out.*field.member, err);
    } else if (field.presence == Presence::Defaulted) {
      apply_default(out, field);
    } else {
      err = invalid_length<R>(index);
      ok = false;
    }
  };
  (element(std::get<I>(fields), I), ...);
  // Surplus elements are an error here. With 3 positional fields, an array of 5 gives "invalid
  // length 5", even if the fields after them are stored.
  if (ok && v.size() > positional_count<R>) {
    err = fmt::format("invalid length {}, expected fewer elements in array", v.size());
    ok = false;
  }
  return ok;
}

template <Record R>
bool read_value(const json::Value& v, R& out, std::string& err) {
  static_assert(field_count<R> <= 32);
  // Both forms are accepted at every level, so an object may hold a nested record written as an
  // array.
  if (v.is_object()) return read_value_members(v, out, err, std::make_index_sequence<field_count<R>>{});
  if (v.is_array()) return read_value_elements(v, out, err, std::make_index_sequence<field_count<R>>{});
  err = json::invalid_type(json::describe_unexpected(v), struct_text<R>());
  return false;
}

}  // namespace marvento::codec
