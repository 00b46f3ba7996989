# shellcheck shell=bash
# What the scripts share; sourced, never run.

# wait_until [--every S] [--while PID] SECONDS COMMAND [ARGS...]
# Runs COMMAND until it succeeds, every S seconds (0.1 unless given), for
# at most SECONDS; fails after that, or as soon as process PID has ended.
wait_until() {
  local every=0.1 pid=""
  while :; do
    case $1 in
      --every) every=$2; shift 2 ;;
      --while) pid=$2; shift 2 ;;
      *) break ;;
    esac
  done
  local deadline=$((${EPOCHREALTIME/./} + $1 * 1000000))
  shift
  until "$@"; do
    if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then return 1; fi
    [ "${EPOCHREALTIME/./}" -lt "$deadline" ] || return 1
    sleep "$every"
  done
}
