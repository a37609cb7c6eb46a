# Sourced by the scripts that open windows. own_display FIRST starts Xvfb on the first free
# display number from FIRST when no display is set, exports DISPLAY and leaves the server's
# process id in own_display_pid (empty when a display was already there).
own_display() {
  own_display_pid=""
  [ -z "${DISPLAY:-}" ] || return 0
  local display=$1
  while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do display=$((display + 1)); done
  Xvfb ":${display}" -screen 0 1920x1200x24 -nolisten tcp >/dev/null 2>&1 &
  own_display_pid=$!
  # A busy machine can take a while to start it.
  for _ in $(seq 600); do [ -e "/tmp/.X11-unix/X${display}" ] && break; sleep 0.1; done
  export DISPLAY=":${display}"
}
