#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/result.hpp"

namespace marvento {

// The cover images of the sync log's retry drafts, each stored once however many entries name
// it: `<data dir>/covers/<SHA-256 of its bytes>`, mode 0600, written atomically. Only the sync
// log's store lets a file go, once no entry that can still be continued names it.
inline constexpr std::string_view kCoversDirectoryName = "covers";

// A cover larger than this is neither stored in a file nor read back, and a request refuses it;
// the editor takes covers of at most 5 MiB.
inline constexpr std::uint64_t kMaxCoverFileBytes = 64ull * 1024 * 1024;

// Whether `name` can name a cover file: 64 lower-case hex digits. Every name read back from the
// store passes this before a path is made of it.
bool is_cover_file_name(std::string_view name);

// The lower-case hex SHA-256 of `bytes`.
std::string cover_file_name_of(std::string_view bytes);

// Keeps the cover files it stored (or found) from being let go until it ends: they are named by
// entries that are not in the sync log yet.
class CoverFileHold {
 public:
  CoverFileHold() = default;
  CoverFileHold(CoverFileHold&& other) noexcept : names_(std::move(other.names_)) { other.names_.clear(); }
  CoverFileHold& operator=(CoverFileHold&& other) noexcept;
  CoverFileHold(const CoverFileHold&) = delete;
  CoverFileHold& operator=(const CoverFileHold&) = delete;
  ~CoverFileHold();

  // Stores `bytes` unless their file holds them already, held by this hold; answers its name.
  // Bytes over kMaxCoverFileBytes are refused: their file could not be read back.
  Result<std::string> store(std::string_view bytes);

  // Ends the hold early and answers the names it kept (once for each store).
  std::vector<std::string> release();

 private:
  std::vector<std::string> names_;
};

// The bytes of the cover file `name`, which must hold what its name says. Fails when the name is
// no cover file name, the file is missing, not a plain file, too large or not those bytes.
Result<std::string> read_cover_file(std::string_view name);

// Removes the cover files of `names` that no hold keeps. Names that are no cover file names and
// files already gone are passed over; other errors are logged.
void let_go_of_cover_files(const std::vector<std::string>& names);

// Removes every cover file that `named` does not hold and no hold keeps, and answers how many
// went: for start-up, once the sync log is read. Other names in the directory stay.
Result<std::size_t> remove_unnamed_cover_files(const std::unordered_set<std::string>& named);

}  // namespace marvento
