#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# lot_tail.sh LIST OTPTOOL... 
# The parent's tail of `otptool lot -j N` over the dumps of LIST: for each
# build in turn, ROUNDS times (default 2) alternating the builds, the wall
# time from the tool's exec to its exit, the tail (from the last worker
# process's exit to the tool's exit, during which the parent works alone),
# its share of the wall, and the peak resident size of the largest process.
# Two runs each: `lot -q -j N --csv FILE`, and every output (`--csv FILE
# --json --rejects FILE --figures-csv FILE -o PAGE`). The outputs of every
# build are compared byte for byte with the first build's. Before them,
# `read_floor LIST N` (READ_FLOOR, default the bench build's beside this
# script's) and `check -j N` of each build. The times come from the
# scheduler's exec and exit events (perf record), the peak from
# /usr/bin/time -v. N is JOBS, by default nproc. The outputs go to a
# temporary directory under OUT_DIR (default /dev/shm), removed at the end.
set -euo pipefail
list=$(realpath "${1:?usage: lot_tail.sh LIST OTPTOOL...}")
shift
[ $# -gt 0 ] || { echo "usage: lot_tail.sh LIST OTPTOOL..." >&2; exit 2; }
tools=()
for t in "$@"; do tools+=("$(realpath "$t")"); done
jobs=${JOBS:-$(nproc)}
rounds=${ROUNDS:-2}
read_floor=${READ_FLOOR:-$(dirname "$(realpath "$0")")/../build/bench/bench/read_floor}
root=$(mktemp -d "${OUT_DIR:-/dev/shm}/tavik-tail-XXXXXX")
trap 'rm -rf "$root"' EXIT

# "wall tail peak_kib" of one run: perf's exec and exit events give the
# tool's start, each worker's end and the tool's end.
timed() {
  perf record -q -o "$root/perf.data" -e sched:sched_process_exec -e sched:sched_process_exit -- \
    /usr/bin/time -v -o "$root/time.txt" "$@" >"$root/stdout" 2>"$root/stderr" || [ $? -le 1 ] ||
    { cat "$root/stderr" >&2; exit 1; }
  local peak
  peak=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$root/time.txt")
  perf script -i "$root/perf.data" -F pid,tid,time,event 2>/dev/null | awk -v peak="$peak" '
    { sub(":$", "", $2); split($1, ids, "/") }
    $3 ~ /exec/ { start = $2; tool = ids[1] }
    $3 ~ /exit/ && ids[1] == ids[2] && end == "" { if (ids[1] == tool) end = $2; else last_worker = $2 }
    END { tail = last_worker == "" ? 0 : end - last_worker
          printf "%.3f %.3f %d\n", end - start, tail, peak }'
}

echo "N = $jobs; $(uptime)"
read -r floor _ < <(timed "$read_floor" "$list" "$jobs")
printf 'read floor N=%d: %.3f s  (%s)\n' "$jobs" "$floor" "$(cut -d' ' -f1-3 /proc/loadavg)"
for ((r = 0; r < rounds; r++)); do
  for k in "${!tools[@]}"; do
    t=${tools[$k]}
    read -r w _ p < <(timed "$t" check -j "$jobs" --files-from "$list")
    printf 'build %d  check  wall %6.3f s  (%.2f x floor)  peak %8d KiB  load %s\n' "$k" "$w" \
      "$(awk -v a="$w" -v b="$floor" 'BEGIN { print a / b }')" "$p" "$(cut -d' ' -f1 /proc/loadavg)"
    read -r w tl p < <(timed "$t" lot -q -j "$jobs" --files-from "$list" --csv "$root/csv-$k.csv")
    printf 'build %d  csv    wall %6.3f s  (%.2f x floor)  tail %6.3f s (%4.1f %%)  peak %8d KiB  load %s\n' "$k" "$w" \
      "$(awk -v a="$w" -v b="$floor" 'BEGIN { print a / b }')" "$tl" "$(awk -v a="$tl" -v b="$w" 'BEGIN { print 100 * a / b }')" \
      "$p" "$(cut -d' ' -f1 /proc/loadavg)"
    read -r w tl p < <(timed "$t" lot -q -j "$jobs" --files-from "$list" --csv "$root/every-$k.csv" --json \
      --rejects "$root/rejects-$k.csv" --figures-csv "$root/figures-$k.csv" -o "$root/page-$k.html")
    cp "$root/stdout" "$root/summary-$k.json"
    printf 'build %d  every  wall %6.3f s  (%.2f x floor)  tail %6.3f s (%4.1f %%)  peak %8d KiB  load %s\n' "$k" "$w" \
      "$(awk -v a="$w" -v b="$floor" 'BEGIN { print a / b }')" "$tl" "$(awk -v a="$tl" -v b="$w" 'BEGIN { print 100 * a / b }')" \
      "$p" "$(cut -d' ' -f1 /proc/loadavg)"
    if [ "$k" -gt 0 ]; then
      for f in csv every rejects figures summary; do
        ext=csv; [ "$f" = summary ] && ext=json
        cmp -s "$root/$f-0.$ext" "$root/$f-$k.$ext" || echo "build $k: $f differs from build 0's"
      done
      # the page names its own file
      sed "s/page-$k\.html/page-0.html/g" "$root/page-$k.html" | cmp -s "$root/page-0.html" - ||
        echo "build $k: the page differs from build 0's"
    fi
  done
done
