#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "storage/paths.hpp"

namespace marvento {

// The file in the data directory that names the running program's process id. Each program
// writes its whole lists over the files, so two programs on one directory would undo each
// other's changes: only the holder of the directory's lock loads or writes anything there.
inline constexpr std::string_view kDataLockFileName = "marvento.lock";

// The data directory as this start resolved, prepared and opened it, before anything in it is
// read. The application id and the lock both come from this one directory, so they cannot
// disagree about which directory the run is on.
class DataDirectory {
 public:
  // app_data_dir(), then a descriptor on the directory it names. The error is the preparation's
  // ("Failed to prepare the app data directory: ...") or the directory's own.
  static Result<DataDirectory> open();

  const std::filesystem::path& path() const { return path_; }
  // application_id_for_data_dir of the directory opened.
  const std::string& application_id() const { return application_id_; }

 private:
  friend class DataDirectoryLock;
  DataDirectory(OwnedFd fd, std::filesystem::path path, std::string application_id)
      : fd_(std::move(fd)), path_(std::move(path)), application_id_(std::move(application_id)) {}

  OwnedFd fd_;
  std::filesystem::path path_;
  std::string application_id_;
};

// The running program's hold on its data directory: an exclusive lock on the directory itself,
// kept for as long as the object lives and released by the system however the process ends. It
// holds whatever becomes of the lock file's name (deleted, replaced by a copy). The lock file is
// locked too, as builds that locked only the file look there, and it alone holds where the
// file system locks no directories (NFS without local locks).
class DataDirectoryLock {
 public:
  // Takes both locks without waiting and writes this process's id into the lock file. Fails
  // when another program holds the directory, with a message naming that program and the
  // directory, and when the lock file is a link, a FIFO or anything but a regular file.
  static Result<DataDirectoryLock> take(DataDirectory directory);
  // The same on the directory that app_data_dir() names now.
  static Result<DataDirectoryLock> take();

  const std::filesystem::path& directory() const { return directory_.path(); }

 private:
  DataDirectoryLock(DataDirectory directory, OwnedFd file) : directory_(std::move(directory)), file_(std::move(file)) {}

  DataDirectory directory_;
  OwnedFd file_;
};

}  // namespace marvento
