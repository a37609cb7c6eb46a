#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace marvento {

// Switches are read from the process environment every time they are needed, never cached,
// so a `.env` file loaded at start-up and a variable changed by a test both take effect.

// Unset (nullopt) when the variable is absent or not valid UTF-8; otherwise on for a
// trimmed "1", "on", "ON", "yes", "YES", "true" or "TRUE", and off for anything else.
std::optional<bool> env_flag_value(std::string_view name);

// The stricter reading of the autorun and smoke-test switches: on only for a trimmed "1",
// "yes", "YES", "true" or "TRUE"; absent, invalid, "on" and "ON" all read as off.
bool env_flag_strict(std::string_view name);

// A general switch decides when it is set; only then is the platform's own switch read.
std::optional<bool> env_flag_with_fallback(std::string_view general, std::string_view platform);

// A plain text variable: nullopt when absent or not valid UTF-8, the value unchanged otherwise.
std::optional<std::string> env_text_value(std::string_view name);

// The general switches; each platform's own ones are in its descriptor (models/platform.hpp).
inline constexpr std::string_view kShowPublishWindow = "MARVENTO_SHOW_PUBLISH_WINDOW";
inline constexpr std::string_view kOpenPublishDevtools = "MARVENTO_OPEN_PUBLISH_DEVTOOLS";
inline constexpr std::string_view kSmokeTest = "MARVENTO_SMOKE_TEST";
inline constexpr std::string_view kSmokeTestAccountId = "MARVENTO_SMOKE_TEST_ACCOUNT_ID";
inline constexpr std::string_view kSmokeTestMode = "MARVENTO_SMOKE_TEST_MODE";
inline constexpr std::string_view kSmokeTestTitle = "MARVENTO_SMOKE_TEST_TITLE";
inline constexpr std::string_view kSmokeTestCategory = "MARVENTO_SMOKE_TEST_CATEGORY";
inline constexpr std::string_view kSmokeTestHtml = "MARVENTO_SMOKE_TEST_HTML";
inline constexpr std::string_view kSmokeTestCover = "MARVENTO_SMOKE_TEST_COVER";
// For test runs only: article images may come from 127.0.0.1 and ::1, where the stand-in
// sites listen; every other address of this machine and its networks stays refused.
inline constexpr std::string_view kAllowLoopbackImages = "MARVENTO_ALLOW_LOOPBACK_IMAGES";

}  // namespace marvento
