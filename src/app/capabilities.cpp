/*
 * Decides which commands a window may call from the page it shows, and which addresses may be
 * handed to the opener. Resolving reads the permission definitions, then lets each capability set
 * copy its windows and page patterns into a row list per command. Admission looks up that list and
 * needs one row where both page and window label fit. URLs and patterns are reduced to the same
 * parts, without a default port, so that they compare directly.
 */
#include "app/capabilities.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/ascii.hpp"
#include "core/url.hpp"

namespace marvento {

namespace {

struct UrlParts {
  std::string scheme;
  std::string host;
  std::string port;  // empty for the scheme's default port
  std::string path;
  bool has_credentials = false;
};

// An unknown scheme gives an empty text, so its explicit ports are kept.
std::string default_port(std::string_view scheme) {
  if (scheme == "https") return "443";
  if (scheme == "http") return "80";
  return {};
}

std::optional<UrlParts> parse_url(std::string_view text) {
  const auto url = url::parse(text);
  if (!url || url->host.empty()) return std::nullopt;
  UrlParts parts;
  parts.scheme = url->scheme;
  parts.host = url->host;
  if (url->port) parts.port = std::to_string(*url->port);
  // https with port 443 becomes the same as https with no port; parse_pattern does this too, so
  // the ports can be compared as texts.
  if (parts.port == default_port(parts.scheme)) parts.port.clear();
  parts.path = url->path;
  parts.has_credentials = url->has_credentials;
  return parts;
}

// Patterns hold "*" in the host, which no URL parser accepts, so they are taken apart by hand.
std::optional<UrlParts> parse_pattern(std::string_view pattern) {
  const auto sep = pattern.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  UrlParts parts;
  parts.scheme = ascii::to_lower(pattern.substr(0, sep));
  std::string_view rest = pattern.substr(sep + 3);
  const auto slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  parts.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  const auto colon = authority.rfind(':');
  // The last colon starts a port unless a bracket closes after it: in [::1] it belongs to the
  // address, in [::1]:8080 it does not.
  if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
    parts.port = std::string(authority.substr(colon + 1));
    authority = authority.substr(0, colon);
  }
  if (parts.port == default_port(parts.scheme)) parts.port.clear();
  parts.host = ascii::to_lower(authority);
  if (parts.scheme.empty() || parts.host.empty()) return std::nullopt;
  return parts;
}

Result<std::vector<std::string>> string_list(const nlohmann::json& value, std::string_view what) {
  // A missing key arrives here as null when the caller passes a null default, so it fails; an
  // empty array passes.
  if (!value.is_array()) return fail(fmt::format("{} must be a list of texts", what));
  std::vector<std::string> out;
  for (const auto& item : value) {
    if (!item.is_string()) return fail(fmt::format("{} must be a list of texts", what));
    out.push_back(item.get<std::string>());
  }
  return out;
}

Result<nlohmann::json> parse_json(std::string_view text, std::string_view what) {
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object())
    return fail(fmt::format("the {} is not a JSON object", what));
  return parsed;
}

bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

std::string refusal_message(std::string_view command) {
  return fmt::format("Command {} not allowed by ACL", command);
}

bool label_matches(std::string_view pattern, std::string_view label) {
  // Iterative glob with backtracking to the last "*".
  std::size_t p = 0, l = 0, star = std::string_view::npos, resume = 0;
  while (l < label.size()) {
    // A star first matches nothing; resume remembers where to retry.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = l;
    } else if (p < pattern.size() && pattern[p] == label[l]) {
      ++p;
      ++l;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last star takes one more character. With a*b and abcb, the b at index 1
      // leaves c unmatched, the star grows over b and c, and the final b matches.
      p = star + 1;
      l = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Pattern text left over after trailing stars means the label ended too soon.
  return p == pattern.size();
}

bool url_matches(std::string_view pattern, std::string_view url) {
  const auto want = parse_pattern(pattern);
  const auto have = parse_url(url);
  if (!want || !have) return false;
  // The star in host and path crosses dots and slashes, so *.host also covers a.b.host, but not
  // host itself.
  return !have->has_credentials && want->scheme == have->scheme && want->port == have->port &&
         label_matches(want->host, have->host) && label_matches(want->path, have->path);
}

bool is_local_page(std::string_view url) {
  const auto parts = parse_url(url);
  return parts && !parts->has_credentials && parts->scheme == "app" && parts->host == "localhost" &&
         parts->port.empty();
}

Result<CapabilityTable> CapabilityTable::resolve(const std::vector<std::string_view>& sets,
                                                 std::string_view permissions) {
  CapabilityTable table;
  const auto defs = MARVENTO_TRY(parse_json(permissions, "permission definitions"));
  // The builtins must be loaded before the loop below, which leaves them out of the own commands.
  table.builtins_ = MARVENTO_TRY(string_list(defs.value("builtins", nlohmann::json()), "builtins"));
  const auto& perms = defs.value("permissions", nlohmann::json::object());
  if (!perms.is_object()) return fail("permissions must be an object");

  struct Permission {
    std::vector<std::string> commands;
    std::vector<std::string> scope;
  };
  std::map<std::string, Permission> by_id;
  for (const auto& [id, body] : perms.items()) {
    Permission permission;
    permission.commands = MARVENTO_TRY(string_list(body.value("commands", nlohmann::json()),
                                                   fmt::format("commands of {}", id)));
    if (body.contains("scope"))
      permission.scope = MARVENTO_TRY(string_list(body["scope"], fmt::format("scope of {}", id)));
    // Commands of every defined permission are listed, granted or not, so an ungranted one is
    // answered with Refused and not Unknown.
    for (const auto& command : permission.commands)
      if (!contains(table.builtins_, command) && !contains(table.own_commands_, command))
        table.own_commands_.push_back(command);
    by_id.emplace(id, std::move(permission));
  }

  for (const auto& text : sets) {
    const auto set = MARVENTO_TRY(parse_json(text, "capability set"));
    const auto id = set.value("identifier", std::string());
    const auto windows = MARVENTO_TRY(string_list(set.value("windows", nlohmann::json()),
                                                  fmt::format("windows of {}", id)));
    const auto remote = MARVENTO_TRY(string_list(set.value("remote", nlohmann::json::array()),
                                                 fmt::format("remote of {}", id)));
    // Checked here because url_matches answers a broken pattern with a plain false, which would
    // hide the mistake.
    for (const auto& pattern : remote)
      if (!parse_pattern(pattern))
        return fail(fmt::format("capability set {}: invalid URL pattern \"{}\"", id, pattern));
    std::vector<AccessEntry> entries;
    // One row for local pages and one per remote pattern; a set with neither yields no rows and
    // grants no command.
    if (set.value("local", false)) entries.push_back({true, {}, windows});
    for (const auto& pattern : remote) entries.push_back({false, pattern, windows});

    const auto granted = MARVENTO_TRY(string_list(set.value("permissions", nlohmann::json()),
                                                  fmt::format("permissions of {}", id)));
    for (const auto& permission_id : granted) {
      const auto found = by_id.find(permission_id);
      if (found == by_id.end())
        return fail(fmt::format("capability set {}: unknown permission {}", id, permission_id));
      for (const auto& command : found->second.commands) {
        // Rows from several sets add up, so a command is open wherever one of them allows it.
        auto& rows = table.table_[command];
        rows.insert(rows.end(), entries.begin(), entries.end());
      }
      // Scopes join one list for the whole table, without the set's windows or pages.
      const auto& scope = found->second.scope;
      table.opener_scope_.insert(table.opener_scope_.end(), scope.begin(), scope.end());
    }
  }
  return table;
}

bool CapabilityTable::is_builtin(std::string_view command) const {
  return contains(builtins_, command);
}

bool CapabilityTable::is_own_command(std::string_view command) const {
  return contains(own_commands_, command);
}

const std::vector<AccessEntry>& CapabilityTable::entries(std::string_view command) const {
  // A static empty list lets a command without rows return a reference too.
  static const std::vector<AccessEntry> none;
  const auto found = table_.find(command);
  return found == table_.end() ? none : found->second;
}

Admission CapabilityTable::admit(std::string_view command, std::string_view window_label,
                                 std::string_view page_url) const {
  if (!is_builtin(command) && !is_own_command(command)) return Admission::Unknown;
  const bool local = is_local_page(page_url);
  for (const auto& entry : entries(command)) {
    // Local rows serve local pages only and pattern rows remote ones only, so even a pattern that
    // fits the app address does not open a command to it.
    const bool context = entry.local ? local : (!local && url_matches(entry.url_pattern, page_url));
    if (!context) continue;
    for (const auto& pattern : entry.windows)
      if (label_matches(pattern, window_label)) return Admission::Admitted;
  }
  return Admission::Refused;
}

bool CapabilityTable::opener_allows(std::string_view url) const {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  const auto scheme = ascii::to_lower(url.substr(0, colon));
  for (const auto& pattern : opener_scope_) {
    // The scope's patterns are "scheme:*" and "scheme://*": any address of that scheme.
    const auto pattern_colon = pattern.find(':');
    if (pattern_colon == std::string::npos) continue;
    const std::string_view rest = std::string_view(pattern).substr(pattern_colon + 1);
    if (ascii::to_lower(pattern.substr(0, pattern_colon)) != scheme) continue;
    if (rest == "*") return true;
    // The // form also needs an address that parses with a host, while scheme:* takes anything
    // after the colon.
    if (rest == "//*" && url.substr(colon + 1).starts_with("//") && parse_url(url)) return true;
  }
  return false;
}

}  // namespace marvento
