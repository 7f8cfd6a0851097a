#!/usr/bin/env bash
# Sets everything up, builds what the tests need and runs the whole test suite.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

bash scripts/setup.sh

# Compiler cache shared between clones of the repository (paths are taken relative to it).
export CCACHE_BASEDIR="$here"
export CCACHE_NOHASHDIR=true
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
build="${VORLAN_BUILD_DIR:-build}"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --target vorlan_tests_all

ctest --test-dir "$build" --output-on-failure --timeout 600 -j "$CMAKE_BUILD_PARALLEL_LEVEL"

# The unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer, and the state fuzzer.
bash scripts/sanitize.sh address
