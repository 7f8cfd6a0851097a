#!/usr/bin/env bash
# package_check.sh CPACK BUILD_DIR WORK_DIR VERSION
# Makes the Debian package and the tarball from the build, unpacks the package into a temporary
# root as dpkg would lay it out, checks where everything lands and what the control fields say,
# loads both plug-in formats from there with the packaged host check, and runs lintian on it.
set -uo pipefail

cpack=$1
build=$2
work=$3
version=$4
. "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

if ! (cd "$work" && "$cpack" --config "$build/CPackConfig.cmake" -G "DEB;TGZ" -B "$work" > cpack.log 2>&1); then
    cat "$work/cpack.log"
    fail "cpack makes the package and the tarball"
    exit 1
fi

deb=$work/vorlan_${version}_amd64.deb
tarball=$work/vorlan-${version}-Linux.tar.gz
exists "the package is named vorlan_${version}_amd64.deb" "$deb"
exists "the tarball is named vorlan-${version}-Linux.tar.gz" "$tarball"
[ -e "$deb" ] || exit 1

root=$work/root
dpkg-deb -x "$deb" "$root"
exists "VST3 bundle in /usr/lib/vst3" "$root/usr/lib/vst3/VORLAN.vst3/Contents/x86_64-linux/VORLAN.so"
exists "LV2 bundle in /usr/lib/lv2" "$root/usr/lib/lv2/VORLAN.lv2/manifest.ttl"
exists "LV2 binary in the bundle" "$root/usr/lib/lv2/VORLAN.lv2/libVORLAN.so"
for program in VORLAN vorlan-render vorlan-snapshot vorlan-hostcheck vorlan-hoststress; do
    exists "$program in /usr/bin" "$root/usr/bin/$program"
    exists "its manual page in /usr/share/man/man1" "$root/usr/share/man/man1/$program.1.gz"
done
for doc in copyright LICENSE NOTICE.md BlackOpsOne-OFL.txt changelog.gz; do
    exists "$doc in /usr/share/doc/vorlan" "$root/usr/share/doc/vorlan/$doc"
done
for object in "$root/usr/lib/vst3/VORLAN.vst3/Contents/x86_64-linux/VORLAN.so" "$root/usr/lib/lv2/VORLAN.lv2/libVORLAN.so" "$root/usr/bin/VORLAN"; do
    if grep -q "not stripped" <<< "$(file "$object")"; then fail "stripped: $object"; else ok "stripped: ${object#$root}"; fi
done
# FLAC is the offline renderer's alone: the plug-in binaries do not need libFLAC.
for object in "$root/usr/lib/vst3/VORLAN.vst3/Contents/x86_64-linux/VORLAN.so" "$root/usr/lib/lv2/VORLAN.lv2/libVORLAN.so" "$root/usr/bin/VORLAN"; do
    needed="$(readelf -d "$object")"
    if grep -q "NEEDED.*libFLAC" <<< "$needed"; then fail "no libFLAC in ${object#$root}"; else ok "no libFLAC in ${object#$root}"; fi
done

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = vorlan ] && ok "Package: vorlan" || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] && ok "Version: $version" || fail "Version: $(field Version)"
[ "$(field Architecture)" = amd64 ] && ok "Architecture: amd64" || fail "Architecture: $(field Architecture)"
# field_has NAME TEXT: the control field holds TEXT. (Read whole first: `grep -q` on a pipe would
# stop reading early, and under pipefail the writer's broken pipe fails the check.)
field_has() { local value; value="$(field "$1")"; [[ "$value" == *"$2"* ]]; }
field_has Maintainer "VORLAN" && ok "Maintainer names the project" || fail "Maintainer: $(field Maintainer)"
field_has Description "pitch" && ok "Description" || fail "Description: $(field Description)"
# Computed from the binaries, not written by hand: the engine's FFT library must be among them.
field_has Depends "libfftw3-single3" && ok "Depends computed from the binaries" || fail "Depends: $(field Depends)"

# The tarball holds the same tree.
diff <(dpkg-deb -c "$deb" | awk '{ print $6 }' | sed -e 's|^\./||' -e 's|/$||' | grep -v '^$' | sort) \
     <(tar -tzf "$tarball" | sed -e 's|^[^/]*/||' -e 's|/$||' | grep -v '^$' | sort) > "$work/tree.diff" \
    && ok "the tarball holds the package's tree" || { cat "$work/tree.diff"; fail "the tarball holds the package's tree"; }

# Both formats, loaded from where the package put them.
for format in VST3 LV2; do
    bundle=$root/usr/lib/vst3/VORLAN.vst3
    [ "$format" = LV2 ] && bundle=$root/usr/lib/lv2/VORLAN.lv2
    runs "the packaged vorlan-hostcheck loads the packaged $format" "$root/usr/bin/vorlan-hostcheck" "$format" "$bundle"
done

# Debian's own checker: nothing to report, neither errors nor warnings.
if command -v lintian > /dev/null; then
    lintian --allow-root "$deb" > "$work/lintian.log" 2>&1
    if grep -q "^[EW]:" "$work/lintian.log"; then
        cat "$work/lintian.log"
        fail "lintian reports nothing"
    else
        ok "lintian reports nothing"
    fi
else
    fail "lintian is not installed (scripts/setup.sh installs it)"
fi

finish
