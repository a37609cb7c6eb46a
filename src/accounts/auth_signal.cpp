/*
 * Joins title and body into the single text searched for page markers, with its exact size
 * reserved up front.
 */
#include "accounts/auth_signal.hpp"

namespace marvento {

namespace auth_signal_detail {

std::string page_words(std::string_view title, std::string_view body_text) {
  std::string text;
  text.reserve(title.size() + 1 + body_text.size());
  text.append(title);
  text.push_back('\n');
  text.append(body_text);
  return text;
}

}  // namespace auth_signal_detail

}  // namespace marvento
