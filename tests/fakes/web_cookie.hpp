#pragma once

#include <optional>
#include <string>

#include "shell/shell.hpp"

namespace marvento {

// A cookie as a web view lists it, on the path "/".
inline WebCookie web(std::string name, std::optional<std::string> domain, std::string value = "v") {
  WebCookie cookie;
  cookie.name = std::move(name);
  cookie.value = std::move(value);
  cookie.domain = std::move(domain);
  cookie.path = "/";
  return cookie;
}

}  // namespace marvento
