#include "shell/gtk/web_tuning.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace marvento::web_tuning {

namespace {

// Mesa's software rasterisers are all there is without a render node we may open (a
// container, Xvfb on a machine without a GPU) or when software rendering is forced.
bool software_rendering() {
  if (const char* forced = std::getenv("LIBGL_ALWAYS_SOFTWARE"); forced && *forced && std::string(forced) != "0")
    return true;
  for (int minor = 128; minor < 136; ++minor) {
    const std::string node = "/dev/dri/renderD" + std::to_string(minor);
    const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      return false;
    }
  }
  // The proprietary NVIDIA driver may come without a render node.
  return ::access("/dev/nvidia0", R_OK | W_OK) != 0;
}

}  // namespace

void tune_context(WebKitWebContext* context) {
  // The default model keeps the web process of every closed window (each data store has its
  // own) for minutes in case the window comes back, and sizes the caches for a browser with
  // many tabs. A document browser keeps the back-forward cache and a disk cache, and lets a
  // window's web process go with the window.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
}

void tune_view(WebKitWebView* view) {
  // Compositing on a software rasteriser draws the same page at twice the web process's
  // memory: without a GPU, pages are painted directly. Hidden windows still lay out, run
  // timers and get animation frames either way.
  static const bool software = software_rendering();
  if (software)
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace marvento::web_tuning
