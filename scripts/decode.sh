#!/usr/bin/env bash
# The main job: installs what is missing, builds the x86-64 host preset, then
# decodes the bundled good sample through the real driver library and prints
# the decode. Arguments go to `otptool decode` (an image, --log, --json, ...).
# The build's own output goes to standard error; TAVIK_BUILD_DIR moves the
# build out of build/host. A build directory configured already is only
# brought up to date (the build re-runs CMake itself when a CMakeLists changes).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
build_dir="${TAVIK_BUILD_DIR:-build/host}"
if [ ! -f "${build_dir}/CMakeCache.txt" ]; then
  cmake --preset host -B "${build_dir}" >&2
fi
cmake --build "${build_dir}" >&2
exec "${build_dir}/tools/otptool/otptool" decode "$@"
