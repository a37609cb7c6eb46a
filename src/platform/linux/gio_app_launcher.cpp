/*
 * Starts applications on the Linux desktop and reports each attempt as launched, failed or not
 * started. An identifier is tried as a desktop entry id; any other target is taken as a path when
 * it contains a slash and as an application name when it does not. Identifiers, names and .desktop
 * files all end in the same GIO launch call, while a plain program is spawned through GLib
 * directly. Failed means that nothing launchable was found for the target; NotStarted means that
 * GIO or GLib tried and returned an error.
 */
#include "platform/linux/gio_app_launcher.hpp"

#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <unistd.h>

#include <fmt/format.h>

#include <memory>
#include <vector>

namespace marvento {

namespace {

// Drops one reference, so the pointer must hold a reference of its own; an object borrowed from a
// GList would be released twice.
template <class T>
struct GObjectDeleter {
  void operator()(T* object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

struct GErrorDeleter {
  // g_clear_error wants the address of a pointer so that it can reset it; resetting this local
  // copy is enough, as the owner is discarding its own.
  void operator()(GError* error) const { g_clear_error(&error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

AppLaunchOutcome launched() { return {AppLaunchOutcome::Status::Launched, {}}; }
AppLaunchOutcome refused(std::string detail) {
  return {AppLaunchOutcome::Status::Failed, std::move(detail)};
}
// Takes ownership of the error. The outcome is built before the guard frees the error, so the
// message can still be read at that point.
AppLaunchOutcome not_started(GError* error) {
  GErrorPtr owned(error);
  return {AppLaunchOutcome::Status::NotStarted, owned ? owned->message : "unknown error"};
}

class DevNull {
 public:
  // O_CLOEXEC keeps the descriptor itself out of spawned programs; they see it only as the
  // standard streams it is duplicated onto.
  DevNull() : fd_(::open("/dev/null", O_RDWR | O_CLOEXEC)) {}
  ~DevNull() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time, perhaps after the number has been
  // reused.
  DevNull(const DevNull&) = delete;
  DevNull& operator=(const DevNull&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

AppLaunchOutcome launch_desktop_entry(GDesktopAppInfo* info) {
  // The application is the user's, not ours: it must not write into our standard output
  // (the harness speaks a protocol there) nor read our input. Without DO_NOT_REAP_CHILD
  // GLib spawns through an intermediate process, so no zombie is left behind.
  DevNull null;
  GError* error = nullptr;
  const int fd = null.fd();
  // One descriptor serves as input, output and error, which is why it is opened for reading and
  // writing; it stays open until the call has returned. The null arguments stand for no URIs, no
  // launch context, no child setup and no pid callback.
  if (!g_desktop_app_info_launch_uris_as_manager_with_fds(
          info, nullptr, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr, fd, fd,
          fd, &error)) {
    return not_started(error);
  }
  return launched();
}

// Tries "editor" as "editor.desktop" and then as "editor"; an id that already has the suffix is
// tried once. The first entry that loads settles the outcome: if its launch fails, the next
// candidate is not tried.
AppLaunchOutcome launch_by_identifier(const std::string& id) {
  std::vector<std::string> candidates;
  if (!id.ends_with(".desktop")) candidates.push_back(id + ".desktop");
  candidates.push_back(id);
  for (const auto& candidate : candidates) {
    GObjectPtr<GDesktopAppInfo> info(g_desktop_app_info_new(candidate.c_str()));
    if (info) return launch_desktop_entry(info.get());
  }
  return refused(fmt::format("Unable to find an application with the identifier {}.", id));
}

std::string casefold(const char* text) {
  std::unique_ptr<gchar, decltype(&g_free)> folded(g_utf8_casefold(text, -1), g_free);
  return folded ? std::string(folded.get()) : std::string();
}

// Finds the first exact and the first case-insensitive match in one pass. With entries "Files" and
// then "files", the name "files" sets folded to the first and exact to the second, and the second
// is launched.
AppLaunchOutcome launch_by_name(const std::string& name) {
  GList* all = g_app_info_get_all();
  GDesktopAppInfo* exact = nullptr;
  GDesktopAppInfo* folded = nullptr;
  const std::string wanted = casefold(name.c_str());
  for (GList* item = all; item != nullptr; item = item->next) {
    // GAppInfo is an interface, and the launch below needs its desktop-entry implementation.
    if (!G_IS_DESKTOP_APP_INFO(item->data)) continue;
    auto* info = G_DESKTOP_APP_INFO(item->data);
    const char* entry_name = g_app_info_get_name(G_APP_INFO(info));
    if (entry_name == nullptr) continue;
    if (exact == nullptr && name == entry_name) exact = info;
    // Application names are matched without regard to case, as users type them; an exact
    // match still wins over an entry that differs only in case.
    if (folded == nullptr && wanted == casefold(entry_name)) folded = info;
  }
  GDesktopAppInfo* chosen = exact != nullptr ? exact : folded;
  AppLaunchOutcome outcome =
      chosen != nullptr
          ? launch_desktop_entry(chosen)
          : refused(fmt::format("Unable to find an application named {}.", name));
  // The chosen entry is borrowed from this list, so the list may be freed only after the launch.
  g_list_free_full(all, g_object_unref);
  return outcome;
}

AppLaunchOutcome launch_by_path(const std::string& path) {
  if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
    return refused(fmt::format("The file {} does not exist.", path));
  }
  // Tested before the program check, so a .desktop file with its execute bit set is still launched
  // as an entry.
  if (path.ends_with(".desktop") && g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) {
    GObjectPtr<GDesktopAppInfo> info(g_desktop_app_info_new_from_filename(path.c_str()));
    if (!info) return refused(fmt::format("{} is not a valid desktop entry.", path));
    return launch_desktop_entry(info.get());
  }
  // Directories usually carry the execute bit too, so being executable is not enough to count as a
  // program.
  if (!g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR) ||
      !g_file_test(path.c_str(), G_FILE_TEST_IS_EXECUTABLE)) {
    return refused(fmt::format("{} is neither a program nor a desktop entry.", path));
  }
  // GLib expects a null-terminated vector of non-const strings but does not write to them. The
  // path is the sole argument, so spaces in it do not split it.
  std::vector<char*> argv = {const_cast<char*>(path.c_str()), nullptr};
  GError* error = nullptr;
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_STDIN_FROM_DEV_NULL |
                                              G_SPAWN_STDOUT_TO_DEV_NULL |
                                              G_SPAWN_STDERR_TO_DEV_NULL);
  if (!g_spawn_async(nullptr, argv.data(), nullptr, flags, nullptr, nullptr, nullptr, &error)) {
    return not_started(error);
  }
  return launched();
}

}  // namespace

AppLaunchOutcome GioAppLauncher::launch(AppLaunchOption option, const std::string& target) {
  if (option == AppLaunchOption::Identifier) return launch_by_identifier(target);
  if (target.find('/') != std::string::npos) return launch_by_path(target);
  return launch_by_name(target);
}

}  // namespace marvento
