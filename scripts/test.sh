#!/usr/bin/env bash
# The whole test suite from nothing: installs what is missing, then builds and
# tests the x86-64, the 32-bit ARM (under qemu-arm) and the sanitizer builds.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
for preset in host arm32 asan; do
  echo "=== ${preset}" >&2
  cmake --preset "${preset}"
  cmake --build --preset "${preset}"
  ctest --preset "${preset}"
done
