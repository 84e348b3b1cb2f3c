#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# lot_throughput.sh OTPTOOL MAKE_DUMPS [COUNT...]
# otptool lot and check over batches of generated dumps (100000 files unless
# COUNTs are given), every dump distinct down to its floats (make_dumps
# --varied), given the list with --files-from, standard output to /dev/null.
# In one run, for each size:
#   - the read floor: read_floor (beside MAKE_DUMPS) opening, reading and
#     closing every dump, in 1 process and in N (the list cut in N shares);
#   - check, and lot --csv (every row written to a file on tmpfs), at -j 1
#     and at -j N;
#   - lot (the summary only) at -j 1;
#   - lot --from-csv over the CSVs of the lot split in N parts (each part's
#     CSV made by lot --csv on its share of the list, not timed).
# N is JOBS, by default the CPUs this shell may use (nproc). Each run is
# timed REPEAT times (default 3) under /usr/bin/time -v, keeping the fastest
# time and the largest peak resident size. The dumps live on tmpfs
# (BATCH_DIR, default /dev/shm). Prints seconds, the ratios the goals are
# stated in, and peak memory.
set -euo pipefail
otptool=$(realpath "${1:?usage: lot_throughput.sh OTPTOOL MAKE_DUMPS [COUNT...]}")
make_dumps=$(realpath "${2:?usage: lot_throughput.sh OTPTOOL MAKE_DUMPS [COUNT...]}")
shift 2
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(100000)
read_floor=$(dirname "$make_dumps")/read_floor
[ -x "$read_floor" ] || { echo "lot_throughput.sh: no read_floor beside $make_dumps" >&2; exit 1; }
jobs=${JOBS:-$(nproc)}
repeat=${REPEAT:-3}
root=$(mktemp -d "${BATCH_DIR:-/dev/shm}/tavik-lot-XXXXXX")
trap 'rm -rf "$root"' EXIT

# "seconds peak_kib" of one run of the command (its exit status 0 or 1 is the
# verdict): the wall time from the clock in nanoseconds, the peak from
# /usr/bin/time -v (the largest process of the run).
measure() {
  local report=$root/time.txt start end
  start=$(date +%s%N)
  /usr/bin/time -v -o "$report" "$@" >/dev/null 2>"$root/stderr.txt" || [ $? -le 1 ] ||
    { cat "$root/stderr.txt" >&2; exit 1; }
  end=$(date +%s%N)
  awk -F': ' -v ns=$((end - start)) '/Maximum resident set size/ { kib = $2 }
              END { printf "%.3f %d\n", ns / 1e9, kib }' "$report"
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
echo "N = $jobs processes (nproc: $(nproc); cores online: $(getconf _NPROCESSORS_ONLN))"
for n in "${counts[@]}"; do
  dir=$root/$n
  mkdir -p "$dir"
  "$make_dumps" "$dir" "$n" --varied
  find "$dir" -name '*.bin' | sort >"$root/list.txt"
  "$otptool" check --files-from "$root/list.txt" >/dev/null  # warms the page cache and the loader
  read -r f1 _ < <(best "$read_floor" "$root/list.txt")
  read -r fn _ < <(best "$read_floor" "$root/list.txt" "$jobs")
  read -r c1 c1m < <(best "$otptool" check -j 1 --files-from "$root/list.txt")
  read -r cn cnm < <(best "$otptool" check -j "$jobs" --files-from "$root/list.txt")
  read -r l1 l1m < <(best "$otptool" lot -j 1 --files-from "$root/list.txt")
  read -r v1 v1m < <(best "$otptool" lot -j 1 --files-from "$root/list.txt" --csv "$root/lot.csv")
  read -r vn vnm < <(best "$otptool" lot -j "$jobs" --files-from "$root/list.txt" --csv "$root/lot.csv")
  # The lot split in N parts, each part's CSV made apart, then summarised from them.
  split -n "l/$jobs" -d -a 3 "$root/list.txt" "$root/part-"
  parts=()
  for part in "$root"/part-[0-9][0-9][0-9]; do
    "$otptool" lot -j 1 --files-from "$part" --csv "$part.csv" >/dev/null 2>&1 || [ $? -le 1 ]
    parts+=("$part.csv")
  done
  read -r fc fcm < <(best "$otptool" lot --from-csv "${parts[@]}")
  # The summary from the parts is the whole lot's.
  "$otptool" lot --files-from "$root/list.txt" --json >"$root/whole.json" || [ $? -le 1 ]
  "$otptool" lot --from-csv "${parts[@]}" --json >"$root/parts.json" || [ $? -le 1 ]
  cmp -s "$root/whole.json" "$root/parts.json" ||
    { echo "lot --from-csv over the parts does not give the whole lot's summary" >&2; exit 1; }
  awk -v n="$n" -v j="$jobs" -v f1="$f1" -v fn="$fn" -v c1="$c1" -v cn="$cn" -v l1="$l1" -v v1="$v1" -v vn="$vn" \
      -v fc="$fc" -v c1m="$c1m" -v cnm="$cnm" -v l1m="$l1m" -v v1m="$v1m" -v vnm="$vnm" -v fcm="$fcm" \
      -v parts="${#parts[@]}" 'BEGIN {
    printf "%d dumps, N = %d\n", n, j
    printf "  %-34s %8.3f s\n", "read floor, 1 process", f1
    printf "  %-34s %8.3f s\n", "read floor, N processes", fn
    printf "  %-34s %8.3f s %8.1f MiB\n", "check -j 1", c1, c1m / 1024
    printf "  %-34s %8.3f s %8.1f MiB\n", "check -j N", cn, cnm / 1024
    printf "  %-34s %8.3f s %8.1f MiB\n", "lot -j 1 (summary only)", l1, l1m / 1024
    printf "  %-34s %8.3f s %8.1f MiB\n", "lot --csv -j 1", v1, v1m / 1024
    printf "  %-34s %8.3f s %8.1f MiB\n", "lot --csv -j N", vn, vnm / 1024
    printf "  %-34s %8.3f s %8.1f MiB\n", "lot --from-csv (" parts " parts)", fc, fcm / 1024
    printf "  lot --csv -j N / read floor N:     %6.2f  (goal: within 3)\n", vn / fn
    printf "  lot --csv -j 1 / lot --csv -j N:   %6.2f  (goal: at least 5 with 8 cores or more)\n", v1 / vn
    printf "  lot --csv -j 1 / check -j 1:       %6.2f  (goal: within 1.25)\n", v1 / c1
    printf "  check -j 1 / check -j N:           %6.2f\n", c1 / cn
    printf "  lot --from-csv / lot --csv -j 1:   %6.2f  (goal: within 0.33)\n", fc / v1
  }'
  rm -rf "$dir" "$root"/lot.csv "$root"/part-* "$root"/*.json
done
