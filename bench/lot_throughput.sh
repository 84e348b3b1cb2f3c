#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# lot_throughput.sh OTPTOOL MAKE_DUMPS [COUNT...]
# otptool lot over batches of generated good dumps (10000 and 100000 files
# unless COUNTs are given) against otptool check over the same files, both
# given the list with --files-from (one process for the whole lot, as lot
# needs), standard output to /dev/null. Three runs each: `check`, `lot` (the
# summary only) and `lot --csv` (every row written to a file on tmpfs). Each
# is timed REPEAT times (default 3) under /usr/bin/time -v, keeping the
# fastest time and the largest peak resident size. The dumps live on tmpfs
# (BATCH_DIR, default /dev/shm). Prints seconds, lot / check and peak memory,
# and the peak extrapolated to 1,000,000 dumps from the last two sizes.
set -euo pipefail
otptool=$(realpath "${1:?usage: lot_throughput.sh OTPTOOL MAKE_DUMPS [COUNT...]}")
make_dumps=$(realpath "${2:?usage: lot_throughput.sh OTPTOOL MAKE_DUMPS [COUNT...]}")
shift 2
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(10000 100000)
repeat=${REPEAT:-3}
root=$(mktemp -d "${BATCH_DIR:-/dev/shm}/tavik-lot-XXXXXX")
trap 'rm -rf "$root"' EXIT

# "seconds peak_kib" of one run of the command (its exit status 0 or 1 is the verdict).
measure() {
  local report=$root/time.txt
  /usr/bin/time -v -o "$report" "$@" >/dev/null 2>"$root/stderr.txt" || [ $? -le 1 ] ||
    { cat "$root/stderr.txt" >&2; exit 1; }
  awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i] }
              /Maximum resident set size/ { kib = $2 }
              END { printf "%.3f %d\n", s, kib }' "$report"
}

# Fastest time and largest peak over REPEAT runs.
best() {
  local t_best="" m_best=0
  for ((r = 0; r < repeat; r++)); do
    read -r t m < <(measure "$@")
    if [ -z "$t_best" ] || awk -v a="$t" -v b="$t_best" 'BEGIN { exit !(a < b) }'; then t_best=$t; fi
    [ "$m" -gt "$m_best" ] && m_best=$m
  done
  echo "$t_best $m_best"
}

# lot must see every dump and count a broken one, or it is not reading them.
sanity() {
  local dir=$root/sanity
  mkdir -p "$dir"
  "$make_dumps" "$dir" 3
  printf 'broken' | dd of="$dir/000002.bin" bs=1 seek=500 conv=notrunc status=none
  local counts
  counts=$("$otptool" lot --json "$dir"/*.bin | grep -c '"failed": 1' || true)
  [ "$counts" -ge 1 ] || { echo "otptool lot does not count a broken dump" >&2; exit 1; }
  rm -rf "$dir"
}

sanity
printf '%8s %9s %9s %9s %8s %8s %10s %10s %10s\n' files check_s lot_s csv_s lot/chk csv/chk check_MiB lot_MiB csv_MiB
last_n="" last_m=""
for n in "${counts[@]}"; do
  dir=$root/$n
  mkdir -p "$dir"
  "$make_dumps" "$dir" "$n"
  find "$dir" -name '*.bin' | sort >"$root/list.txt"
  "$otptool" check --files-from "$root/list.txt" >/dev/null  # warms the page cache and the loader
  read -r ct cm < <(best "$otptool" check --files-from "$root/list.txt")
  read -r lt lm < <(best "$otptool" lot --files-from "$root/list.txt")
  read -r vt vm < <(best "$otptool" lot --files-from "$root/list.txt" --csv "$root/lot.csv")
  awk -v n="$n" -v ct="$ct" -v lt="$lt" -v vt="$vt" -v cm="$cm" -v lm="$lm" -v vm="$vm" 'BEGIN {
    printf "%8d %9.3f %9.3f %9.3f %8.2f %8.2f %10.1f %10.1f %10.1f\n", n, ct, lt, vt, lt / ct, vt / ct,
           cm / 1024, lm / 1024, vm / 1024 }'
  if [ -n "$last_n" ]; then
    awk -v n0="$last_n" -v m0="$last_m" -v n1="$n" -v m1="$vm" 'BEGIN {
      per = (m1 - m0) * 1024 / (n1 - n0)
      printf "lot --csv peak: %.0f bytes a dump from %d to %d dumps; extrapolated to 1000000 dumps: %.0f MiB\n",
             per, n0, n1, (m1 * 1024 + per * (1000000 - n1)) / 1048576 }'
  fi
  last_n=$n last_m=$vm
  rm -rf "$dir" "$root/lot.csv"
done
