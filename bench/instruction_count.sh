#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# instruction_count.sh ONE_RUN [LIMIT]
# Instructions of one decoding run with the export's file calls stubbed,
# counted by callgrind from the entry of the decode operation to its return
# (the driver's own work, the log calls into a sink that returns at once).
# Prints the count; with a LIMIT above 0, fails when the count exceeds it.
# Keeps the profile when CALLGRIND_OUT names a file, for callgrind_annotate.
set -euo pipefail
one_run=$(realpath "${1:?usage: instruction_count.sh ONE_RUN [LIMIT]}")
limit=${2:-0}
out=${CALLGRIND_OUT:-$(mktemp)}
[ -n "${CALLGRIND_OUT:-}" ] || trap 'rm -f "$out"' EXIT

# An empty environment: the driver looks up its export directory with
# getenv, whose cost grows with the environment.
env -i "$(command -v valgrind)" -q --tool=callgrind --callgrind-out-file="$out" \
  --toggle-collect=tavik_s5k2l9_ostrel_eeprom_format_calibration_data \
  "$one_run" --stub-files >/dev/null

count=$(awk '/^totals:/ {print $2}' "$out")
echo "instructions in one decoding run: ${count}"
if [ -z "$count" ] || [ "$count" -eq 0 ]; then
  echo "no instructions collected: the decode operation was never entered" >&2
  exit 1
fi
if [ "$limit" -gt 0 ] && [ "$count" -gt "$limit" ]; then
  echo "more than the limit of ${limit}" >&2
  exit 1
fi
