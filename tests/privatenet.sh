#!/usr/bin/env bash
# Runs a test in a private network namespace of its own, with loopback up,
# so that it can make and change interfaces without touching the machine's.
#   privatenet.sh TEST [ARGS...]
# Needs root (or user namespaces): exits 77, skipped, when it cannot have them.
set -euo pipefail
if ! unshare --net true 2>/dev/null; then
  echo "no private network namespace here (needs root): skipped"
  exit 77
fi
export PELKORA_PRIVATE_NET=1 # for the tests that make interfaces
exec unshare --net bash -c 'ip link set lo up && exec "$@"' privatenet "$@"
