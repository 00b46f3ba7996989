#!/usr/bin/env bash
# Runs the program's windows through a start, a row click and an alert under
# strace and fails if any process of it wrote a file: opened one for writing,
# created, renamed or removed one. /proc, /dev/shm (the engine's shared
# memory) and device nodes are not files on disk.
#   nowrite.sh COMMAND [ARGS...]
set -euo pipefail
shopt -s inherit_errexit # a failure inside $( ) stops the script too
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# One file per process, so no call is split across lines. With the filter in
# the kernel only the watched calls stop for the tracer, so the engine is not
# slowed at every call it makes.
strace -ff -qq --seccomp-bpf -o "$dir/trace" \
  -e trace=open,openat,creat,mkdir,mkdirat,rename,renameat,renameat2,unlink,unlinkat,link,linkat,symlink,symlinkat,truncate \
  "$@"
log="$dir/all"
cat "$dir"/trace.* > "$log"
writes=$(grep -E 'O_WRONLY|O_RDWR|O_CREAT|creat\(|mkdir|rename|unlink|link\(|linkat|symlink|truncate\(' "$log" \
  | grep -vE '= -1 E' \
  | grep -vE '"/(proc|dev/shm)/|"/dev/(null|zero|full|tty|urandom|random|dri/[^"]*)"' || true)
if [ -n "$writes" ]; then
  echo "files written:"
  echo "$writes"
  exit 1
fi
echo "no file written ($(grep -c . "$log") calls watched)"
