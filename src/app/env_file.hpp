#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace marvento {

// The `.env` in `start` or in the nearest parent directory that has one.
std::optional<std::filesystem::path> find_env_file(const std::filesystem::path& start);

// The KEY=value lines of an environment file in order, up to the first malformed line.
// Blank lines and "#" comments are skipped; "export " may precede a key; values may be
// single-quoted (taken literally), double-quoted (\n, \t, \", \\ and \$ escapes, may span
// lines) or bare (trimmed, a " #" starts a comment).
std::vector<std::pair<std::string, std::string>> parse_env_file(std::string_view text);

// Finds the `.env` from the working directory upwards and sets its variables, never
// replacing one already set. Every failure is ignored: the environment is what it was, plus
// whatever was loaded before a malformed line.
void load_env_file();

}  // namespace marvento
