#include "publish/text_patterns.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "models/platform_hosts.hpp"

namespace marvento {

namespace {

// The patterns are constants: one that does not compile is a defect of the program, so the
// process stops with that pattern's name rather than matching nothing.
const RE2& compile_or_die(const RE2* re, const char* failure_text) {
  if (!re->ok()) {
    std::fprintf(stderr, "%s: %s\n", failure_text, re->error().c_str());
    std::abort();
  }
  return *re;
}

std::string zhihu_column_address_pattern(const char* after_digits) {
  const std::string_view host = platform_hosts::kZhihuColumnSite;
  // `\p{Nd}`: an article number may be written in any decimal digits, not only 0 to 9.
  return "^https://" + RE2::QuoteMeta(re2::StringPiece(host.data(), host.size())) + "/p/\\p{Nd}+" +
         after_digits + "(?:[?#].*)?$";
}

}  // namespace

const RE2& html_tag_regex() {
  static const RE2* const re = new RE2("<[^>]+>");
  return compile_or_die(re, "valid HTML tag regex");
}

const RE2& html_image_src_regex() {
  static const RE2* const re = new RE2("<img[^>]+src=[\"']([^\"']+)[\"']");
  return compile_or_die(re, "valid HTML image src regex");
}

const RE2& zhihu_article_url_regex() {
  static const RE2* const re = new RE2(zhihu_column_address_pattern(""));
  return compile_or_die(re, "valid Zhihu article URL regex");
}

const RE2& zhihu_draft_url_regex() {
  static const RE2* const re = new RE2(zhihu_column_address_pattern("/edit"));
  return compile_or_die(re, "valid Zhihu draft URL regex");
}

}  // namespace marvento
