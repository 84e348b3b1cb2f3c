#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Every source file of the tree opens with the project's SPDX line (after
# the #! line of a script): C and C++ sources, build files, scripts, Python.
# Files are found by kind, not listed, so that a file added later is checked
# too. The git directory and the build trees (build/ and the one given) are
# left out.
# Usage: spdx_test.sh SOURCE_DIR [BUILD_DIR]
set -uo pipefail
source_dir=$1 build_dir=${2:-}
license="SPDX-License-Identifier: Apache-2.0"
failures=0 checked=0

expected_line() {
  case "$1" in
    *.cpp | *.h | *.c | *.bp) echo "// $license" ;;
    *.map) echo "/* $license */" ;;
    *.py | *.sh | *.cmake | */CMakeLists.txt) echo "# $license" ;;
    *) [ "$(head -c 2 "$1" | tr -d '\0')" = "#!" ] && echo "# $license" ;;
  esac
}

cd "$source_dir" || exit 2
source_dir=$(pwd -P)
prune=(-path ./.git -o -path ./build)
case "$build_dir" in "$source_dir"/*) prune+=(-o -path "./${build_dir#"$source_dir"/}") ;; esac
while IFS= read -r -d '' f; do
  expected=$(expected_line "$f") || continue
  [ -n "$expected" ] || continue
  checked=$((checked + 1))
  first=$(head -n 1 "$f")
  [[ $first == '#!'* ]] && first=$(sed -n 2p "$f")
  if [ "$first" != "$expected" ]; then
    echo "FAIL: $f does not open with \"$expected\"" >&2
    failures=$((failures + 1))
  fi
done < <(find . \( "${prune[@]}" \) -prune -o -type f -print0)

[ $failures -eq 0 ] && echo "SPDX line in all $checked source files: ok"
exit $((failures > 0))
