/*
 * Splits addresses into their parts with libcurl's URL API, and by hand for forms without "//".
 * parse picks between the two ways and reports only the cause of a failure; parse_absolute cleans
 * the text first, demands a scheme and adds the address to the message. Scheme and host are
 * lower-cased on the way, so callers can compare them directly.
 */
#include "core/url.hpp"

#include <memory>

#include <curl/curl.h>

#include "core/ascii.hpp"

namespace marvento::url {

namespace {

using Handle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

std::optional<std::string> get(CURLU* handle, CURLUPart which, unsigned flags = 0) {
  char* value = nullptr;
  // A part the address lacks comes back as an error code, which turns into an empty optional here.
  // The string belongs to the caller and must go back through curl_free, hence the copy.
  if (curl_url_get(handle, which, &value, flags) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

// RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), then ":".
std::size_t scheme_length(std::string_view text) {
  if (text.empty() || !ascii::is_alpha(text[0])) return 0;
  std::size_t i = 1;
  while (i < text.size() && (ascii::is_alnum(text[i]) || text[i] == '+' || text[i] == '-' || text[i] == '.')) ++i;
  // The colon is what makes it a scheme: "mailto:x" gives 6, "example.com/a" gives 0.
  // "localhost:8080" gives 9, the host name being read as a scheme.
  return i < text.size() && text[i] == ':' ? i : 0;
}

Result<Url> parse_opaque(std::string_view text, std::size_t scheme_end) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return fail(std::string(curl_url_strerror(CURLUE_MALFORMED_INPUT)));
  Url url;
  url.scheme = ascii::to_lower(text.substr(0, scheme_end));
  std::string_view rest = text.substr(scheme_end + 1);
  // The fragment comes off first because a "?" after "#" belongs to it: "about:blank?x#y?z" has
  // path "blank", query "x" and fragment "y?z".
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (const auto question = rest.find('?'); question != std::string_view::npos) {
    url.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  url.path = std::string(rest);
  // Only the scheme is normalized; the rest is kept byte for byte.
  url.text = url.scheme + ":" + std::string(text.substr(scheme_end + 1));
  return url;
}

}  // namespace

Result<Url> parse(std::string_view text, ParseOptions options) {
  if (text.find('\0') != std::string_view::npos) return fail("the address holds a NUL byte");
  if (options.opaque) {
    const std::size_t scheme_end = scheme_length(text);
    if (scheme_end != 0 && !text.substr(scheme_end + 1).starts_with("//")) return parse_opaque(text, scheme_end);
  }
  Handle handle(curl_url(), &curl_url_cleanup);
  if (!handle) return fail("out of memory");
  // A string_view need not end in a zero byte, which libcurl's C interface requires.
  const std::string copy(text);
  const CURLUcode set =
      curl_url_set(handle.get(), CURLUPART_URL, copy.c_str(), options.any_scheme ? CURLU_NON_SUPPORT_SCHEME : 0);
  if (set != CURLUE_OK) return fail(std::string(curl_url_strerror(set)));
  Url url;
  url.scheme = ascii::to_lower(get(handle.get(), CURLUPART_SCHEME).value_or(""));
  url.host = ascii::to_lower(get(handle.get(), CURLUPART_HOST).value_or(""));
  // No default port is asked for, so an address without one leaves the field empty. libcurl has
  // already checked the number, so stoi does not throw.
  if (const auto port = get(handle.get(), CURLUPART_PORT)) url.port = std::stoi(*port);
  url.path = get(handle.get(), CURLUPART_PATH).value_or("/");
  url.query = get(handle.get(), CURLUPART_QUERY);
  url.fragment = get(handle.get(), CURLUPART_FRAGMENT);
  url.has_credentials =
      get(handle.get(), CURLUPART_USER).has_value() || get(handle.get(), CURLUPART_PASSWORD).has_value();
  url.text = get(handle.get(), CURLUPART_URL, CURLU_NO_DEFAULT_PORT).value_or(copy);
  if (url.scheme.empty()) return fail(std::string(curl_url_strerror(CURLUE_BAD_SCHEME)));
  return url;
}

Result<Url> parse_absolute(std::string_view text) {
  const std::string cleaned = strip_address_noise(text);
  if (scheme_length(cleaned) == 0)
    return fail("Invalid URL " + std::string(text) + ": " + curl_url_strerror(CURLUE_BAD_SCHEME));
  auto parsed = parse(cleaned, {.any_scheme = true, .opaque = true});
  if (!parsed) return fail("Invalid URL " + std::string(text) + ": " + parsed.error());
  // parse reads "http:foo" as an opaque form with no host, and this check refuses it;
  // "about:blank" passes.
  const bool special = parsed->scheme == "http" || parsed->scheme == "https" || parsed->scheme == "ws" ||
                       parsed->scheme == "wss" || parsed->scheme == "ftp";
  if (special && parsed->host.empty()) return fail("Invalid URL " + std::string(text) + ": empty host");
  return parsed;
}

std::string strip_address_noise(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  return out;
}

std::string bare_host(const Url& url) {
  const std::string& host = url.host;
  // "[::1]" becomes "::1"; the size test leaves a bare "[]" as it is.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

std::optional<std::string> host_name(std::string_view text) {
  // Runs with the default options: noise is not stripped and opaque forms are not accepted. The
  // cause of a failure is dropped.
  auto parsed = parse(text);
  if (!parsed || parsed->host.empty()) return std::nullopt;
  return bare_host(*parsed);
}

}  // namespace marvento::url
