#pragma once

// The one URL parser of the program, on libcurl's URL API: capability checks, page trust,
// configuration checks and the addresses the program navigates to all read addresses alike.

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace marvento::url {

struct Url {
  std::string text;    // the normal form (the scheme's default port left out)
  std::string scheme;  // lower case
  std::string host;    // lower case (ASCII), percent-decoded; "[::1]" for IPv6; empty when none
  std::optional<int> port;  // only when the address names one (":0443" reads 443)
  std::string path;         // "/" when an address with a host has none
  std::optional<std::string> query;
  std::optional<std::string> fragment;
  bool has_credentials = false;  // a user name or a password (even an empty one after "@")
};

struct ParseOptions {
  // Schemes libcurl does not speak ("app") are read like any hierarchical address;
  // false refuses them.
  bool any_scheme = true;
  // "scheme:rest" without "//" ("about:blank", "mailto:…") is taken as scheme and path
  // instead of being refused.
  bool opaque = false;
};

// Parses an absolute address. Refuses a NUL byte anywhere (the C parser would stop reading
// there), control bytes, and a scheme that is missing or malformed. The error is the cause
// alone ("Malformed input to a URL function"); callers say which address it was.
Result<Url> parse(std::string_view text, ParseOptions options = {});

// An absolute address that the program opens: noise stripped as below, opaque forms
// accepted, and http, https, ws, wss and ftp need a host. "Invalid URL {text}: {cause}".
Result<Url> parse_absolute(std::string_view text);

// The parsed address's host with an IPv6 literal's brackets taken off.
std::string bare_host(const Url& url);

// The host of an address as cookie domains and origins name it: lower case, an IPv6 literal
// without its brackets; none when the address has no host or does not parse.
std::optional<std::string> host_name(std::string_view text);

// What a browser's address reading drops before parsing: leading and trailing C0 controls and
// spaces, and every tab and line break inside.
std::string strip_address_noise(std::string_view text);

}  // namespace marvento::url
