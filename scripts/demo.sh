#!/usr/bin/env bash
# Sets everything up, builds the offline renderer and renders its demo into demo/.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash scripts/setup.sh

build="${VORLAN_BUILD_DIR:-build}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --target vorlan-render
"$build/vorlan-render" --demo "${1:-demo}"
