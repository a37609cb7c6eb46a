#pragma once

#include <filesystem>
#include <string_view>

#include "core/result.hpp"
#include "storage/paths.hpp"

namespace marvento {

// The lock file in the data directory. Each program writes its whole lists over the files, so
// two programs on one directory would undo each other's changes: only the holder of this lock
// loads or writes anything there.
inline constexpr std::string_view kDataLockFileName = "marvento.lock";

// The running program's hold on its data directory: an exclusive lock on the lock file, kept
// for as long as the object lives and released by the system however the process ends.
class DataDirectoryLock {
 public:
  // Takes the lock without waiting, before anything in the directory is read, and writes this
  // process's id into the file. Fails when another program holds it, with a message naming
  // that program and the directory; also when the directory or the file cannot be had.
  static Result<DataDirectoryLock> take();

  const std::filesystem::path& directory() const { return directory_; }

 private:
  DataDirectoryLock(OwnedFd fd, std::filesystem::path directory) : fd_(std::move(fd)), directory_(std::move(directory)) {}

  OwnedFd fd_;
  std::filesystem::path directory_;
};

}  // namespace marvento
