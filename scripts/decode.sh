#!/usr/bin/env bash
# The main job: installs what is missing, builds the x86-64 host preset, then
# decodes the bundled good sample through the real driver library and prints
# the decode. Arguments go to `otptool decode` (an image, --log, --json, ...).
# The build's own output goes to standard error; TAVIK_BUILD_DIR moves the
# build out of build/host.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
build_dir="${TAVIK_BUILD_DIR:-build/host}"
cmake --preset host -B "${build_dir}" >&2
cmake --build "${build_dir}" >&2
exec "${build_dir}/tools/otptool/otptool" decode "$@"
