#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs device_export_test with the device's literal export directory: in a
# private mount namespace, with a tmpfs on /data/misc/camera, so that nothing
# the driver writes reaches the real file system. The directories missing on
# this machine (Debian has no /data) are made for the run and removed on exit.
# Without root, or without the right to mount, the test is skipped (exit 77).
# Usage: device_export_test.sh TEST_PROGRAM [EMULATOR ARGS...]
set -uo pipefail
program=$1
shift
skip() { echo "skipped: $*"; exit 77; }

[ "$(id -u)" -eq 0 ] || skip "needs root, for a private mount namespace with a tmpfs on /data/misc/camera"
# unshare makes every mount of the new namespace private. In a chroot whose
# root is no mount point it cannot; the namespace then keeps the propagation
# it has, and the check after the mount below refuses a tmpfs that would show
# in the parent namespace.
if unshare -m --propagation private true 2>/dev/null; then
  propagation=private
elif unshare -m --propagation unchanged true 2>/dev/null; then
  propagation=unchanged
else
  skip "cannot make a mount namespace here (unshare -m: no CAP_SYS_ADMIN, e.g. in a container)"
fi

# One run at a time on this machine: another run's exit would remove the
# directories this one mounts on. The lock is taken on /tmp itself, so that
# no lock file is left behind.
exec 9< /tmp && flock 9 || { echo "cannot lock /tmp" >&2; exit 1; }

made=()
cleanup() {
  local i
  for ((i = ${#made[@]} - 1; i >= 0; i--)); do rmdir "${made[i]}"; done
}
trap cleanup EXIT
for dir in /data /data/misc /data/misc/camera; do
  if [ ! -d "$dir" ]; then
    mkdir -m 0755 "$dir" || exit 1
    made+=("$dir")
  fi
done

unshare -m --propagation "$propagation" bash -c '
  mount -t tmpfs -o mode=0755,size=1m tavik-device-test /data/misc/camera ||
    { echo "skipped: cannot mount a tmpfs on /data/misc/camera"; exit 77; }
  # A shared mount has peers outside this namespace: take it down at once.
  if awk '\''$5 == "/data/misc/camera" && / shared:/ { found = 1 } END { exit !found }'\'' /proc/self/mountinfo; then
    umount /data/misc/camera
    echo "skipped: the tmpfs on /data/misc/camera would be shared with the parent mount namespace"
    exit 77
  fi
  "$@"
' device-export "$@" "$program"
