/*
 * Sends log records to standard output and to a size-limited file that is rotated. The default
 * logger passes each record to both sinks, which share one line format; the file sink hands the
 * finished line to DesktopLogFile, which rotates first if the line would not fit. Rotation closes
 * the current file, renames it after the local time, and opens a new one. DesktopLogFile does no
 * locking of its own and relies on the sink's mutex.
 */
#include "app/logging.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <spdlog/details/log_msg.h>
#include <spdlog/formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

namespace marvento {

namespace fs = std::filesystem;

namespace {

// Uses localtime_r, which fills the caller's struct, because plain localtime shares one static
// buffer between threads.
std::tm local_time(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm parts{};
  localtime_r(&seconds, &parts);
  return parts;
}

std::string_view level_word(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace: return "TRACE";
    case spdlog::level::debug: return "DEBUG";
    case spdlog::level::info: return "INFO";
    case spdlog::level::warn: return "WARN";
    // Critical records land here too and read as ERROR.
    default: return "ERROR";
  }
}

constexpr std::string_view kRotatedPrefix = "desktop_";
constexpr std::string_view kRotatedSuffix = ".log";

// Rotated files, oldest first: ordered by the text between the prefix and the suffix.
std::vector<fs::path> rotated_files(const fs::path& directory) {
  std::vector<fs::path> found;
  std::error_code ec;
  // The error_code overloads keep a missing or unreadable directory from throwing; the list is
  // then empty or partial.
  for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The length test keeps prefix and suffix from overlapping, so the subtraction in `middle`
    // cannot wrap around.
    if (name.size() >= kRotatedPrefix.size() + kRotatedSuffix.size() &&
        name.starts_with(kRotatedPrefix) && name.ends_with(kRotatedSuffix))
      found.push_back(it->path());
  }
  auto middle = [](const fs::path& p) {
    const std::string name = p.filename().string();
    return name.substr(kRotatedPrefix.size(), name.size() - kRotatedPrefix.size() - kRotatedSuffix.size());
  };
  // The names carry zero-padded times from year down to second, so text order is also time order.
  std::sort(found.begin(), found.end(),
            [&](const fs::path& a, const fs::path& b) { return middle(a) < middle(b); });
  return found;
}

class RecordFormatter final : public spdlog::formatter {
 public:
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    const std::string line = format_log_line(
        msg.time, msg.level, std::string_view(msg.logger_name.data(), msg.logger_name.size()),
        std::string_view(msg.payload.data(), msg.payload.size()));
    dest.append(line.data(), line.data() + line.size());
  }
  std::unique_ptr<spdlog::formatter> clone() const override {
    return std::make_unique<RecordFormatter>();
  }
};

// base_sink holds its mutex around sink_it_, so lines from several threads reach the file one at a
// time.
class DesktopFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit DesktopFileSink(std::unique_ptr<DesktopLogFile> file) : file_(std::move(file)) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    file_->write(std::string_view(line.data(), line.size()));
  }
  // Nothing to do, since DesktopLogFile::write flushes after each line.
  void flush_() override {}

 private:
  std::unique_ptr<DesktopLogFile> file_;
};

}  // namespace

std::string format_log_line(std::chrono::system_clock::time_point time, spdlog::level::level_enum level,
                            std::string_view target, std::string_view message) {
  const std::tm t = local_time(time);
  // The struct counts years from 1900 and months from 0, hence the additions.
  return fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] {}\n", t.tm_year + 1900,
                     t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, level_word(level), target,
                     message);
}

DesktopLogFile::DesktopLogFile(fs::path directory, Now now)
    : directory_(std::move(directory)), now_(std::move(now)) {
  // An empty function means the system clock; a caller can pass its own to control the names of
  // rotated files.
  if (!now_) now_ = [] { return std::chrono::system_clock::now(); };
}

DesktopLogFile::~DesktopLogFile() {
  if (file_ != nullptr) std::fclose(file_);
}

// A file left full by an earlier run is rotated before the first write. Pruning follows in either
// case, so surplus rotated files go even when no rotation was due.
Result<std::unique_ptr<DesktopLogFile>> DesktopLogFile::open(fs::path directory, Now now) {
  std::unique_ptr<DesktopLogFile> log(new DesktopLogFile(std::move(directory), std::move(now)));
  MARVENTO_TRY_VOID(log->reopen());
  if (log->size_ >= kLogFileLimit) log->rotate();
  log->prune(kRotatedLogsKept);
  return log;
}

// Creates the directory if needed and opens the log for appending. file_ must be closed or null on
// entry, because it is overwritten.
Result<void> DesktopLogFile::reopen() {
  std::error_code ec;
  fs::create_directories(directory_, ec);
  if (ec) return fail(fmt::format("Failed to create the log directory {}: {}", directory_.string(), ec.message()));
  // Private whatever the umask, and closed again if an older build left it readable.
  const int fd = ::open(path().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail(fmt::format("Failed to open the log file {}: {}", path().string(), std::strerror(errno)));
  (void)::fchmod(fd, 0600);
  // From here the stream owns the descriptor, and fclose closes both.
  file_ = ::fdopen(fd, "ab");
  if (file_ == nullptr) {
    // Saved first because close may change errno.
    const int error = errno;
    ::close(fd);
    return fail(fmt::format("Failed to open the log file {}: {}", path().string(), std::strerror(error)));
  }
  const auto size = fs::file_size(path(), ec);
  // Appending continues an existing file, so its bytes count towards the limit. If the size cannot
  // be read, counting starts at zero.
  size_ = ec ? 0 : size;
  return {};
}

void DesktopLogFile::prune(std::size_t keep) {
  auto files = rotated_files(directory_);
  std::error_code ec;
  // Adding `keep` to the index avoids an unsigned subtraction that would wrap when there are fewer
  // files than that. With five files and a `keep` of three, the two oldest go.
  for (std::size_t i = 0; i + keep < files.size(); ++i) fs::remove(files[i], ec);
}

void DesktopLogFile::rotate() {
  // Closed before the rename, because an open stream would go on writing to the renamed file.
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  // Leaves room for one more: the file renamed below brings the count back up to kRotatedLogsKept.
  prune(kRotatedLogsKept - 1);
  const std::tm t = local_time(now_());
  const fs::path target =
      directory_ / fmt::format("desktop_{:04}-{:02}-{:02}_{:02}-{:02}-{:02}.log", t.tm_year + 1900,
                               t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  std::error_code ec;
  // Two rotations within one second produce the same name, and rename would silently replace the
  // earlier file, so that one is moved aside first.
  if (fs::exists(target, ec)) fs::rename(target, fs::path(target.string() + ".bak"), ec);
  fs::rename(path(), target, ec);
  // Writing goes on even when the rename failed: a log line is never worth stopping for.
  (void)reopen();
}

void DesktopLogFile::write(std::string_view line) {
  // A line that fills the file exactly to the limit still goes in. The test for a non-empty file
  // lets a line longer than the whole limit be written to a fresh file instead of rotating an
  // empty one.
  if (size_ > 0 && size_ + line.size() > kLogFileLimit) rotate();
  // A failed reopen leaves no stream; the line is then dropped without an error.
  if (file_ == nullptr) return;
  if (std::fwrite(line.data(), 1, line.size(), file_) == line.size()) size_ += line.size();
  // Hands each line to the system at once, so it is not lost in the stream's buffer if the program
  // crashes.
  std::fflush(file_);
}

Result<void> install_logging(const fs::path& log_dir) {
  // Opened before anything is installed, so on failure the previous default logger stays in place.
  auto file = MARVENTO_TRY(DesktopLogFile::open(log_dir));
  std::vector<spdlog::sink_ptr> sinks = {std::make_shared<spdlog::sinks::stdout_sink_mt>(),
                                         std::make_shared<DesktopFileSink>(std::move(file))};
  // Each sink owns its formatter, so each gets its own instance.
  for (auto& sink : sinks) sink->set_formatter(std::make_unique<RecordFormatter>());
  auto logger = std::make_shared<spdlog::logger>(std::string(kLogTarget), sinks.begin(), sinks.end());
  // Debug and trace records are dropped here, before either sink sees them.
  logger->set_level(spdlog::level::info);
  // Trace is the lowest level, so each record that passes is flushed, which keeps standard output
  // current as well.
  logger->flush_on(spdlog::level::trace);
  spdlog::set_default_logger(std::move(logger));
  return {};
}

}  // namespace marvento
