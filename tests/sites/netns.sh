#!/usr/bin/env bash
# Runs a command where every host of hosts.txt is this machine: private mount and network
# namespaces with loopback only, /etc/hosts mapping the hosts to 127.0.0.1 and a throw-away test
# CA added to the system bundle. Nothing outside the namespaces changes.
#
#   tests/sites/netns.sh CMD [ARGS...]
#
# CMD sees MARVENTO_SITES_CERT and MARVENTO_SITES_KEY (the server certificate for every host,
# for tests/sites/server.mjs) and MARVENTO_SITES_CA (the test CA). Exits 77 where the
# namespaces cannot be made.
set -euo pipefail

if [ "$#" -eq 0 ]; then
  echo "usage: $0 CMD [ARGS...]" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
bundle_path=/etc/ssl/certs/ca-certificates.crt

for tool in unshare openssl ip mount; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "netns: $tool is missing; skipping (needs root, unshare, ip and openssl)" >&2
    exit 77
  fi
done
if [ "$(id -u)" -ne 0 ] || ! unshare --mount --net --pid --fork --mount-proc true 2>/dev/null; then
  echo "netns: cannot create mount and network namespaces here (needs root); skipping" >&2
  exit 77
fi
if [ ! -f "$bundle_path" ]; then
  echo "netns: no system CA bundle at $bundle_path; skipping" >&2
  exit 77
fi

hosts=()
while IFS= read -r line || [ -n "$line" ]; do
  line=${line%%#*}
  line=$(echo "$line" | tr -d '[:space:]')
  [ -n "$line" ] && hosts+=("$line")
done <"$here/hosts.txt"

work=$(mktemp -d "${TMPDIR:-/tmp}/marvento-sites.XXXXXX")
trap 'rm -rf "$work"' EXIT

make_certificates() {
  local san
  san=$(printf 'DNS:%s,' "${hosts[@]}")
  san=${san%,}
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
    -keyout "$work/ca.key" -out "$work/ca.pem" -days 2 -subj "/CN=Marvento Test Sites CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
    -keyout "$work/server.key" -out "$work/server.csr" -subj "/CN=Marvento test sites"
  printf 'subjectAltName=%s,IP:127.0.0.1\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n' "$san" \
    >"$work/ext.cnf"
  openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" \
    -CAcreateserial -out "$work/server.pem" -days 2 -extfile "$work/ext.cnf"
}
if ! make_certificates >"$work/openssl.log" 2>&1; then
  cat "$work/openssl.log" >&2
  echo "netns: making the test certificates failed" >&2
  exit 1
fi
chmod 0644 "$work/server.key"

{ cat /etc/hosts; echo; echo "127.0.0.1 ${hosts[*]}"; } >"$work/hosts"
{ cat "$bundle_path"; echo; cat "$work/ca.pem"; } >"$work/ca-bundle.crt"

export MARVENTO_SITES_CERT="$work/server.pem"
export MARVENTO_SITES_KEY="$work/server.key"
export MARVENTO_SITES_CA="$work/ca.pem"

# Not exec: the trap must still remove the work folder afterwards. A private PID namespace whose
# first process dies with unshare takes every process of the run with it (servers, browsers),
# however the run ends.
unshare --mount --net --pid --fork --mount-proc --kill-child -- bash -c '
  set -e
  ip link set lo up
  mount --bind "$1" /etc/hosts
  mount --bind "$2" "$3"
  shift 3
  set +e
  "$@"
  exit $?' netns "$work/hosts" "$work/ca-bundle.crt" "$bundle_path" "$@" &
child=$!
trap 'kill -TERM "$child" 2>/dev/null' TERM INT HUP
status=0
wait "$child" || status=$?
# A signal ends the first wait early; the second collects unshare's own status.
if kill -0 "$child" 2>/dev/null; then wait "$child" || status=$?; fi
exit "$status"
