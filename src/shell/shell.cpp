#include "shell/shell.hpp"

#include <fmt/format.h>

#include "core/ascii.hpp"

namespace marvento {

std::string data_store_dir_name(const DataStoreId& id) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string name;
  name.reserve(id.size() * 2);
  for (std::uint8_t byte : id) {
    name.push_back(kDigits[byte >> 4]);
    name.push_back(kDigits[byte & 0x0f]);
  }
  return name;
}

std::string acl_refusal_text(std::string_view command) {
  return fmt::format("Command {} not allowed by ACL", command);
}

bool opener_scheme_allowed(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  const std::string scheme = ascii::to_lower(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 1);
  if (scheme == "http" || scheme == "https") return rest.starts_with("//") && rest.size() > 2;
  return scheme == "mailto" || scheme == "tel";
}

}  // namespace marvento
