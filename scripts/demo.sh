#!/usr/bin/env bash
# Sets everything up, builds the offline renderer and renders its demo into demo/.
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
cmake --build "$build" --target vorlan-render
"$build/vorlan-render" --demo "${1:-demo}"
