#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The quick loop leaves out exactly the slow and the browser tests: every soak
# shard carries the slow label, and the quick preset lists no soak shard and
# no report test but every other test of the host build.
# Usage: quick_preset_test.sh CTEST SOURCE_DIR BUILD_DIR
set -uo pipefail
ctest=$1 source=$2 build=$3
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
names() { sed -n 's/^ *Test *#[0-9]*: //p'; }

all=$("$ctest" --test-dir "$build" -N | names)
soak=$(grep -c '^Shards/Soak\.' <<< "$all")
slow=$("$ctest" --test-dir "$build" -N -L '^slow$' | names)
report=$("$ctest" --test-dir "$build" -N -L '^report$' | names)
[ "$soak" -gt 0 ] || fail "no soak shard in the build"
[ "$(grep -c '^Shards/Soak\.' <<< "$slow")" -eq "$soak" ] || fail "soak shards without the slow label"

# The preset belongs to the host build, the one with the report tests too.
if [ "$(cd "$build" && pwd -P)" = "$(cd "$source/build/host" 2>/dev/null && pwd -P)" ]; then
  [ -n "$report" ] || fail "no report test"
  quick=$(cd "$source" && "$ctest" --preset quick -N | names)
  expected=$(grep -vxF -f <(printf '%s\n' "$slow" "$report") <<< "$all")
  [ "$quick" = "$expected" ] || fail "the quick preset lists other tests than all less slow and report: $(diff <(echo "$expected") <(echo "$quick") | head -5)"
fi
[ $failures -eq 0 ] && echo "quick preset: $(grep -c . <<< "$all") tests, $(grep -c . <<< "$slow") slow, $(grep -c . <<< "$report") report left out"
exit $((failures > 0))
