# Sourced by the test scripts: their side of time_scale.hpp. A wait that guards a hang takes the
# test's own figure, at least two minutes, times MARVENTO_TEST_TIME_SCALE (1 unless set).

# ceiling_seconds N: that ceiling for a figure of N seconds, in whole seconds.
ceiling_seconds() {
  awk -v n="$1" -v s="${MARVENTO_TEST_TIME_SCALE:-1}" \
    'BEGIN { if (n < 120) n = 120; if (s + 0 <= 0) s = 1; v = n * s; printf "%d", (v == int(v)) ? v : int(v) + 1 }'
}

# wait_until N COMMAND...: runs COMMAND every tenth of a second until it succeeds (0) or the
# ceiling of N seconds has passed (1).
wait_until() {
  local until=$(($(date +%s) + $(ceiling_seconds "$1")))
  shift
  until "$@"; do
    [ "$(date +%s)" -lt "$until" ] || return 1
    sleep 0.1
  done
}

# wait_for_port HOST PORT N: until something listens on HOST:PORT, under the ceiling of N seconds.
wait_for_port() {
  local host=$1 port=$2
  wait_until "$3" bash -c 'exec 3<>"/dev/tcp/$0/$1"' "$host" "$port" 2>/dev/null
}
