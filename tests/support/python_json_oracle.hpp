#pragma once

// Runs tests/json_oracle.py over a batch of JSON texts and returns Python's compact and
// indented forms of each.

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace marvento::testing {

struct PythonForms {
  std::string compact;
  std::string indented;
};

// Empty when python3 cannot run; texts must not contain raw line feeds (compact JSON has none).
inline std::vector<PythonForms> python_json_forms(const std::vector<std::string>& texts, bool sort_keys = false) {
  char path[] = "/tmp/marvento-json-oracle-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  std::string input;
  for (const auto& t : texts) input += t + "\n";
  if (write(fd, input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
    close(fd);
    unlink(path);
    return {};
  }
  close(fd);
  const std::string command = std::string("python3 '") + MARVENTO_SOURCE_DIR + "/tests/json_oracle.py'" +
                              (sort_keys ? " --sort" : "") + " < " + path;
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  if (pipe) {
    char buf[65536];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
    if (pclose(pipe) != 0) output.clear();
  }
  unlink(path);
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i < output.size(); ++i) {
    if (output[i] == '\0') {
      parts.push_back(output.substr(start, i - start));
      start = i + 1;
    }
  }
  std::vector<PythonForms> forms;
  if (parts.size() != texts.size() * 2) return forms;
  for (std::size_t i = 0; i < texts.size(); ++i) forms.push_back({std::move(parts[2 * i]), std::move(parts[2 * i + 1])});
  return forms;
}

}  // namespace marvento::testing
