#pragma once

#include <string>
#include <string_view>

namespace marvento {

// A platform's verdict on one page snapshot and the cookie text that goes with it.
struct AuthSignal {
  bool authenticated = false;
  std::string message;  // one of the platform's three fixed texts

  bool operator==(const AuthSignal&) const = default;
};

// True for the Zhihu sign-in page and its verification surfaces.
bool is_zhihu_login_surface_url(std::string_view url);

// Each judges the page address, title and visible text with the cookie snapshot of the
// platform's cookies (an empty text when there is none). Pure; never fails.
AuthSignal evaluate_zhihu_auth_signal(std::string_view url, std::string_view title, std::string_view body_text,
                                      std::string_view cookie_text);
AuthSignal evaluate_toutiao_auth_signal(std::string_view url, std::string_view title, std::string_view body_text,
                                        std::string_view cookie_text);
AuthSignal evaluate_baijiahao_auth_signal(std::string_view url, std::string_view title, std::string_view body_text,
                                          std::string_view cookie_text);

namespace auth_signal_detail {

// The title, a line feed and the body text: markers never match across the join.
std::string page_words(std::string_view title, std::string_view body_text);

template <class Markers>
int count_present(std::string_view text, const Markers& markers) {
  int hits = 0;
  for (std::string_view marker : markers) {
    if (text.find(marker) != std::string_view::npos) ++hits;
  }
  return hits;
}

}  // namespace auth_signal_detail

}  // namespace marvento
