#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace marvento {

// The origin of the embedded site: pages served from the program itself.
inline constexpr std::string_view kLocalOrigin = "app://localhost";

// One admitting row of the capability table: a page context (the embedded site, or remote
// pages whose URL matches `url_pattern`) and the window labels it holds for.
struct AccessEntry {
  bool local = false;
  std::string url_pattern;  // remote only: "https://host/*" or "https://*.host/*"
  std::vector<std::string> windows;
};

enum class Admission {
  Unknown,   // neither a built-in nor one of the program's commands: the dispatch answers it
  Admitted,  // goes on to the shell or to the dispatch
  Refused,   // rejected with refusal_message()
};

// Which windows on which pages may call which commands. Built once from the capability sets
// and the permission definitions in config/, never changed while the program runs.
class CapabilityTable {
 public:
  // `sets` are the capability files' texts, `permissions` the permission definitions'.
  static Result<CapabilityTable> resolve(const std::vector<std::string_view>& sets,
                                         std::string_view permissions);

  // Judged by the window's label and its committed page URL, never by anything the page says.
  Admission admit(std::string_view command, std::string_view window_label,
                  std::string_view page_url) const;

  // Whether the opener may open `url` (the opener's URL scope).
  bool opener_allows(std::string_view url) const;

  bool is_builtin(std::string_view command) const;
  bool is_own_command(std::string_view command) const;
  const std::vector<AccessEntry>& entries(std::string_view command) const;

 private:
  std::vector<std::string> builtins_;
  std::vector<std::string> own_commands_;
  std::map<std::string, std::vector<AccessEntry>, std::less<>> table_;
  std::vector<std::string> opener_scope_;
};

// "Command {} not allowed by ACL" with the command's name.
std::string refusal_message(std::string_view command);

// Glob over window labels: "*" matches any run of characters, including none.
bool label_matches(std::string_view pattern, std::string_view label);

// A remote URL pattern of the table: scheme, host (exact or "*." prefix), optional port,
// path "/*"; user names, passwords and other ports never match.
bool url_matches(std::string_view pattern, std::string_view url);

// Whether `url` is a page of the embedded site.
bool is_local_page(std::string_view url);

}  // namespace marvento
