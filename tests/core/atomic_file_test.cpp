/*
 * Exercises replacing a file in one step, on a real temporary directory. Success must leave the
 * exact bytes, mode 0600 and a single directory entry; failure must leave the directory as it was
 * and return the system's error text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "core/atomic_file.hpp"
#include "fakes/temp_dir.hpp"

namespace marvento {
namespace {

using testing::permission_bits;
using testing::read_file_bytes;
using testing::TempDir;
using testing::write_file_bytes;

// Counts entries of any name, so a leftover temporary file is noticed whatever it is called.
std::size_t entries_in(const std::filesystem::path& directory) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory)) ++count;
  return count;
}

TEST(CoreAtomicFile, ReplacesTheWholeFileWithExactBytesAndOwnerOnlyMode) {
  TempDir dir;
  const auto target = dir / "store.json";
  struct Case {
    const char* name;
    mode_t umask;
    bool existing;
    std::string bytes;
  };
  // The resulting mode must depend neither on the umask nor on the 0644 of a file already there.
  // The bytes include a NUL, hence the explicit length of 4.
  const Case cases[] = {
      {"new file, usual umask", 022, false, std::string("[\n  \"\xe7\x9f\xa5\xe4\xb9\x8e\"\n]")},
      {"existing world-readable file", 0, true, "[]"},
      {"strict umask", 077, true, std::string("a\0b\n", 4)},
      {"empty content", 022, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.existing) {
      // Longer old content would leave a visible tail if the file were overwritten in place
      // without truncation.
      write_file_bytes(target, "old content that is longer than the new one");
      ::chmod(target.c_str(), 0644);
    } else {
      std::filesystem::remove(target);
    }
    // The umask belongs to the whole process, so it is put back before an assertion can leave the
    // test.
    const mode_t previous = ::umask(c.umask);
    auto written = write_file_atomically(target, c.bytes);
    ::umask(previous);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(read_file_bytes(target), c.bytes);
    EXPECT_EQ(permission_bits(target), 0600u);
    EXPECT_EQ(entries_in(dir.path()), 1u) << "no temporary file is left behind";
  }
}

TEST(CoreAtomicFile, AFailedWriteLeavesNoTemporaryFileAndReportsTheSystemText) {
  TempDir dir;
  // A directory in the target's place cannot be replaced by a file.
  const auto occupied = dir / "store.json";
  std::filesystem::create_directory(occupied);
  auto written = write_file_atomically(occupied, "[]");
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().find("os error"), std::string::npos) << written.error();
  // The directory must survive the failed attempt, and the count of one shows nothing was left
  // beside it.
  EXPECT_TRUE(std::filesystem::is_directory(occupied));
  EXPECT_EQ(entries_in(dir.path()), 1u);

  auto missing_parent = write_file_atomically(dir / "missing" / "store.json", "[]");
  ASSERT_FALSE(missing_parent);
  EXPECT_EQ(missing_parent.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace marvento
