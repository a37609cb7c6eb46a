#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <spdlog/logger.h>

#include "core/result.hpp"

namespace marvento {

inline constexpr std::string_view kLogTarget = "marvento_lib";
inline constexpr std::uintmax_t kLogFileLimit = 40'000;
inline constexpr std::size_t kRotatedLogsKept = 5;

// "desktop.log" in the log directory, rotated by size: before a line would take a non-empty
// file past the limit the file becomes desktop_YYYY-MM-DD_HH-MM-SS.log (local time) and a new
// one is begun; only the newest rotated files remain. Each line is flushed on its own.
class DesktopLogFile {
 public:
  using Now = std::function<std::chrono::system_clock::time_point()>;

  static Result<std::unique_ptr<DesktopLogFile>> open(std::filesystem::path directory, Now now = {});
  ~DesktopLogFile();
  DesktopLogFile(const DesktopLogFile&) = delete;
  DesktopLogFile& operator=(const DesktopLogFile&) = delete;

  void write(std::string_view line);
  std::filesystem::path path() const { return directory_ / "desktop.log"; }

 private:
  DesktopLogFile(std::filesystem::path directory, Now now);
  Result<void> reopen();
  void rotate();
  // Deletes the oldest rotated files until at most `keep` remain.
  void prune(std::size_t keep);

  std::filesystem::path directory_;
  Now now_;
  std::FILE* file_ = nullptr;
  std::uintmax_t size_ = 0;
};

// One record line: [YYYY-MM-DD][HH:MM:SS][LEVEL][target] message, stamped in local time.
std::string format_log_line(std::chrono::system_clock::time_point time, spdlog::level::level_enum level,
                            std::string_view target, std::string_view message);

// Installs the one log facility: level Info, standard output and desktop.log in `log_dir`
// (created when missing); the default logger carries the target marvento_lib.
Result<void> install_logging(const std::filesystem::path& log_dir);

}  // namespace marvento
