#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the build into a temporary prefix, checks that the binaries came
# out stripped and that otptool exports only what the driver binds to, moves
# the tree elsewhere and decodes the bundled sample from there: otptool finds the driver and the samples beside itself, and the
# driver finds its libraries through its own RUNPATH ($ORIGIN for the
# stand-ins, Debian's directory for liblog).
# Usage: installed_tree_test.sh CMAKE BUILD_DIR LIBLOG_DIR
set -uo pipefail
cmake=$1 build=$2 liblog_dir=$3
project=tavik_s5k2l9_ostrel_eeprom
driver=libmmcamera_tavik_s5k2l9_ostrel_eeprom.so
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

"$cmake" --install "$build" --prefix "$scratch/installed" > "$scratch/install.log" 2>&1 \
  || { cat "$scratch/install.log" >&2; echo "FAIL: cmake --install" >&2; exit 1; }
mv "$scratch/installed" "$scratch/moved"
tree=$scratch/moved
samples=$tree/share/$project/samples

for f in bin/otptool lib/$driver lib/libhost_properties.so lib/libmmcamera_eeprom_util.so \
         include/tavik_s5k2l9_ostrel_eeprom.h share/$project/samples/good_module.bin \
         share/$project/samples/good_module.json share/doc/$project/README.md share/doc/$project/otptool/README.md; do
  [ -f "$tree/$f" ] || fail "not installed: $f"
done

# Installed stripped: no symbol table, no debug information.
for f in bin/otptool lib/$driver lib/libhost_properties.so lib/libmmcamera_eeprom_util.so; do
  sections=$(readelf -S -W "$tree/$f" | grep -oE '\.(symtab|debug_[a-z]+)' | sort -u | tr '\n' ' ')
  [ -z "$sections" ] || fail "$f is installed unstripped: $sections"
done

# otptool exports exactly what the driver binds to: its platform imports and
# the interposed file calls.
exported=$(readelf --dyn-syms -W "$tree/bin/otptool" | awk '$1 ~ /^[0-9]+:$/ && $7 != "UND" {print $8}' | sort | tr '\n' ' ')
[ "$exported" = "__android_log_print close fchmod fstat open openat property_set write " ] \
  || fail "otptool exports other symbols than the driver's imports: $exported"

runpath() { readelf -d "$1" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]$/\1/p'; }
[ "$(runpath "$tree/lib/$driver")" = "\$ORIGIN:$liblog_dir" ] || fail "driver RUNPATH: $(runpath "$tree/lib/$driver")"
for standin in libhost_properties.so libmmcamera_eeprom_util.so; do
  [ "$(runpath "$tree/lib/$standin")" = "\$ORIGIN" ] || fail "$standin RUNPATH: $(runpath "$tree/lib/$standin")"
done

# Run from elsewhere, so that nothing is found relative to the working directory.
cd /
out=$(LD_DEBUG=libs "$tree/bin/otptool" decode 2> "$scratch/err"); status=$?
[ $status -eq 0 ] || fail "decode exit status $status: $(grep -v '^ *[0-9]*:' "$scratch/err")"
[ "$(head -1 <<< "$out")" = "Image $samples/good_module.bin, 4954 bytes" ] || fail "decode image line: $(head -1 <<< "$out")"
[ "$(tail -1 <<< "$out")" = "otp_status 0x00: ok" ] || fail "decode status line: $(tail -1 <<< "$out")"
# The libraries the loader initialised: the moved tree's and Debian's liblog.
for lib in "$tree/lib/$driver" "$tree/lib/libhost_properties.so" "$tree/lib/libmmcamera_eeprom_util.so" \
           "$liblog_dir/liblog.so.0"; do
  grep -q "calling init: $lib\$" "$scratch/err" || fail "not loaded from $lib"
done

"$tree/bin/otptool" decode --help | grep -q -- "--library TEXT=$tree/lib/$driver\$" \
  || fail "--library default is not the moved tree's driver"

out=$("$tree/bin/otptool" check "$samples/good_module.bin" "$samples/lsc_bad_checksum.bin"); status=$?
[ $status -eq 1 ] || fail "check exit status $status"
grep -qx "$samples/good_module.bin: ok 0x00" <<< "$out" || fail "check good_module: $out"
grep -qx "$samples/lsc_bad_checksum.bin: fail 0x40 lens_shading" <<< "$out" || fail "check lsc_bad_checksum: $out"

# The installed otptool looks for the driver in its own lib/ and nowhere
# else: with it gone, a driver beside the tree (PREFIX/../src, where the
# build tree's layout would lead) is not taken, and the error names lib/.
mkdir -p "$scratch/src"
mv "$tree/lib/$driver" "$scratch/src/$driver"
"$tree/bin/otptool" check "$samples/good_module.bin" > /dev/null 2> "$scratch/err"; status=$?
[ $status -eq 2 ] || fail "check without lib/$driver: exit status $status"
grep -q "^otptool: $tree/lib/$driver: " "$scratch/err" || fail "check without lib/$driver: $(cat "$scratch/err")"
mv "$scratch/src/$driver" "$tree/lib/$driver"

[ $failures -eq 0 ] && echo "installed tree moved to $tree: ok"
exit $((failures > 0))
