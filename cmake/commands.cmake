# Desktop entries (GDesktopAppInfo) live in gio-unix, which the window toolkit does not pull in.
pkg_check_modules(GIO_UNIX REQUIRED IMPORTED_TARGET gio-unix-2.0)
target_link_libraries(marvento_lib PUBLIC PkgConfig::GIO_UNIX)
