#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The main job: installs what it needs, builds the driver, otptool and the
# bundled good sample (the decode preset: x86-64, no tests), then decodes the
# sample through the real driver library and prints the decode. Arguments go
# to `otptool decode` (an image, --log, --json, ...). The build's own output
# goes to standard error; TAVIK_BUILD_DIR moves the build out of build/decode.
# A build directory configured already is only brought up to date (the build
# re-runs CMake itself when a CMakeLists changes).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh decode
build_dir="${TAVIK_BUILD_DIR:-build/decode}"
if [ ! -f "${build_dir}/CMakeCache.txt" ]; then
  cmake --preset decode -B "${build_dir}" >&2
fi
cmake --build "${build_dir}" --target otptool otptool_good_sample >&2
exec "${build_dir}/tools/otptool/otptool" decode "$@"
