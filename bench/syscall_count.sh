#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# syscall_count.sh ONE_RUN [--check]
# The system calls of one decoding run with a valid arcsoft section, traced
# with strace between the two getpid markers that one_run makes around the
# run. Prints each call and a count per name. With --check, fails unless the
# run made the export's open, fstat, write, fchmod and close and nothing else.
# The C library carries fstat out with a call whose name depends on the
# target: newfstatat on x86-64 (glibc 2.33 and later), statx on 32-bit ARM
# glibc (as qemu-arm -strace shows it), fstat64 or fstat elsewhere.
set -euo pipefail
one_run=${1:?usage: syscall_count.sh ONE_RUN [--check]}
check=${2:-}
trace=$(mktemp)
trap 'rm -f "$trace"' EXIT

strace -qq -o "$trace" "$one_run" >/dev/null

calls=$(awk '/^getpid\(/ { n++; next } n == 1' "$trace")
echo "system calls in one decoding run:"
echo "$calls" | sed 's/^/  /'
names=$(echo "$calls" | sed -n 's/^\([a-z0-9_]*\)(.*/\1/p')
total=$(echo "$names" | grep -c . || true)
echo "$names" | sort | uniq -c | sed 's/^/  /'
echo "total: ${total}"

[ "$check" = "--check" ] || exit 0
stat_call='(newfstatat|statx|fstat64|fstat)'
if ! echo "$names" | tr '\n' ' ' | grep -Eqx "openat ${stat_call} write fchmod close "; then
  echo "expected exactly the export's openat, fstat (as ${stat_call}), write, fchmod, close, in that order" >&2
  exit 1
fi
