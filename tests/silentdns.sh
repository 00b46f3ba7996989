#!/usr/bin/env bash
# Runs a test in a private network and mount namespace whose only name server
# is 127.0.0.1, where the test itself takes questions and answers none.
#   silentdns.sh TEST [ARGS...]
# Needs root (or user namespaces): exits 77, skipped, when it cannot have them.
set -euo pipefail
shopt -s inherit_errexit # a failure inside $( ) stops the script too
if ! unshare --net --mount true 2>/dev/null; then
  echo "no private namespaces here (needs root): skipped"
  exit 77
fi
conf=$(mktemp)
trap 'rm -f "$conf"' EXIT
printf 'nameserver 127.0.0.1\noptions timeout:5 attempts:2\n' > "$conf"
# shellcheck disable=SC2016 # the inner shell expands them, in the namespace
PELKORA_SILENT_DNS=1 unshare --net --mount bash -c '
  ip link set lo up
  mount --bind "$0" /etc/resolv.conf
  exec "$@"' "$conf" "$@"
