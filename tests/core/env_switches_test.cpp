#include "core/env_switches.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace marvento {
namespace {

constexpr const char* kProbe = "MARVENTO_TEST_ENV_SWITCH_PROBE";
constexpr const char* kProbeOther = "MARVENTO_TEST_ENV_SWITCH_OTHER";

// Sets or removes a variable for the lifetime of the guard.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (value) {
      ::setenv(name_, value->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ~ScopedEnv() { ::unsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
};

struct FlagCase {
  std::optional<std::string> value;  // nullopt: the variable is absent
  std::optional<bool> flag;          // env_flag_value
  bool strict;                       // env_flag_strict
};

TEST(EnvSwitches, ReadsEachValueAsUnsetOnOrOff) {
  const FlagCase cases[] = {
      {std::nullopt, std::nullopt, false},
      {"1", true, true},
      {"on", true, false},
      {"ON", true, false},
      {"yes", true, true},
      {"YES", true, true},
      {"true", true, true},
      {"TRUE", true, true},
      {" yes ", true, true},
      {"\t1\n", true, true},
      {"\u3000TRUE\u3000", true, true},  // ideographic space trims like a blank
      {"\u00a0on\u2028", true, false},
      {"Yes", false, false},
      {"True", false, false},
      {"On", false, false},
      {"y", false, false},
      {"2", false, false},
      {"0", false, false},
      {"false", false, false},
      {"", false, false},
      {"   ", false, false},
      {"1 1", false, false},
      {"\u200btrue", false, false},  // zero-width space is not white space
      {"\xff", std::nullopt, false},  // not UTF-8: unset, and strictly off
      {"yes\xc0\xaf", std::nullopt, false},  // overlong encoding is not valid UTF-8
      {"\xed\xa0\x80", std::nullopt, false},  // an encoded surrogate neither
  };
  for (const auto& c : cases) {
    ScopedEnv env(kProbe, c.value);
    const std::string shown = c.value ? "\"" + *c.value + "\"" : "(absent)";
    EXPECT_EQ(env_flag_value(kProbe), c.flag) << shown;
    EXPECT_EQ(env_flag_strict(kProbe), c.strict) << shown;
  }
}

TEST(EnvSwitches, ReadsTheEnvironmentAnewOnEveryCall) {
  ScopedEnv env(kProbe, "1");
  EXPECT_EQ(env_flag_value(kProbe), true);
  ::setenv(kProbe, "0", 1);
  EXPECT_EQ(env_flag_value(kProbe), false);
  ::unsetenv(kProbe);
  EXPECT_EQ(env_flag_value(kProbe), std::nullopt);
}

TEST(EnvSwitches, GeneralSwitchDecidesBeforeThePlatformSwitch) {
  struct Case {
    std::optional<std::string> general;
    std::optional<std::string> platform;
    std::optional<bool> expected;
  } cases[] = {
      {"0", "1", false},  // the general switch hides every platform's window
      {"1", "0", true},
      {"nonsense", "1", false},  // set but not on still decides
      {std::nullopt, "false", false},
      {std::nullopt, "yes", true},
      {"\xfe", "yes", true},  // an invalid general value counts as unset
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    ScopedEnv general(kProbe, c.general);
    ScopedEnv platform(kProbeOther, c.platform);
    EXPECT_EQ(env_flag_with_fallback(kProbe, kProbeOther), c.expected)
        << c.general.value_or("(absent)") << " / " << c.platform.value_or("(absent)");
  }
}

TEST(EnvSwitches, TextValueIsUnchangedAndRefusesInvalidUtf8) {
  {
    ScopedEnv env(kProbe, "  a title  ");
    EXPECT_EQ(env_text_value(kProbe), "  a title  ");
  }
  {
    ScopedEnv env(kProbe, "\xff");
    EXPECT_EQ(env_text_value(kProbe), std::nullopt);
  }
  EXPECT_EQ(env_text_value(kProbe), std::nullopt);
}

}  // namespace
}  // namespace marvento
