#include "storage/data_lock.hpp"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/atomic_file.hpp"

namespace marvento {

namespace {

// The process that holds the exclusive lock on what `fd` is open on, as the system lists its
// locks: right even when the lock file's text is gone or came back from a backup.
std::optional<long> lock_holder(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    // "1: FLOCK  ADVISORY  WRITE 4242 fd:01:1234 0 EOF"; the lines of waiters carry "->".
    std::istringstream fields(line);
    std::string number, kind, mode, access, device;
    long pid = 0;
    if (!(fields >> number >> kind >> mode >> access >> pid >> device)) continue;
    if (kind != "FLOCK" || access != "WRITE" || pid <= 0) continue;
    unsigned major_number = 0, minor_number = 0;
    unsigned long long inode = 0;
    if (std::sscanf(device.c_str(), "%x:%x:%llu", &major_number, &minor_number, &inode) != 3) continue;
    if (major_number == ::major(info.st_dev) && minor_number == ::minor(info.st_dev) && inode == info.st_ino) return pid;
  }
  return std::nullopt;
}

// The process id the holder wrote, when the file holds one.
std::optional<long> written_holder(int fd) {
  char text[32] = {};
  const ssize_t read = ::pread(fd, text, sizeof text - 1, 0);
  if (read <= 0) return std::nullopt;
  long pid = 0;
  const auto [end, error] = std::from_chars(text, text + read, pid);
  if (error != std::errc() || pid <= 0 || (end != text + read && *end != '\n')) return std::nullopt;
  return pid;
}

}  // namespace

Result<DataDirectory> DataDirectory::open() {
  auto path = MARVENTO_TRY(app_data_dir());
  OwnedFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return fail(fmt::format("Failed to prepare the app data directory: {}", os_error_text(errno)));
  std::string id = application_id_for_data_dir(path);
  return DataDirectory(std::move(fd), std::move(path), std::move(id));
}

Result<DataDirectoryLock> DataDirectoryLock::take() { return take(MARVENTO_TRY(DataDirectory::open())); }

Result<DataDirectoryLock> DataDirectoryLock::take(DataDirectory directory) {
  const int dir = directory.fd_.get();
  const auto failed = [&](std::string_view cause) {
    return fail(fmt::format("Failed to lock the app data directory {}: {}", directory.path().string(), cause));
  };
  // `held` is what refused the lock. Nothing is created or written for the message.
  const auto running = [&](int held) {
    std::optional<long> holder = lock_holder(held);
    if (!holder) {
      if (auto file = open_plain_file_at(dir, kDataLockFileName, O_RDONLY)) holder = written_holder(file->get());
    }
    return fail(fmt::format(
        "Marvento is already running with the data directory {}{}. A second start on the same data directory "
        "loads and writes nothing: switch to the running program's window, or close it and start again.",
        directory.path().string(), holder ? fmt::format(" (process {})", *holder) : std::string()));
  };

  // Any other failure is a file system that locks only files open for writing (NFS emulates
  // flock so): the lock file alone then holds, for as long as its name stays.
  if (::flock(dir, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return running(dir);

  auto file = open_plain_file_at(dir, kDataLockFileName, O_RDWR | O_CREAT, 0600);
  if (!file) return failed(file.error());
  if (::flock(file->get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return failed(os_error_text(errno));
    return running(file->get());
  }

  // Only for people and for the message of a second start: the locks are what count.
  const std::string pid = fmt::format("{}\n", ::getpid());
  if (::ftruncate(file->get(), 0) == 0) (void)!::pwrite(file->get(), pid.data(), pid.size(), 0);
  return DataDirectoryLock(std::move(directory), std::move(*file));
}

}  // namespace marvento
