#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The whole test suite from nothing: installs what is missing, then builds and
# tests the x86-64, the 32-bit ARM (under qemu-arm) and the sanitizer builds,
# runs the fuzz target for a bounded time with its corpus replay, and checks
# the benchmark bounds (instruction count, system calls).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh

step() { echo "=== $*" >&2; }

for preset in host arm32 asan fuzz; do
  step "${preset}"
  cmake --preset "${preset}"
  cmake --build --preset "${preset}"
  ctest --preset "${preset}"
done

step bench
cmake --preset bench
cmake --build --preset bench --target one_run
ctest --test-dir build/bench -L bench --output-on-failure
