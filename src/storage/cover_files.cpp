#include "storage/cover_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <mutex>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>
#include <openssl/evp.h>
#include <spdlog/spdlog.h>

#include "core/atomic_file.hpp"
#include "core/file_read.hpp"
#include "storage/paths.hpp"

namespace marvento {

namespace {

constexpr mode_t kCoversDirectoryMode = 0700;
constexpr mode_t kCoverFileMode = 0600;

// Guards `held` and orders the stores and removals of files, so a file is never removed between
// a hold finding it and the entries that name it reaching the sync log.
std::mutex& covers_mutex() {
  static std::mutex mutex;
  return mutex;
}

// How many holds keep each name. Guarded by covers_mutex().
std::unordered_map<std::string, std::size_t>& held() {
  static std::unordered_map<std::string, std::size_t> names;
  return names;
}

bool is_held(const std::string& name) { return held().contains(name); }

void release_name(const std::string& name) {
  auto& names = held();
  if (auto it = names.find(name); it != names.end() && --it->second == 0) names.erase(it);
}

Result<OwnedFd> open_covers_directory() {
  const auto data = MARVENTO_TRY(app_data_dir());
  const std::string_view components[] = {kCoversDirectoryName};
  auto opened = open_directory_below(data, components, kCoversDirectoryMode);
  if (!opened) return fail(fmt::format("Failed to prepare the cover directory: {}", opened.error()));
  return opened;
}

// The directory as it is, made by nobody: none when it is missing (or is no plain directory).
Result<std::optional<OwnedFd>> existing_covers_directory() {
  const auto data = MARVENTO_TRY(app_data_dir());
  const int fd = ::open((data / kCoversDirectoryName).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return std::optional<OwnedFd>();
    return fail(fmt::format("Failed to open the cover directory: {}", os_error_text(errno)));
  }
  return std::optional<OwnedFd>(OwnedFd(fd));
}

// Whether the file `name` holds exactly `bytes`: a file of the right size may still be damaged or
// cut short in place, and every request with this cover would be stored against it.
bool holds_bytes(int directory_fd, const std::string& name, std::string_view bytes) {
  auto file = open_plain_file_at(directory_fd, name, O_RDONLY);
  if (!file) return false;
  struct stat info {};
  if (::fstat(file->get(), &info) != 0 || static_cast<std::uint64_t>(info.st_size) != bytes.size()) return false;
  const auto held_bytes = read_to_end(file->get(), bytes.size(), bytes.size());
  return held_bytes && *held_bytes == bytes;
}

}  // namespace

bool is_cover_file_name(std::string_view name) {
  return name.size() == 64 &&
         std::all_of(name.begin(), name.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string cover_file_name_of(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

CoverFileHold& CoverFileHold::operator=(CoverFileHold&& other) noexcept {
  if (this != &other) {
    CoverFileHold released(std::move(*this));
    names_ = std::move(other.names_);
    other.names_.clear();
  }
  return *this;
}

CoverFileHold::~CoverFileHold() {
  if (names_.empty()) return;
  std::lock_guard lock(covers_mutex());
  for (const auto& name : names_) release_name(name);
}

Result<std::string> CoverFileHold::store(std::string_view bytes) {
  // A file the read refuses would only lose the cover.
  if (bytes.size() > kMaxCoverFileBytes)
    return fail(fmt::format("The cover image is larger than {} MiB, more than a cover file is read back",
                            kMaxCoverFileBytes / (1024 * 1024)));
  std::string name = cover_file_name_of(bytes);
  const OwnedFd directory = MARVENTO_TRY(open_covers_directory());
  std::lock_guard lock(covers_mutex());
  // Identical covers share the file: the one there is kept when it holds these very bytes, and
  // replaced otherwise.
  if (!holds_bytes(directory.get(), name, bytes)) {
    const auto path = MARVENTO_TRY(app_data_dir()) / kCoversDirectoryName / name;
    if (auto written = write_file_atomically(path, bytes, kCoverFileMode); !written)
      return fail(fmt::format("Failed to store the cover image: {}", written.error()));
  }
  ++held()[name];
  names_.push_back(name);
  return name;
}

std::vector<std::string> CoverFileHold::release() {
  std::vector<std::string> names = std::move(names_);
  names_.clear();
  std::lock_guard lock(covers_mutex());
  for (const auto& name : names) release_name(name);
  return names;
}

Result<std::string> read_cover_file(std::string_view name) {
  if (!is_cover_file_name(name)) return fail("not a cover file name");
  const OwnedFd directory = MARVENTO_TRY(open_covers_directory());
  auto file = open_plain_file_at(directory.get(), name, O_RDONLY);
  if (!file) return fail(std::move(file).error());
  auto bytes = read_to_end(file->get(), kMaxCoverFileBytes);
  if (!bytes) return fail(bytes.error() == EFBIG ? std::string("too large") : os_error_text(bytes.error()));
  if (cover_file_name_of(*bytes) != name) return fail("the file does not hold the cover it is named after");
  return std::move(*bytes);
}

void let_go_of_cover_files(const std::vector<std::string>& names) {
  if (names.empty()) return;
  auto directory = existing_covers_directory();
  if (!directory) {
    spdlog::warn("{}", directory.error());
    return;
  }
  if (!*directory) return;
  std::lock_guard lock(covers_mutex());
  for (const auto& name : names) {
    if (!is_cover_file_name(name) || is_held(name)) continue;
    if (::unlinkat((*directory)->get(), name.c_str(), 0) != 0 && errno != ENOENT)
      spdlog::warn("Failed to remove the cover file {}: {}", name, os_error_text(errno));
  }
}

Result<std::size_t> remove_unnamed_cover_files(const std::unordered_set<std::string>& named) {
  auto directory = MARVENTO_TRY(existing_covers_directory());
  if (!directory) return std::size_t{0};
  // The listing gets a descriptor of its own: closedir closes it.
  const int listed_fd = ::dup(directory->get());
  if (listed_fd < 0) return fail(fmt::format("Failed to read the cover directory: {}", os_error_text(errno)));
  DIR* listing = ::fdopendir(listed_fd);
  if (listing == nullptr) {
    const int error = errno;
    ::close(listed_fd);
    return fail(fmt::format("Failed to read the cover directory: {}", os_error_text(error)));
  }
  std::vector<std::string> unnamed;
  while (const dirent* item = ::readdir(listing)) {
    const std::string name = item->d_name;
    if (is_cover_file_name(name) && !named.contains(name)) unnamed.push_back(name);
  }
  ::closedir(listing);

  std::lock_guard lock(covers_mutex());
  std::size_t removed = 0;
  for (const auto& name : unnamed) {
    struct stat info {};
    if (is_held(name) || ::fstatat(directory->get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode))
      continue;
    if (::unlinkat(directory->get(), name.c_str(), 0) == 0) {
      ++removed;
    } else if (errno != ENOENT) {
      spdlog::warn("Failed to remove the cover file {}: {}", name, os_error_text(errno));
    }
  }
  return removed;
}

}  // namespace marvento
