/*
 * Collects the four directories from storage; each field keeps its own result, so one failure
 * leaves the others usable.
 */
#include "shell/shell_dirs.hpp"

#include "storage/paths.hpp"

namespace marvento {

ShellDirs storage_shell_dirs() {
  ShellDirs dirs;
  dirs.data = app_data_dir();
  dirs.logs = app_log_dir();
  dirs.webdata = app_webdata_root_dir();
  dirs.webcache = app_webcache_root_dir();
  return dirs;
}

}  // namespace marvento
