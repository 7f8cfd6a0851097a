#!/usr/bin/env bash
# install_check.sh CMAKE BUILD_DIR WORK_DIR
# Installs the build as a user would, into WORK_DIR: once with a prefix (system-wide layout), once
# with the prefix WORK_DIR/home/.local (the layout for a user whose home is WORK_DIR/home). Checks
# where everything lands and loads both plug-in formats from there with the installed hosts.
set -uo pipefail

cmake=$1
build=$2
work=$3
. "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

install_with() {
    local log=$work/install-$1.log; shift
    if "$cmake" --install "$build" "$@" > "$log" 2>&1; then ok "cmake --install $*"; else cat "$log"; fail "cmake --install $*"; fi
}

# The plug-ins through both installed host programs: the host check, and one short stress
# configuration without an editor.
loads() {
    local bin=$1 vst3=$2 lv2=$3 where=$4
    runs "vorlan-hostcheck loads the VST3 from $where" "$bin/vorlan-hostcheck" VST3 "$vst3"
    runs "vorlan-hostcheck loads the LV2 from $where" "$bin/vorlan-hostcheck" LV2 "$lv2"
    for format in VST3 LV2; do
        local path=$vst3
        [ "$format" = LV2 ] && path=$lv2
        runs "vorlan-hoststress runs the $format from $where" "$bin/vorlan-hoststress" "$format" "$path" \
            --no-editor --layouts stereo --rates 48000 --prepared 480 --seconds 1
    done
}

# System-wide: everything under one prefix. Whatever was not built is skipped, not an error.
prefix=$work/usr
install_with all --prefix "$prefix"
exists "VST3 bundle in <prefix>/lib/vst3" "$prefix/lib/vst3/VORLAN.vst3/Contents/x86_64-linux/VORLAN.so"
exists "LV2 bundle in <prefix>/lib/lv2" "$prefix/lib/lv2/VORLAN.lv2/manifest.ttl"
exists "LV2 binary in the bundle" "$prefix/lib/lv2/VORLAN.lv2/libVORLAN.so"
for tool in vorlan-hostcheck vorlan-hoststress; do
    exists "$tool in <prefix>/bin" "$prefix/bin/$tool"
done
for tool in vorlan-render vorlan-snapshot; do
    if [ -e "$build/$tool" ]; then exists "$tool in <prefix>/bin" "$prefix/bin/$tool"; fi
done
standalone=$build/source/VORLAN_artefacts/Release/Standalone/VORLAN
if [ -e "$standalone" ]; then
    exists "the Standalone in <prefix>/bin" "$prefix/bin/VORLAN"
else
    echo "note: the Standalone was not built, so it was skipped"
fi
loads "$prefix/bin" "$prefix/lib/vst3/VORLAN.vst3" "$prefix/lib/lv2/VORLAN.lv2" "<prefix>/lib"

# For one user: a prefix ~/.local puts the bundles in ~/.vst3 and ~/.lv2, the tools in
# ~/.local/bin, and nothing in ~/.local/lib. One component at a time, as a packager would.
home=$work/home
for component in vst3 lv2 tools; do
    install_with "$component" --prefix "$home/.local" --component "$component"
done
exists "VST3 bundle in ~/.vst3" "$home/.vst3/VORLAN.vst3/Contents/x86_64-linux/VORLAN.so"
exists "LV2 bundle in ~/.lv2" "$home/.lv2/VORLAN.lv2/manifest.ttl"
exists "vorlan-hostcheck in ~/.local/bin" "$home/.local/bin/vorlan-hostcheck"
if [ -e "$home/.local/lib" ]; then fail "a per-user install wrote into ~/.local/lib"; else ok "nothing in ~/.local/lib"; fi
loads "$home/.local/bin" "$home/.vst3/VORLAN.vst3" "$home/.lv2/VORLAN.lv2" "a home folder"

finish
