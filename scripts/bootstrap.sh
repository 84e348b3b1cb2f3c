#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the Debian 12 packages a job needs, when they are missing. Needs
# root (apt-get).
#   scripts/bootstrap.sh          everything: the builds, the tests, the tools
#   scripts/bootstrap.sh decode   what scripts/decode.sh builds and runs: the
#                                 driver, its stand-ins, otptool and the samples
set -euo pipefail
# Everything it prints (apt's progress included) is for the person at the
# terminal: standard output stays free for the data of the script that runs
# it, as in `scripts/decode.sh --json | python3 -m json.tool`.
exec 1>&2

# The x86-64 build of the driver and otptool. Boost.Math is header-only; the
# ARM cross-compiler searches /usr/include after its own directories and
# Boost's headers are the same on every architecture (Multi-Arch: same), so
# the one amd64 package serves the arm32 build of the statistics as well.
decode_packages=(
  cmake ninja-build g++ gcc
  nlohmann-json3-dev libcli11-dev libssl-dev libxxhash-dev libboost-math-dev
  android-liblog-dev android-liblog
  libsqlite3-dev libpq-dev
)
# The test suite on top: GoogleTest (its CMake package is in libgtest-dev and
# libgmock-dev, its sources for the ARM build in googletest), the ARM
# cross-compiler and qemu, clang for fuzzing, the benchmark and measurement
# tools, bpfmt, the browser the report pages are checked in, the
# PostgreSQL server the history's tests start on their own socket, and Dask
# (distributed and its core), whose local cluster runs scripts/lot_on_dask.py
# in its test.
test_packages=(
  pkg-config googletest libgtest-dev libgmock-dev libbenchmark-dev
  g++-arm-linux-gnueabihf qemu-user android-liblog:armhf
  clang libclang-rt-14-dev
  valgrind strace linux-perf time python3 blueprint-tools
  chromium chromium-driver python3-selenium python3-pil
  python3-numpy python3-scipy
  postgresql-15
  python3-dask python3-distributed
)

case "${1:-all}" in
  decode) packages=("${decode_packages[@]}") ;;
  all) packages=("${decode_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: scripts/bootstrap.sh [decode|all]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
if [[ " ${missing[*]} " == *:armhf\ * ]] && ! dpkg --print-foreign-architectures | grep -qx armhf; then
  "${as_root[@]}" dpkg --add-architecture armhf
fi
echo "bootstrap: installing ${missing[*]}" >&2
"${as_root[@]}" apt-get update -qq
install() { DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "$@"; }
# The server's binaries only: the tests start their own server, so the
# package must not make and start a cluster of the machine's own. That is
# postgresql-common's setting, read when the server package is installed.
if [[ " ${missing[*]} " == *" postgresql-15 "* ]]; then
  install postgresql-common
  conf=/etc/postgresql-common/createcluster.conf
  if grep -Eq '^[#[:space:]]*create_main_cluster' "$conf"; then
    "${as_root[@]}" sed -Ei 's/^[#[:space:]]*create_main_cluster.*/create_main_cluster = false/' "$conf"
  else
    echo 'create_main_cluster = false' | "${as_root[@]}" tee -a "$conf" >/dev/null
  fi
fi
install "${missing[@]}"
