/*
 * Supplies std::expected and std::unexpected where the library has none, and nothing at all where
 * it does. A result holds either a value or an error in a variant, and the void form holds an
 * error beside a flag. A function returns a plain value or an unexpected, and the converting
 * constructors pick the side.
 */
#pragma once

// Fuzz builds only. clang 14 cannot use libstdc++ 12's <expected> (it needs the C++20
// concepts of clang 16), so the fuzz targets, which must be built with clang for
// libFuzzer, get this small stand-in through -include. It covers what the program uses:
// construction from a value or std::unexpected, has_value, value, error, * and ->.

#include <version>

#if !defined(__cpp_lib_expected)

#include <cstdlib>
#include <type_traits>
#include <utility>
#include <variant>

namespace std {

template <class E>
class unexpected {
 public:
  // The second condition leaves copies and moves of an unexpected to the implicit constructors
  // instead of wrapping one in another.
  template <class G = E, class = enable_if_t<is_constructible_v<E, G&&> &&
                                             !is_same_v<remove_cvref_t<G>, unexpected>>>
  constexpr explicit unexpected(G&& e) : error_(std::forward<G>(e)) {}
  constexpr const E& error() const& noexcept { return error_; }
  constexpr E& error() & noexcept { return error_; }
  constexpr E&& error() && noexcept { return std::move(error_); }
  friend constexpr bool operator==(const unexpected& a, const unexpected& b) { return a.error_ == b.error_; }

 private:
  E error_;
};
// Lets unexpected(e) deduce E from its argument.
template <class E>
unexpected(E) -> unexpected<E>;

template <class T, class E>
class expected {
 public:
  using value_type = T;
  using error_type = E;

  constexpr expected() requires is_default_constructible_v<T> : v_(in_place_index<0>) {}
  // Implicit, so a function can return a bare T. The conditions keep another expected and the
  // in_place_t tag out of this overload.
  template <class U = T, class = enable_if_t<is_constructible_v<T, U&&> &&
                                             !is_same_v<remove_cvref_t<U>, expected> &&
                                             !is_same_v<remove_cvref_t<U>, in_place_t>>>
  constexpr expected(U&& v) : v_(in_place_index<0>, std::forward<U>(v)) {}
  // The alternative is chosen by index, not by type, so T and E may be the same type, such as two
  // strings.
  template <class G>
  constexpr expected(const unexpected<G>& u) : v_(in_place_index<1>, u.error()) {}
  template <class G>
  constexpr expected(unexpected<G>&& u) : v_(in_place_index<1>, std::move(u).error()) {}

  constexpr bool has_value() const noexcept { return v_.index() == 0; }
  constexpr explicit operator bool() const noexcept { return has_value(); }
  // Aborts when there is no value, where the standard class throws bad_expected_access.
  constexpr T& value() & { check(); return std::get<0>(v_); }
  constexpr const T& value() const& { check(); return std::get<0>(v_); }
  constexpr T&& value() && { check(); return std::get<0>(std::move(v_)); }
  // Doesn't call check(); on an error std::get throws bad_variant_access. error() does the same on
  // a value.
  constexpr T& operator*() & { return std::get<0>(v_); }
  constexpr const T& operator*() const& { return std::get<0>(v_); }
  constexpr T&& operator*() && { return std::get<0>(std::move(v_)); }
  constexpr T* operator->() { return &std::get<0>(v_); }
  constexpr const T* operator->() const { return &std::get<0>(v_); }
  constexpr E& error() & { return std::get<1>(v_); }
  constexpr const E& error() const& { return std::get<1>(v_); }
  constexpr E&& error() && { return std::get<1>(std::move(v_)); }
  template <class U>
  constexpr T value_or(U&& fallback) const& { return has_value() ? **this : static_cast<T>(std::forward<U>(fallback)); }

 private:
  void check() const {
    if (!has_value()) std::abort();
  }
  variant<T, E> v_;
};

// A variant can't hold void, so this form keeps a flag. E must be default constructible, because
// error_ exists on success too and error() then returns that default.
template <class E>
class expected<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  constexpr expected() = default;
  template <class G>
  constexpr expected(const unexpected<G>& u) : error_(u.error()), has_error_(true) {}
  template <class G>
  constexpr expected(unexpected<G>&& u) : error_(std::move(u).error()), has_error_(true) {}

  constexpr bool has_value() const noexcept { return !has_error_; }
  constexpr explicit operator bool() const noexcept { return has_value(); }
  constexpr void value() const {
    if (has_error_) std::abort();
  }
  constexpr void operator*() const noexcept {}
  constexpr E& error() & { return error_; }
  constexpr const E& error() const& { return error_; }
  constexpr E&& error() && { return std::move(error_); }

 private:
  E error_{};
  bool has_error_ = false;
};

}  // namespace std

#endif
