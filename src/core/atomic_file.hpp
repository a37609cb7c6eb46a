#pragma once

#include <filesystem>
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

// The operating system's text for an errno value.
std::string os_error_text(int error_number);

}  // namespace marvento
