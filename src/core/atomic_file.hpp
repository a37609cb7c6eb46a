#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>
#include <sys/types.h>

#include "core/result.hpp"

namespace marvento {

// Replaces `target` with exactly `bytes`, so that a reader (or the next start after a crash or
// power loss) finds either the old content or the new one, never a mix: the text goes into a
// temporary file beside the target, created with `mode`, which is flushed to disk and renamed
// over the target; then the directory itself is flushed so the rename survives. The error is
// the operating system's description of the step that failed. A failure before the rename
// leaves the target untouched and removes the temporary file.
Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                   mode_t mode = 0600);

// Whether `name` is the name write_file_atomically gives the temporary file of a target named
// `target`: ".<target>.tmp-" and six letters or digits.
bool is_temporary_name_of(std::string_view name, std::string_view target);

// Removes what writes killed before their rename left in `directory`: regular files named as
// write_file_atomically names the temporary file of a target that `is_target` accepts. Links,
// directories and every other name stay. Answers how many files went; a missing directory holds
// none, and one that cannot be read answers the system's text.
Result<std::size_t> remove_temporary_files(const std::filesystem::path& directory,
                                           const std::function<bool(std::string_view target)>& is_target);

// The operating system's text for an errno value.
std::string os_error_text(int error_number);

}  // namespace marvento
