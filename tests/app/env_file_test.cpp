/*
 * The parser is tested on plain strings, and the loader on real files in a temporary directory
 * tree. Loading depends on the working directory and writes to the process environment, so the
 * fixture clears its variables before and after each test and restores the directory. Because both
 * are shared by the whole process, these tests must not run beside other threads that use them.
 */
#include "app/env_file.hpp"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

namespace marvento {
namespace {

namespace fs = std::filesystem;
using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(EnvFileTest, ParsesTheUsualForms) {
  struct Case {
    std::string text;
    Pairs expected;
  };
  // A "#" starts a comment only after white space, so "a#b" stays whole. Single quotes keep
  // backslashes and "$" as written, while double quotes decode escapes and may span lines.
  const std::vector<Case> cases = {
      {"A=1\nB=two words\n", {{"A", "1"}, {"B", "two words"}}},
      {"# comment\n\n  A = 1  \r\n", {{"A", "1"}}},
      {"export A=1", {{"A", "1"}}},
      {"A=1 # trailing comment", {{"A", "1"}}},
      {"A=a#b", {{"A", "a#b"}}},
      {"A='single $HOME \\n'", {{"A", "single $HOME \\n"}}},
      {"A=\"double\\n\\\"q\\\"\"", {{"A", "double\n\"q\""}}},
      {"A=\"multi\nline\"\nB=2", {{"A", "multi\nline"}, {"B", "2"}}},
      {"A=", {{"A", ""}}},
      {"A.B_c9=x", {{"A.B_c9", "x"}}},
      // Loading stops at the first malformed line; what came before stays.
      {"A=1\nnot a line\nB=2", {{"A", "1"}}},
      {"A=1\n9X=2\nB=3", {{"A", "1"}}},
      {"A=1\nB=\"unclosed\nC=3", {{"A", "1"}}},
      {"A=1\nB='x' junk\nC=3", {{"A", "1"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_env_file(c.text), c.expected) << c.text;
}

class EnvFileFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so the pattern must be a writable string; afterwards it
    // holds the real directory name.
    std::string pattern = (fs::temp_directory_path() / "marvento-env-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    previous_cwd_ = fs::current_path();
    for (const char* name : {"MARVENTO_ENV_TEST_A", "MARVENTO_ENV_TEST_B", "MARVENTO_ENV_TEST_C"})
      ::unsetenv(name);
  }
  void TearDown() override {
    // The test may have moved into the temporary tree, so the old directory is restored before the
    // tree is removed.
    fs::current_path(previous_cwd_);
    for (const char* name : {"MARVENTO_ENV_TEST_A", "MARVENTO_ENV_TEST_B", "MARVENTO_ENV_TEST_C"})
      ::unsetenv(name);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  static std::string env(const char* name) {
    const char* value = std::getenv(name);
    // The marker keeps an unset variable distinct from one set to an empty value.
    return value ? value : "<unset>";
  }

  fs::path root_;
  fs::path previous_cwd_;
};

TEST_F(EnvFileFixture, NearestParentFileLoadsWithoutReplacingSetVariables) {
  fs::create_directories(root_ / "a" / "b");
  std::ofstream(root_ / ".env") << "MARVENTO_ENV_TEST_C=from-root\n";
  // The value for C stands after the malformed line, so it must not be loaded, nor may the one in
  // the root file take its place.
  std::ofstream(root_ / "a" / ".env")
      << "MARVENTO_ENV_TEST_A=from-file\nMARVENTO_ENV_TEST_B=from-file\nbroken line\nMARVENTO_ENV_TEST_C=late\n";
  ::setenv("MARVENTO_ENV_TEST_A", "from-environment", 1);
  fs::current_path(root_ / "a" / "b");

  load_env_file();
  EXPECT_EQ(env("MARVENTO_ENV_TEST_A"), "from-environment");
  EXPECT_EQ(env("MARVENTO_ENV_TEST_B"), "from-file");
  // Only the nearest file is read, and only up to its malformed line.
  EXPECT_EQ(env("MARVENTO_ENV_TEST_C"), "<unset>");
  EXPECT_EQ(find_env_file(root_ / "a" / "b"), root_ / "a" / ".env");
}

TEST_F(EnvFileFixture, MissingOrUnreadableFileChangesNothing) {
  fs::current_path(root_);
  load_env_file();
  EXPECT_EQ(env("MARVENTO_ENV_TEST_A"), "<unset>");

  // A directory named .env is no file to load.
  fs::create_directory(root_ / ".env");
  // The check rules out only this directory entry instead of expecting no result, because the
  // search goes on through the parents and may find a file above the temporary directory.
  EXPECT_NE(find_env_file(root_), std::optional<fs::path>(root_ / ".env"));
  load_env_file();
  EXPECT_EQ(env("MARVENTO_ENV_TEST_A"), "<unset>");
}

}  // namespace
}  // namespace marvento
