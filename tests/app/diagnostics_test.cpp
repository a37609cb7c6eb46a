/*
 * Checks how a diagnostic from the frontend turns into one log record. The text is tested directly
 * through frontend_diagnostic_line. The level and the refusal of empty messages go through
 * record_frontend_diagnostic, whose output is caught by a fixture that swaps spdlog's default
 * logger before the call and puts it back afterwards.
 */
#include "app/diagnostics.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <sstream>
#include <string>

namespace marvento {
namespace {

// Takes the message second so that level and context can be left out; the payload itself has level
// before message.
FrontendDiagnosticPayload diagnostic(std::string category, std::string message,
                                     std::optional<std::string> level = std::nullopt,
                                     std::optional<json::Value> context = std::nullopt) {
  return {std::move(category), std::move(level), std::move(message), std::move(context)};
}

TEST(Diagnostics, BuildsOneLinePerDiagnostic) {
  // Category and message are trimmed, with the ideographic space U+3000 counted as blank, and a
  // blank category drops its colon. A null context is left out like an absent one. Others are
  // written as JSON with sorted keys, so an object given as b, a comes out as a, b.
  struct Case {
    FrontendDiagnosticPayload payload;
    std::string line;
  } cases[] = {
      {diagnostic("  layout-wrapper \t", "\u3000Hello  "), "[frontend:layout-wrapper] Hello"},
      {diagnostic("   ", "Hello"), "[frontend] Hello"},
      {diagnostic("", "Hello"), "[frontend] Hello"},
      {diagnostic("a", "m", std::nullopt, json::Value(nullptr)), "[frontend:a] m"},
      {diagnostic("a", "m", std::nullopt, json::Value::parse(R"({"b":1,"a":[true,null]})")),
       R"([frontend:a] m context={"a":[true,null],"b":1})"},
      {diagnostic("a", "m", std::nullopt, json::Value("plain")), R"([frontend:a] m context="plain")"},
      {diagnostic("a", "m", std::nullopt, json::Value(5)), "[frontend:a] m context=5"},
      {diagnostic("a", "m", std::nullopt, json::Value("two\nlines")),
       R"([frontend:a] m context="two\nlines")"},
      // Breaks inside the text would split the record: they are written as escapes.
      {diagnostic("cat\negory", "first\nsecond\r\nthird"),
       R"([frontend:cat\negory] first\nsecond\r\nthird)"},
      {diagnostic("a", "x\vy\fz\u0085w\u2028v\u2029u"),
       R"([frontend:a] x\vy\fz\u0085w\u2028v\u2029u)"},
      {diagnostic("a", "\n message \n"), "[frontend:a] message"},
      {diagnostic("知乎", "失败：网络"), "[frontend:知乎] 失败：网络"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(frontend_diagnostic_line(c.payload), c.line);
  }
}

// Routes the default logger into a string for the duration of a test.
class DiagnosticsLog : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = spdlog::default_logger();
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out_);
    // Level, logger name and text, with no time, so that whole records can be compared.
    sink->set_pattern("%l|%n|%v");
    auto logger = std::make_shared<spdlog::logger>("marvento_lib", sink);
    logger->set_level(spdlog::level::info);
    spdlog::set_default_logger(logger);
  }
  // The sink holds a reference to out_, which dies with the fixture, so the logger must not stay
  // the default.
  void TearDown() override { spdlog::set_default_logger(previous_); }

  std::ostringstream out_;
  std::shared_ptr<spdlog::logger> previous_;
};

TEST_F(DiagnosticsLog, LogsAtTheCarriedLevel) {
  struct Case {
    // Names match exactly: WARN, warning and a padded warn all fall back to info.
    std::optional<std::string> level;
    std::string logged;  // empty: below the threshold
  } cases[] = {
      {"error", "error|marvento_lib|[frontend:c] m\n"},
      {"warn", "warning|marvento_lib|[frontend:c] m\n"},
      {"debug", ""},
      {"info", "info|marvento_lib|[frontend:c] m\n"},
      {std::nullopt, "info|marvento_lib|[frontend:c] m\n"},
      {"WARN", "info|marvento_lib|[frontend:c] m\n"},
      {"warning", "info|marvento_lib|[frontend:c] m\n"},
      {" warn", "info|marvento_lib|[frontend:c] m\n"},
      {"", "info|marvento_lib|[frontend:c] m\n"},
  };
  for (const auto& c : cases) {
    out_.str("");
    // A record below the threshold, such as debug, is still a success for the caller.
    EXPECT_TRUE(record_frontend_diagnostic(diagnostic("c", "m", c.level)).has_value());
    EXPECT_EQ(out_.str(), c.logged) << c.level.value_or("(absent)");
  }
}

TEST_F(DiagnosticsLog, RefusesAnEmptyMessageAndLogsNothing) {
  for (std::string message : {"", "  ", "\n\u3000"}) {
    // Sent at error level, so the threshold cannot be why nothing is logged.
    auto result = record_frontend_diagnostic(diagnostic("c", message, "error"));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "The diagnostic message cannot be empty.");
  }
  EXPECT_EQ(out_.str(), "");
}

}  // namespace
}  // namespace marvento
