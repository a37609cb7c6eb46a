/*
 * Loads environment variables from the nearest `.env` file. The search climbs from the working
 * directory, the whole file is read into memory, and the parser walks it with a single index,
 * collecting pairs until the text ends or a line is malformed. Variables are set only after
 * parsing, and setenv must not run while other threads read the environment, so loading belongs at
 * the start of the program.
 */
#include "app/env_file.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/ascii.hpp"

namespace marvento {

namespace fs = std::filesystem;

namespace {

// The carriage return counts as blank so that files with CRLF line ends parse alike. The line feed
// does not, since it ends an entry.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Digits and dots are allowed only after the first character: "A1.b" is a key, "1A" is malformed.
bool is_key_char(char c, bool first) {
  if (ascii::is_alpha(c) || c == '_') return true;
  return !first && (ascii::is_digit(c) || c == '.');
}

void skip_blanks(std::string_view text, std::size_t& i) {
  while (i < text.size() && is_blank(text[i])) ++i;
}

}  // namespace

std::optional<fs::path> find_env_file(const fs::path& start) {
  std::error_code ec;
  for (fs::path dir = start; !dir.empty(); dir = dir.parent_path()) {
    const fs::path candidate = dir / ".env";
    // A directory named `.env` or an unreadable candidate does not match, and the search moves on
    // to the parent.
    if (fs::is_regular_file(candidate, ec)) return candidate;
    // The root is its own parent; without this stop the loop would never end.
    if (dir == dir.parent_path()) break;
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> parse_env_file(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t i = 0;
  while (i < text.size()) {
    skip_blanks(text, i);
    if (i >= text.size()) break;
    if (text[i] == '\n') {
      ++i;
      continue;
    }
    if (text[i] == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
      continue;
    }
    // The space is part of the test, so "export=1" still defines a key named export.
    if (text.substr(i).starts_with("export ")) {
      i += 7;
      skip_blanks(text, i);
    }
    const std::size_t key_start = i;
    while (i < text.size() && is_key_char(text[i], i == key_start)) ++i;
    // Giving up here and below keeps the pairs already collected and drops the current one.
    if (i == key_start) return out;
    std::string key(text.substr(key_start, i - key_start));
    skip_blanks(text, i);
    if (i >= text.size() || text[i] != '=') return out;
    ++i;
    skip_blanks(text, i);

    std::string value;
    if (i < text.size() && (text[i] == '\'' || text[i] == '"')) {
      const char quote = text[i++];
      bool closed = false;
      while (i < text.size()) {
        const char c = text[i++];
        if (c == quote) {
          closed = true;
          break;
        }
        // Backslashes are special only in double quotes. An unknown escape keeps its backslash, so
        // "\d" stays two characters.
        if (quote == '"' && c == '\\' && i < text.size()) {
          const char e = text[i++];
          switch (e) {
            case 'n': value += '\n'; break;
            case 't': value += '\t'; break;
            case 'r': value += '\r'; break;
            case '"': case '\\': case '$': case '\'': value += e; break;
            default: value += '\\'; value += e; break;
          }
          continue;
        }
        value += c;
      }
      if (!closed) return out;
      // After the closing quote only blanks and a comment may follow.
      skip_blanks(text, i);
      if (i < text.size() && text[i] == '#')
        while (i < text.size() && text[i] != '\n') ++i;
      if (i < text.size() && text[i] != '\n') return out;
    } else {
      const std::size_t start = i;
      while (i < text.size() && text[i] != '\n') {
        // A "#" starts a comment only after a blank: "a#b" is kept whole, "a #b" gives "a". One at
        // the very start of the value belongs to it, and the start test also keeps the look back
        // inside the value.
        if (text[i] == '#' && i > start && is_blank(text[i - 1])) break;
        ++i;
      }
      std::size_t end = i;
      while (end > start && is_blank(text[end - 1])) --end;
      value = std::string(text.substr(start, end - start));
      while (i < text.size() && text[i] != '\n') ++i;
    }
    // The line feed is still unread here; the next round consumes it as a blank line.
    out.emplace_back(std::move(key), std::move(value));
  }
  return out;
}

void load_env_file() {
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  if (ec) return;
  const auto file = find_env_file(cwd);
  if (!file) return;
  std::ifstream in(*file, std::ios::binary);
  if (!in) return;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  // Without overwriting, the first of two equal keys wins: "A=1" followed by "A=2" leaves A at 1.
  for (const auto& [key, value] : parse_env_file(buffer.str()))
    ::setenv(key.c_str(), value.c_str(), /*overwrite=*/0);
}

}  // namespace marvento
