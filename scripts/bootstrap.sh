#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the tools need,
# when they are missing. Needs root (apt-get).
set -euo pipefail
# Everything it prints (apt's progress included) is for the person at the
# terminal: standard output stays free for the data of the script that runs
# it, as in `scripts/decode.sh --json | python3 -m json.tool`.
exec 1>&2

packages=(
  cmake ninja-build g++ gcc pkg-config
  googletest libbenchmark-dev nlohmann-json3-dev libcli11-dev libssl-dev
  android-liblog-dev android-liblog
  g++-arm-linux-gnueabihf qemu-user android-liblog:armhf
  clang libclang-rt-14-dev
  valgrind strace python3 blueprint-tools
  chromium chromium-driver python3-selenium python3-pil
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
if ! dpkg --print-foreign-architectures | grep -qx armhf; then
  "${as_root[@]}" dpkg --add-architecture armhf
fi
echo "bootstrap: installing ${missing[*]}" >&2
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
