#pragma once

#include <re2/re2.h>

// The fixed regular expressions of publishing. Each is compiled once, on its first use by any
// thread, and shared read-only for the life of the process; a caller that arrives while
// another thread compiles waits for that compilation.
namespace marvento {

// "<[^>]+>": one HTML tag; a negated class also admits line breaks.
const RE2& html_tag_regex();
// "<img[^>]+src=["']([^"']+)["']": group 1 is the address of the last quoted "src="
// attribute of the tag (the run before it is greedy).
const RE2& html_image_src_regex();
// The whole text is a published column article address:
// "https://" + column host + "/p/" + digits, then optionally "?" or "#" and the rest of a line.
const RE2& zhihu_article_url_regex();
// The same with "/edit" after the digits: the column draft editor.
const RE2& zhihu_draft_url_regex();

}  // namespace marvento
