#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# batch_throughput.sh OTPTOOL MAKE_DUMPS [COUNT...]
# otptool check over batches of generated good dumps (1000, 10000 and 100000
# files unless COUNTs are given), against cat of the same files to /dev/null
# as the I/O floor. The dumps live on tmpfs (BATCH_DIR, default /dev/shm),
# both commands get the same file lists through xargs, and each is timed
# REPEAT times (default 3), keeping the fastest. Prints images per second,
# the ratio to cat, and the cost per image at each size.
set -euo pipefail
otptool=$(realpath "${1:?usage: batch_throughput.sh OTPTOOL MAKE_DUMPS [COUNT...]}")
make_dumps=$(realpath "${2:?usage: batch_throughput.sh OTPTOOL MAKE_DUMPS [COUNT...]}")
shift 2
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1000 10000 100000)
repeat=${REPEAT:-3}
root=$(mktemp -d "${BATCH_DIR:-/dev/shm}/tavik-batch-XXXXXX")
trap 'rm -rf "$root"' EXIT

# Seconds taken by the command, as a decimal.
seconds() {
  local start=$EPOCHREALTIME
  "$@"
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.6f", b - a }'
}

less_than() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }

floor_pass() { printf '%s\0' *.bin | xargs -0 cat >/dev/null; }
check_pass() { printf '%s\0' *.bin | xargs -0 "$otptool" check >/dev/null; }

fastest() {
  local best=""
  for ((r = 0; r < repeat; r++)); do
    local t
    t=$(seconds "$@")
    if [ -z "$best" ] || less_than "$t" "$best"; then best=$t; fi
  done
  echo "$best"
}

# otptool must pass every good dump and fail a broken one, or it is not
# checking what it reads.
sanity() {
  local dir=$root/sanity
  mkdir -p "$dir"
  "$make_dumps" "$dir" 2
  "$otptool" check "$dir/000000.bin" "$dir/000001.bin" >/dev/null ||
    { echo "otptool check fails good dumps" >&2; exit 1; }
  # One lens-shading byte inverted: its checksum no longer matches.
  local byte
  byte=$(od -An -tu1 -j500 -N1 "$dir/000001.bin")
  printf "\\$(printf '%03o' $((255 - byte)))" | dd of="$dir/000001.bin" bs=1 seek=500 conv=notrunc status=none
  if "$otptool" check "$dir/000001.bin" >/dev/null 2>&1; then
    echo "otptool check passes a dump with a broken lens-shading checksum" >&2; exit 1
  fi
  rm -rf "$dir"
}

sanity
printf '%8s %10s %12s %10s %12s %7s %12s\n' files cat_s cat_img/s check_s check_img/s ratio check_us/img
for n in "${counts[@]}"; do
  dir=$root/$n
  mkdir -p "$dir"
  "$make_dumps" "$dir" "$n"
  (
    cd "$dir"
    check_pass || { echo "otptool check failed on good dumps" >&2; exit 1; }  # also warms up
    cat_s=$(fastest floor_pass)
    check_s=$(fastest check_pass)
    awk -v n="$n" -v c="$cat_s" -v k="$check_s" 'BEGIN {
      printf "%8d %10.3f %12.0f %10.3f %12.0f %7.2f %12.2f\n", n, c, n / c, k, n / k, k / c, k * 1e6 / n }'
  )
  rm -rf "$dir"
done
