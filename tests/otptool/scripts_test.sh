#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# scripts/bootstrap.sh and scripts/decode.sh as a user runs them:
# - on a machine missing every package, bootstrap's output (apt's included)
#   goes to standard error and standard output stays empty; the full set
#   brings GoogleTest's CMake package, the decode set no test tools;
# - decode.sh on a new build directory configures the decode preset there;
# - decode.sh on a configured build does not configure again, builds only
#   otptool and the good sample, and its standard output is the decode alone:
#   `decode.sh --json | python3 -m json.tool`.
# The package tools are stand-ins on PATH, so nothing is installed.
# Usage: scripts_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir=$1 build=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Package tools that answer as on a fresh machine and print what apt prints.
fresh=$scratch/fresh
mkdir -p "$fresh"
printf '#!/bin/sh\nexit 1\n' > "$fresh/dpkg-query"
printf '#!/bin/sh\n[ "$1" = --print-foreign-architectures ] && echo armhf\nexit 0\n' > "$fresh/dpkg"
printf '#!/bin/sh\necho "apt-get $*" >> "%s/apt.calls"\necho "Get:1 http://deb.debian.org/debian bookworm InRelease"\necho "Setting up cmake"\n' \
  "$scratch" > "$fresh/apt-get"
printf '#!/bin/sh\nexec "$@"\n' > "$fresh/sudo"
chmod +x "$fresh"/*

PATH=$fresh:$PATH "$source_dir/scripts/bootstrap.sh" > "$scratch/out" 2> "$scratch/err"; status=$?
[ $status -eq 0 ] || fail "bootstrap exit status $status: $(cat "$scratch/err")"
[ ! -s "$scratch/out" ] || fail "bootstrap wrote to standard output: $(head -3 "$scratch/out")"
grep -qx "Setting up cmake" "$scratch/err" || fail "apt's output is not on standard error"
install_call() { grep "^apt-get install " "$scratch/apt.calls"; }
for p in cmake libgtest-dev libgmock-dev googletest qemu-user chromium python3-distributed; do
  install_call | grep -q " $p\( \|\$\)" || fail "bootstrap did not install $p: $(install_call)"
done

rm -f "$scratch/apt.calls"
PATH=$fresh:$PATH "$source_dir/scripts/bootstrap.sh" decode > "$scratch/out" 2> "$scratch/err"; status=$?
[ $status -eq 0 ] || fail "bootstrap decode exit status $status: $(cat "$scratch/err")"
[ ! -s "$scratch/out" ] || fail "bootstrap decode wrote to standard output: $(head -3 "$scratch/out")"
for p in cmake ninja-build g++ nlohmann-json3-dev libcli11-dev libssl-dev android-liblog-dev android-liblog; do
  install_call | grep -q " $p\( \|\$\)" || fail "bootstrap decode did not install $p: $(install_call)"
done
for p in googletest libgtest-dev qemu-user clang chromium python3-selenium; do
  install_call | grep -q " $p\( \|\$\|:\)" && fail "bootstrap decode installed $p, which decode.sh does not need"
done

PATH=$fresh:$PATH "$source_dir/scripts/bootstrap.sh" tests > /dev/null 2> "$scratch/err"; status=$?
[ $status -eq 2 ] || fail "bootstrap with an unknown set: exit status $status"

# Every package present: bootstrap does nothing; decode.sh brings the build up
# to date and decodes. cmake is a stand-in that records its calls, so that the
# test never rebuilds the tree the other tests are running from.
installed=$scratch/installed
mkdir -p "$installed"
printf '#!/bin/sh\nprintf "install ok installed"\n' > "$installed/dpkg-query"
printf '#!/bin/sh\necho "cmake $*" >> "%s/cmake.calls"\n' "$scratch" > "$installed/cmake"
chmod +x "$installed/dpkg-query" "$installed/cmake"

new_build=$scratch/new-build
PATH=$installed:$PATH TAVIK_BUILD_DIR=$new_build "$source_dir/scripts/decode.sh" > /dev/null 2>&1
grep -qx "cmake --preset decode -B $new_build" "$scratch/cmake.calls" \
  || fail "decode.sh did not configure the decode preset: $(cat "$scratch/cmake.calls")"
rm -f "$scratch/cmake.calls"

PATH=$installed:$PATH TAVIK_BUILD_DIR=$build "$source_dir/scripts/decode.sh" --json 2> "$scratch/err" \
  | /usr/bin/python3 -m json.tool > "$scratch/decode.json"
statuses=("${PIPESTATUS[@]}")
[ "${statuses[0]}" -eq 0 ] || fail "decode.sh exit status ${statuses[0]}: $(tail -5 "$scratch/err")"
[ "${statuses[1]}" -eq 0 ] || fail "decode.sh --json is not JSON"
grep -q '"format": "otptool-decode/1"' "$scratch/decode.json" || fail "not the decode document"
if grep -q -e "--preset" "$scratch/cmake.calls"; then
  fail "decode.sh configured the configured build again: $(cat "$scratch/cmake.calls")"
fi
grep -qx "cmake --build $build --target otptool otptool_good_sample" "$scratch/cmake.calls" || fail "decode.sh did not bring the build up to date: $(cat "$scratch/cmake.calls")"

[ $failures -eq 0 ] && echo "bootstrap and decode.sh: ok"
exit $((failures > 0))
