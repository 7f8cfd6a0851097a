#!/usr/bin/env bash
# Installs what VORLAN's build needs on macOS with Homebrew, and fetches the pinned JUCE 8.0.6 from
# JUCE's own repository into third_party/juce (ignored by git). Safe to run again.
#
# Written from the Linux route and JUCE's documentation; it has not been run on a Mac yet.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
juce_version="8.0.6"
juce_dir="${VORLAN_JUCE_DIR:-$here/third_party/juce}"

if [ "$(uname -s)" != Darwin ]; then
    echo "setup-macos: this is for macOS; on Debian use scripts/setup.sh" >&2
    exit 1
fi
if ! xcode-select -p > /dev/null 2>&1; then
    echo "setup-macos: install Apple's command line tools first: xcode-select --install" >&2
    exit 1
fi
if ! command -v brew > /dev/null; then
    echo "setup-macos: Homebrew is needed (https://brew.sh)" >&2
    exit 1
fi

# Build: cmake, ninja, pkg-config, FFTW (the engine). Tests: googletest, sox and python3 for the
# renderer's tests. The engine benchmark's reference: rubberband.
brew install cmake ninja pkg-config fftw googletest sox python rubberband

if [ -f "$juce_dir/CMakeLists.txt" ] && grep -q "project(JUCE VERSION $juce_version" "$juce_dir/CMakeLists.txt"; then
    echo "JUCE $juce_version already in $juce_dir"
    exit 0
fi

rm -rf "$juce_dir"
mkdir -p "$(dirname "$juce_dir")"
git clone --depth 1 --branch "$juce_version" https://github.com/juce-framework/JUCE.git "$juce_dir"
grep -q "project(JUCE VERSION $juce_version" "$juce_dir/CMakeLists.txt"
echo "JUCE $juce_version cloned into $juce_dir"
