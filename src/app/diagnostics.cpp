/*
 * Turns diagnostics sent by the web front end into log records, and reports how and where the
 * program runs. A payload with a message is given a level, rendered into one line and handed to
 * spdlog's default logger, so its destination is whatever logger is installed at that moment.
 */
#include "app/diagnostics.hpp"

#include <spdlog/spdlog.h>

#include <fmt/format.h>

#include "core/json.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "storage/paths.hpp"

namespace marvento {

namespace {

// Stack traces and contexts run long; a record still stays a readable size.
constexpr std::size_t kDiagnosticLogLimit = 16 * 1024;

// An empty optional equals none of the words, so a missing level is logged as info, and so is an
// unknown one such as "Error" with a capital.
spdlog::level::level_enum diagnostic_level(const std::optional<std::string>& level) {
  if (level == "error") return spdlog::level::err;
  if (level == "warn") return spdlog::level::warn;
  if (level == "debug") return spdlog::level::debug;
  return spdlog::level::info;
}

// Paths are bytes: whatever is not UTF-8 shows as U+FFFD, one a byte.
std::string path_text(const std::filesystem::path& path) { return utf8::lossy_per_byte(path.native()); }

}  // namespace

std::string frontend_diagnostic_line(const FrontendDiagnosticPayload& payload) {
  const std::string_view category = trim_view(payload.category);
  const std::string_view message = trim_view(payload.message);
  std::string line = category.empty() ? fmt::format("[frontend] {}", message)
                                      : fmt::format("[frontend:{}] {}", category, message);
  // A JSON null counts as no context.
  if (payload.context && !payload.context->is_null()) {
    line += " context=";
    json::append_compact(line, *payload.context);
  }
  // Comes last so that the escaping and the limit cover the context as well as the message.
  return log_line_text(line, kDiagnosticLogLimit);
}

Result<void> record_frontend_diagnostic(const FrontendDiagnosticPayload& payload) {
  if (trim_view(payload.message).empty()) return fail("The diagnostic message cannot be empty.");
  // The line is passed as finished text, not as a format string, so braces in a JSON context are
  // logged unchanged.
  spdlog::default_logger_raw()->log(diagnostic_level(payload.level), frontend_diagnostic_line(payload));
  return {};
}

Result<DesktopRuntimeDiagnostics> get_desktop_runtime_diagnostics(std::string_view platform) {
  DesktopRuntimeDiagnostics diagnostics;
  diagnostics.platform = std::string(platform);
  diagnostics.app_data_dir = path_text(MARVENTO_TRY(app_data_dir()));
  diagnostics.app_log_dir = path_text(MARVENTO_TRY(app_log_dir()));
#ifdef NDEBUG
  // Fixed when this source is compiled, by the same macro that switches assert off.
  diagnostics.debug = false;
#else
  diagnostics.debug = true;
#endif
  return diagnostics;
}

}  // namespace marvento
