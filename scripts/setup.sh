#!/usr/bin/env bash
# Installs everything VORLAN's build, tests and tools need on Debian 12, and fetches the pinned
# JUCE 8.0.6 source tree into third_party/juce (ignored by git). Safe to run again.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

juce_version="8.0.6"
juce_dir="${VORLAN_JUCE_DIR:-$here/third_party/juce}"

sudo_cmd=""
if [ "$(id -u)" -ne 0 ]; then sudo_cmd="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

packages=(
    g++ cmake ninja-build pkgconf dpkg-dev ccache git
    libasound2-dev libfreetype-dev libfontconfig-dev libx11-dev libxext-dev libxrandr-dev
    libxinerama-dev libxcursor-dev libpng-dev libjpeg-dev zlib1g-dev
    libfftw3-dev libflac-dev librubberband-dev libgtest-dev python3
    lilv-utils lv2-dev sordi jalv jackd2 xvfb xauth imagemagick sox alsa-utils hydrogen-data espeak-ng flite
    clang-19 libclang-rt-19-dev
    python3-fonttools
    lintian file help2man
    ardour
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ "${#missing[@]}" -gt 0 ]; then
    $sudo_cmd apt-get update
    $sudo_cmd apt-get install -y --no-install-recommends "${missing[@]}"
fi

if [ -f "$juce_dir/CMakeLists.txt" ] && grep -q "project(JUCE VERSION $juce_version" "$juce_dir/CMakeLists.txt"; then
    echo "JUCE $juce_version already in $juce_dir"
    exit 0
fi

# JUCE 8 is only in Debian's next release: add a source-only entry for it (binary packages are
# never taken from there) and unpack its source package.
if ! apt-cache showsrc juce 2>/dev/null | grep -q "^Version: 8\.0\.6"; then
    src_list=/etc/apt/sources.list.d/vorlan-trixie-src.sources
    if [ ! -f "$src_list" ]; then
        uri=""
        if [ -f /etc/apt/sources.list.d/debian.sources ]; then
            uri="$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources)"
        fi
        if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
            uri="$(awk '$1 == "deb" { for (i = 2; i <= NF; ++i) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' /etc/apt/sources.list)"
        fi
        if [ -z "$uri" ]; then
            echo "setup: cannot find the Debian archive in the apt sources" >&2
            exit 1
        fi
        printf 'Types: deb-src\nURIs: %s\nSuites: trixie\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' "$uri" \
            | $sudo_cmd tee "$src_list" > /dev/null
    fi
    $sudo_cmd apt-get update
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get source --download-only "juce=$juce_version+ds-2" 2>/dev/null \
    || apt-get source --download-only juce/trixie)
dsc="$(ls "$work"/juce_"$juce_version"*.dsc | head -n 1)"
rm -rf "$juce_dir"
mkdir -p "$(dirname "$juce_dir")"
dpkg-source -x "$dsc" "$juce_dir"
grep -q "project(JUCE VERSION $juce_version" "$juce_dir/CMakeLists.txt"
echo "JUCE $juce_version unpacked into $juce_dir"
